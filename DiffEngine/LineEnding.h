#pragma once

#include <cstdint>

namespace tavlon {

// The line break that ends a line; `none` only for a last line without one. One byte, as documents
// keep one per row.
enum class LineEnding : std::uint8_t {
    lf, // 0x0A
    crlf, // 0x0D 0x0A
    cr, // 0x0D alone
    none,
};

} // namespace tavlon
