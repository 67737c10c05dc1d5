#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <expected>

namespace tavlon {

// Why a file from outside could not be read.
struct RegularFileReadError {
    enum class Kind { missing, notRegularFile, tooLarge, unreadable };
    Kind kind = Kind::unreadable;
    QString reason; // the system's text for `unreadable` and `missing`

    bool operator==(const RegularFileReadError&) const = default;
};

// Reads a file that comes from outside (a manifest, a patch, a ticket, a stored record) whole,
// but only when it is a regular file of at most `maximumBytes`: a FIFO, a device or a folder is
// refused without blocking (the file is opened non-blocking and checked after opening), and a
// file that grows past the cap while being read is refused too. Symbolic links are followed.
std::expected<QByteArray, RegularFileReadError> readRegularFile(const QString& path, qint64 maximumBytes);

} // namespace tavlon
