#pragma once

// Myers' divide-and-conquer diff over token ranges, with a preprocessing stage that drops lines
// without a match on the other side and a cost limit on the search of a range until it first finds
// a point of a shortest edit path, so that very different inputs cost time proportional to their
// size rather than its square. Ranges are settled as git settles them, so that the same inputs give
// git's hunks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "DiffTypes.h"

namespace tavlon {

namespace Preprocess {

enum class Occurrence : std::uint8_t { none, some, common };

// The smallest power of two whose square exceeds n (1 for n <= 0): a cheap square root rounded up.
std::int64_t roughSquareRoot(std::int64_t n);

// How often a line must occur on the other side to count as common: roughSquareRoot(n) for this
// side's n lines, capped at 1024.
std::int64_t equivalenceLimit(std::int64_t n);

// Whether the `common` line at `position` stands among mostly unmatched lines: the runs without a
// `some` line up to 100 lines before and after it hold more than three times as many `none` lines
// as `common` ones (the line itself counted on both sides), and neither run is without `none`.
bool isSurroundedByDiscards(std::span<const Occurrence> occurrences, std::size_t position);

} // namespace Preprocess

class Myers {
public:
    // Flags of one side: one byte per line, non-zero for a changed line.
    using Flags = std::span<std::uint8_t>;

    // Where a range is split, counted from its start on each side.
    struct SplitPoint {
        std::int64_t x = 0;
        std::int64_t y = 0;
        // The point is a corner of the range, which would split nothing; the range then counts
        // as changed. Not met on ranges whose first lines differ and whose last lines differ.
        bool gaveUp = false;
        // Whether the part before and the part after the point must be searched without the
        // cost limit: true where the point lies on a shortest edit path found within it.
        bool minimalBefore = false;
        bool minimalAfter = false;
    };

    // Reusable search vectors of the bisection.
    struct Vectors {
        std::vector<std::int64_t> forward;
        std::vector<std::int64_t> reverse;
    };

    // Scratch for tokens numbered below `tokenCount`; kept across calls on the same thread.
    explicit Myers(std::size_t tokenCount);

    // Sets the change flags of before[beforeLo, beforeHi) against after[afterLo, afterHi), the two
    // ranges taken as texts of their own: how often a line occurs counts over the whole ranges.
    void diff(std::span<const Token> before, std::int64_t beforeLo, std::int64_t beforeHi, std::span<const Token> after,
        std::int64_t afterLo, std::int64_t afterHi, Flags beforeFlags, Flags afterFlags,
        const std::function<bool()>& isCancelled);

    // The same without a reusable instance.
    static void diffRange(std::span<const Token> before, std::int64_t beforeLo, std::int64_t beforeHi,
        std::span<const Token> after, std::int64_t afterLo, std::int64_t afterHi, Flags beforeFlags, Flags afterFlags,
        const std::function<bool()>& isCancelled);

    // Marks lines [lo, hi) of one side changed (nothing when the range is empty).
    static void setFlags(Flags flags, std::int64_t lo, std::int64_t hi);

    // max(roughSquareRoot(n + 3), 256), for n kept lines on both sides together.
    static std::int64_t costLimit(std::int64_t keptLines);

    // The split and its first bisection over word identifiers (no preprocessing, no cancellation),
    // with the cost limit as given.
    static void splitIds(std::span<const std::int64_t> before, std::int64_t lo1, std::int64_t hi1,
        std::span<const std::int64_t> after, std::int64_t lo2, std::int64_t hi2, Flags beforeFlags, Flags afterFlags,
        std::int64_t costLimit);
    static SplitPoint bisectIds(std::span<const std::int64_t> before, std::int64_t lo1, std::int64_t hi1,
        std::span<const std::int64_t> after, std::int64_t lo2, std::int64_t hi2, std::int64_t costLimit);

    // The token forms, over kept lists.
    static void split(std::span<const Token> before, std::int64_t lo1, std::int64_t hi1, std::span<const Token> after,
        std::int64_t lo2, std::int64_t hi2, Flags beforeFlags, Flags afterFlags,
        const std::function<bool()>& isCancelled, std::int64_t costLimit, Vectors& vectors);
    static SplitPoint bisect(std::span<const Token> before, std::int64_t lo1, std::int64_t hi1,
        std::span<const Token> after, std::int64_t lo2, std::int64_t hi2, std::int64_t costLimit, Vectors& vectors);

private:
    // Classifies and filters one side's range; discarded lines get their flag set.
    void filter(std::span<const Token> tokens, std::int64_t lo, std::int64_t hi,
        const std::vector<std::uint32_t>& otherCounts, std::int64_t limit, Flags flags, std::vector<Token>& kept,
        std::vector<std::uint32_t>& keptIndex);

    std::vector<std::uint32_t> beforeCounts_;
    std::vector<std::uint32_t> afterCounts_;
    std::vector<Preprocess::Occurrence> occurrences_;
    std::vector<Token> keptBefore_;
    std::vector<Token> keptAfter_;
    std::vector<std::uint32_t> keptBeforeIndex_;
    std::vector<std::uint32_t> keptAfterIndex_;
    std::vector<std::uint8_t> keptBeforeFlags_;
    std::vector<std::uint8_t> keptAfterFlags_;
    Vectors vectors_;
};

} // namespace tavlon
