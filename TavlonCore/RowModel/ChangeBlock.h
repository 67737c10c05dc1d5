#pragma once

#include <functional>

#include "DiffTypes.h"
#include "RowModel/RowKind.h"
#include "RowModel/RowRange.h"

namespace tavlon {

// One change laid out on the rows: the hunk after pairing and the rows it occupies in each pane.
// In the side-by-side layout both ranges are the same; in the fluid layout they differ.
struct ChangeBlock {
    DiffHunk hunk;
    RowRange leftRows;
    RowRange rightRows;
    RowKind kind = RowKind::changed;

    friend bool operator==(const ChangeBlock&, const ChangeBlock&) = default;
};

// The kind of a laid-out hunk: `added` without before lines, else `changed` with after lines,
// else `removed`.
inline RowKind blockKind(const DiffHunk& hunk)
{
    if (hunk.beforeCount <= 0)
        return RowKind::added;
    return hunk.afterCount > 0 ? RowKind::changed : RowKind::removed;
}

} // namespace tavlon

template <> struct std::hash<tavlon::ChangeBlock> {
    std::size_t operator()(const tavlon::ChangeBlock& block) const noexcept
    {
        std::size_t hash = std::hash<tavlon::DiffHunk> {}(block.hunk);
        tavlon::detail::hashCombine(hash, std::hash<tavlon::RowRange> {}(block.leftRows));
        tavlon::detail::hashCombine(hash, std::hash<tavlon::RowRange> {}(block.rightRows));
        tavlon::detail::hashCombine(hash, static_cast<std::size_t>(block.kind));
        return hash;
    }
};
