/*
 * Keeps the folded stretches of a text as character ranges ordered by start, which both the binary
 * search for a position and the single pass over several edits rely on. Setting folds replaces the
 * whole list, and lookups only read it. The two adjusting methods follow text changes: folds
 * behind an edit move, folds it reaches into are dropped and their ids returned. Each edit must be
 * passed on once, in order, or the ranges stop matching the text.
 */
#include "Merge/MergeResultFolding.h"

#include <algorithm>

namespace tavlon {

bool MergeResultFolding::setFolds(std::vector<Fold> folds)
{
    // Sorting before the comparison makes the same folds handed over in another order count as
    // unchanged.
    std::sort(folds.begin(), folds.end(),
        [](const Fold& a, const Fold& b) { return a.characters.location < b.characters.location; });
    if (folds == folds_)
        return false;
    folds_ = std::move(folds);
    return true;
}

const MergeResultFolding::Fold* MergeResultFolding::fold(std::int64_t containing) const
{
    // Finds the first fold starting past the index, so only the one before it is tested; this
    // relies on folds not overlapping.
    const auto after = std::upper_bound(folds_.begin(), folds_.end(), containing,
        [](std::int64_t index, const Fold& fold) { return index < fold.characters.location; });
    if (after == folds_.begin())
        return nullptr;
    const Fold& candidate = *(after - 1);
    return candidate.characters.contains(containing) ? &candidate : nullptr;
}

std::vector<MergeResultFolding::Fold> MergeResultFolding::folds(TextRange range) const
{
    std::vector<Fold> touched;
    for (const Fold& fold : folds_) {
        const bool hit = range.length == 0
            ? fold.characters.contains(range.location)
            : std::min(range.end(), fold.characters.end()) - std::max(range.location, fold.characters.location) >= 1;
        if (hit)
            touched.push_back(fold);
    }
    return touched;
}

std::set<std::int64_t> MergeResultFolding::adjustForEdit(std::int64_t position, std::int64_t removed, std::int64_t added)
{
    std::set<std::int64_t> touched;
    if (folds_.empty())
        return touched;
    const std::int64_t delta = added - removed;
    const std::int64_t oldEnd = position + removed;
    std::vector<Fold> kept;
    kept.reserve(folds_.size());
    for (Fold fold : folds_) {
        const std::int64_t start = fold.characters.location;
        const std::int64_t end = fold.characters.end();
        // An insertion at either border leaves the fold whole: at its start it moves the fold, at
        // its end it changes nothing.
        const bool hit = removed == 0 ? (start < position && position < end) : (position < end && start < oldEnd);
        if (hit) {
            touched.insert(fold.id);
            continue;
        }
        std::int64_t newStart = start;
        std::int64_t newEnd = end;
        if (start >= oldEnd)
            newStart += delta;
        if (position < end)
            newEnd += delta;
        fold.characters = { newStart, newEnd - newStart };
        kept.push_back(fold);
    }
    folds_ = std::move(kept);
    return touched;
}

std::set<std::int64_t> MergeResultFolding::adjustForEdits(std::span<const TextEdit> edits)
{
    std::set<std::int64_t> touched;
    if (folds_.empty() || edits.empty())
        return touched;
    // The folds in text order meet the edits in text order: an edit before a fold moves it (and
    // every later fold), one reaching inside removes it, the first one past it waits for the next.
    std::vector<Fold> kept;
    kept.reserve(folds_.size());
    std::size_t next = 0;
    std::int64_t shift = 0;
    for (Fold fold : folds_) {
        // Edit positions count the edits before them. With folds 10–20 and 30–40, inserting 2 at 0
        // and then removing 3 at 25 gives 12–22 and 29–39.
        std::int64_t start = fold.characters.location + shift;
        std::int64_t end = fold.characters.end() + shift;
        bool hit = false;
        for (; next < edits.size(); ++next) {
            const TextEdit& edit = edits[next];
            const std::int64_t oldEnd = edit.position + edit.removed;
            hit = edit.removed == 0 ? (start < edit.position && edit.position < end)
                                    : (edit.position < end && start < oldEnd);
            // Stopping without advancing keeps this edit for the next fold, which it may also
            // reach or has yet to move.
            if (hit || edit.position >= end)
                break;
            start += edit.changeInLength();
            end += edit.changeInLength();
            shift += edit.changeInLength();
        }
        if (hit) {
            touched.insert(fold.id);
            continue;
        }
        fold.characters = { start, end - start };
        kept.push_back(fold);
    }
    folds_ = std::move(kept);
    return touched;
}

} // namespace tavlon
