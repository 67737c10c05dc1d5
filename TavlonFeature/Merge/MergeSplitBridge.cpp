/*
 * Compares a state with the record of what was pushed before and passes the differences on to the
 * target. A new generation, or a target with no split, goes through `installSplit` first; the
 * comparisons then run in the same call, and what the build has recorded is not pushed a second
 * time. Folds, search boxes and reveal requests are fetched from the source only when their
 * counter has moved or a split was just built. The caller must hand in the same record each time,
 * as it is the only memory between calls.
 */
#include "Merge/MergeSplitBridge.h"

#include <cmath>

namespace tavlon {

bool MergeSplitBridge::installSplit(
    const MergeSplitState& state, const MergeSplitSource& source, MergeSplitTarget& target, Record& record)
{
    // The old split goes even when the source is not loaded, so a view of the previous merge does
    // not stay up. The missing split is also what makes the next `update` try again, as the
    // generation has been recorded by then.
    target.removeSplit();
    if (!source.isLoaded())
        return false;
    target.buildSplit(state);
    target.setShowLineNumbers(state.showLineNumbers);
    target.setInvisiblesMode(state.invisiblesMode);
    record.fontSize = state.fontSize;
    record.fontFamily = state.fontFamily;
    record.themeGeneration = state.themeGeneration;
    record.showLineNumbers = state.showLineNumbers;
    record.invisiblesMode = state.invisiblesMode;
    record.viewMode = state.viewMode;
    record.generation = state.generation;
    return true;
}

void MergeSplitBridge::update(
    const MergeSplitState& state, const MergeSplitSource& source, MergeSplitTarget& target, Record& record)
{
    target.adoptEditorIfNeeded();
    if (record.generation != state.generation || !target.hasSplit()) {
        record.generation = state.generation;
        record.softWrap = state.softWrap;
        if (installSplit(state, source, target, record)) {
            // These are recorded only after a successful build, which was given the whole state;
            // otherwise the comparisons below would push the folds and request the same reveal
            // again.
            record.foldGeneration = state.foldGeneration;
            record.currentDecisionID = state.currentDecisionID;
            record.revealNonce = state.revealNonce;
            // A new split view reveals once its result pane has a height.
            if (const auto decision = source.revealDecision())
                target.requestReveal(*decision);
            // The search boxes go to every new split view.
            record.searchGeneration = -1;
        }
    }
    if (!target.hasSplit())
        return;

    if (state.showLineNumbers != record.showLineNumbers) {
        record.showLineNumbers = state.showLineNumbers;
        target.setShowLineNumbers(state.showLineNumbers);
    }
    if (state.invisiblesMode != record.invisiblesMode) {
        record.invisiblesMode = state.invisiblesMode;
        target.setInvisiblesMode(state.invisiblesMode);
    }
    if (state.viewMode != record.viewMode) {
        record.viewMode = state.viewMode;
        target.setDisplayMode(state.viewMode);
    }
    if (state.softWrap != record.softWrap) {
        record.softWrap = state.softWrap;
        target.setWrapEnabled(state.softWrap);
    }
    // The family is dereferenced only once one has been recorded. A NaN size counts as different,
    // so the font is then pushed on each update.
    const bool fontDiffers = std::isnan(state.fontSize) || std::isnan(record.fontSize)
        || state.fontSize != record.fontSize || !record.fontFamily || *record.fontFamily != state.fontFamily;
    if (fontDiffers) {
        record.fontSize = state.fontSize;
        record.fontFamily = state.fontFamily;
        target.setFont(state.fontSize, state.fontFamily);
    }
    if (state.syntaxEnabled != record.syntaxEnabled) {
        record.syntaxEnabled = state.syntaxEnabled;
        target.setSyntaxEnabled(state.syntaxEnabled);
    }
    if (state.themeGeneration != record.themeGeneration) {
        record.themeGeneration = state.themeGeneration;
        target.applyTheme();
    }
    // When the nonce and the current decision change together, only the reveal branch runs. It
    // records the new decision as well, so the next update does not push it again.
    if (state.revealNonce != record.revealNonce) {
        record.revealNonce = state.revealNonce;
        if (const auto decision = source.revealDecision())
            target.requestReveal(*decision);
        record.currentDecisionID = state.currentDecisionID;
    } else if (state.currentDecisionID != record.currentDecisionID) {
        record.currentDecisionID = state.currentDecisionID;
        target.setCurrentDecision(state.currentDecisionID);
    }
    if (state.foldGeneration != record.foldGeneration) {
        record.foldGeneration = state.foldGeneration;
        target.setFolds(source.folds(), source.openFoldIDs());
    }
    if (state.searchRevealNonce != record.searchRevealNonce) {
        // Recorded before the source is asked, so a request without a row is not tried again until
        // the nonce changes.
        record.searchRevealNonce = state.searchRevealNonce;
        if (const auto reveal = source.rowReveal())
            target.revealRow(reveal->row, reveal->pane);
    }
    if (state.searchGeneration != record.searchGeneration) {
        record.searchGeneration = state.searchGeneration;
        target.setSearchBoxes(source.searchBoxes());
    }
}

} // namespace tavlon
