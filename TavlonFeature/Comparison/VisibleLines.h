#pragma once

#include <cstdint>

namespace tavlon {

// The lines of the file shown in the left pane that an editor has on screen: the first line at or
// below the top of the view and the last at or above its bottom (zero-based). Rows without a line
// of that file (fillers, fold bands, lines only the right file has) count as the line after them.
struct VisibleLines {
    std::int64_t first = 0;
    std::int64_t last = 0;
    friend bool operator==(const VisibleLines&, const VisibleLines&) = default;
};

} // namespace tavlon
