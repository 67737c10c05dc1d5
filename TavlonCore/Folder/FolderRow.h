#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "Folder/EntryMetadata.h"
#include "Folder/FolderEntryStatus.h"
#include "Folder/RollupCounts.h"

namespace tavlon {

struct FolderNode;

// One row of the folder table, a snapshot of a node when the rows were made. `id` is the
// relative path of the entry shown (unique in the tree); `name` is the entry's name, or the
// names of a compacted chain joined by " / ". Folders have a (possibly empty) children list,
// files none. The side paths are each side's own relative path (empty where a side lacks it).
struct FolderRow {
    QString id;
    QString name;
    QString relativePath;
    bool isDirectory = false;
    bool isSymlink = false;
    FolderEntryStatus status = FolderEntryStatus::scanning;
    std::optional<EntryMetadata> left;
    std::optional<EntryMetadata> right;
    RollupCounts rollup;
    std::optional<QList<FolderRow>> children;
    QString leftRelativePath;
    QString rightRelativePath;

    FolderRow() = default;
    // Copies the node's fields; `children` is the given list (none for a file).
    FolderRow(const FolderNode& node, std::optional<QList<FolderRow>> children);

    // The Status column's value: modified 0, onlyRight 1, onlyLeft 2, error 3, scanning 4,
    // identical 5.
    int statusRank() const;
    // That side's size, or -1 when the side lacks the entry (the size columns' values).
    qint64 leftSize() const { return left ? left->size : -1; }
    qint64 rightSize() const { return right ? right->size : -1; }

    // Every field, the child rows included (a QList of this type cannot default it).
    bool operator==(const FolderRow& other) const;
};

// The row with the identifier in the rows or their descendants, depth first (a row before its
// children, earlier rows first); null when none has it.
const FolderRow* findRow(const QString& id, const QList<FolderRow>& rows);

} // namespace tavlon
