#pragma once

#include "Syntax/TokenClass.h"

#include <cstdint>

namespace tavlon {

// One classified run of one line: UTF-16 offsets from the line's start, end exclusive. Text that
// no token covers is plain. Offsets are 32-bit: a line never exceeds the 512 MiB file limit.
struct SyntaxToken {
    std::int32_t start = 0;
    std::int32_t end = 0;
    TokenClass kind = TokenClass::plain;

    constexpr std::int32_t length() const { return end - start; }
    friend constexpr bool operator==(const SyntaxToken&, const SyntaxToken&) = default;
};

} // namespace tavlon
