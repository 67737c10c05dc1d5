#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <expected>
#include <optional>

#include "Review/UnifiedDiffPatch.h"

namespace tavlon {

// Why a patch could not be turned into a review.
struct PatchReviewError {
    enum class Kind { notAPatch, fileSystem };
    Kind kind = Kind::notAPatch;
    QString reason; // the file system's error for `fileSystem`

    QString description() const;
    bool operator==(const PatchReviewError&) const = default;
};

// Shows a unified diff as a review of file pairs: "before" and "after" trees rebuilt from the
// hunks (lines the patch does not hold become one gap line per run) and a review manifest
// "pairs.json" listing the pairs, in a folder of its own under the root. Reviews older than seven
// days are swept at the start of the next one.
namespace PatchReview {

// "Tavlon/PatchReviews" under Application Support.
QString defaultRoot();

// Writes the review "<root>/<REVIEW-ID>/" and returns the path of its "pairs.json". A text without
// any file gives notAPatch, and then nothing is swept or written. Every file entry of the patch is
// a pair of its own files: an entry whose paths an earlier entry has taken (a series that changes a
// file twice) is written under "before (2)" and "after (2)", or the first free number.
std::expected<QString, PatchReviewError> materializePatch(const QString& text, const std::optional<QString>& source,
    const QUuid& reviewID, const std::optional<QString>& root = std::nullopt);

// Removes the direct entries of `root` created more than seven days before `now` (the
// modification time stands in where the file system keeps no creation time); links are
// removed as links. Silent.
void sweep(const QString& root, const QDateTime& now = QDateTime::currentDateTimeUtc());

// The path with empty, "." and ".." pieces dropped ("unnamed" when nothing is left): it never
// leaves the folder it is joined to.
QString safeRelativePath(const QString& path);

// One side's text: the lines of that side, a gap line before each hunk that starts past the
// next line, a final line feed unless the side ends without one; the binary notice for a binary file
// (followed, for a changed one, by the side it stands for, so that the two sides differ), and a
// notice of its own for a file the patch names without its contents.
QString sideText(const UnifiedDiffPatch::File& file, bool newSide);

} // namespace PatchReview

} // namespace tavlon
