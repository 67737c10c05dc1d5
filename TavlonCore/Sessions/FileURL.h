#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

#include "Support/FilePaths.h"

class QUrl;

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

// The path that a file named by another program stands for (a dropped item, a link's query value,
// an opened URL), from its percent-encoded form: the decoded bytes must be UTF-8, hold no NUL
// (the system would read the path only up to it, another file), begin with "/", and have no ".."
// component (the system resolves it through links, text handling does not: the two name
// different files). Nothing for anything else: such input is refused, never guessed at.
std::optional<QString> plainAbsolutePath(const QByteArray& percentEncoded);
// The same for a local "file:" URL: no host, or "localhost" (which names this machine, not a
// share whose name starts the path).
std::optional<QString> plainLocalPath(const QUrl& url);

// The last component of a path; a trailing "/" is ignored, so "/work/app/" gives "app".
QString lastPathComponent(const QString& path);

// Text equality under canonical equivalence: a precomposed letter equals the same letter
// decomposed, while letter case still counts.
bool canonicallyEqual(const QString& a, const QString& b);

} // namespace tavlon

namespace tavlon {

} // namespace tavlon
