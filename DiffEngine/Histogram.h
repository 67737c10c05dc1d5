#pragma once

// Histogram diff: keeps the longest run of lines that are rare in the before range as an anchor and
// recurses around it; ranges whose only common lines are very frequent go to Myers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "DiffTypes.h"
#include "Myers.h"

namespace tavlon {

class Histogram {
public:
    // An anchor is made of lines that occur at most this many times in the before range; where
    // the ranges share only more frequent lines, they go to Myers.
    static constexpr std::int32_t maxChainLength = 64;
    // Lines occurring up to one time more than that still start a walk along their occurrences
    // (a run of them may hold a rarer line), and so many of a token's occurrences are recorded.
    static constexpr std::int32_t walkedOccurrences = maxChainLength + 1;

    struct Anchor {
        std::int64_t beforeStart = 0;
        std::int64_t afterStart = 0;
        std::int64_t length = 0;
        bool fallBack = false;
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };

    // Tables sized for `tokenCount` distinct tokens, allocated once for the run.
    Histogram(std::span<const Token> before, std::span<const Token> after, std::size_t tokenCount,
        std::function<bool()> isCancelled);

    // Sets the change flags of before[lo1, hi1) against after[lo2, hi2).
    void diffRange(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2, Myers::Flags beforeFlags,
        Myers::Flags afterFlags);

    // Rebuilds the occurrence tables for before[lo, hi).
    void indexRange(std::int64_t lo, std::int64_t hi);

    // Shrinks the index of before[lo, hi) to before[lo, lo + length), dropping the occurrences
    // past it from the end: what indexRange(lo, lo + length) makes, as the recorded occurrences of
    // a token are always its first ones.
    void truncateIndex(std::int64_t lo, std::int64_t length);

    // The best anchor between the indexed before range and after[lo2, hi2), in absolute indices.
    Anchor findAnchor(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2) const;

    // How often a token occurs in the last indexed range.
    std::int32_t occurrenceCount(Token token) const { return entries_[token.rawValue].count; }

private:
    // Narrows the ranges by the lines they start and end with on both sides.
    void trimCommonEnds(std::int64_t& lo1, std::int64_t& hi1, std::int64_t& lo2, std::int64_t& hi2) const;

    std::span<const Token> before_;
    std::span<const Token> after_;
    std::size_t tokenCount_;
    std::function<bool()> isCancelled_;
    // Per token: the first and last recorded occurrence (indices into `nodes_`, or -1) and how many
    // times it occurs. Kept side by side so that one cache line serves a token.
    struct Entry {
        std::int32_t head = -1;
        std::int32_t tail = -1;
        std::int32_t count = 0;
    };
    // One recorded occurrence: its position from the start of the indexed range and the previous
    // and next occurrence of the same token, or -1.
    struct Node {
        std::int32_t pos;
        std::int32_t next;
        std::int32_t previous;
    };
    // The before range the tables hold, or an empty one.
    std::int64_t indexedLo_ = 0;
    std::int64_t indexedHi_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> touched_;
    std::vector<Node> nodes_;
    std::unique_ptr<Myers> fallBack_;
};

} // namespace tavlon
