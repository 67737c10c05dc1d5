/*
 * Passes each reported text change on to the spans, then marks the touched segments as edited
 * unless an owner is named.
 */
#include "Merge/SegmentSpanTracker.h"

namespace tavlon {

SegmentSpanTracker::SegmentSpanTracker(SegmentSpans initial)
    : spans(std::move(initial))
    , edited(spans.ranges.size(), false)
{
}

void SegmentSpanTracker::textDidChange(std::int64_t position, std::int64_t removed, std::int64_t added)
{
    if (removed == 0 && added == 0)
        return;
    // The spans want the new length and the net growth: 3 units replaced by 5 pass 5 and 2.
    const auto touched = spans.applyEdit(position, added, added - removed, suppressMarkingOwner);
    if (!suppressMarkingOwner) {
        for (const std::size_t index : touched) {
            if (index < edited.size())
                edited[index] = true;
        }
    }
    if (onEdit)
        onEdit(touched);
}

void SegmentSpanTracker::setEdited(bool value, std::size_t index)
{
    if (index < edited.size())
        edited[index] = value;
}

} // namespace tavlon
