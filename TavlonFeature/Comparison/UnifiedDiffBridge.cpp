#include "Comparison/UnifiedDiffBridge.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <algorithm>

#include "Comparison/FileDiffViewModel.h"
#include "Panes/UnifiedPaneView.h"
#include "Panes/UnifiedRulerView.h"

namespace tavlon {

namespace {

std::optional<BlameResult> blameOf(const std::shared_ptr<const BlameResult>& blame)
{
    if (!blame)
        return std::nullopt;
    return *blame;
}

} // namespace

UnifiedDiffBridge& UnifiedDiffBridge::of(FileDiffViewModel& model)
{
    if (auto* bridge = existing(model))
        return *bridge;
    return *new UnifiedDiffBridge(model);
}

UnifiedDiffBridge* UnifiedDiffBridge::existing(const FileDiffViewModel& model)
{
    return model.findChild<UnifiedDiffBridge*>(QString(), Qt::FindDirectChildrenOnly);
}

UnifiedDiffBridge::UnifiedDiffBridge(FileDiffViewModel& model)
    : QObject(&model)
    , model_(&model)
{
    // The model's search by default; the bridge is the model's child, so the model outlives it.
    searchSource = [model = &model] {
        UnifiedSearchState state;
        state.boxes = model->searchHighlights(SearchPanel::center);
        if (const SearchController* search = model->activeSearch())
            state.currentHit = search->currentIndex();
        if (const auto current = model->currentSearchHighlight())
            state.currentRow = current->row;
        return state;
    };
}

UnifiedDiffBridge::~UnifiedDiffBridge()
{
    // The model goes away: release the text and drop the pane, wherever it is shown. During the
    // application's own shutdown Qt may hold its posted-event lock here (a dropped pending task
    // kept the model alive), and deleting a widget would wait on it forever: the process is
    // ending, so the pane is left to it.
    if (pane_ && !QCoreApplication::closingDown()) {
        pane_->load(std::make_shared<const UnifiedDocument>(), nullptr, false);
        delete pane_.data();
    }
}

UnifiedPaneView* UnifiedDiffBridge::cachedPane() const
{
    return pane_.data();
}

void UnifiedDiffBridge::applyLineNumbers(UnifiedPaneView& pane, bool shown)
{
    pane.ruler()->setVisible(shown);
    pane.updateGeometry();
}

void UnifiedDiffBridge::reloadForMetrics(UnifiedPaneView& pane)
{
    pane.applyFont();
    if (!model_)
        return;
    if (const auto& document = model_->unifiedDocument()) {
        pane.load(document, model_->unifiedHighlighter(), pane.wrapEnabled());
        // Loading clears the current change's marks and the search hits; both still hold: the
        // change is marked again, and the search step of this update draws the hits again.
        pane.setCurrentBlock(record_.currentBlock);
        record_.searchGeneration = -1;
    }
}

UnifiedPaneView* UnifiedDiffBridge::pane(const UnifiedDiffInputs& inputs)
{
    if (pane_)
        return pane_.data();
    auto* pane = new UnifiedPaneView(inputs.fontSize, inputs.fontFamily);
    pane_ = pane;
    wire(*pane);
    applyLineNumbers(*pane, inputs.showLineNumbers);
    pane->textView()->setInvisiblesMode(inputs.invisiblesMode);
    if (pane->tabWidth() != inputs.tabWidth) {
        pane->setTabWidth(inputs.tabWidth);
        pane->applyFont();
        if (pane->loadedDocument())
            pane->load(pane->loadedDocument(), pane->spanSource(), pane->wrapEnabled());
    }
    record_.showLineNumbers = inputs.showLineNumbers;
    record_.invisiblesMode = inputs.invisiblesMode;
    record_.tabWidth = inputs.tabWidth;
    return pane;
}

void UnifiedDiffBridge::wire(UnifiedPaneView& pane)
{
    const QPointer<FileDiffViewModel> model = model_;
    pane.onExpandFold = [model](std::int64_t id) {
        if (!model || model->isFoldOpen(id))
            return;
        model->setFoldOpen(id, true);
        model->rebuildDocuments();
    };
    pane.onExpandAllFolds = [model] {
        if (model)
            model->setAllFoldsOpen(true);
    };
    pane.textView()->onExpandAllFolds = [weak = QPointer(&pane)] {
        if (weak && weak->onExpandAllFolds)
            weak->onExpandAllFolds();
    };
    pane.onToggleFold = [model](std::int64_t id, bool open, bool all) {
        if (!model)
            return;
        if (all) {
            // An open chip folds every run, a closed one opens every run.
            model->setAllFoldsOpen(!open);
            return;
        }
        if (model->isFoldOpen(id) != open)
            return;
        model->setFoldOpen(id, !open);
        model->rebuildDocuments();
    };
    pane.connectFoldToggles();
    pane.onSelectBlock = [model](std::int64_t index) {
        if (model)
            model->selectBlock(index, true);
    };
}

void UnifiedDiffBridge::update(const UnifiedDiffInputs& inputs)
{
    if (!model_)
        return;
    UnifiedPaneView& pane = *this->pane(inputs);
    DiffTextView& text = *pane.textView();
    FileDiffViewModel& model = *model_;

    // The blame card opens a commit only where the model has somewhere to show it.
    if (static_cast<bool>(model.onOpenCommit) != static_cast<bool>(pane.onOpenBlameCommit)) {
        if (model.onOpenCommit)
            pane.onOpenBlameCommit = [weak = model_](const GitCommit& commit) {
                if (weak && weak->onOpenCommit)
                    weak->onOpenCommit(commit);
            };
        else
            pane.onOpenBlameCommit = nullptr;
        pane.connectBlameOpen();
    }

    // Dimming: cheap, pushed every time.
    if (text.dimUnchangedLines() != inputs.dimUnchangedLines)
        text.setDimUnchangedLines(inputs.dimUnchangedLines);

    // Blame.
    if (inputs.showsBlame != record_.showsBlame || inputs.blameGeneration != record_.blameGeneration
        || inputs.isLoadingBlame != record_.isLoadingBlame) {
        record_.showsBlame = inputs.showsBlame;
        record_.blameGeneration = inputs.blameGeneration;
        record_.isLoadingBlame = inputs.isLoadingBlame;
        pane.setBlame(
            inputs.showsBlame, blameOf(model.leftBlame()), blameOf(model.rightBlame()), inputs.isLoadingBlame);
    }

    // Line numbers.
    if (inputs.showLineNumbers != record_.showLineNumbers) {
        record_.showLineNumbers = inputs.showLineNumbers;
        applyLineNumbers(pane, inputs.showLineNumbers);
    }

    // Tab width: new tab stops change every row's width.
    if (inputs.tabWidth != record_.tabWidth) {
        record_.tabWidth = inputs.tabWidth;
        if (pane.tabWidth() != inputs.tabWidth) {
            pane.setTabWidth(inputs.tabWidth);
            reloadForMetrics(pane);
        }
    }

    // Invisibles.
    if (inputs.invisiblesMode != record_.invisiblesMode) {
        record_.invisiblesMode = inputs.invisiblesMode;
        text.setInvisiblesMode(inputs.invisiblesMode);
    }

    // Font: recorded always, pushed only where the pane's own differs (a new pane has it already).
    if (inputs.fontSize != record_.fontSize
        || record_.fontFamily != std::optional<std::optional<QString>>(inputs.fontFamily)) {
        record_.fontSize = inputs.fontSize;
        record_.fontFamily = inputs.fontFamily;
        if (inputs.fontSize != pane.fontSize() || inputs.fontFamily != pane.fontFamily()) {
            pane.setFont(inputs.fontSize, inputs.fontFamily);
            reloadForMetrics(pane);
        }
    }

    // Content.
    if (inputs.generation != record_.generation || inputs.softWrap != record_.softWrap
        || inputs.themeGeneration != record_.themeGeneration) {
        record_.generation = inputs.generation;
        record_.softWrap = inputs.softWrap;
        record_.themeGeneration = inputs.themeGeneration;
        if (const auto& document = model.unifiedDocument()) {
            pane.setSyntaxEnabled(inputs.syntaxEnabled);
            pane.load(document, model.unifiedHighlighter(), inputs.softWrap);
            pane.setCurrentBlock(inputs.currentBlock);
            if (inputs.scrollNonce != record_.scrollNonce) {
                // A reveal that comes with new text waits for that text's layout.
                const auto& request = model.scrollRequest();
                if (request && request->blockIndex >= 0
                    && request->blockIndex < static_cast<std::int64_t>(pane.blocks().size())) {
                    pane.setPendingReveal(UnifiedPaneView::PendingReveal { request->blockIndex, request->flash });
                    pane.setCurrentBlock(request->blockIndex);
                    pane.schedulePendingReveal();
                }
            }
        }
        // Recorded even without a document, so a request made meanwhile is not replayed later.
        record_.syntaxEnabled = inputs.syntaxEnabled;
        record_.scrollNonce = inputs.scrollNonce;
        record_.currentBlock = inputs.currentBlock;
        // New text: the search hits are pushed again.
        record_.searchGeneration = -1;
    } else if (inputs.syntaxEnabled != record_.syntaxEnabled) {
        record_.syntaxEnabled = inputs.syntaxEnabled;
        if (pane.syntaxEnabled() != inputs.syntaxEnabled) {
            pane.setSyntaxEnabled(inputs.syntaxEnabled);
            if (pane.loadedDocument())
                pane.applySyntax(pane.loadedDocument());
        }
    }

    // Current block or a block reveal.
    if (inputs.scrollNonce == record_.scrollNonce) {
        if (inputs.currentBlock != record_.currentBlock) {
            record_.currentBlock = inputs.currentBlock;
            pane.setCurrentBlock(inputs.currentBlock);
        }
    } else {
        record_.scrollNonce = inputs.scrollNonce;
        if (const auto& request = model.scrollRequest())
            pane.reveal(request->blockIndex, request->flash);
        record_.currentBlock = inputs.currentBlock;
    }

    // Line reveal: the unified column is one pane, so the request's pane is not used.
    if (inputs.lineRevealNonce != record_.lineRevealNonce) {
        record_.lineRevealNonce = inputs.lineRevealNonce;
        if (const auto& reveal = model.lineReveal()) {
            pane.setPendingReveal(std::nullopt);
            pane.scrollToY(
                UnifiedPaneView::revealY(pane.rowGeometry().top(reveal->row), pane.textView()->viewport()->height()));
        }
    }

    // Search.
    if (inputs.searchGeneration != record_.searchGeneration) {
        record_.searchGeneration = inputs.searchGeneration;
        const UnifiedSearchState state = searchSource ? searchSource() : UnifiedSearchState {};
        pane.setSearch(state.boxes, state.currentHit, state.currentRow);
    }
}

} // namespace tavlon
