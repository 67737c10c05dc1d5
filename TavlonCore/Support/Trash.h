#pragma once

#include <QtCore/QString>

#include <expected>

namespace tavlon {

// Moves a file or folder to the user's Trash, never deleting it. The home Trash
// ("<data>/Trash", mode 0700) is made first: when Qt cannot make it, it moves the item into
// "files" below the process's current folder instead, where the user would never find it, so
// without a home Trash nothing is moved. The error is the reason, for the user.
std::expected<void, QString> moveToTrash(const QString& path);

} // namespace tavlon
