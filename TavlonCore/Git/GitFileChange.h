#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

#include "Git/GitChangeStatus.h"
#include "Git/StagingState.h"

namespace tavlon {

// One changed file of a scan (or of a review manifest), with the two plain files that show its sides.
struct GitFileChange {
    QString path;                    // relative to the repository root, as git prints it; the new path of a rename or copy
    std::optional<QString> oldPath;  // the source path of a rename or copy
    GitChangeStatus status = GitChangeStatus::modified;
    QString leftURL;                     // file-system path of the file that shows the old side
    QString rightURL;                    // file-system path of the file that shows the new side
    std::optional<QString> groupPath;    // where review lists group the change into folders
    std::optional<StagingState> staging; // how much of the change is in the index; working-tree scans only

    // `path`, or "<oldPath>→<path>" (U+2192, no blanks) for a rename or copy: what every list of
    // changes shows.
    QString displayPath() const;
    // Identifies the change in lists and in a change set's `revisedIDs`: the display path.
    QString id() const { return displayPath(); }

    bool operator==(const GitFileChange&) const = default;
};

size_t qHash(const GitFileChange& change, size_t hashSeed = 0);

} // namespace tavlon
