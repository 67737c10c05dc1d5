#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <expected>

namespace tavlon {

// Writes a user's file in one step: the bytes go to a uniquely named temporary file in the
// target's folder, which then replaces the target, so readers see the old or the new file and a
// failed write leaves the old one untouched. An existing file keeps its permissions, and a
// symbolic link is written through: its target is replaced and the link stays a link. Fails with
// a description of what went wrong.
std::expected<void, QString> writeSideFile(const QString& path, const QByteArray& bytes);

} // namespace tavlon
