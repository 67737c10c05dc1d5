#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <expected>

namespace tavlon {

// Moves a file or folder to the user's Trash as the freedesktop Trash format has it, never
// deleting it and never copying it: into the home Trash ("<data>/Trash", made with mode 0700 when
// missing) when the item lies on the same file system, else into the Trash at the top of the
// item's own file system ("<top>/.Trash/<uid>" where the administrator made "<top>/.Trash", else
// "<top>/.Trash-<uid>"). Without such a Trash nothing is moved. The item's entry in "info" is
// written and flushed before the item moves, and names the item's old path by its bytes, escaped
// (trashInfoPathValue), so that the item comes back under exactly its own name. The error is the
// reason, for the user ("No such file or directory").
std::expected<void, QString> moveToTrash(const QString& path);

// Where a move to the Trash put an item: the item itself, in the Trash's "files", and its entry,
// in its "info" (native paths).
struct TrashedItem {
    QByteArray item;
    QByteArray entry;
};

// The same for an absolute path given as the file system's bytes: a name that is not UTF-8 (which
// no QString path can carry) is moved, and named in the Trash entry, exactly.
std::expected<TrashedItem, QString> moveBytesToTrash(const QByteArray& path);

// Puts an item that a move to the Trash has just taken from `path` back there, when a step that
// was to follow the move failed, and removes its entry. Nothing that took the item's place
// meanwhile is replaced: the item then stays in the Trash, and the error says why.
std::expected<void, QString> putBackFromTrash(const TrashedItem& trashed, const QByteArray& path);

// The value of a Trash entry's "Path=" key for a path's bytes: every byte but the letters and
// digits of ASCII, "-", ".", "_", "~" and "/" as "%XX" (a line feed as "%0A", "%" as "%25", each
// byte of a non-ASCII or non-UTF-8 name on its own), as URLs escape them.
QByteArray trashInfoPathValue(QByteArrayView path);

} // namespace tavlon
