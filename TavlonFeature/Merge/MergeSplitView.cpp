/*
 * Shows the local side, the result and the remote side of a merge next to each other and keeps
 * their rows, scrolling, folds and marks in step. Changes that alter the rows follow one pattern:
 * reload the sides where needed, let the leveller take their counts and align the panes, then
 * refresh the connectors. The result leads: its new layouts level the sides again, and the sides
 * scroll to where its lines are. Levelling, connections, reveals and side selection are left to
 * helper objects that refer back to this view, while gestures leave it through callbacks.
 */
#include "Merge/MergeSplitView.h"

#include "Merge/MergeConnections.h"
#include "Merge/MergeResultController.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeRevealer.h"
#include "Merge/MergeRowLeveller.h"
#include "Merge/MergeScrollSync.h"
#include "Merge/MergeSideActionBar.h"
#include "Merge/MergeSideInlineHighlighter.h"
#include "Merge/MergeSideSelection.h"
#include "Panes/ChangeMapView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"
#include "Panes/PaneSyntaxHighlighter.h"
#include "Panes/ScrollSyncCoordinator.h"
#include "Panes/WrappedRowMeasure.h"
#include "RowModel/CollapsePlans.h"
#include "RowModel/CollapsedSpanSource.h"
#include "Support/MemoryRelease.h"
#include "Support/WorkPool.h"

#include <QtCore/QThreadPool>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <future>

namespace tavlon {

namespace {

// A measured layout answers only for rows it has; a row outside it gets the plain line height. A
// fixed layout uses its own line height for every row and ignores the argument.
double rowHeight(const RowGeometry& geometry, std::int64_t row, double lineHeight)
{
    if (const auto* measured = std::get_if<RowGeometry::Measured>(&geometry.layout)) {
        return row >= 0 && row < measured->rowCount() ? measured->height(row) : lineHeight;
    }
    return std::get<RowGeometry::Fixed>(geometry.layout).lineHeight;
}

} // namespace

// The helpers receive the view before its panes exist: those are created in the body below. Their
// constructors may keep the reference but must not reach for a pane through it.
MergeSplitView::MergeSplitView(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , controller_(inputs.controller)
    , sideHighlighter_(std::move(inputs.sideHighlighter))
    , documents_({ inputs.sideModel, inputs.fluidSideModel, std::move(inputs.document), std::move(inputs.sideText),
          inputs.language })
    , leveller_(std::make_unique<MergeRowLeveller>(*this, documents_))
    , connections_(std::make_unique<MergeConnections>(*this))
    , revealer_(std::make_unique<MergeRevealer>(*this))
    , sideSelection_(std::make_unique<MergeSideSelection>(*this))
    , keepAlive_(std::move(inputs.keepAlive))
    , folds_(std::move(inputs.folds))
    , openFoldIDs_(std::move(inputs.openFoldIDs))
    , language_(inputs.language)
    , wrapEnabled_(inputs.wrap)
    , displayMode_(inputs.displayMode)
{
    setObjectName(QStringLiteral("tavlon.merge.editor"));
    localPane_ = new DiffPaneView(DiffPane::left, inputs.fontSize, inputs.fontFamily, this);
    remotePane_ = new DiffPaneView(DiffPane::right, inputs.fontSize, inputs.fontFamily, this);
    localPane_->setObjectName(QStringLiteral("tavlon.merge.localPane"));
    remotePane_->setObjectName(QStringLiteral("tavlon.merge.remotePane"));
    for (DiffPaneView* pane : { localPane_, remotePane_ }) {
        pane->setTabWidth(inputs.tabWidth);
        pane->applyFont();
        pane->setSyntaxEnabled(inputs.syntaxEnabled);
        // Wrapped rows measured in the background: level the panes once all three are in.
        pane->onWrappedRowsMeasured = [this] { leveller_->levelWhenAllMeasured(); };
    }
    resultPane_ = new MergeResultPaneView(*inputs.controller, inputs.fontSize, inputs.fontFamily, inputs.language,
        inputs.syntaxEnabled, inputs.wrap, this);
    resultPane_->onWrappedRowsMeasured = [this] { leveller_->levelWhenAllMeasured(); };
    resultPane_->setTabWidth(inputs.tabWidth);
    // Syntax colours in all three panes, for the rows in view; unresolved conflicts stay plain.
    for (DiffPaneView* pane : { localPane_, remotePane_ }) {
        auto colors = std::make_unique<PaneSyntaxHighlighter>(*pane->textView(), pane->lineHeight());
        // A folded run's hidden lines carry the tokenizer's state across its band.
        colors->foldText = [this, remote = pane == remotePane_](const FoldRow& fold) {
            // The arrangement is read when the text is asked for, so it fits what the panes hold
            // at that moment and not what they held at construction.
            return documents_.foldLines(loadedSidesFluid_, remote, fold);
        };
        pane->setHighlighter(std::move(colors));
    }
    auto resultColors = std::make_unique<PaneSyntaxHighlighter>(*resultPane_->textView(), resultPane_->lineHeight());
    resultColors->dimmedRowsProvider = [controller = QPointer<MergeResultController>(inputs.controller)] {
        return controller ? controller->unresolvedConflictRows() : std::vector<RowRange> {};
    };
    resultPane_->setHighlighter(std::move(resultColors));
    leftRibbon_ = new MergeRibbonView(this);
    rightRibbon_ = new MergeRibbonView(this);
    leftRibbon_->setObjectName(QStringLiteral("tavlon.merge.leftRibbon"));
    rightRibbon_->setObjectName(QStringLiteral("tavlon.merge.rightRibbon"));
    changeMap_ = new ChangeMapView(this);
    changeMap_->setObjectName(QStringLiteral("tavlon.merge.changeMap"));

    // Folding comes before the first load, because loadSideDocuments takes both the shown
    // documents and the collapse plans from documents_.
    documents_.refold(folds_, openFoldIDs_);
    loadSideDocuments();

    DiffTextView* resultText = resultPane_->textView();
    changeMap_->scrollView = resultText;
    QPointer<MergeSplitView> self(this);
    changeMap_->onScrollTo = [self](double fraction) {
        if (self)
            self->scrollResult(fraction);
    };
    leftRibbon_->leftScroll = localPane_->textView();
    leftRibbon_->rightScroll = resultText;
    leftRibbon_->outerCap = MergeRibbonView::OuterCap::leading;
    rightRibbon_->leftScroll = resultText;
    rightRibbon_->rightScroll = remotePane_->textView();
    rightRibbon_->outerCap = MergeRibbonView::OuterCap::trailing;
    for (MergeRibbonView* ribbon : { leftRibbon_, rightRibbon_ }) {
        ribbon->lineHeight = localPane_->lineHeight();
        // The view's own callback is looked up at the click and not copied here, since buildSplit
        // assigns it only after this constructor has returned.
        ribbon->onSelectDecision = [self](std::int64_t id) {
            if (self && self->onSelectDecision)
                self->onSelectDecision(id);
        };
    }
    resultPane_->onSelectDecision = [self](std::int64_t id) {
        if (self && self->onSelectDecision)
            self->onSelectDecision(id);
    };
    localPane_->textView()->onRowClicked = [self](std::int64_t row) {
        if (self)
            self->sideRowClicked(row, false);
    };
    remotePane_->textView()->onRowClicked = [self](std::int64_t row) {
        if (self)
            self->sideRowClicked(row, true);
    };
    sideSelection_->install();

    sync_ = new MergeScrollSync(localPane_->textView(), resultText, remotePane_->textView(), this);
    sync_->onScroll = [self] {
        if (!self)
            return;
        self->leftRibbon_->update();
        self->rightRibbon_->update();
        self->changeMap_->update();
        self->updateActionBars();
    };
    // The ribbons follow every scroll, also one the synchronisation did not start.
    for (DiffTextView* text : { localPane_->textView(), resultText, remotePane_->textView() }) {
        // QWidget::update has several overloads; the empty qOverload picks the one without
        // arguments, so the scroll bar's value is dropped.
        connect(text->verticalScrollBar(), &QScrollBar::valueChanged, leftRibbon_, qOverload<>(&QWidget::update));
        connect(text->verticalScrollBar(), &QScrollBar::valueChanged, rightRibbon_, qOverload<>(&QWidget::update));
    }
    connect(resultText->verticalScrollBar(), &QScrollBar::valueChanged, changeMap_, qOverload<>(&QWidget::update));
    // Wrapped side rows whose laid-out height differed from the measure move the connections.
    for (DiffTextView* side : { localPane_->textView(), remotePane_->textView() })
        connect(side, &DiffTextView::rowGeometryChanged, this, [this] { refreshConnectors(); });
    wireFoldCallbacks();

    // Closed folds are the candidates minus the open ones: with candidates 3, 7 and 9 and fold 7
    // open, 3 and 9 are closed.
    std::unordered_set<std::int64_t> closed = folds_.candidateSegmentSet();
    for (const std::int64_t id : openFoldIDs_)
        closed.erase(id);
    // onLayoutChanged is assigned only after this call, so folding the result here starts no
    // levelling or resync through it.
    resultPane_->applyFolds(folds_, closed);
    // Every new layout of the result (an edit, a resolution, a fold, its own re-wrap) levels the
    // rows again before the connections follow.
    resultPane_->onLayoutChanged = [self] {
        if (!self)
            return;
        const bool sidesPadded = self->leveller_->level(false);
        self->refreshConnectors();
        // Padded again, the sides' rows moved under their views (a row laid out at its measured
        // height meanwhile): they follow the result to where its lines are now.
        if (sidesPadded)
            self->sync_->resyncFromResult();
    };
    refreshConnectors();
    // -1 marks the measured width as stale. A pane's width is never below zero, so it differs from
    // -1 by at least 1 and passes the half-pixel test in layOutParts, which then measures the
    // wrapped rows again.
    if (wrapEnabled_)
        lastMeasuredWidth_ = -1;
}

MergeSplitView::~MergeSplitView()
{
    for (DiffPaneView* pane : { localPane_, remotePane_ }) {
        // The span source is a member and is destroyed before the panes, which as child widgets
        // live until the QWidget base goes. The text views hold a plain pointer to it and have to
        // drop it first.
        pane->textView()->setHighlighter(nullptr);
        // The panes outlive the side documents their colours read folded lines from.
        if (auto* colors = dynamic_cast<PaneSyntaxHighlighter*>(pane->highlighter()))
            colors->foldText = nullptr;
    }
}

MergeResultController* MergeSplitView::controller() const
{
    return controller_.data();
}

const CollapsePlan& MergeSplitView::activePlan(bool remote) const
{
    return documents_.plan(displayMode_ == DiffViewMode::fluid, remote);
}

std::shared_ptr<const PaneDocument> MergeSplitView::shownDocument(bool remote) const
{
    // In unified mode the hidden sides count as what they were loaded as: switched from fluid to
    // unified, this still gives the fluid documents.
    const bool fluid
        = displayMode_ == DiffViewMode::fluid || (displayMode_ == DiffViewMode::unified && loadedSidesFluid_);
    return documents_.shown(fluid, remote);
}

// --- documents -------------------------------------------------------------------------------------

void MergeSplitView::loadSideDocuments()
{
    // Unified counts as not fluid here, so a view built in unified mode loads its hidden sides in
    // the non-fluid arrangement.
    loadedSidesFluid_ = displayMode_ == DiffViewMode::fluid;
    const bool fluid = loadedSidesFluid_;
    // Raised beside each call of loadSides. The reload in setTabWidth goes straight to the panes
    // and is not counted.
    ++sideLoadCount_;
    // Adopted before documents_ is asked for the shown documents: loadSides uses a prepared match
    // only if the document it receives is the very object that was prepared.
    std::shared_ptr<const PreparedSides> prepared = adoptPreparedSides();
    loadSides(documents_.shown(fluid, false), documents_.shown(fluid, true), wrapEnabled_, std::move(prepared));
    leveller_->takeSideCounts();
    for (DiffPaneView* pane : { localPane_, remotePane_ }) {
        pane->textView()->setEmphasisConnectsAcross(true);
        pane->ruler()->setEmphasisConnectsAcross(true);
    }
    if (sideHighlighter_)
        sideHighlighter_->setActiveModel(documents_.model(fluid));
    installSpanSource();
    lastMeasuredWidth_ = -1;
    leveller_->align(false);
}

// Finds out how each side's new lines relate to those its pane shows, then loads both. The
// comparing is spread over two threads, but the loads run one after the other on the calling
// thread, because widgets may be changed only on the GUI thread.
void MergeSplitView::loadSides(std::shared_ptr<const PaneDocument> local, std::shared_ptr<const PaneDocument> remote,
    bool wrap, std::shared_ptr<const PreparedSides> prepared)
{
    // Whether each holds the lines its pane shows (its caret and place then stay): as found ahead
    // where the pane still shows what that compared with. A pane going from one of its side's
    // unfolded documents to another (the arrangement switched with every fold open) keeps the same
    // lines: nothing is read but its very long rows. Otherwise it is a walk through the side's rows,
    // the remote one meanwhile on a thread of its own, reading only its pane.
    const PaneDocument empty;
    const auto match = [this, &empty, &prepared](DiffPaneView* pane, const std::shared_ptr<const PaneDocument>& document) {
        const bool remote = pane == remotePane_;
        // Both ends have to fit still: the document is the prepared object itself, and the pane
        // shows unchanged the one it was compared with. If either had moved on in between, the
        // match would speak of other rows.
        if (prepared && document && prepared->documents[remote] == document
            && pane->showsAsLoaded(prepared->comparedWith[remote]))
            return prepared->matches[remote];
        if (documents_.isWhole(pane->loadedDocument().get(), remote) && documents_.isWhole(document.get(), remote))
            return pane->matchLoadedLines(*document);
        // A missing document is compared as an empty one, so the pane gets a match in this case
        // too.
        return pane->compareShownLines(document ? *document : empty);
    };
    // The task refers to remote and prepared by reference, so its result has to be fetched before
    // either is moved from. The local side is matched on this thread in the meantime.
    auto remoteMatch = std::async(std::launch::async, [&] { return match(remotePane_, remote); });
    DiffPaneView::ShownLinesMatch localMatch = match(localPane_, local);
    DiffPaneView::ShownLinesMatch remoteMatched = remoteMatch.get();
    localPane_->load(std::move(local), wrap, false, std::move(localMatch));
    remotePane_->load(std::move(remote), wrap, false, std::move(remoteMatched));
    if (prepared) {
        // The long sides' documents the panes showed before, held last here, go on a pool thread
        // (hundreds of megabytes), and the pages they leave in the heaps back to the system.
        workPool()->start([prepared = std::move(prepared)]() mutable {
            prepared.reset();
            releaseFreedMemoryNow();
        });
    }
}

// Asks for sides made ahead for the arrangement and folds now set, so folds_ and openFoldIDs_ have
// to be up to date before the call. Null means that nothing fitting was ready; loadSides then does
// the comparing itself.
std::shared_ptr<const MergeSplitView::PreparedSides> MergeSplitView::adoptPreparedSides()
{
    const bool fluid
        = displayMode_ == DiffViewMode::fluid || (displayMode_ == DiffViewMode::unified && loadedSidesFluid_);
    std::shared_ptr<const PreparedSides> prepared
        = takePreparedSides ? takePreparedSides(fluid, folds_, openFoldIDs_) : nullptr;
    if (prepared)
        documents_.adopt(fluid, prepared->documents, prepared->whole);
    return prepared;
}

// Reports a side only while its pane shows the document just as it was loaded. Otherwise the entry
// stays empty, and prepareSides makes no comparison for that side.
std::array<MergeSplitView::ShownSide, 2> MergeSplitView::shownSides() const
{
    std::array<ShownSide, 2> shown;
    for (const bool remote : { false, true }) {
        const DiffPaneView* pane = remote ? remotePane_ : localPane_;
        const std::shared_ptr<const PaneDocument>& document = pane->loadedDocument();
        if (pane->showsAsLoaded(document))
            shown[remote] = { document, documents_.isWhole(document.get(), remote) };
    }
    return shown;
}

// Does the costly part of a reload ahead of time. It reads nothing from the view: sources, folds
// and the sides now shown come in as arguments, and the result is a bundle that loadSides checks
// before using. In its arrays index 0 is the local side and 1 the remote one, which is why a bool
// can serve as the index.
std::shared_ptr<const MergeSplitView::PreparedSides> MergeSplitView::prepareSides(MergeSideDocuments::Sources sources,
    const MergeFolds& folds, const std::unordered_set<std::int64_t>& open, bool fluid,
    const std::array<ShownSide, 2>& shown, const std::atomic<bool>& abandoned)
{
    MergeSideDocuments documents(std::move(sources));
    documents.refold(folds, open);
    auto prepared = std::make_shared<PreparedSides>();
    prepared->fluid = fluid;
    prepared->folds = folds;
    prepared->open = open;
    // Both sides are made together, the remote one on a thread of its own.
    prepared->documents[1] = documents.shown(fluid, true);
    prepared->documents[0] = documents.shown(fluid, false);
    // Looked at once, between making the documents and comparing their lines. A caller that gives
    // up during the comparison still gets a complete result.
    if (abandoned)
        return nullptr;
    const auto compare = [&](bool remote) {
        const std::shared_ptr<const PaneDocument>& document = prepared->documents[remote];
        prepared->whole[remote] = documents.isWhole(document.get(), remote);
        prepared->comparedWith[remote] = shown[remote].document;
        if (!document || !shown[remote].document)
            return;
        prepared->matches[remote] = shown[remote].whole && prepared->whole[remote]
            ? DiffPaneView::matchSameLines(*shown[remote].document, *document)
            : DiffPaneView::compareLines(*shown[remote].document, *document);
    };
    // The task works on locals of this function, so it has to be waited for before returning.
    auto remote = std::async(std::launch::async, [&] { compare(true); });
    compare(false);
    remote.get();
    return prepared;
}

void MergeSplitView::installSpanSource()
{
    if (!sideHighlighter_)
        return;
    const CollapsePlan& local = activePlan(false);
    const CollapsePlan& remote = activePlan(true);
    // Without closed folds the highlighter serves the panes directly.
    if (local.runs().empty() && remote.runs().empty())
        spanSource_ = sideHighlighter_;
    else
        spanSource_ = std::make_shared<CollapsedSpanSource>(sideHighlighter_, local, remote);
    // The text views get a plain pointer; spanSource_ keeps the object alive. Whoever replaces
    // spanSource_ has to set both views again.
    localPane_->textView()->setHighlighter(spanSource_.get());
    remotePane_->textView()->setHighlighter(spanSource_.get());
}

int MergeSplitView::remeasureCount() const
{
    return leveller_->remeasureCount();
}

std::vector<std::int64_t> MergeSplitView::blockRowsBesideResult() const
{
    return leveller_->blockRowsBesideResult();
}

// --- layout ----------------------------------------------------------------------------------------

void MergeSplitView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutParts();
}

bool MergeSplitView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // layOutParts schedules the same reveal. Asking at both points lets it start whether the view
    // is shown first or laid out first.
    if (event->type() == QEvent::Show)
        revealer_->scheduleInitialReveal();
    return handled;
}

// Places the parts for the current size and mode. It runs on every resize, so the two costly
// steps, measuring wrapped rows and refreshing the connectors, are done only when the pane width
// or the view height has changed for them.
void MergeSplitView::layOutParts()
{
    const bool unified = displayMode_ == DiffViewMode::unified;
    const Frames f = frames(width(), height(), unified);
    localPane_->setVisible(!unified);
    remotePane_->setVisible(!unified);
    leftRibbon_->setVisible(!unified);
    rightRibbon_->setVisible(!unified);
    resultPane_->setGeometry(f.result.toRect());
    changeMap_->setGeometry(f.changeMap.toRect());
    changeMap_->update();
    if (unified) {
        sideSelection_->hideActionBars();
    } else {
        localPane_->setGeometry(f.local.toRect());
        leftRibbon_->setGeometry(f.leftRibbon.toRect());
        rightRibbon_->setGeometry(f.rightRibbon.toRect());
        remotePane_->setGeometry(f.remote.toRect());
        const double p = f.local.width();
        // Widths less than half a pixel apart count as equal: 400 after 400 is skipped, 401 after
        // 400 is measured. The new width is stored before the work, so a layout that the work
        // itself causes does not measure once more.
        if (wrapEnabled_ && std::abs(p - lastMeasuredWidth_) > 0.5) {
            lastMeasuredWidth_ = p;
            keepingTopRows([this] {
                leveller_->align(true);
                refreshConnectors();
            });
        }
        leftRibbon_->update();
        rightRibbon_->update();
        updateActionBars();
        // Which decisions the sides follow line by line depends on how tall their view is.
        if (connections_->viewHeightChanged()) {
            refreshConnectors();
            // Taller or shorter, each pane can scroll to other ends: a pane held at its end before
            // stands where the result's lines are now, as after a scroll.
            sync_->resyncFromResult();
        }
    }
    revealer_->scheduleInitialReveal();
}

// --- settings --------------------------------------------------------------------------------------

void MergeSplitView::setDisplayMode(DiffViewMode mode)
{
    if (mode == displayMode_)
        return;
    // Going from fluid to unified and back to fluid reloads nothing, as loadedSidesFluid_ stays
    // true throughout. Going from fluid through unified to blocks reloads at the last step, where
    // the arrangement wanted no longer equals the loaded one.
    displayMode_ = mode;
    // The arrangement still loaded needs no reload (the unified view keeps whatever is loaded).
    if (mode != DiffViewMode::unified && (mode == DiffViewMode::fluid) != loadedSidesFluid_)
        loadSideDocuments();
    else
        leveller_->level(false);
    layOutParts();
    refreshConnectors();
    // The sides now stand on other rows: they follow the result to where its lines are, or the
    // conflict in view would stay off screen beside it.
    sync_->resyncFromResult();
    // Done after the resync, which sets the sides' scroll positions as well and would otherwise
    // move them away from the decision again.
    if (currentDecisionID_)
        revealSides(*currentDecisionID_, true);
    updateActionBars();
    leftRibbon_->update();
    rightRibbon_->update();
}

void MergeSplitView::setWrapEnabled(bool wrap)
{
    if (wrap == wrapEnabled_)
        return;
    // Wrapped or unwrapped, the rows change height and the scroll offsets would mean other rows.
    keepingTopRows([this, wrap] {
        wrapEnabled_ = wrap;
        ++sideLoadCount_;
        // No prepared sides are asked for: folds and arrangement stay as they are, and only the
        // layout of the rows changes.
        loadSides(shownDocument(false), shownDocument(true), wrap);
        leveller_->takeSideCounts();
        resultPane_->setWrap(wrap);
        leveller_->align(false);
    });
    lastMeasuredWidth_ = -1;
    layOutParts();
    refreshConnectors();
}

void MergeSplitView::keepingTopRows(const std::function<void()>& change)
{
    const DiffPaneView::TopRow localTop = localPane_->topRow();
    const DiffPaneView::TopRow remoteTop = remotePane_->topRow();
    const WrappedRowMeasure::TopRow resultTop = WrappedRowMeasure::topRowOf(*resultPane_->textView());
    change();
    localPane_->keepTopRow(localTop);
    remotePane_->keepTopRow(remoteTop);
    WrappedRowMeasure::keepTopRow(*resultPane_->textView(), resultTop);
    // The result's top row kept, the sides follow it through the tables of the new rows, also
    // where the result did not move (no scroll of its own to take them along).
    refreshConnectors();
    sync_->resyncFromResult();
}

void MergeSplitView::setFont(double size, std::optional<QString> family)
{
    localPane_->setEditorFont(size, family);
    remotePane_->setEditorFont(size, family);
    leveller_->takeSideCounts();
    resultPane_->setFont(size, family);
    leveller_->align(false);
    // The ribbons keep a copy of the line height, so each change of font has to hand them the new
    // one.
    leftRibbon_->lineHeight = resultPane_->lineHeight();
    rightRibbon_->lineHeight = resultPane_->lineHeight();
    if (wrapEnabled_)
        lastMeasuredWidth_ = -1;
    refreshConnectors();
}

void MergeSplitView::setSyntaxEnabled(bool enabled)
{
    for (DiffPaneView* pane : { localPane_, remotePane_ }) {
        if (pane->syntaxEnabled() != enabled)
            pane->setSyntaxEnabled(enabled);
    }
    resultPane_->setSyntaxEnabled(enabled);
}

void MergeSplitView::setInvisiblesMode(InvisiblesMode mode)
{
    for (DiffPaneView* pane : { localPane_, remotePane_ })
        pane->textView()->setInvisiblesMode(mode);
}

void MergeSplitView::setTabWidth(int width)
{
    for (DiffPaneView* pane : { localPane_, remotePane_ }) {
        if (pane->tabWidth() == width)
            continue;
        pane->setTabWidth(width);
        pane->applyFont();
        // Loads the document the pane already holds, with the pane's own wrap setting, because
        // other tab stops give its rows other widths. A pane without a document has nothing to
        // measure.
        if (pane->loadedDocument())
            pane->load(pane->loadedDocument(), pane->wrapEnabled(), false);
    }
    // The reload measured the sides at the new tab width: level them again.
    leveller_->takeSideCounts();
    leveller_->align(false);
    resultPane_->setTabWidth(width);
    refreshConnectors();
}

void MergeSplitView::setShowLineNumbers(bool shows)
{
    for (DiffPaneView* pane : { localPane_, remotePane_ }) {
        // The gutter sits beside the text area, so the text keeps its scroll position.
        pane->ruler()->setVisible(shows);
        pane->updateGeometry();
    }
    resultPane_->setShowLineNumbers(shows);
    if (wrapEnabled_) {
        // Showing or hiding the gutter changes the room for text while the pane's width stays the
        // same, which the width test in layOutParts cannot see. Wrapped rows are therefore
        // measured right here, and the stored width is marked stale.
        lastMeasuredWidth_ = -1;
        leveller_->align(true);
    }
    refreshConnectors();
}

void MergeSplitView::applyTheme()
{
    // A theme change takes the whole reload path with the same folds and arrangement, so the
    // leveller has to take the counts and align again, as after any other load.
    ++sideLoadCount_;
    loadSides(shownDocument(false), shownDocument(true), wrapEnabled_);
    leveller_->takeSideCounts();
    installSpanSource();
    resultPane_->applyTheme();
    leveller_->align(false);
    leftRibbon_->update();
    rightRibbon_->update();
    refreshConnectors();
}

// --- folds -----------------------------------------------------------------------------------------

void MergeSplitView::wireFoldCallbacks()
{
    // No fold opens or closes here: the request goes out through onOpenFolds or onToggleFold, and
    // the change comes back through setFolds, which brings all three panes to the new folds
    // together.
    QPointer<MergeSplitView> self(this);
    const auto open = [self](const std::set<std::int64_t>& ids, bool all) {
        if (self && self->onOpenFolds)
            self->onOpenFolds(ids, all);
    };
    const auto toggle = [self](std::int64_t id, bool isOpen, bool all) {
        if (self && self->onToggleFold)
            self->onToggleFold(id, isOpen, all);
    };
    resultPane_->onOpenFolds = open;
    resultPane_->onToggleFold = toggle;
    for (DiffPaneView* pane : { localPane_, remotePane_ }) {
        pane->ruler()->onToggleFold = toggle;
        // The flag alone carries the request to open all folds, so the set of ids stays empty.
        pane->textView()->onExpandAllFolds = [open] { open({}, true); };
    }
    // Hovering a fold in one pane marks the same fold in the other two.
    DiffTextView* local = localPane_->textView();
    DiffTextView* remote = remotePane_->textView();
    DiffTextView* result = resultPane_->textView();
    const auto mirror = [](DiffTextView* a, DiffTextView* b) {
        return [a = QPointer<DiffTextView>(a), b = QPointer<DiffTextView>(b)](std::optional<std::int64_t> id) {
            if (a)
                a->setHoveredFoldID(id);
            if (b)
                b->setHoveredFoldID(id);
        };
    };
    local->onFoldHover = mirror(remote, result);
    remote->onFoldHover = mirror(local, result);
    result->onFoldHover = mirror(local, remote);
}

void MergeSplitView::setFolds(const MergeFolds& folds, const std::unordered_set<std::int64_t>& openFoldIDs)
{
    if (folds == folds_ && openFoldIDs == openFoldIDs_)
        return;
    // The result keeps the same text at its top.
    DiffTextView* result = resultPane_->textView();
    const double inset = result->textInsetHeight();
    const double origin = result->verticalOffset();
    const std::int64_t topRow = resultPane_->rowGeometry().rowAtY(origin - inset);
    const double within = origin - inset - resultPane_->rowGeometry().top(topRow);

    // The members are set before anything else, because refold, adoptPreparedSides and the set of
    // closed folds below all read them.
    folds_ = folds;
    openFoldIDs_ = openFoldIDs;
    documents_.refold(folds_, openFoldIDs_);
    ++sideLoadCount_;
    std::shared_ptr<const PreparedSides> prepared = adoptPreparedSides();
    loadSides(shownDocument(false), shownDocument(true), wrapEnabled_, std::move(prepared));
    leveller_->takeSideCounts();
    // The refold gave the sides new collapse plans, and a span source made for the old ones no
    // longer fits the rows shown. This also switches between the direct and the collapsed source
    // when the first fold closes or the last one opens.
    installSpanSource();
    lastMeasuredWidth_ = -1;
    leveller_->align(wrapEnabled_);

    std::unordered_set<std::int64_t> closed = folds_.candidateSegmentSet();
    for (const std::int64_t id : openFoldIDs_)
        closed.erase(id);
    resultPane_->applyFolds(folds_, closed);
    const RowGeometry& geometry = resultPane_->rowGeometry();
    // The distance into the row is capped by the row's new height: with 45 pixels of a row
    // scrolled past and the row now 20 high, the origin stops at its lower edge instead of running
    // on into the rows below.
    ScrollSyncCoordinator::setVerticalOrigin(*result,
        geometry.top(topRow) + inset + std::min(within, rowHeight(geometry, topRow, resultPane_->lineHeight())));

    refreshConnectors();
    sync_->resyncFromResult();
    // A result made short by its folds may not scroll as far as the conflict it shows needs.
    if (currentDecisionID_)
        revealSides(*currentDecisionID_, true);
    // searchBoxes_ holds the hits unfiltered, so they can be sorted out afresh for the new folds:
    // a hit hidden by a closed fold comes back when that fold opens.
    setSearchBoxes(searchBoxes_.local, searchBoxes_.result, searchBoxes_.remote, searchBoxes_.hit);
    updateActionBars();
    leftRibbon_->update();
    rightRibbon_->update();
}

// --- connections -----------------------------------------------------------------------------------

RowRange MergeSplitView::sideRows(LineRange lines, bool local) const
{
    // The flag here means local, while most neighbouring methods take remote; setCurrentDecision
    // passes true for the local range.
    return documents_.sideRows(displayMode_ == DiffViewMode::fluid, lines, local);
}

std::optional<std::int64_t> MergeSplitView::changeMapIndex(std::int64_t decisionID) const
{
    return connections_->changeMapIndex(decisionID);
}

void MergeSplitView::refreshConnectors()
{
    connections_->refresh();
}

void MergeSplitView::refreshConnectorsAnew()
{
    // Forgetting first makes the refresh start without anything the connections kept from the last
    // one.
    connections_->forget();
    connections_->refresh();
}

// --- current decision and reveals ------------------------------------------------------------------

void MergeSplitView::setCurrentDecision(std::optional<std::int64_t> id)
{
    // Stored as well as passed on, because setDisplayMode and setFolds reveal the current decision
    // again after they have moved the rows.
    currentDecisionID_ = id;
    changeMap_->currentBlock = id ? changeMapIndex(*id) : std::nullopt;
    changeMap_->update();
    resultPane_->setCurrentDecisionID(id);
    leftRibbon_->setCurrentDecisionID(id);
    rightRibbon_->setCurrentDecisionID(id);
    // The side panes mark the decision's rows too.
    std::optional<RowRange> localRows;
    std::optional<RowRange> remoteRows;
    // Without a controller, an id or a segment for that id, both ranges stay empty, and passing
    // them on below replaces the marks of the decision before.
    if (controller_ && id) {
        if (const auto index = controller_->segmentIndex(*id)) {
            const MergeSegmentModel& segment = controller_->segments()[*index];
            localRows = sideRows(segment.localRange, true);
            remoteRows = sideRows(segment.remoteRange, false);
        }
    }
    localPane_->textView()->setCurrentBlockRows(localRows);
    localPane_->ruler()->setCurrentBlockRows(localRows);
    remotePane_->textView()->setCurrentBlockRows(remoteRows);
    remotePane_->ruler()->setCurrentBlockRows(remoteRows);
    updateActionBars();
}

void MergeSplitView::reveal(std::int64_t decisionID)
{
    revealer_->reveal(decisionID);
}

void MergeSplitView::revealSides(std::int64_t decisionID, bool besideResult)
{
    revealer_->revealSides(decisionID, besideResult);
}

void MergeSplitView::requestReveal(std::int64_t decisionID)
{
    revealer_->requestReveal(decisionID);
}

bool MergeSplitView::hasCompletedInitialReveal() const
{
    return revealer_->hasCompletedInitialReveal();
}

void MergeSplitView::revealRow(std::int64_t row, int pane)
{
    revealer_->revealRow(row, pane);
}

void MergeSplitView::scrollResult(double fraction)
{
    revealer_->scrollResult(fraction);
}

void MergeSplitView::sideRowClicked(std::int64_t row, bool remote)
{
    sideSelection_->rowClicked(row, remote);
}

// Takes the hits in rows counted without folds and gives each pane those it can draw. The change
// map is fed from the result's hits alone, after the ones in closed folds are gone.
void MergeSplitView::setSearchBoxes(std::vector<SearchBox> local, std::vector<SearchBox> result,
    std::vector<SearchBox> remote, std::optional<std::int64_t> hit)
{
    // Stored before any filtering. setFolds passes these same members back in, which works because
    // the lists are taken by value.
    searchBoxes_ = { local, result, remote, hit };
    // Hits inside closed folds of the result are neither drawn nor marked.
    const auto& closed = resultPane_->closedFoldRows();
    std::erase_if(result, [&closed](const SearchBox& box) {
        return std::any_of(closed.begin(), closed.end(),
            [&box](const MergeResultPaneView::ClosedFold& fold) { return fold.rows.contains(box.row); });
    });
    // The sides need more than the result: their hits are not only dropped inside closed folds but
    // also renumbered, since the side panes show a collapsed document. The result's boxes keep
    // their row numbers.
    const auto sideBoxes = [this](std::vector<SearchBox> boxes, bool remote) {
        const CollapsePlan& plan = activePlan(remote);
        if (plan.runs().empty())
            return boxes;
        std::vector<SearchBox> shown;
        for (SearchBox box : boxes) {
            // If rows 10 to 19 are folded into a band of one row, a hit in row 12 is left out and
            // one in row 25 moves up nine rows, to 16.
            if (plan.run(box.row))
                continue;
            box.row = plan.displayRow(box.row);
            shown.push_back(box);
        }
        return shown;
    };
    // The side panes are hidden in unified mode, so they get empty lists and the work of
    // translating rows is spared.
    const bool unified = displayMode_ == DiffViewMode::unified;
    const std::vector<SearchBox> localShown = unified ? std::vector<SearchBox> {} : sideBoxes(std::move(local), false);
    const std::vector<SearchBox> remoteShown = unified ? std::vector<SearchBox> {} : sideBoxes(std::move(remote), true);
    localPane_->textView()->setSearchHighlights(localShown, hit);
    remotePane_->textView()->setSearchHighlights(remoteShown, hit);
    resultPane_->setSearchHighlights(result, hit);
    std::vector<std::int64_t> rows;
    std::optional<std::int64_t> currentRow;
    // Several boxes in one row give one mark: boxes in rows 4, 4 and 9 leave 4 and 9. The current
    // row is that of the first box belonging to the current hit; it stays empty when the hit lies
    // in a closed fold of the result.
    for (const SearchBox& box : result) {
        if (rows.empty() || rows.back() != box.row)
            rows.push_back(box.row);
        if (!currentRow && hit && box.hit == *hit)
            currentRow = box.row;
    }
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    changeMap_->searchRows = std::move(rows);
    changeMap_->currentSearchRow = currentRow;
    changeMap_->update();
}

// --- side selection --------------------------------------------------------------------------------

std::vector<ComposedLine> MergeSplitView::selectedSideLines(bool remote) const
{
    return sideSelection_->selectedLines(remote);
}

QMenu* MergeSplitView::sideMenu(bool remote)
{
    return sideSelection_->menu(remote);
}

void MergeSplitView::updateActionBars()
{
    sideSelection_->updateActionBars();
}

MergeSideActionBar* MergeSplitView::leftActionBar() const
{
    return sideSelection_->leftActionBar();
}

MergeSideActionBar* MergeSplitView::rightActionBar() const
{
    return sideSelection_->rightActionBar();
}

// --- closing ---------------------------------------------------------------------------------------

void MergeSplitView::releaseDocuments()
{
    // Empties the view ahead of its deletion; removeSplit and the cache's destructor both call it
    // first. The widgets remain, but the panes let go of their documents, so the merge's memory
    // does not have to wait for them.
    for (DiffPaneView* pane : { localPane_, remotePane_ }) {
        // The text views drop the span source before spanSource_ is reset below, because they hold
        // only a plain pointer to it.
        pane->textView()->setHighlighter(nullptr);
        pane->load(std::make_shared<const PaneDocument>(), false, false);
    }
    spanSource_.reset();
    resultPane_->releaseDocument();
    // Connections and marks describe rows of the documents just released, so they go as well,
    // along with what the connections helper has kept.
    leftRibbon_->connections.clear();
    rightRibbon_->connections.clear();
    changeMap_->marks.clear();
    ++changeMap_->marksVersion;
    connections_->forget();
    sideSelection_->hideActionBars();
    // From here on controller() answers null, and setCurrentDecision finds no segment whose rows
    // it could mark.
    controller_ = nullptr;
}

} // namespace tavlon
