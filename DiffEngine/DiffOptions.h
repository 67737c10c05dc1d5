#pragma once

// The options of one line diff run.

#include <array>
#include <cstdint>
#include <functional>

#include "Limits.h"

namespace tavlon {

struct DiffOptions {
    // Which whitespace differences make two lines different.
    enum class Whitespace { exact, ignoreTrailing, ignoreAll };
    // Where ambiguous change groups are placed after the diff.
    enum class SliderMode { git, blankLines };

    Whitespace whitespace = Whitespace::exact;
    SliderMode slider = SliderMode::git;
    // Largest byte count per side that the byte-buffer form of the diff accepts.
    std::int64_t maxInputBytes = maxComparisonInputBytes;
    // Polled by the algorithms, possibly from any thread; once it answers true the rest is reported
    // as changed. An empty function never cancels.
    std::function<bool()> isCancelled;

    bool cancelled() const { return isCancelled && isCancelled(); }
};

// The bytes that the whitespace rules ignore.
inline bool isSpaceOrTab(unsigned char byte)
{
    return byte == 0x20 || byte == 0x09;
}

inline constexpr std::array<DiffOptions::Whitespace, 3> allWhitespaceRules
    = { DiffOptions::Whitespace::exact, DiffOptions::Whitespace::ignoreTrailing, DiffOptions::Whitespace::ignoreAll };

} // namespace tavlon
