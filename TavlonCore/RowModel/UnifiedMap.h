#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "DiffTypes.h"
#include "RowModel/DiffPane.h"
#include "RowModel/OptionalLine.h"
#include "RowModel/RowKind.h"
#include "RowModel/RowRange.h"

namespace tavlon {

// One row of the unified column. A context row shows a line of each file and has no side; a row
// of a change shows one line and names its side. Line numbers are 32-bit, as in `DisplayRow`: the
// decoding limit keeps every text under 2^31 lines, and a long pair has a row per line of both.
struct UnifiedRow {
    OptionalLine aLine;
    OptionalLine bLine;
    RowKind kind = RowKind::context;
    std::optional<DiffPane> side;

    friend bool operator==(const UnifiedRow&, const UnifiedRow&) = default;
};

static_assert(sizeof(UnifiedRow) == 12);

// One change in the unified column: its before lines, then its after lines.
struct UnifiedBlock {
    DiffHunk hunk;
    RowRange rows;
    RowKind kind = RowKind::changed;

    friend bool operator==(const UnifiedBlock&, const UnifiedBlock&) = default;
};

// The rows of the unified layout: unchanged lines once, each change as its before lines followed
// by its after lines (not interleaved).
struct UnifiedMap {
    // What the layout's folds and row count need, without a record per row: the row count and
    // the blocks, exactly as the map lays them out. A comparison keeps this from its load and
    // builds the map itself only when the unified layout is shown.
    struct Outline {
        std::int64_t rowCount = 0;
        std::vector<UnifiedBlock> blocks;

        friend bool operator==(const Outline&, const Outline&) = default;
    };

    std::vector<UnifiedRow> rows;
    std::vector<UnifiedBlock> blocks;

    UnifiedMap() = default;
    // Lays out `pairedHunks` unchanged when given, else the in-order pairing of the diff's hunks.
    explicit UnifiedMap(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks = std::nullopt);

    // The outline of the map `UnifiedMap(diff, pairedHunks)` would be, without building its rows.
    static Outline outline(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks = std::nullopt);

    // The row that shows `line` of `side`'s file, or nothing when no row does. Found from the
    // blocks (O(log blocks), no table per line); for a map whose rows do not follow the layout
    // of a consistent diff, the first row that shows the line.
    std::optional<std::int64_t> row(std::int64_t line, DiffPane side) const;

    // The first block whose rows contain `row`, or nothing. The blocks are in row order and
    // disjoint, so this is a binary search.
    std::optional<UnifiedBlock> block(std::int64_t containing) const;
};

} // namespace tavlon

template <> struct std::hash<tavlon::UnifiedRow> {
    std::size_t operator()(const tavlon::UnifiedRow& row) const noexcept
    {
        std::size_t hash = std::hash<tavlon::OptionalLine> {}(row.aLine);
        tavlon::detail::hashCombine(hash, std::hash<tavlon::OptionalLine> {}(row.bLine));
        tavlon::detail::hashCombine(hash, static_cast<std::size_t>(row.kind));
        tavlon::detail::hashCombine(hash, row.side ? static_cast<std::size_t>(*row.side) + 1 : 0);
        return hash;
    }
};

template <> struct std::hash<tavlon::UnifiedBlock> {
    std::size_t operator()(const tavlon::UnifiedBlock& block) const noexcept
    {
        std::size_t hash = std::hash<tavlon::DiffHunk> {}(block.hunk);
        tavlon::detail::hashCombine(hash, std::hash<tavlon::RowRange> {}(block.rows));
        tavlon::detail::hashCombine(hash, static_cast<std::size_t>(block.kind));
        return hash;
    }
};
