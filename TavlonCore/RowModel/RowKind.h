#pragma once

#include <cstdint>

namespace tavlon {

// The kind of a row, a change block, a unified row and an inline caret.
enum class RowKind : std::uint8_t { context, removed, added, changed, filler };

} // namespace tavlon
