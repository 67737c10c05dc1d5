#pragma once

#include "DiffOptions.h"
#include "DiffTypes.h"
#include "Merge/MergeSideModel.h"
#include "TextFile.h"

#include <unordered_map>

namespace tavlon {

// The block arrangement of a merge's side panes: each side projected onto the base, lines a side
// inserted or used as a replacement as `added` rows opposite fillers (before the base lines they
// replace, local first), the other side's copies of replaced base lines as `changed` rows opposite
// fillers, and base lines both sides kept level with each other.
struct MergeSideAligner {
    // Fails where the line diff refuses the texts (`Diff::limitError`).
    static std::expected<MergeSideModel, DiffError> align(const TextFile& base, const TextFile& local,
        const TextFile& remote, const DiffOptions& options, DiffEngine::Algorithm algorithm);
    // The same from the two diffs of base against local and against remote, made by the caller.
    static MergeSideModel align(const FileDiff& localDiff, const FileDiff& remoteDiff, std::int64_t baseLineCount,
        std::int64_t localLineCount, std::int64_t remoteLineCount);
};

// Which base line each changed side line replaced: the lines that the hunk pairing pairs inside
// changes where both texts have lines. Unchanged lines, pure insertions and deletions stay out.
using MergeLineMap = std::unordered_map<std::int64_t, std::int64_t>;
MergeLineMap mergeSideLineMap(
    const FileDiff& diff, const TextFile& base, const TextFile& side, DiffOptions::Whitespace whitespace);

} // namespace tavlon
