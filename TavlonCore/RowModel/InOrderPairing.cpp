/*
 * Splits uneven hunks by line counts alone into an equal-sided changed part and a one-sided rest,
 * and chooses between that result and a pairing the caller already has.
 */
#include "RowModel/InOrderPairing.h"

#include <algorithm>

namespace tavlon {

std::vector<DiffHunk> inOrderPairing(std::span<const DiffHunk> hunks)
{
    std::vector<DiffHunk> result;
    result.reserve(hunks.size() + hunks.size() / 2);
    for (const DiffHunk& hunk : hunks) {
        const std::int64_t bc = hunk.beforeCount;
        const std::int64_t ac = hunk.afterCount;
        if (bc <= 0 || ac <= 0 || bc == ac) {
            result.push_back(hunk);
            continue;
        }
        const std::int64_t m = std::min(bc, ac);
        // {10, 5, 20, 2} becomes {10, 2, 20, 2} followed by the removal {12, 3, 22, 0}.
        result.push_back({ hunk.beforeStart, m, hunk.afterStart, m });
        if (ac < bc)
            result.push_back({ hunk.beforeStart + m, bc - m, hunk.afterStart + m, 0 });
        else
            result.push_back({ hunk.beforeStart + m, 0, hunk.afterStart + m, ac - m });
    }
    return result;
}

namespace detail {

// The returned span points into `pairedHunks` or `storage`, so both must outlive its use.
std::span<const DiffHunk> hunksToLayOut(
    const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks, std::vector<DiffHunk>& storage)
{
    if (pairedHunks)
        return *pairedHunks;
    storage = inOrderPairing(diff.hunks);
    return storage;
}

} // namespace detail

} // namespace tavlon
