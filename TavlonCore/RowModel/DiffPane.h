#pragma once

#include <cstdint>

namespace tavlon {

// The side a row, caret, span or edit belongs to: `left` is the before file (A), `right` the after
// file (B).
enum class DiffPane : std::uint8_t { left, right };

} // namespace tavlon
