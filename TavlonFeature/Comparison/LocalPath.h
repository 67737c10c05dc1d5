#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

namespace tavlon {

// A location as a local path: a "file:" URL's path, anything else (already a path) unchanged.
inline QString localPath(const QString& location)
{
    return location.startsWith(QLatin1String("file:")) ? QUrl(location).toLocalFile() : location;
}

} // namespace tavlon
