#include "Support/AtomicFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdio>

namespace tavlon {

std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        return std::unexpected(QStringLiteral("Could not create the folder %1").arg(target.absolutePath()));

    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::unexpected(QStringLiteral("Could not write %1: %2").arg(temporary, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.close();
        QFile::remove(temporary);
        return std::unexpected(QStringLiteral("Could not write %1: %2").arg(temporary, error));
    }
    file.close();

    // rename(2) replaces the target in one step; QFile::rename refuses to overwrite.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return std::unexpected(QStringLiteral("Could not move %1 over %2").arg(temporary, path));
    }
    return {};
}

std::expected<void, QString> writeJsonAtomically(const QString& path, const QJsonDocument& document)
{
    return writeFileAtomically(path, document.toJson(QJsonDocument::Indented));
}

} // namespace tavlon
