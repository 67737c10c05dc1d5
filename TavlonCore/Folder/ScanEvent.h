#pragma once

#include <QtCore/QString>

#include <variant>

#include "Folder/FolderEntryStatus.h"
#include "Folder/ScanNode.h"

namespace tavlon {

// What a folder scan reports, in this order: one tree after the walk, then one resolved status
// per compared pair with a progress count after every 64th and one at the end, then finished.
// A failed scan reports only failed; a cancelled one ends without finished.
struct ScanEvent {
    struct Tree {
        ScanNode root;
        int totalPairs = 0;
        int excluded = 0;
    };
    struct Resolved {
        QString path;
        FolderEntryStatus status;
    };
    struct Progress {
        int resolved = 0;
    };
    struct Failed {
        QString message;
    };
    struct Finished {};

    std::variant<Tree, Resolved, Progress, Failed, Finished> value;
};

} // namespace tavlon
