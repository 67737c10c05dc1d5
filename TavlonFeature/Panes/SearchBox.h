#pragma once

#include <cstdint>

namespace tavlon {

// One search match as one pane draws it: a row of the pane, the match's UTF-16 start and length
// inside that row's text, and the index of the hit in the search's list of hits. A pane receives
// its boxes in ascending row order.
struct SearchBox {
    std::int64_t row = 0;
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t hit = 0;

    friend bool operator==(const SearchBox&, const SearchBox&) = default;
};

} // namespace tavlon
