// Folds of a merge's unchanged stretches: the default state and the user's exceptions, the
// default settled once per model from the settings, and which closed fold hides a row.

#include "Merge/MergeViewModel.h"

#include "Merge/MergeSplitView.h"
#include "Settings/DiffSettings.h"

#include <algorithm>
#include <mutex>

namespace tavlon {

void MergeViewModel::bumpFoldGeneration()
{
    ++foldGeneration_;
    Q_EMIT foldGenerationChanged();
    Q_EMIT changed();
}

void MergeViewModel::setCollapseUnchanged(bool collapse)
{
    if (isResolvingCollapse_) {
        // The load's default, shown with the load's own documents.
        if (collapse == collapseUnchanged_)
            return;
        collapseUnchanged_ = collapse;
        Q_EMIT changed();
        return;
    }
    SideLayout wanted = wantedLayout();
    if (collapse == wanted.collapse)
        return;
    // Every fold follows the new default: the user's single-fold choices are forgotten.
    wanted.collapse = collapse;
    wanted.overridden.clear();
    requestLayout(std::move(wanted));
}

bool MergeViewModel::isFoldOpen(std::int64_t id) const
{
    return overriddenFolds_.contains(id) == collapseUnchanged_;
}

void MergeViewModel::SideLayout::setOpen(std::int64_t id, bool open)
{
    if (open == collapse)
        overridden.insert(id);
    else
        overridden.erase(id);
}

void MergeViewModel::setFoldOpen(std::int64_t id, bool open)
{
    SideLayout shown = shownLayout();
    shown.setOpen(id, open);
    assign(overriddenFolds_, shown.overridden);
}

void MergeViewModel::setAllFolds(bool open)
{
    if (folds_.candidates.empty())
        return;
    SideLayout wanted = wantedLayout();
    std::set<std::int64_t> overridden;
    if (open == wanted.collapse) {
        for (const auto& candidate : folds_.candidates)
            overridden.insert(candidate.segment);
    }
    if (overridden == wanted.overridden)
        return;
    wanted.overridden = std::move(overridden);
    requestLayout(std::move(wanted));
}

void MergeViewModel::openFolds(const std::set<std::int64_t>& ids, bool all)
{
    if (all) {
        setAllFolds(true);
        return;
    }
    SideLayout wanted = wantedLayout();
    bool opened = false;
    for (const std::int64_t id : ids) {
        if (wanted.isOpen(id))
            continue;
        wanted.setOpen(id, true);
        opened = true;
    }
    if (opened)
        requestLayout(std::move(wanted));
}

void MergeViewModel::toggleFold(std::int64_t id, bool shownOpen, bool all)
{
    const bool open = !shownOpen;
    if (all) {
        setAllFolds(open);
        return;
    }
    SideLayout wanted = wantedLayout();
    if (wanted.isOpen(id) == open)
        return;
    wanted.setOpen(id, open);
    requestLayout(std::move(wanted));
}

std::vector<bool> MergeViewModel::missingSideDocuments(const SideLayout& layout) const
{
    if (!payload_ || !controller_ || !isReady())
        return {};
    const auto whole = [&](const CollapsePlan& plan) {
        return std::ranges::all_of(plan.runs(), [&](const CollapseRun& run) { return layout.isOpen(run.id); });
    };
    // The block panes are folded again with every change of the folds, whatever the arrangement;
    // the fluid ones when shown, or kept loaded under the unified view.
    std::vector<bool> missing;
    const auto need = [&](bool fluid, const CollapsePlan& local, const CollapsePlan& remote) {
        if ((whole(local) && !payload_->hasSideDocument(fluid, false))
            || (whole(remote) && !payload_->hasSideDocument(fluid, true)))
            missing.push_back(fluid);
    };
    const SideLayout shown = shownLayout();
    if (layout.collapse != shown.collapse || layout.overridden != shown.overridden)
        need(false, folds_.blocks, folds_.blocks);
    const bool fluid = layout.mode == DiffViewMode::fluid || (layout.mode == DiffViewMode::unified && sidesFluid_);
    if (fluid)
        need(true, folds_.fluidLocal, folds_.fluidRemote);
    else if (layout.mode == DiffViewMode::blocks && missing.empty())
        need(false, folds_.blocks, folds_.blocks);
    return missing;
}

std::unordered_set<std::int64_t> MergeViewModel::openFoldIDs(const SideLayout& layout) const
{
    std::unordered_set<std::int64_t> open;
    for (const auto& candidate : folds_.candidates) {
        if (layout.isOpen(candidate.segment))
            open.insert(candidate.segment);
    }
    return open;
}

bool MergeViewModel::needsPreparedSides(const SideLayout& layout) const
{
    MergeSplitView* split = splitView();
    if (!split || !payload_ || !controller_ || !isReady())
        return false;
    const SideLayout shown = shownLayout();
    const bool fluid = showsFluidSides(layout);
    if (layout.collapse == shown.collapse && layout.overridden == shown.overridden && fluid == showsFluidSides(shown))
        return false; // the side panes keep their documents
    if (preparedSides_ && preparedSides_->isFor(fluid, folds_, openFoldIDs(layout)))
        return false;
    const std::array<MergeSplitView::ShownSide, 2> now = split->shownSides();
    const std::int64_t from = environment_.preparedSidesFromRows;
    for (const bool remote : { false, true }) {
        const CollapsePlan& all = fluid ? (remote ? folds_.fluidRemote : folds_.fluidLocal) : folds_.blocks;
        const MergeSideModel& model = fluid ? payload_->fluidSideModel : payload_->sideModel;
        std::int64_t rows = static_cast<std::int64_t>((remote ? model.rightRows : model.leftRows).size());
        bool whole = true;
        for (const CollapseRun& run : all.runs()) {
            if (!layout.isOpen(run.id)) {
                rows -= run.rows.upperBound - run.rows.lowerBound;
                whole = false;
            }
        }
        if (rows < from)
            continue;
        // A folded document is decoded from the side's text; any document is compared with what
        // its pane shows, but for two unfolded ones.
        const std::int64_t shownRows = now[remote].document ? now[remote].document->rowCount() : 0;
        if (!whole || (shownRows >= from && !now[remote].whole))
            return true;
    }
    return false;
}

void MergeViewModel::startPreparingSides(const SideLayout& layout)
{
    preparingSides_ = layout;
    MergeSideDocuments::Sources sources;
    sources.blocksModel = &payload_->sideModel;
    sources.fluidModel = &payload_->fluidSideModel;
    // The texts stay until the model waits for this thread (`finishSideDocuments`).
    const TextFile* local = &controller_->local();
    const TextFile* remote = &controller_->remote();
    sources.document = [payload = payload_, local, remote](bool fluid, bool side) {
        return std::shared_ptr<const PaneDocument>(payload, &payload->sideDocument(fluid, side, side ? *remote : *local));
    };
    sources.sideText = [local, remote](bool side) { return side ? remote : local; };
    sources.language = language_;
    // Handed from the thread to the completion under a lock of its own.
    struct Made {
        std::mutex mutex;
        std::shared_ptr<const MergeSplitView::PreparedSides> sides;
    };
    auto made = std::make_shared<Made>();
    startSideDocuments(
        {},
        [this, layout, made, generation = layoutDocumentsGeneration_] {
            if (generation != layoutDocumentsGeneration_ || preparingSides_ != layout)
                return; // a later change is being made ready
            preparingSides_.reset();
            if (!pendingLayout_ || *pendingLayout_ != layout)
                return; // no longer asked for
            {
                const std::lock_guard lock(made->mutex);
                preparedSides_ = std::move(made->sides);
            }
            layoutDocumentsMade(generation);
        },
        [made, sources = std::move(sources), folds = folds_, open = openFoldIDs(layout), fluid = showsFluidSides(layout),
            shown = splitView()->shownSides()](const std::atomic<bool>& abandoned) {
            std::shared_ptr<const MergeSplitView::PreparedSides> sides
                = MergeSplitView::prepareSides(sources, folds, open, fluid, shown, abandoned);
            const std::lock_guard lock(made->mutex);
            made->sides = std::move(sides);
        });
}

std::shared_ptr<const MergeSplitView::PreparedSides> MergeViewModel::takePreparedSides(
    bool fluid, const MergeFolds& folds, const std::unordered_set<std::int64_t>& open)
{
    if (!preparedSides_ || !preparedSides_->isFor(fluid, folds, open))
        return nullptr;
    return std::exchange(preparedSides_, nullptr);
}

void MergeViewModel::requestLayout(SideLayout wanted)
{
    const std::vector<bool> missing = missingSideDocuments(wanted);
    const bool prepares = wanted != shownLayout() && needsPreparedSides(wanted);
    if ((missing.empty() && !prepares) || wanted == shownLayout()) {
        // Shown at once: its documents are there (a change waiting for others is dropped).
        pendingLayout_.reset();
        if (wanted == shownLayout()) {
            Q_EMIT changed(); // the controls show what the panes show
            // A hit's reveal that waited for a change taken back goes where the panes stand.
            revealDeferredRow();
        } else {
            showLayout(wanted);
        }
        return;
    }
    pendingLayout_ = std::move(wanted);
    std::vector<bool> started;
    for (const bool fluid : missing) {
        if (!std::exchange(makingLayoutDocuments_[fluid], true))
            started.push_back(fluid);
    }
    if (!started.empty()) {
        startSideDocuments(started, [this, started, generation = layoutDocumentsGeneration_] {
            if (generation != layoutDocumentsGeneration_)
                return;
            for (const bool fluid : started)
                makingLayoutDocuments_[fluid] = false;
            layoutDocumentsMade(generation);
        });
    }
    // The panes' documents made and compared on a thread of their own as well (they wait there for
    // the whole documents being made).
    if (prepares && preparingSides_ != pendingLayout_)
        startPreparingSides(*pendingLayout_);
    // The controls go back to what the panes show until the change is shown.
    Q_EMIT changed();
}

void MergeViewModel::layoutDocumentsMade(std::int64_t generation)
{
    if (!pendingLayout_ || generation != layoutDocumentsGeneration_)
        return;
    SideLayout wanted = std::move(*pendingLayout_);
    pendingLayout_.reset();
    requestLayout(std::move(wanted));
}

void MergeViewModel::showLayout(const SideLayout& layout)
{
    const bool foldsChanged = layout.collapse != collapseUnchanged_ || layout.overridden != overriddenFolds_;
    const bool modeChanged = layout.mode != viewMode_;
    collapseUnchanged_ = layout.collapse;
    overriddenFolds_ = layout.overridden;
    viewMode_ = layout.mode;
    if (viewMode_ != DiffViewMode::unified)
        sidesFluid_ = viewMode_ == DiffViewMode::fluid;
    if (modeChanged)
        settings_.setMergeViewMode(viewMode_);
    Q_EMIT changed();
    if (foldsChanged)
        bumpFoldGeneration();
    if (modeChanged) {
        scheduleSearchRefresh();
        if (currentDecisionID_)
            setCurrentDecision(*currentDecisionID_);
    }
    revealDeferredRow();
}

void MergeViewModel::revealDeferredRow()
{
    std::optional<MergeSplitSource::RowReveal> reveal = std::exchange(deferredRowReveal_, std::nullopt);
    if (!reveal)
        return;
    // A side hit's row is one of the whole documents the search read: when the change that opened
    // its fold also switched the arrangement, the same line stands on another row.
    if (reveal->pane != 1 && viewMode_ != DiffViewMode::unified)
        reveal->row
            = sameLineRow(reveal->row, reveal->pane == 2, deferredRevealFluid_, viewMode_ == DiffViewMode::fluid);
    revealRow(reveal->row, reveal->pane);
}

std::int64_t MergeViewModel::sameLineRow(std::int64_t row, bool remote, bool fromFluid, bool toFluid) const
{
    if (fromFluid == toFluid || !payload_)
        return row;
    const MergeSideModel& from = fromFluid ? payload_->fluidSideModel : payload_->sideModel;
    const MergeSideModel& to = toFluid ? payload_->fluidSideModel : payload_->sideModel;
    const std::vector<DisplayRow>& rows = remote ? from.rightRows : from.leftRows;
    if (row < 0 || row >= std::int64_t(rows.size()))
        return row;
    const std::optional<std::int64_t> line = rows[std::size_t(row)].line();
    if (!line)
        return row;
    return remote ? to.rowForRemoteLine(*line) : to.rowForLocalLine(*line);
}

std::unordered_set<std::int64_t> MergeViewModel::openFoldIDs() const
{
    std::unordered_set<std::int64_t> open;
    for (const auto& candidate : folds_.candidates) {
        if (isFoldOpen(candidate.segment))
            open.insert(candidate.segment);
    }
    return open;
}

std::optional<std::int64_t> MergeViewModel::closedFold(std::int64_t resultRow) const
{
    if (folds_.candidates.empty() || !controller_)
        return std::nullopt;
    // The ranges are indexed by segment: they take the region layouts (one per segment).
    for (const MergeFolds::Range& range : folds_.foldRanges(controller_->regionLayouts())) {
        if (!isFoldOpen(range.segment) && range.start <= resultRow && resultRow < range.end)
            return range.segment;
    }
    return std::nullopt;
}

std::optional<std::int64_t> MergeViewModel::closedSideFold(std::int64_t sideRow, bool remote) const
{
    const CollapsePlan& plan = viewMode_ == DiffViewMode::fluid ? (remote ? folds_.fluidRemote : folds_.fluidLocal)
                                                                : folds_.blocks;
    const auto run = plan.run(sideRow);
    if (!run || isFoldOpen(run->id))
        return std::nullopt;
    return run->id;
}

std::int64_t MergeViewModel::hiddenLineCount() const
{
    if (folds_.candidates.empty() || !controller_)
        return 0;
    std::int64_t hidden = 0;
    for (const MergeFolds::Range& range : folds_.foldRanges(controller_->regionLayouts())) {
        if (!isFoldOpen(range.segment))
            hidden += range.end - range.start;
    }
    return hidden;
}

bool MergeViewModel::openFoldForReveal(std::optional<std::int64_t> id)
{
    SideLayout wanted = wantedLayout();
    if (!id || wanted.isOpen(*id))
        return false;
    wanted.setOpen(*id, true);
    requestLayout(std::move(wanted));
    return true;
}

void MergeViewModel::rebuildFolds(MergePayload& payload)
{
    // The load made the folds for the context set when it started; one set since is applied here.
    if (payload.folds.context == settings_.collapseContext())
        folds_ = std::move(payload.folds);
    else
        folds_ = MergeFolds(controller_->segments(), payload.sideModel, payload.fluidSideModel, settings_.collapseContext(),
            DiffSettings::collapseMinimumRun);
    ++foldGeneration_;
    Q_EMIT foldGenerationChanged();
    // A change of the arrangement or the default still waiting for its documents: the load was made
    // for it (single folds are forgotten by a load), and shows it now or once the documents it
    // still lacks are made.
    if (std::optional<SideLayout> wanted = std::exchange(pendingLayout_, std::nullopt)) {
        wanted->overridden.clear();
        requestLayout(std::move(*wanted));
    }
    if (didResolveCollapse_)
        return;
    // The default is settled once per model, by its first load (which made the side documents it
    // needs accordingly); a user's later choice survives reloads.
    didResolveCollapse_ = true;
    isResolvingCollapse_ = true;
    setCollapseUnchanged(payload.collapseUnchanged);
    isResolvingCollapse_ = false;
}

} // namespace tavlon
