#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "Folder/EntryMetadata.h"
#include "Folder/FolderEntryStatus.h"

namespace tavlon {

// One entry of the folder scanner's first-phase tree, handed to the main thread by value.
//
// `relativePath` is the entry's identity below both roots, made of the shown (left, else right)
// names; resolved statuses name entries by it. A pair may join names that differ (Unicode
// normalisation, letter case on a case-insensitive volume), so each side also keeps its own
// relative path, the one to open on that side; it is empty when that side lacks the entry.
// Names that are not valid UTF-8 keep their bytes escaped in the paths (see FolderFileName).
struct ScanNode {
    QString relativePath;
    QString name;
    bool isDirectory = false;
    bool isSymlink = false;
    std::optional<EntryMetadata> left;
    std::optional<EntryMetadata> right;
    FolderEntryStatus status = FolderEntryStatus::scanning;
    QList<ScanNode> children;
    QString leftRelativePath;
    QString rightRelativePath;

    bool operator==(const ScanNode&) const = default;
};

} // namespace tavlon
