#pragma once

#include "Merge/SegmentSpans.h"

#include <functional>
#include <optional>
#include <vector>

namespace tavlon {

// Keeps the segment spans of a merge result in step with every change of its text, and knows which
// segments the user changed by hand. The result's owner reports each change; while it replaces a
// segment's text itself it names that segment the owner, so the text stays with it and is not a
// hand edit.
class SegmentSpanTracker {
public:
    explicit SegmentSpanTracker(SegmentSpans spans);

    SegmentSpans spans;
    std::vector<bool> edited;
    std::optional<std::size_t> suppressMarkingOwner;
    // Called after every change with the segments it touched (also while an owner is named).
    std::function<void(const std::vector<std::size_t>& touched)> onEdit;

    // At `position`, `removed` units of the old text gave way to `added` units.
    void textDidChange(std::int64_t position, std::int64_t removed, std::int64_t added);
    void setEdited(bool value, std::size_t index);
};

} // namespace tavlon
