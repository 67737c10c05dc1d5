#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <expected>
#include <optional>

#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonRequest.h"

namespace tavlon::ScratchComparison {

// Two texts that exist only inside the application become two files, "left.txt" and
// "right.txt" (UTF-8, no byte-order mark), in a fresh folder named by an upper-case UUID in the
// scratch directory, so that they compare like any other pair of files.

// "dev.hollowmere.tavlon/Scratch" in the user's Caches folder; computed on each use, not created.
QString directory();

// Creates the folder (private to the user) and writes both files atomically, left first.
// Fails with the file system's error; nothing is removed then, a later purge sweeps it.
std::expected<ComparisonRequest, QString> make(
    const QString& left, const QString& right, const QString& scratchDirectory = directory());

// Captions "Left", "Right" and title "Untitled Comparison".
const ComparisonLabels& labels();

// Whether the file lies strictly inside the scratch directory, as written or with its links resolved.
bool isScratchFile(const QString& path, const QString& scratchDirectory = directory());

// Removes every entry of `root` (default: the scratch directory) whose modification time lies
// more than `maxAgeSeconds` before `now`, except hidden entries and the folders holding a file of
// `keep`. Never follows links, the root's own included: a root that is a link, or not a folder of
// this user, is left alone. Ignores every failure.
void purge(const std::optional<QString>& root, const QDateTime& now, const QSet<QString>& keep, qint64 maxAgeSeconds);

// The age after which the launch sweep removes a scratch folder: 7 days.
inline constexpr qint64 launchSweepAgeSeconds = 604800;

// Both sides of a fileDiff are scratch files.
bool isScratch(const ComparisonRequest& request, const QString& scratchDirectory = directory());
// Either side of a fileDiff is a scratch file.
bool involvesScratch(const ComparisonRequest& request, const QString& scratchDirectory = directory());

} // namespace tavlon::ScratchComparison
