#pragma once

// The grouping step of the three-way merge: the hunks of the base-to-local and base-to-remote
// diffs, sorted by where they start in the base, joined into chunks wherever they overlap.

#include <cstdint>
#include <expected>
#include <utility>
#include <span>
#include <vector>

#include "DiffError.h"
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

// The two diffs of a merge, base to local and base to remote, as `MergeDocument::merge` makes them:
// over one interning of the three texts (which holds the base's keys once and is gone before the
// two diffs run), or for texts too many together for one interner, each diff interning on its
// own. Fails only where a diff of two of the texts would.
std::expected<std::pair<FileDiff, FileDiff>, DiffError> mergeDiffs(const TextFile& base, const TextFile& local,
    const TextFile& remote, DiffEngine::Algorithm algorithm, const DiffOptions& options);

// The merge after the two diffs: groups their hunks and decides every group by comparing its
// lines byte for byte. `MergeDocument::merge` runs the diffs and then this.
MergeDocument mergeHunks(TextFile base, TextFile local, TextFile remote, std::span<const DiffHunk> localHunks,
    std::span<const DiffHunk> remoteHunks, MergeMarkerLabels labels);

} // namespace tavlon::Diff
