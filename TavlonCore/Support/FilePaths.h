#pragma once

#include <QtCore/QString>

namespace tavlon {

// The path with "." and ".." segments, repeated and trailing slashes removed; no disk access.
QString standardizedPath(const QString& path);

// The absolute path (relative paths are taken from the current folder) with its symbolic links
// resolved as far as it exists; a part that does not exist (a file not written yet) is kept as
// written behind the resolved part, with "." and ".." removed.
QString resolvedPath(const QString& path);

} // namespace tavlon
