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
    // A token records at most this many occurrences per indexing.
    static constexpr std::int32_t maxChainLength = 64;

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
    void diffRange(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2,
                   Myers::Flags beforeFlags, Myers::Flags afterFlags);

    // Rebuilds the occurrence tables for before[lo, hi).
    void indexRange(std::int64_t lo, std::int64_t hi);

    // The best anchor between the indexed before range and after[lo2, hi2), in absolute indices.
    Anchor findAnchor(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2) const;

    // The recorded occurrence count of a token in the last indexed range.
    std::int32_t recordedCount(Token token) const { return counts_[token.rawValue]; }

private:
    std::span<const Token> before_;
    std::span<const Token> after_;
    std::size_t tokenCount_;
    std::function<bool()> isCancelled_;
    std::vector<std::int32_t> heads_;
    std::vector<std::int32_t> tails_;
    std::vector<std::int32_t> counts_;
    std::vector<std::uint32_t> touched_;
    std::vector<std::int32_t> nodePos_;
    std::vector<std::int32_t> nodeNext_;
    std::unique_ptr<Myers> fallBack_;
};

} // namespace tavlon
