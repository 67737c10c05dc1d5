#pragma once

#include <cstdint>

namespace tavlon {

// The lines of the file shown in the left pane that an editor has on screen: the first line at or
// below the top of the view and the last at or above its bottom (zero-based). Rows without a line
// of that file (fillers, lines only the right file has) count as the line after them; the rows of a
// closed fold's band count as the first line the fold hides.
// Lines inserted before a left line show as such rows: whether the top row is one of them (the
// screen starts before `first`) and whether the bottom row is one (it ends after `last`) tells an
// insertion on screen from one just above or just below it. The first and the last row of the
// document count as such rows: nothing lies beyond them.
struct VisibleLines {
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool startsBeforeFirst = false;
    bool endsAfterLast = false;
    friend bool operator==(const VisibleLines&, const VisibleLines&) = default;
};

} // namespace tavlon
