#pragma once

#include "Syntax/DiffPalette.h"
#include "Folder/FolderEntryStatus.h"

namespace tavlon {

// The colours of folder-comparison statuses, each with a light and a dark value: entries only on
// the right (added), only on the left (removed), modified ones, unreadable ones (amber) and a
// finished scan (green).
struct FolderStatusPalette {
    static DynamicColor added();
    static DynamicColor removed();
    static DynamicColor modified();
    static DynamicColor unreadable();
    static DynamicColor complete();

    // The colour a file row of that status is drawn in: the status colours above, the theme's
    // secondary text for identical and pending entries.
    static DynamicColor forStatus(FolderEntryStatus status);
};

} // namespace tavlon
