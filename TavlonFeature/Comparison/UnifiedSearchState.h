#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Panes/SearchBox.h"

namespace tavlon {

// The search hits of the unified column: the boxes, the current hit's index and its row.
struct UnifiedSearchState {
    std::vector<SearchBox> boxes;
    std::optional<std::int64_t> currentHit;
    std::optional<std::int64_t> currentRow;
};

} // namespace tavlon
