#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QString>

#include <expected>

namespace tavlon {

// Writes `bytes` to "<path>.tmp" in the target's folder (creating the folder), flushes it,
// then renames it over `path`, so readers see either the old or the new file, never half of one.
// On failure the ".tmp" file is removed and the target is left as it was.
std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes);

// JSON pretty-printed (indented) with sorted keys (QJsonObject keeps its keys sorted), written atomically.
std::expected<void, QString> writeJsonAtomically(const QString& path, const QJsonDocument& document);

} // namespace tavlon
