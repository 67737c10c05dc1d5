#pragma once

#include <QtCore/QCollatorSortKey>
#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

#include "Folder/EntryMetadata.h"
#include "Folder/FolderEntryStatus.h"
#include "Folder/RollupCounts.h"

namespace tavlon {

struct ScanNode;

// One entry of a FolderDiffTree, updated in place on the main thread. Only `status` and
// `rollup` change after the build.
struct FolderNode {
    QString id; // equal to relativePath
    QString relativePath;
    QString name;
    bool isDirectory = false;
    bool isSymlink = false;
    std::optional<EntryMetadata> left;
    std::optional<EntryMetadata> right;
    // The scan's status when it is onlyLeft, onlyRight or error: what a folder keeps whatever
    // its contents.
    std::optional<FolderEntryStatus> intrinsicStatus;
    FolderEntryStatus status = FolderEntryStatus::scanning;
    RollupCounts rollup;
    bool hasChildren = false; // folders have a (possibly empty) list, files none
    std::vector<std::unique_ptr<FolderNode>> children;
    QString leftRelativePath;
    QString rightRelativePath;

    // Built from the scan record and its descendants; a file takes no children, whatever the
    // record holds.
    explicit FolderNode(const ScanNode& scan);

    // Names never change, so the collation key and the lower-cased name are made once, when
    // first needed (main thread only).
    const QCollatorSortKey& nameKey() const;
    const QString& lowercasedName() const;

private:
    mutable std::optional<QCollatorSortKey> nameKey_;
    mutable std::optional<QString> lowercasedName_;
};

} // namespace tavlon
