#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <expected>

namespace tavlon {

// Files that hold what a user compares (patch copies) are the user's alone: created new (O_EXCL, so
// nothing that is already there, a link above all, is written through) with mode 0600 whatever the
// umask. Files replaced in place go through writeFileAtomically, which creates them the same way.

// Creates `path` as a new file of mode 0600 holding `bytes`; fails when anything is at `path`.
std::expected<void, QString> writeNewPrivateFile(const QString& path, const QByteArray& bytes);

// Outside input is read without ever blocking: the file is opened non-blocking (a FIFO without a
// writer, a device or a socket never stalls the open), must be a regular file, and may hold at most
// `limit` bytes. Returns its bytes, or why it was refused (the system's words, without the path).
std::expected<QByteArray, QString> readRegularFile(const QString& path, qint64 limit);

// The first `count` bytes (or fewer) of a regular file, opened as readRegularFile opens it; for
// telling a file's kind by its content without reading it whole.
std::expected<QByteArray, QString> readRegularFilePrefix(const QString& path, qint64 count);

// Opens `path` for reading as readRegularFile does and returns the descriptor (close-on-exec,
// blocking again, so reads of a regular file behave as usual), or why it was refused.
std::expected<int, QString> openRegularFile(const QString& path);

} // namespace tavlon
