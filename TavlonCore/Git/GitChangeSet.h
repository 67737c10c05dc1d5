#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include "Git/GitDiffScope.h"
#include "Git/GitFileChange.h"

namespace tavlon {

// The result of one change scan: the changed files and the folder holding both sides of each
// ("old/<old path>" and "new/<path>" under `materializationRoot`). The folder stays on disk until its
// owner calls `removeMaterialization()`.
struct GitChangeSet {
    QString repository;  // the scanned working tree
    GitDiffScope scope;
    QList<GitFileChange> changes;
    QString materializationRoot;
    // The ids of the changes whose side files this scan had to write: when the scan reused the folder
    // of an earlier one, the changes that are new or different since then.
    QSet<QString> revisedIDs;

    // Deletes the materialisation folder with everything in it. Symbolic links inside are removed,
    // never followed. A failure is ignored.
    void removeMaterialization() const;

    bool operator==(const GitChangeSet&) const = default;
};

} // namespace tavlon
