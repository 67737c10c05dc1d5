#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "RowModel/RowKind.h"
#include "RowModel/RowRange.h"

namespace tavlon {

// One row of a pane: either a source row that shows a line of the pane's file with a kind, or a
// filler row that shows nothing. Eight bytes, so the row tables of a pane of many rows stay small
// flat arrays: a decoded text never has 2^31 lines (the decoding limit is far below that).
class DisplayRow {
public:
    // A filler row.
    constexpr DisplayRow() = default;

    static constexpr DisplayRow source(std::int64_t line, RowKind kind) { return DisplayRow(line, kind); }
    static constexpr DisplayRow filler() { return DisplayRow(); }

    bool isFiller() const { return isFiller_; }
    // The source row's kind; `filler` for a filler row.
    RowKind kind() const { return isFiller_ ? RowKind::filler : kind_; }
    // The source row's line; nothing for a filler row.
    std::optional<std::int64_t> line() const { return isFiller_ ? std::nullopt : std::optional<std::int64_t>(line_); }

    // Fillers are all equal; source rows are equal when line and kind are.
    friend bool operator==(const DisplayRow&, const DisplayRow&) = default;

private:
    constexpr DisplayRow(std::int64_t line, RowKind kind)
        : line_(static_cast<std::int32_t>(line))
        , kind_(kind)
        , isFiller_(false)
    {
    }

    std::int32_t line_ = 0;
    RowKind kind_ = RowKind::filler;
    bool isFiller_ = true;
};

static_assert(sizeof(DisplayRow) == 8);

} // namespace tavlon

template <> struct std::hash<tavlon::DisplayRow> {
    std::size_t operator()(const tavlon::DisplayRow& row) const noexcept
    {
        if (row.isFiller())
            return 0x5f3759df;
        std::size_t hash = std::hash<std::int64_t> {}(*row.line());
        tavlon::detail::hashCombine(hash, static_cast<std::size_t>(row.kind()));
        return hash;
    }
};
