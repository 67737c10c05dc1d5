#pragma once

#include <optional>
#include <span>
#include <vector>

#include "DiffTypes.h"

namespace tavlon {

// The default pairing of hunks: a hunk with both sides non-empty and of different length becomes
// a changed hunk of its first lines paired one to one, followed by the rest of the longer side as
// a pure removal or insertion. Other hunks are copied. Order is kept.
std::vector<DiffHunk> inOrderPairing(std::span<const DiffHunk> hunks);

namespace detail {
// The hunks a map lays out: the paired hunks when given, else the in-order pairing of the diff's
// own hunks (kept in `storage`).
std::span<const DiffHunk> hunksToLayOut(
    const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks, std::vector<DiffHunk>& storage);
} // namespace detail

} // namespace tavlon
