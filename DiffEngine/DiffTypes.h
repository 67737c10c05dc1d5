#pragma once

// Value types of the two-way line diff: the algorithm choice, the result, the options of a run
// and the interned identity of a line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "HashCombine.h"
#include "DiffOptions.h"

namespace tavlon {

namespace DiffEngine {

inline constexpr std::string_view version = "0.0.1";

enum class Algorithm { histogram, myers };

inline constexpr std::array<Algorithm, 2> allAlgorithms = { Algorithm::histogram, Algorithm::myers };

// "histogram" or "myers".
std::string_view rawValue(Algorithm algorithm);

// The algorithm whose raw value is exactly `text` (case-sensitive), or nothing.
std::optional<Algorithm> algorithmFromRawValue(std::string_view text);

} // namespace DiffEngine

// One change between two texts. A count of 0 marks a position (the line in front of which the
// other side's lines stand), never a line; a hunk never has both counts 0.
struct DiffHunk {
    std::int64_t beforeStart = 0;
    std::int64_t beforeCount = 0;
    std::int64_t afterStart = 0;
    std::int64_t afterCount = 0;

    struct Range {
        std::int64_t lowerBound = 0;
        std::int64_t upperBound = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    Range beforeRange() const { return { beforeStart, beforeStart + beforeCount }; }
    Range afterRange() const { return { afterStart, afterStart + afterCount }; }

    friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

// The result of one two-way diff: hunks in increasing order of both starts, never touching on
// both sides at once, and the line counts of the two texts.
struct FileDiff {
    std::vector<DiffHunk> hunks;
    std::int64_t beforeLineCount = 0;
    std::int64_t afterLineCount = 0;

    bool isEmpty() const { return hunks.empty(); }

    friend bool operator==(const FileDiff&, const FileDiff&) = default;
};

// The identity of a line's key within one diff run; numbered densely from 0 in order of first
// appearance, before text first.
struct Token {
    std::uint32_t rawValue = 0;
    friend bool operator==(Token, Token) = default;
};

} // namespace tavlon

template <> struct std::hash<tavlon::Token> {
    std::size_t operator()(tavlon::Token token) const noexcept { return std::hash<std::uint32_t> {}(token.rawValue); }
};

template <> struct std::hash<tavlon::DiffHunk> {
    std::size_t operator()(const tavlon::DiffHunk& hunk) const noexcept
    {
        std::size_t hash = 0;
        for (std::int64_t field : { hunk.beforeStart, hunk.beforeCount, hunk.afterStart, hunk.afterCount })
            tavlon::detail::hashCombine(hash, std::hash<std::int64_t> {}(field));
        return hash;
    }
};
