/*
 * Cleans path text without touching the disk, and resolves symbolic links through the longest part
 * of a path that exists.
 */
#include "Support/FilePaths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace tavlon {

QString standardizedPath(const QString& path)
{
    return QDir::cleanPath(path);
}

QString resolvedPath(const QString& path)
{
    const QString absolute = standardizedPath(QFileInfo(path).absoluteFilePath());
    QString existing = absolute;
    QString rest;
    while (!existing.isEmpty()) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical == QLatin1String("/") && !rest.isEmpty() ? rest : canonical + rest;
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        // With /a/link/new where only /a/link exists, rest becomes /new, later joined to what
        // /a/link resolves to.
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    return absolute;
}

} // namespace tavlon
