#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

#include "Git/PullRequestContext.h"
#include "Review/ReviewDraft.h"

namespace tavlon {

// The receipt of the last review submitted for a pull request.
struct SubmittedReviewRecord {
    QString htmlURL; // empty when GitHub's answer held no address
    ReviewVerdict verdict = ReviewVerdict::comment;
    qint64 commentCount = 0;
    QDateTime submittedAt;

    // {"commentCount", "htmlURL", "submittedAt" (seconds since 2001-01-01 UTC), "verdict"}.
    QJsonObject toJson() const;
    static JsonDecoded<SubmittedReviewRecord> fromJson(const QJsonObject& object);

    bool operator==(const SubmittedReviewRecord&) const = default;
};

// Review drafts and receipts, one of each at most per pull request, as JSON files in
// "Tavlon/ReviewDrafts" under Application Support: "<key>.json" and "<key>.submitted.json".
// Nothing here fails loudly: a missing file loads as nothing, an undecodable one is logged and
// left on disk, a failed save is logged and leaves the earlier file intact.
class ReviewDraftStore {
public:
    // A folder that replaces Application Support ("Tavlon/ReviewDrafts" is still appended).
    explicit ReviewDraftStore(std::optional<QString> supportDirectoryOverride = std::nullopt);

    QString draftsDirectory() const;
    // The repository with every character but letters, marks and digits percent-encoded as
    // UTF-8, "-", and the number: "octo/widgets" #42 → "octo%2Fwidgets-42". The key never
    // holds "/" nor is a dot segment, whatever the repository text.
    static QString storageKey(const PullRequestContext& pullRequest);
    // The file name of the pull request's draft ("<key>.json") or receipt ("<key>.submitted.json");
    // the key's digest in place of the key when the name would pass 255 bytes.
    static QString fileName(const PullRequestContext& pullRequest, const QString& suffix);

    std::optional<ReviewDraft> loadDraft(const PullRequestContext& pullRequest) const;
    void saveDraft(const ReviewDraft& draft, const PullRequestContext& pullRequest) const;
    void deleteDraft(const PullRequestContext& pullRequest) const;
    std::optional<SubmittedReviewRecord> loadReceipt(const PullRequestContext& pullRequest) const;
    // False when the receipt could not be written (logged); the earlier receipt is then intact.
    bool saveReceipt(const SubmittedReviewRecord& record, const PullRequestContext& pullRequest) const;

private:
    std::optional<QString> supportDirectoryOverride_;
};

} // namespace tavlon
