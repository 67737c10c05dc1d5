#pragma once

namespace tavlon {

// The kind of a row, a change block, a unified row and an inline caret.
enum class RowKind { context, removed, added, changed, filler };

} // namespace tavlon
