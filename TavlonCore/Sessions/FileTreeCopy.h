#pragma once

#include <QtCore/QString>

#include <expected>

namespace tavlon {

// File copies and removals for the folders Tavlon keeps (history snapshots, scratch sides).
// None of them follows a symbolic link below the item it is given: links are copied as links,
// removal deletes a link and never what it points at, sizes count no linked content.

// Copies the regular file at `source` (a final link followed; opened without blocking, so a FIFO is
// refused, never waited on) to `target`, which must not exist yet. Holes of a sparse file stay
// holes. The copy is private to the user (mode 0600); copied folders are 0700.
std::expected<void, QString> copyFileContents(const QString& source, const QString& target);

// Copies the folder at `source` (a final link followed) to `target`, which must not exist yet:
// folders recursively, regular files by copyFileContents, links as links. Sockets, pipes and
// devices are left out.
std::expected<void, QString> copyFolderTree(const QString& source, const QString& target);

// Removes the item and, for a real folder, everything in it. Nothing behind a link is touched.
// False when something could not be removed.
bool removeItemTree(const QString& path);

// The sum of the sizes of the regular files at or below `path` (hidden files included), without
// following links; 0 when nothing is there. A final link is followed when `followFinalLink` is set.
qint64 treeByteSize(const QString& path, bool followFinalLink = false);

} // namespace tavlon
