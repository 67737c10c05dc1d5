#pragma once

namespace tavlon {

// The line break that ends a line; `none` only for a last line without one.
enum class LineEnding {
    lf, // 0x0A
    crlf, // 0x0D 0x0A
    cr, // 0x0D alone
    none,
};

} // namespace tavlon
