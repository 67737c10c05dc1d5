#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

#include "Git/GitFileChange.h"

namespace tavlon {

struct GitChangeSet;

// What one scan of a review produced, whatever its source: the changes to list, those new or
// different since the previous scan, and the folder of files extracted for this scan (git
// reviews only), which the holder of the result removes when it lets the result go.
struct ReviewScanResult {
    QList<GitFileChange> changes;
    QSet<QString> revisedIDs;
    std::optional<QString> materializationRoot;

    static ReviewScanResult fromChangeSet(const GitChangeSet& changeSet);

    // Deletes the materialisation folder with everything in it (links removed, never followed);
    // does nothing without one. Failures are ignored.
    void removeMaterialization() const;

    bool operator==(const ReviewScanResult&) const = default;
};

} // namespace tavlon
