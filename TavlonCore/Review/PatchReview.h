#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <atomic>
#include <expected>
#include <functional>
#include <optional>

#include "Review/UnifiedDiffPatch.h"

class QIODevice;

namespace tavlon {

// Why a patch could not be turned into a review.
struct PatchReviewError {
    enum class Kind { notAPatch, fileSystem, unreadable, cancelled };
    Kind kind = Kind::notAPatch;
    QString reason; // the system's words for `fileSystem` and `unreadable`

    QString description() const;
    bool operator==(const PatchReviewError&) const = default;
};

// Shows a unified diff as a review of file pairs: "before" and "after" trees rebuilt from the
// hunks (lines the patch does not hold become one gap line per run) and a review manifest
// "pairs.json" listing the pairs, in a folder of its own under the root. Reviews older than seven
// days are swept when the next one is written.
//
// The patch is read in slices and each side is written out as its lines are read, so that a patch
// of hundreds of megabytes is never held in memory, let alone twice: what stays in memory is what
// names the files (their headers), until the last line is read.
namespace PatchReview {

// The largest patch read: about the largest a review of before and after files is of use for.
inline constexpr qint64 maximumPatchSize = 256 * 1024 * 1024;

// "Tavlon/PatchReviews" under Application Support.
QString defaultRoot();

// Where the review `reviewID` under `root` (the default root when none) keeps its manifest.
QString manifestPath(const QUuid& reviewID, const std::optional<QString>& root = std::nullopt);

// How a long reading reports and stops: `progress` is told how many bytes of how many were read
// (from the reading's own thread), and the reading gives up (cancelled) once `cancel` is set.
struct Reading {
    std::function<void(qint64 read, qint64 total)> progress;
    const std::atomic<bool>* cancel = nullptr;
};

// Writes the review "<root>/<REVIEW-ID>/" and returns the path of its "pairs.json". A text without
// any file gives notAPatch, and then nothing is swept or left behind. Every file entry of the patch
// is a pair of its own files: an entry whose paths an earlier entry has taken (a series that changes
// a file twice) is written under "before (2)" and "after (2)", or the first free number.
std::expected<QString, PatchReviewError> materializePatch(const QString& text, const std::optional<QString>& source,
    const QUuid& reviewID, const std::optional<QString>& root = std::nullopt);

// The same for the patch in the file `patchPath`: outside input, so it must be a regular file of at
// most maximumPatchSize bytes (opened without ever blocking), else unreadable. Blocks while it reads
// and writes: a worker's call.
std::expected<QString, PatchReviewError> materializePatchFile(const QString& patchPath,
    const std::optional<QString>& source, const QUuid& reviewID, const std::optional<QString>& root = std::nullopt,
    const Reading& reading = {});

// Removes the direct entries of `root` created more than seven days before `now` (the
// modification time stands in where the file system keeps no creation time); links are
// removed as links. A root that is a link, or not a folder of this user, is left alone. Silent.
void sweep(const QString& root, const QDateTime& now = QDateTime::currentDateTimeUtc());

// While one lives, the sweep leaves the folder of the review whose manifest it names alone,
// whatever the folder's age: a window shows that review and reads its files. Made and ended on
// any thread (the sweep runs on the reading's worker).
class OpenReviewHold {
public:
    explicit OpenReviewHold(const QString& manifestPath);
    ~OpenReviewHold();
    OpenReviewHold(const OpenReviewHold&) = delete;
    OpenReviewHold& operator=(const OpenReviewHold&) = delete;

private:
    QStringList folders_;
};

// The path with empty, "." and ".." pieces dropped ("unnamed" when nothing is left): it never
// leaves the folder it is joined to. A piece no file can be named (a NUL in it, or longer than
// 255 bytes) becomes one that can: U+FFFD for each NUL, cut and ended with "…".
QString safeRelativePath(const QString& path);

// One side's text: the lines of that side, a gap line before each hunk that starts past the
// next line, a final line feed unless the side ends without one; the binary notice for a binary file
// (followed, for a changed one, by the side it stands for, so that the two sides differ), and a
// notice of its own for a file the patch names without its contents.
QString sideText(const UnifiedDiffPatch::File& file, bool newSide);

} // namespace PatchReview

} // namespace tavlon
