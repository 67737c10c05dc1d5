#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <expected>

#include "Review/PairsManifest.h"
#include "Review/ReviewScanResult.h"

namespace tavlon {

// Turns a review manifest into the changes a review lists, with fingerprints (path, size and
// modification time of both sides) that tell which changes are new or different since the
// previous scan. Keeps nothing between scans: the caller carries the fingerprints. Runs on a
// background task.
class PairsReviewScanner {
public:
    struct Outcome {
        PairsManifest manifest;
        ReviewScanResult result;
        QHash<QString, QString> fingerprints; // by change id
    };

    explicit PairsReviewScanner(QString manifestPath) : manifestPath_(std::move(manifestPath)) { }
    const QString& manifestPath() const { return manifestPath_; }

    std::expected<Outcome, PairsManifestError> scan(const QHash<QString, QString>& previousFingerprints) const;

    // The empty file that stands for a missing side, in our private temporary folder (a file
    // planted in the shared /tmp under its name could otherwise stand in for every missing
    // side). Made again whenever it is missing or no longer an empty regular file. Empty when
    // the private folder can't be made.
    static QString emptyPlaceholderPath();

    // The changes of a manifest's pairs, in manifest order (exposed for tests).
    static QList<GitFileChange> changes(const PairsManifest& manifest);
    static QList<std::optional<QString>> defaultGroupPaths(const PairsManifest& manifest);
    // "<path>:<size>:<seconds since 1970, shortest form with a fraction>", -1 and -1.0 when unknown.
    static QString fileFingerprint(const QString& path);

private:
    QString manifestPath_;
};

} // namespace tavlon
