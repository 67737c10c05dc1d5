/*
 * Keeps a two-pane diff editor in step with a state snapshot by sending it mostly just what
 * changed. The caller's Record remembers the values last handled, so one Record has to stay with
 * one target from call to call. pushCreationSettings seeds both, then update compares field by
 * field and asks the source for documents, blame or search hits when a difference calls for them.
 * Steps that reload text come before the scrolling and highlighting that depend on it.
 */
#include "Comparison/DiffSplitBridge.h"

namespace tavlon {

// Recording the three values as they are sent keeps the first update from sending them again.
void DiffSplitBridge::pushCreationSettings(const DiffSplitState& state, DiffSplitTarget& target, Record& record)
{
    target.setLineNumbersVisible(state.showLineNumbers);
    target.setInvisiblesMode(state.invisiblesMode);
    target.setTabWidth(state.tabWidth);
    record.showLineNumbers = state.showLineNumbers;
    record.invisiblesMode = state.invisiblesMode;
    record.tabWidth = state.tabWidth;
}

void DiffSplitBridge::update(
    const DiffSplitState& state, const DiffSplitSource& source, DiffSplitTarget& target, Record& record)
{
    target.adoptEditorIfNeeded();
    // Dimming and the empty side are compared with the editor's own state by the target.
    target.setDimUnchangedLines(state.dimUnchangedLines);
    target.setEmptySide(state.emptySide);

    // The record is written before the target is called, and the edit hooks are installed before
    // the panes are switched to their new editability.
    if (state.leftEditable != record.leftEditable || state.rightEditable != record.rightEditable) {
        record.leftEditable = state.leftEditable;
        record.rightEditable = state.rightEditable;
        target.installEditHooks();
        target.setEditable(state.leftEditable, state.rightEditable);
    }
    if (state.tabWidth != record.tabWidth) {
        record.tabWidth = state.tabWidth;
        target.setTabWidth(state.tabWidth);
        // The panes load their text again, which empties their search hits: drawn again below.
        record.searchGeneration = -1;
    }
    // A change in any one of the three values sends blame to both panes again.
    if (state.showsBlame != record.showsBlame || state.blameGeneration != record.blameGeneration
        || state.isLoadingBlame != record.isLoadingBlame) {
        record.showsBlame = state.showsBlame;
        record.blameGeneration = state.blameGeneration;
        record.isLoadingBlame = state.isLoadingBlame;
        target.setBlame(DiffPane::left, state.showsBlame, source.blame(DiffPane::left), state.isLoadingBlame);
        target.setBlame(DiffPane::right, state.showsBlame, source.blame(DiffPane::right), state.isLoadingBlame);
    }
    if (state.showLineNumbers != record.showLineNumbers) {
        record.showLineNumbers = state.showLineNumbers;
        target.setLineNumbersVisible(state.showLineNumbers);
    }
    if (state.invisiblesMode != record.invisiblesMode) {
        record.invisiblesMode = state.invisiblesMode;
        target.setInvisiblesMode(state.invisiblesMode);
    }
    // An empty recorded family means no font was sent yet, so the first update sends one even when
    // the size already matches.
    if (state.fontSize != record.fontSize || !record.fontFamily || *record.fontFamily != state.fontFamily) {
        record.fontSize = state.fontSize;
        record.fontFamily = state.fontFamily;
        const bool fluid = state.viewMode == DiffViewMode::fluid;
        target.setFonts(state.fontSize, state.fontFamily, source.shownDocument(DiffPane::left, fluid),
            source.shownDocument(DiffPane::right, fluid));
        record.searchGeneration = -1;
    }

    // Any of these four changes needs a full load, which carries the syntax flag with it; the
    // cheaper syntax switch is for when that flag alone differs.
    if (state.generation != record.generation || state.viewMode != record.viewMode || state.softWrap != record.softWrap
        || state.themeGeneration != record.themeGeneration) {
        pushDocuments(state, source, target, record);
    } else if (state.syntaxEnabled != record.syntaxEnabled) {
        record.syntaxEnabled = state.syntaxEnabled;
        target.setSyntaxEnabled(state.syntaxEnabled);
    }

    // After pushDocuments the recorded nonce and block already equal the state, so a load does not
    // lead to a second reveal here.
    if (state.scrollNonce == record.scrollNonce) {
        if (state.currentBlock != record.currentBlock) {
            record.currentBlock = state.currentBlock;
            target.setCurrentBlock(state.currentBlock);
        }
    } else {
        // The nonce lets the same block be revealed twice: going from 7 to 8 with block 4 still
        // current scrolls to it again.
        record.scrollNonce = state.scrollNonce;
        if (const auto request = source.scrollRequest())
            target.revealBlock(request->blockIndex, request->flash);
        record.currentBlock = state.currentBlock;
    }

    if (state.reviewGeneration != record.reviewGeneration) {
        record.reviewGeneration = state.reviewGeneration;
        target.redrawRulers();
    }
    if (state.lineRevealNonce != record.lineRevealNonce) {
        record.lineRevealNonce = state.lineRevealNonce;
        if (const auto reveal = source.lineReveal())
            target.scrollToRow(reveal->row, reveal->pane);
    }
    // Runs last so that hits land on the text now loaded. A step above that reset the record to -1
    // forces this: with the state still at 5, 5 differs from -1 and the hits are sent again.
    if (state.searchGeneration != record.searchGeneration) {
        record.searchGeneration = state.searchGeneration;
        target.setSearchHighlights(source.searchHighlights(DiffPane::left), source.searchHighlights(DiffPane::right),
            source.currentSearchHit(), source.currentSearchHighlight());
    }
}

void DiffSplitBridge::pushDocuments(
    const DiffSplitState& state, const DiffSplitSource& source, DiffSplitTarget& target, Record& record)
{
    record.generation = state.generation;
    record.viewMode = state.viewMode;
    record.softWrap = state.softWrap;
    record.themeGeneration = state.themeGeneration;

    const bool fluid = state.viewMode == DiffViewMode::fluid;
    auto left = source.shownDocument(DiffPane::left, fluid);
    auto right = source.shownDocument(DiffPane::right, fluid);
    if (left && right) {
        DiffSplitTarget::Documents documents;
        documents.left = std::move(left);
        documents.right = std::move(right);
        documents.highlighter = source.highlighter();
        documents.blocks = source.displayedBlocks(fluid);
        documents.fluid = fluid;
        documents.wrap = state.softWrap;
        documents.syntaxEnabled = state.syntaxEnabled;
        documents.preservingScroll = source.builtFromEditedText();
        // Counted before the move below, which gives the block list away.
        const auto blockCount = std::int64_t(documents.blocks.size());
        target.loadDocuments(std::move(documents));

        target.setCurrentBlock(state.currentBlock);
        // Compares with the old nonce, so it must run before the nonce is recorded below. The
        // index is checked against the new blocks: with 3 blocks, 0 to 2 are accepted and 3 is
        // dropped.
        if (state.scrollNonce != record.scrollNonce) {
            const auto request = source.scrollRequest();
            if (request && request->blockIndex >= 0 && request->blockIndex < blockCount)
                target.setPendingReveal(request->blockIndex, request->flash);
        }
        // Recorded only after a load, which spares update a separate ruler redraw; without
        // documents that redraw still happens.
        record.reviewGeneration = state.reviewGeneration;
    }
    // Without documents the panes keep what they show; the scroll state is still recorded.
    record.syntaxEnabled = state.syntaxEnabled;
    record.scrollNonce = state.scrollNonce;
    record.currentBlock = state.currentBlock;
    record.searchGeneration = -1;
}

} // namespace tavlon
