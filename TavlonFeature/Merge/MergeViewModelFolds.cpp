// Folds of a merge's unchanged stretches: the default state and the user's exceptions, the
// default settled once per model from the settings, and which closed fold hides a row.

#include "Merge/MergeViewModel.h"

#include "Settings/DiffSettings.h"

namespace tavlon {

void MergeViewModel::bumpFoldGeneration()
{
    ++foldGeneration_;
    Q_EMIT foldGenerationChanged();
    Q_EMIT changed();
}

void MergeViewModel::setCollapseUnchanged(bool collapse)
{
    if (collapse == collapseUnchanged_)
        return;
    collapseUnchanged_ = collapse;
    Q_EMIT changed();
    if (isResolvingCollapse_)
        return;
    // Every fold follows the new default: the user's single-fold choices are forgotten.
    overriddenFolds_.clear();
    bumpFoldGeneration();
}

bool MergeViewModel::isFoldOpen(std::int64_t id) const
{
    return overriddenFolds_.contains(id) == collapseUnchanged_;
}

void MergeViewModel::setFoldOpen(std::int64_t id, bool open)
{
    std::set<std::int64_t> folds = overriddenFolds_;
    if (open == collapseUnchanged_)
        folds.insert(id);
    else
        folds.erase(id);
    assign(overriddenFolds_, folds);
}

void MergeViewModel::setAllFolds(bool open)
{
    if (folds_.candidates.empty())
        return;
    std::set<std::int64_t> wanted;
    if (open == collapseUnchanged_) {
        for (const auto& candidate : folds_.candidates)
            wanted.insert(candidate.segment);
    }
    if (wanted == overriddenFolds_)
        return;
    overriddenFolds_ = std::move(wanted);
    bumpFoldGeneration();
}

void MergeViewModel::openFolds(const std::set<std::int64_t>& ids, bool all)
{
    if (all) {
        setAllFolds(true);
        return;
    }
    bool opened = false;
    for (const std::int64_t id : ids) {
        if (isFoldOpen(id))
            continue;
        setFoldOpen(id, true);
        opened = true;
    }
    if (opened)
        bumpFoldGeneration();
}

void MergeViewModel::toggleFold(std::int64_t id, bool shownOpen, bool all)
{
    const bool wanted = !shownOpen;
    if (all) {
        setAllFolds(wanted);
        return;
    }
    if (isFoldOpen(id) == wanted)
        return;
    setFoldOpen(id, wanted);
    bumpFoldGeneration();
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
    if (!id || isFoldOpen(*id))
        return false;
    setFoldOpen(*id, true);
    bumpFoldGeneration();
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
