#pragma once

// The grouping step of the three-way merge: the hunks of the base-to-local and base-to-remote
// diffs, sorted by where they start in the base, joined into chunks wherever they overlap.

#include <cstdint>
#include <span>
#include <vector>

#include "DiffTypes.h"
#include "MergeDocument.h"

namespace tavlon::Diff {

// One group of overlapping hunks of either side.
struct MergeChunk {
    std::int64_t baseLo = 0; // first base line of the group
    std::int64_t baseHi = 0; // exclusive end in the base
    std::int64_t localDelta = 0; // lines the local hunks add (negative: remove)
    std::int64_t remoteDelta = 0;
    bool localChanged = false;
    bool remoteChanged = false;

    bool operator==(const MergeChunk&) const = default;
};

// Groups the hunks of the two diffs (each in increasing order). A hunk joins the group before it
// when it starts inside it, or when both are insertions at the same base line. Hunks that only
// touch stay apart, and so does a change that starts where an insertion stands.
std::vector<MergeChunk> groupHunks(std::span<const DiffHunk> localHunks, std::span<const DiffHunk> remoteHunks);

// The merge after the two diffs: groups their hunks and decides every group by comparing its
// lines byte for byte. `MergeDocument::merge` runs the diffs and then this.
MergeDocument mergeHunks(TextFile base, TextFile local, TextFile remote, std::span<const DiffHunk> localHunks,
    std::span<const DiffHunk> remoteHunks, MergeMarkerLabels labels);

} // namespace tavlon::Diff
