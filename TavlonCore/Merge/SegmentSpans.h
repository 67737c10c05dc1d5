#pragma once

#include <QtCore/QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavlon {

// A range of UTF-16 code units of a text: `length` units from `location`.
struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    std::int64_t end() const { return location + length; }
    bool contains(std::int64_t position) const { return position >= location && position < end(); }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Where each segment of a merge lies in the result text: contiguous ranges in segment order
// (each starts where the one before ends), possibly empty.
struct SegmentSpans {
    std::vector<TextRange> ranges;

    const TextRange& range(std::size_t index) const { return ranges[index]; }
    // The first range holding the location; the last range when none does; none without ranges.
    std::optional<std::size_t> index(std::int64_t location) const;
    // Moves the ranges for one edit: the edited range after it is `length` units at `location`,
    // the text grew by `changeInLength`. Removed text shrinks the ranges it overlapped; inserted
    // text goes to `owner` when given, else to the range holding `location` (so text typed at a
    // boundary goes to the later segment), else to the last. Answers the touched segments, in
    // ascending order.
    std::vector<std::size_t> applyEdit(
        std::int64_t location, std::int64_t length, std::int64_t changeInLength, std::optional<std::size_t> owner);
    // The row on which each range starts: the line feeds of the text before it.
    std::vector<std::int64_t> rowStarts(QStringView text) const;

    friend bool operator==(const SegmentSpans&, const SegmentSpans&) = default;
};

// Line feeds (U+000A) in the text, counted in place.
std::int64_t newlineCount(QStringView text);
// The most UTF-16 units between two line feeds, the text before the first and after the last
// counting as lines; 0 for an empty text.
std::int64_t longestLineLength(QStringView text);

} // namespace tavlon
