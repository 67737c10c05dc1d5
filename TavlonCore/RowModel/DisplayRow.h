#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Limits.h"
#include "RowModel/RowKind.h"
#include "RowModel/RowRange.h"

namespace tavlon {

// One row of a pane: either a source row that shows a line of the pane's file with a kind, or a
// filler row that shows nothing. Four bytes, so the row tables of a pane of many rows stay small
// flat arrays: the kind in the top three bits, the line in the other 29. A decoded text never has
// 2^29 lines: its input is at most 2^29 bytes (`maxComparisonInputBytes`), a line at least one.
class DisplayRow {
public:
    // The most lines a row can count to.
    static constexpr std::int64_t lineLimit = std::int64_t { 1 } << 29;

    // A filler row.
    constexpr DisplayRow() = default;

    // A line outside [0, lineLimit) (inconsistent input) is kept as `lineLimit - 1`, past the end
    // of any text but one of 2^29 empty lines, so that the row shows an empty line.
    static constexpr DisplayRow source(std::int64_t line, RowKind kind) { return DisplayRow(line, kind); }
    static constexpr DisplayRow filler() { return DisplayRow(); }

    bool isFiller() const { return bits_ == fillerBits; }
    // The source row's kind; `filler` for a filler row.
    RowKind kind() const { return isFiller() ? RowKind::filler : static_cast<RowKind>(bits_ >> lineBits); }
    // The source row's line; nothing for a filler row.
    std::optional<std::int64_t> line() const
    {
        return isFiller() ? std::nullopt : std::optional<std::int64_t>(bits_ & lineMask);
    }

    // Fillers are all equal; source rows are equal when line and kind are.
    friend bool operator==(const DisplayRow&, const DisplayRow&) = default;

private:
    static constexpr int lineBits = 29;
    static constexpr std::uint32_t lineMask = (std::uint32_t { 1 } << lineBits) - 1;
    // A code no kind has: a source row's kind is at most `filler` (4).
    static constexpr std::uint32_t fillerBits = std::uint32_t { 7 } << lineBits;

    constexpr DisplayRow(std::int64_t line, RowKind kind)
        : bits_(static_cast<std::uint32_t>(kind) << lineBits
            | (line >= 0 && line < lineLimit ? static_cast<std::uint32_t>(line) : lineMask))
    {
    }

    std::uint32_t bits_ = fillerBits;
};

static_assert(sizeof(DisplayRow) == 4);
// Every line of a text a comparison accepts fits a row.
static_assert(maxComparisonInputBytes <= DisplayRow::lineLimit);
static_assert(static_cast<std::uint32_t>(RowKind::filler) < 7);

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
