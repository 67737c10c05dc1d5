#pragma once

#include <cstdint>
#include <string_view>

namespace tavlon {

// The line break that ends a line; `none` only for a last line without one. One byte, as documents
// keep one per row.
enum class LineEnding : std::uint8_t {
    lf, // 0x0A
    crlf, // 0x0D 0x0A
    cr, // 0x0D alone
    none,
};

// The bytes of a line break; empty for `none`.
constexpr std::string_view lineEndingBytes(LineEnding ending)
{
    switch (ending) {
    case LineEnding::lf:
        return "\n";
    case LineEnding::crlf:
        return "\r\n";
    case LineEnding::cr:
        return "\r";
    case LineEnding::none:
        break;
    }
    return {};
}

} // namespace tavlon
