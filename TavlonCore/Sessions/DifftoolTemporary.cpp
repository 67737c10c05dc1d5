/*
 * Judges by path text alone whether a file lies in a temporary place.
 */
#include "Sessions/DifftoolTemporary.h"

#include <QtCore/QDir>

namespace tavlon {

bool isDifftoolTemporary(const QString& path)
{
    const QString standardized = QDir::cleanPath(path);
    const QString prefixes[] = {
        QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/'),
        QStringLiteral("/private/var/folders/"),
        QStringLiteral("/var/folders/"),
        QStringLiteral("/private/tmp/"),
        QStringLiteral("/tmp/"),
        QStringLiteral("/var/tmp/"),
    };
    // The path was cleaned first, so "/tmp/../home/a" is tested as "/home/a". Each prefix ends in
    // "/", which keeps "/tmpfile" from matching "/tmp/".
    for (const QString& prefix : prefixes) {
        if (standardized.startsWith(prefix))
            return true;
    }
    return standardized.contains(QLatin1String("git-difftool"))
        || standardized.contains(QLatin1String("/TemporaryItems/"));
}

} // namespace tavlon
