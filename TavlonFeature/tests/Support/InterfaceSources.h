#pragma once

// The interface's own source files, for tests that check what the sources ask for.

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <functional>

namespace tavlon::testing {

// Calls `read` with the path and text of every .cpp and .h file below `folder`, tests left out.
inline void forEachSourceFile(const QString& folder, const std::function<void(const QString& path, const QString& text)>& read)
{
    QDirIterator files(folder, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QLatin1String("/tests/")))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            read(path, QString::fromUtf8(file.readAll()));
    }
}

} // namespace tavlon::testing
