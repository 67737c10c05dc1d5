#pragma once

// Word-level differences inside one pair of changed lines: which bytes of each line differ, for
// emphasis in the text panes, and the aligned changes with the positions where text was inserted
// or deleted. Works on the UTF-8 bytes of a line without its line break.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "DiffOptions.h"
#include "LineRecord.h"

namespace tavlon {

// The bytes of two compared lines that differ. Each list is increasing, its ranges non-empty and
// disjoint; the lists are independent of each other (no pairing between them).
struct InlineChange {
    std::vector<ByteRange> beforeSpans;
    std::vector<ByteRange> afterSpans;

    bool isEmpty() const { return beforeSpans.empty() && afterSpans.empty(); }
    bool operator==(const InlineChange&) const = default;
};

// One aligned change inside a pair of lines. An empty range marks the offset in its line where the
// other side's text would stand; never both ranges empty.
struct InlineSegment {
    ByteRange before;
    ByteRange after;

    bool isInsertion() const { return before.count() == 0 && after.count() != 0; }
    bool isDeletion() const { return after.count() == 0 && before.count() != 0; }
    bool operator==(const InlineSegment&) const = default;
};

namespace InlineDiffEngine {

// A line longer than this many bytes, on either side, is not compared at all.
inline constexpr std::int64_t maxLineBytes = 100000;
// Two ranges of one line whose gap is at most this many bytes are reported as one.
inline constexpr std::int64_t mergeGap = 3;

// The differing byte ranges of `before` against `after`, with small gaps merged.
InlineChange compute(std::string_view before, std::string_view after, DiffOptions::Whitespace whitespace);

// The aligned changes of `before` against `after`, in increasing order on both sides.
std::vector<InlineSegment> segments(
    std::string_view before, std::string_view after, DiffOptions::Whitespace whitespace);

// `compute` with exact whitespace for each pair of lines at the same index, as many as the shorter
// list holds.
std::vector<InlineChange> computeAll(std::span<const std::string_view> before, std::span<const std::string_view> after);

// Lines of any length, compared by chunks where words would cost too much (minified files hold
// megabytes on one line). The common start and end of the two lines are set aside; when what lies
// between is at most `maxLineBytes` on both sides it is compared as `segments` compares lines.
// Otherwise it is cut into chunks of some tens of bytes where its bytes say (after punctuation and
// blanks, so that after an insertion the cuts fall where they fell before), the chunks are matched
// (those that occur once on each side anchor the match, and only short stretches between anchors
// go to the Myers search), and the changed runs are compared again by words, in windows of about
// `refineBytes`, up to `refineBudget` bytes in all, unless they are mostly different. Time and
// memory grow linearly with the lines' length; unrelated lines show as changed runs of chunks.
inline constexpr std::int64_t refineBytes = 4096;
inline constexpr std::int64_t refineBudget = 4 << 20;
std::vector<InlineSegment> chunkedSegments(
    std::string_view before, std::string_view after, DiffOptions::Whitespace whitespace);
// The differing byte ranges those segments make, with small gaps merged.
InlineChange changeOf(std::span<const InlineSegment> segments);

} // namespace InlineDiffEngine

} // namespace tavlon

template <> struct std::hash<tavlon::InlineSegment> {
    std::size_t operator()(const tavlon::InlineSegment& segment) const noexcept
    {
        std::size_t hash = 0;
        for (std::int64_t field : { segment.before.lowerBound, segment.before.upperBound, segment.after.lowerBound,
                 segment.after.upperBound })
            tavlon::detail::hashCombine(hash, std::hash<std::int64_t> {}(field));
        return hash;
    }
};

template <> struct std::hash<tavlon::InlineChange> {
    std::size_t operator()(const tavlon::InlineChange& change) const noexcept
    {
        std::size_t hash = 0;
        auto mix = [&hash](std::int64_t value) { tavlon::detail::hashCombine(hash, std::hash<std::int64_t> {}(value)); };
        // The counts keep [a][b] apart from [a, b][].
        for (const auto* spans : { &change.beforeSpans, &change.afterSpans }) {
            mix(static_cast<std::int64_t>(spans->size()));
            for (const tavlon::ByteRange& range : *spans) {
                mix(range.lowerBound);
                mix(range.upperBound);
            }
        }
        return hash;
    }
};
