#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "DiffTypes.h"
#include "RowModel/ChangeBlock.h"
#include "RowModel/DiffPane.h"
#include "RowModel/DisplayRow.h"

namespace tavlon {

// The side-by-side rows of a comparison: two panes of equal row count in which row i of the left
// pane stands beside row i of the right pane. Unchanged lines stand beside their partners, the
// lines of a change beside the lines that replace them, and filler rows pad the shorter side of a
// change at its end. Built once, never changed.
struct AlignmentMap {
    std::vector<DisplayRow> leftRows;
    std::vector<DisplayRow> rightRows;
    std::vector<ChangeBlock> blocks;

    AlignmentMap() = default;
    // Lays out `pairedHunks` unchanged when given, else the in-order pairing of the diff's hunks.
    // The input is not validated: for inconsistent hunks the loops run as written and a skipped
    // line gets no row.
    explicit AlignmentMap(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks = std::nullopt);

    std::int64_t rowCount() const { return static_cast<std::int64_t>(leftRows.size()); }
    // The hunks the map laid out, one per block: what the other layouts' maps of the same
    // comparison are built from.
    std::vector<DiffHunk> hunks() const;
    // The row that shows `line` of `pane`, or nothing when that line has no row. Found from the
    // blocks (O(log blocks), no table per line): a line keeps its distance to the last block
    // that starts at or above it. For hunks that do not lay out as a consistent diff does, the
    // first row that shows the line.
    std::optional<std::int64_t> row(std::int64_t line, DiffPane pane) const;
};

} // namespace tavlon
