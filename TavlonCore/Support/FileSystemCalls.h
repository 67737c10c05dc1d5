#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

namespace tavlon {

// Small helpers over the system's file calls, on native paths (the file system's bytes), for the
// code that writes files and folders of the user's with care (atomic saves, the Trash).

// Writes all of `bytes` to `fd`, going on after an interrupted or partial write. False on an error
// (errno says which).
bool writeAllBytes(int fd, QByteArrayView bytes);

// Flushes a folder's entries to the disk, so that a name just made or renamed in it survives a
// power loss. Best effort: a file system that cannot flush folders still has the name.
void syncFolder(const QByteArray& folder);

// The folder part of a path: "/a" for "/a/b", "/" for "/b", "." for "b".
QByteArray folderOf(const QByteArray& path);

// Renames `from` to `to` unless something is at `to` (-1 with errno EEXIST then); otherwise as
// rename(2). On file systems that cannot refuse to replace, `to` is checked first.
int renameWithoutReplacing(const QByteArray& from, const QByteArray& to);

} // namespace tavlon
