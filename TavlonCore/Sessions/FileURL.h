#pragma once

#include <QtCore/QString>

#include <optional>

#include "Support/FilePaths.h"

namespace tavlon {

// Comparisons name their files by file URLs kept as absolute paths. A path that names an
// existing folder ends with "/", so the same folder always gives the same text; request
// equality and the stored JSON depend on that.

// The absolute form of `path` (relative paths are taken from the current folder), with "/"
// appended when it names an existing folder (symbolic links followed), and runs of "/" written
// as one. Nothing else changes: "." and ".." segments and links stay as given.
QString fileURLPath(const QString& path);

// "file://" followed by the percent-encoded absolute path: /tmp/left copy.txt gives
// "file:///tmp/left%20copy.txt". Runs of "/" count as one, so "//tmp/x" gives "file:///tmp/x".
QString encodeFileURL(const QString& path);

// The absolute path of a "file:" URL without a host, or nothing for any other text: stored
// requests must never name anything but local files.
std::optional<QString> decodeFileURL(const QString& text);

// The last component of a path; a trailing "/" is ignored, so "/work/app/" gives "app".
QString lastPathComponent(const QString& path);

// Text equality under canonical equivalence: a precomposed letter equals the same letter
// decomposed, while letter case still counts.
bool canonicallyEqual(const QString& a, const QString& b);

} // namespace tavlon

namespace tavlon {

} // namespace tavlon
