#include "Comparison/DiffSplitEditor.h"

#include "Comparison/EditorViewport.h"
#include "Comparison/FileDiffViewModel.h"
#include "Panes/ChangeMapView.h"
#include "Panes/DiffSplitView.h"
#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"
#include "Panes/RibbonView.h"
#include "Panes/ScrollSyncCoordinator.h"
#include "Settings/DiffSettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

namespace tavlon {

// Kept as a child of the model: the split view (owned here, whichever host shows it), the record of
// what was pushed, and the span source the text views draw with (they hold it unowned).
class DiffSplitEditor::Cache : public QObject {
public:
    static constexpr const char* name = "DiffSplitEditor.cache";

    explicit Cache(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QLatin1String(name));
    }
    ~Cache() override
    {
        // A model can be destroyed by the application's own shutdown while Qt holds its lock on
        // posted events (a pending task that kept the model alive is dropped there); deleting a
        // widget then would wait on that lock forever. The process is ending: leave it.
        if (view && !QCoreApplication::closingDown())
            delete view.data();
    }

    QPointer<DiffSplitView> view;
    DiffSplitBridge::Record record;
    // Whether the blame card's "Open Changeset" is installed (the model has somewhere to open it).
    bool opensBlameCommits = false;
    std::shared_ptr<InlineSpanSource> heldHighlighter;
    int modelHookInstalls = 0;
    // Whether the panes showed the sides swapped at their last load of documents.
    std::optional<bool> loadedSwapped;
};

class DiffSplitEditor::Source : public DiffSplitSource {
public:
    Source(FileDiffViewModel& model, const Hooks& hooks)
        : model_(model)
        , hooks_(hooks)
    {
    }
    std::shared_ptr<const PaneDocument> shownDocument(DiffPane pane, bool fluid) const override
    {
        if (pane == DiffPane::left)
            return fluid ? model_.fluidLeftDocument() : model_.leftDocument();
        return fluid ? model_.fluidRightDocument() : model_.rightDocument();
    }
    std::shared_ptr<InlineSpanSource> highlighter() const override { return model_.highlighter(); }
    std::vector<ChangeBlock> displayedBlocks(bool fluid) const override { return model_.displayedBlocks(fluid); }
    bool builtFromEditedText() const override { return model_.builtFromEditedText(); }
    std::optional<ScrollRequest> scrollRequest() const override
    {
        if (const auto& request = model_.scrollRequest())
            return ScrollRequest { request->blockIndex, request->flash };
        return std::nullopt;
    }
    std::optional<LineReveal> lineReveal() const override
    {
        if (const auto& reveal = model_.lineReveal())
            return LineReveal { reveal->row, reveal->pane };
        return std::nullopt;
    }
    std::optional<BlameResult> blame(DiffPane pane) const override
    {
        const auto& result = pane == DiffPane::left ? model_.leftBlame() : model_.rightBlame();
        return result ? std::optional<BlameResult>(*result) : std::nullopt;
    }
    std::vector<SearchBox> searchHighlights(DiffPane pane) const override
    {
        if (hooks_.searchHighlights)
            return hooks_.searchHighlights(pane);
        return model_.searchHighlights(pane == DiffPane::left ? SearchPanel::leading : SearchPanel::trailing);
    }
    std::optional<std::int64_t> currentSearchHit() const override
    {
        if (hooks_.currentSearchHit)
            return hooks_.currentSearchHit();
        const SearchController* search = model_.activeSearch();
        return search ? search->currentIndex() : std::nullopt;
    }
    std::optional<SearchHit> currentSearchHighlight() const override
    {
        if (hooks_.currentSearchHighlight)
            return hooks_.currentSearchHighlight();
        if (const auto current = model_.currentSearchHighlight())
            return SearchHit { current->row, current->pane };
        return std::nullopt;
    }

private:
    FileDiffViewModel& model_;
    const Hooks& hooks_;
};

class DiffSplitEditor::Target : public DiffSplitTarget {
public:
    Target(DiffSplitEditor& host, DiffSplitView& split, FileDiffViewModel& model, Cache& cache)
        : host_(host)
        , split_(split)
        , model_(model)
        , cache_(cache)
    {
    }

    void adoptEditorIfNeeded() override { host_.adoptEditorIfNeeded(); }

    void setDimUnchangedLines(bool dim) override
    {
        for (DiffPaneView* pane : { split_.leftPane(), split_.rightPane() })
            if (pane->textView()->dimUnchangedLines() != dim)
                pane->textView()->setDimUnchangedLines(dim);
    }

    void setEmptySide(std::optional<DiffPane> side) override
    {
        if (split_.emptySide == side)
            return;
        split_.emptySide = side;
        if (split_.wrapEnabled)
            split_.lastMeasuredWidth = -1;
        split_.layoutParts();
    }

    void installEditHooks() override
    {
        QPointer<FileDiffViewModel> model(&model_);
        const auto reported = host_.hooks_.paneTextDidChange;
        for (DiffPaneView* pane : { split_.leftPane(), split_.rightPane() }) {
            const DiffPane side = pane->pane();
            pane->onEdited = [model, reported, side, pane] {
                if (!model)
                    return;
                if (reported)
                    reported(side);
                else
                    model->paneTextDidChange(side, pane->isAtSavePoint());
            };
            pane->textView()->onBecameFirstResponder = [model, side] {
                if (model)
                    model->focusedPane = side;
            };
        }
    }

    void setEditable(bool left, bool right) override
    {
        split_.leftPane()->setEditable(left);
        split_.rightPane()->setEditable(right);
    }

    void setTabWidth(int width) override { split_.setTabWidth(width); }

    void setBlame(DiffPane pane, bool showing, std::optional<BlameResult> blame, bool loading) override
    {
        split_.pane(pane)->setBlame(showing, std::move(blame), loading);
    }

    void setLineNumbersVisible(bool visible) override
    {
        for (DiffPaneView* pane : { split_.leftPane(), split_.rightPane() }) {
            // The gutter sits beside the text area, so the text keeps its scroll position.
            pane->ruler()->setVisible(visible);
            pane->updateGeometry();
        }
    }

    void setInvisiblesMode(InvisiblesMode mode) override { split_.setInvisiblesMode(mode); }

    void setFonts(double size, const std::optional<QString>& family, std::shared_ptr<const PaneDocument>,
        std::shared_ptr<const PaneDocument>) override
    {
        // Each pane reloads the document it shows with the new font.
        split_.keepingTopRows([this, size, &family] {
            split_.leftPane()->setEditorFont(size, family);
            split_.rightPane()->setEditorFont(size, family);
            split_.ribbon()->lineHeight = split_.leftPane()->lineHeight();
            split_.realignRows(false);
        });
        // Reloading cleared the panes' marks of the change that is still current.
        split_.setCurrentBlock(split_.ribbon()->currentBlockIndex);
        if (split_.wrapEnabled)
            split_.lastMeasuredWidth = -1;
        split_.ribbon()->update();
    }

    void setSyntaxEnabled(bool enabled) override { split_.setSyntaxEnabled(enabled); }

    void loadDocuments(Documents documents) override
    {
        // The same documents shown another way (soft wrap turned on or off) keep the rows at the
        // top of the panes: the scroll offsets mean other rows once the rows' heights change.
        const bool sameDocuments = split_.leftPane()->loadedDocument() == documents.left
            && split_.rightPane()->loadedDocument() == documents.right;
        const DiffPaneView::TopRow leftTop = split_.leftPane()->topRow();
        const DiffPaneView::TopRow rightTop = split_.rightPane()->topRow();
        split_.blocks = std::move(documents.blocks);
        split_.isFluid = documents.fluid;
        split_.wrapEnabled = documents.wrap;
        split_.setSyntaxEnabled(documents.syntaxEnabled);
        for (DiffPaneView* pane : { split_.leftPane(), split_.rightPane() }) {
            pane->textView()->setEmphasisConnectsAcross(documents.fluid);
            pane->ruler()->setEmphasisConnectsAcross(documents.fluid);
        }
        split_.leftPane()->load(documents.left, documents.wrap, documents.preservingScroll);
        split_.rightPane()->load(documents.right, documents.wrap, documents.preservingScroll);
        // A swap applied: each pane shows the other side now, and keeps no step or save point of the
        // side it showed (an undo would put that side's text, edits and all, under this side's name).
        const bool swapped = model_.arePanesSwapped();
        if (cache_.loadedSwapped && *cache_.loadedSwapped != swapped) {
            split_.leftPane()->startHistoryAfresh();
            split_.rightPane()->startHistoryAfresh();
        }
        cache_.loadedSwapped = swapped;
        // A pane whose side holds no edits shows that side's file as read: its save point, also
        // when the other side's edits made this a load that keeps the history.
        for (DiffPaneView* pane : { split_.leftPane(), split_.rightPane() }) {
            if (!model_.isDirty(pane->pane()))
                pane->markSavePoint();
        }
        // The text views draw with the span source unowned; the cache keeps it alive.
        cache_.heldHighlighter = documents.highlighter;
        for (DiffPaneView* pane : { split_.leftPane(), split_.rightPane() }) {
            pane->textView()->setHighlighter(documents.highlighter.get());
            pane->textView()->setInvisiblesMode(split_.invisiblesMode());
        }
        split_.updateInsertionMarkers();
        RibbonView* ribbon = split_.ribbon();
        ribbon->blocks = split_.blocks;
        ribbon->lineHeight = split_.leftPane()->lineHeight();
        ribbon->showsConnectors = documents.fluid;
        ribbon->currentBlockIndex.reset();
        ChangeMapView* map = split_.changeMap();
        map->marks = ChangeMapView::marksFor(split_.blocks, DiffPane::right);
        map->currentBlock.reset();
        map->rowGeometry = split_.rightPane()->rowGeometry();
        map->update();
        split_.realignRows(false);
        if (sameDocuments) {
            // The left pane last, as keepingTopRows does.
            split_.rightPane()->keepTopRow(rightTop);
            split_.leftPane()->keepTopRow(leftTop);
        }
        // Panes that kept their places over new rows need not stand side by side any more (folds
        // opened or closed give the fluid layout a new map): the pane that followed last follows
        // the other again.
        split_.sync()->resync();
        if (documents.wrap)
            split_.lastMeasuredWidth = -1;
        // Width changes re-measure at the next layout.
        split_.layoutParts();
        ribbon->update();
    }

    void setCurrentBlock(std::optional<std::int64_t> index) override { split_.setCurrentBlock(index); }
    void revealBlock(std::int64_t index, bool flash) override { split_.revealBlock(index, flash); }
    void setPendingReveal(std::int64_t index, bool flash) override
    {
        split_.pendingReveal = DiffSplitView::PendingReveal { index, flash };
        split_.setCurrentBlock(index);
        split_.schedulePendingReveal();
    }
    void redrawRulers() override
    {
        split_.leftPane()->ruler()->update();
        split_.rightPane()->ruler()->update();
    }
    void scrollToRow(std::int64_t row, DiffPane pane) override { split_.scrollToRow(row, pane); }
    void setSearchHighlights(const std::vector<SearchBox>& left, const std::vector<SearchBox>& right,
        std::optional<std::int64_t> currentHit, std::optional<DiffSplitSource::SearchHit> current) override
    {
        std::optional<DiffSplitView::SearchHitLocation> location;
        if (current)
            location = DiffSplitView::SearchHitLocation { current->row, current->pane };
        split_.setSearchHighlights(left, right, currentHit, location);
    }

private:
    DiffSplitEditor& host_;
    DiffSplitView& split_;
    FileDiffViewModel& model_;
    Cache& cache_;
};

DiffSplitEditor::DiffSplitEditor(FileDiffViewModel& model, DiffSettings& settings, Hooks hooks, QWidget* parent)
    : PushedEditorHost(settings, parent)
    , model_(model)
    , settings_(settings)
    , hooks_(std::move(hooks))
{
    if (!cache().view)
        createSplitView();
    setEditor(cache().view);

    const auto schedule = [this] { scheduleUpdate(); };
    connect(&model_, &FileDiffViewModel::changed, this, schedule);
    // A compared result goes into the panes at once: the model's pane-to-side mapping follows it
    // from now on, so a key pressed before the next turn of the event loop must see it already.
    connect(&model_, &FileDiffViewModel::loadApplied, this, [this] { updateNow(); });
    // Font, line numbers, syntax colours and invisible characters the host follows.
    connect(&settings_, &DiffSettings::dimUnchangedLinesChanged, this, schedule);
    connect(&settings_, &DiffSettings::tabWidthChanged, this, schedule);
    connect(&settings_, &DiffSettings::showsBlameChanged, this, schedule);
    updateNow();
}

DiffSplitEditor::~DiffSplitEditor() = default;

DiffSplitEditor::Cache& DiffSplitEditor::cache() const
{
    if (auto* found = findCache<Cache>(model_))
        return *found;
    return *new Cache(&model_);
}

DiffSplitView* DiffSplitEditor::cachedSplitView(const FileDiffViewModel& model)
{
    const auto* found = findCache<Cache>(model);
    return found ? found->view.data() : nullptr;
}

int DiffSplitEditor::modelHookInstallCount(const FileDiffViewModel& model)
{
    const auto* found = findCache<Cache>(model);
    return found ? found->modelHookInstalls : 0;
}

DiffSplitView* DiffSplitEditor::splitView() const
{
    return cache().view.data();
}

void DiffSplitEditor::createSplitView()
{
    Cache& kept = cache();
    const DiffSplitState state = currentState();
    auto* split = new DiffSplitView(state.fontSize, state.fontFamily);
    kept.view = split;
    ++kept.modelHookInstalls;

    // The model-calling closures, installed once per split view; each holds the model weakly.
    QPointer<FileDiffViewModel> model(&model_);
    split->setOnSelectBlock([model](std::int64_t index) {
        if (model)
            model->selectBlock(index, true);
    });
    split->setOnExpandFold([model](std::int64_t id) {
        if (model && !model->isFoldOpen(id)) {
            model->setFoldOpen(id, true);
            model->rebuildDocuments();
        }
    });
    split->setOnExpandAllFolds([model] {
        if (model)
            model->setAllFoldsOpen(true);
    });
    split->setOnToggleFold([model](std::int64_t id, bool isOpen, bool all) {
        if (!model)
            return;
        if (all) {
            model->setAllFoldsOpen(!isOpen);
        } else if (model->isFoldOpen(id) == isOpen) {
            model->setFoldOpen(id, !isOpen);
            model->rebuildDocuments();
        }
    });
    // The fold's rows are those of the layout the split view shows, which the model may have left
    // already (a switch with unsaved edits reads the panes' text after it changed layout).
    split->setFoldTextProvider([model, view = QPointer<DiffSplitView>(split)](DiffPane pane, const FoldRow& fold) {
        return model && view ? model->foldLines(pane, fold, view->isFluid) : QStringList();
    });
    // The paste handler is installed once, with the hooks of the editor that made the split view;
    // without one an image pasted into a pane goes to the model.
    auto paste = hooks_.pasteImage;
    split->setPasteImageHandler([model, paste](DiffPane pane, const QMimeData* data) {
        if (!model)
            return false;
        return paste ? paste(data, pane) : model->pasteImage(data, pane);
    });

    Target target(*this, *split, model_, kept);
    DiffSplitBridge::pushCreationSettings(state, target, kept.record);

    QPointer<DiffSplitView> view(split);
    model_.revertPane = [view](DiffPane pane) {
        if (!view || !view->pane(pane)->isEditable())
            return false;
        return view->pane(pane)->revertEdits();
    };
    model_.paneSaved = [view](DiffPane pane, const std::shared_ptr<const PaneDocument>& written) {
        if (!view)
            return false;
        DiffPaneView* shown = view->pane(pane);
        shown->moveSavePoint(written);
        return shown->isAtSavePoint();
    };
    model_.setPaneContentProvider(
        [view](DiffPane pane) { return view ? view->pane(pane)->editedLines() : QStringList(); }, split);
    model_.setPaneSnapshotProvider([view](DiffPane pane) -> std::optional<FileDiffViewModel::PaneSnapshot> {
        if (!view)
            return std::nullopt;
        return FileDiffViewModel::PaneSnapshot { view->pane(pane)->textView()->document(), view->isFluid };
    });
}

DiffSplitState DiffSplitEditor::currentState() const
{
    DiffSplitState state;
    state.viewMode = model_.viewMode();
    state.fontSize = settings_.fontSize();
    state.fontFamily = settings_.resolvedFontFamily();
    state.generation = model_.modelGeneration();
    state.scrollNonce = model_.scrollRequest() ? model_.scrollRequest()->nonce : 0;
    state.currentBlock = model_.currentBlockIndex();
    state.showLineNumbers = settings_.showLineNumbers();
    state.syntaxEnabled = settings_.syntaxHighlighting();
    state.themeGeneration = hooks_.themeGeneration ? hooks_.themeGeneration() : 0;
    state.softWrap = DiffSplitState::effectiveSoftWrap(model_.softWrap(), model_.maxRowCount());
    state.invisiblesMode = settings_.invisibles();
    state.dimUnchangedLines = settings_.dimUnchangedLines();
    state.reviewGeneration = hooks_.reviewGeneration ? hooks_.reviewGeneration() : 0;
    state.lineRevealNonce = model_.lineReveal() ? model_.lineReveal()->nonce : 0;
    const auto editable = [this](DiffPane pane) {
        return hooks_.isEditable ? hooks_.isEditable(pane) : model_.editState(pane).isEditable;
    };
    state.leftEditable = editable(DiffPane::left);
    state.rightEditable = editable(DiffPane::right);
    state.tabWidth = settings_.tabWidth();
    state.emptySide = model_.emptySide();
    state.showsBlame = settings_.showsBlame() && model_.isBlameAvailable();
    state.isLoadingBlame = model_.isLoadingBlame();
    state.blameGeneration = model_.blameGeneration();
    state.searchGeneration = hooks_.searchGeneration ? hooks_.searchGeneration() : model_.searchGeneration();
    return state;
}

void DiffSplitEditor::updateNow()
{
    cancelScheduledUpdate();
    Cache& kept = cache();
    if (!kept.view)
        return;
    if (model_.isTornDown()) {
        // The model is done: its split view, with its text and span source, goes with it.
        for (DiffPaneView* pane : { kept.view->leftPane(), kept.view->rightPane() })
            pane->textView()->setHighlighter(nullptr);
        kept.heldHighlighter.reset();
        kept.view->hide();
        kept.view->deleteLater();
        kept.view = nullptr;
        return;
    }
    // The blame card opens a commit only where the model has somewhere to show it.
    if (const bool opens = static_cast<bool>(model_.onOpenCommit); opens != kept.opensBlameCommits) {
        kept.opensBlameCommits = opens;
        QPointer<FileDiffViewModel> model(&model_);
        kept.view->setOnOpenBlameCommit(opens ? std::function<void(const GitCommit&)>([model](const GitCommit& commit) {
            if (model && model->onOpenCommit)
                model->onOpenCommit(commit);
        })
                                              : nullptr);
    }
    Source source(model_, hooks_);
    Target target(*this, *kept.view, model_, kept);
    DiffSplitBridge::update(currentState(), source, target, kept.record);
}

std::optional<VisibleLines> DiffSplitEditor::visibleLeftLines() const
{
    DiffSplitView* split = splitView();
    // Until the panes show what the model asked for last (a change to reveal), they tell nothing.
    if (!split || isUpdatePending() || split->pendingReveal)
        return std::nullopt;
    DiffTextView* text = split->leftPane()->textView();
    const std::shared_ptr<const PaneDocument> document = text->document();
    std::optional<VisibleLines> lines = EditorViewport::visibleLines(*text, document->rowCount(),
        EditorViewport::withFoldBands(
            document->folds, [&document](std::int64_t row) { return document->rows[std::size_t(row)].line(); }));
    // A fluid pane has no rows for lines only the right file has: they stand where two left lines
    // meet, and an edge of the screen there shows them.
    if (lines && split->isFluid) {
        lines->startsBeforeFirst = true;
        lines->endsAfterLast = true;
    }
    return lines;
}

void DiffSplitEditor::placeLeftLineAtTop(std::int64_t line)
{
    DiffSplitView* split = splitView();
    if (!split)
        return;
    split->pendingReveal.reset();
    DiffTextView* text = split->leftPane()->textView();
    const std::shared_ptr<const PaneDocument> document = text->document();
    if (const std::optional<std::int64_t> row = EditorViewport::rowShowing(line, document->rowCount(),
            [&document](std::int64_t index) { return document->rows[std::size_t(index)].line(); }))
        EditorViewport::scrollRowToTop(*text, *row);
}

} // namespace tavlon
