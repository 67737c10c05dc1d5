#pragma once

#include "Folder/FolderEntryStatus.h"

namespace tavlon {

// Counts of files by status below a folder (a file's own counts for a file). Identical files
// count nowhere; a folder that cannot be read counts one error of its own (FolderDiffTree).
struct RollupCounts {
    int added = 0;    // onlyRight
    int removed = 0;  // onlyLeft
    int modified = 0;
    int errors = 0;
    int scanning = 0;

    static constexpr RollupCounts of(FolderEntryStatus status)
    {
        RollupCounts counts;
        switch (status) {
        case FolderEntryStatus::onlyRight: counts.added = 1; break;
        case FolderEntryStatus::onlyLeft: counts.removed = 1; break;
        case FolderEntryStatus::modified: counts.modified = 1; break;
        case FolderEntryStatus::error: counts.errors = 1; break;
        case FolderEntryStatus::scanning: counts.scanning = 1; break;
        case FolderEntryStatus::identical: break;
        }
        return counts;
    }

    constexpr RollupCounts& operator+=(const RollupCounts& other)
    {
        added += other.added;
        removed += other.removed;
        modified += other.modified;
        errors += other.errors;
        scanning += other.scanning;
        return *this;
    }
    friend constexpr RollupCounts operator+(RollupCounts a, const RollupCounts& b) { return a += b; }

    // Anything added, removed, modified or unreadable; pending comparisons do not count.
    constexpr bool hasChanges() const { return added > 0 || removed > 0 || modified > 0 || errors > 0; }
    // added + removed + modified (errors and pending comparisons excluded).
    constexpr int changeCount() const { return added + removed + modified; }

    bool operator==(const RollupCounts&) const = default;
};

} // namespace tavlon
