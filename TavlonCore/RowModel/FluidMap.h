#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "DiffTypes.h"
#include "RowModel/ChangeBlock.h"
#include "RowModel/DisplayRow.h"

namespace tavlon {

// The rows of the fluid layout: each pane shows its own file line after line without fillers, so
// the panes differ in row count, and each change block carries a row range per pane (one of them
// empty for a pure removal or insertion). Unchanged lines still pair one row of each pane, so the
// row of a line is its line index for a consistent diff.
struct FluidMap {
    // What the layout's folds and row counts need, without a record per row: each pane's row
    // count and the change blocks, exactly as the map lays them out. A comparison keeps this from
    // its load and builds the map itself only when the fluid layout is shown.
    struct Outline {
        std::int64_t leftRowCount = 0;
        std::int64_t rightRowCount = 0;
        std::vector<ChangeBlock> blocks;

        friend bool operator==(const Outline&, const Outline&) = default;
    };

    std::vector<DisplayRow> leftRows;
    std::vector<DisplayRow> rightRows;
    std::vector<ChangeBlock> blocks;

    FluidMap() = default;
    // Lays out `pairedHunks` unchanged when given, else the in-order pairing of the diff's hunks.
    explicit FluidMap(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks = std::nullopt);

    // The outline of the map `FluidMap(diff, pairedHunks)` would be, without building its rows.
    static Outline outline(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks = std::nullopt);

    // The row count of the right pane.
    std::int64_t rowCount() const { return static_cast<std::int64_t>(rightRows.size()); }
};

} // namespace tavlon
