#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>
#include <functional>
#include <optional>

#include "Git/PullRequestContext.h"
#include "Review/ReviewDraft.h"

namespace tavlon {

class ProcessRunner;

// GitHub's answer to a submitted review.
struct SubmittedReview {
    QString htmlURL; // empty when the answer held none
    std::optional<qint64> id;

    bool operator==(const SubmittedReview&) const = default;
};

// Why a review could not be submitted.
struct ReviewSubmitError {
    enum class Kind { ghNotFound, lineOutsideDiff, invalidDraft, apiError, notAuthenticated, cannotApproveOwnPR };
    Kind kind = Kind::apiError;
    QString text; // the guidance (ghNotFound), the detail (lineOutsideDiff) or the message (apiError)
    qint64 status = 0; // apiError: an HTTP status when one can be read, else gh's exit status, -1 when gh did not run
    QList<ReviewDraft::Problem> problems; // invalidDraft

    bool operator==(const ReviewSubmitError&) const = default;
};

// The error body GitHub answers with, as gh prints it on standard output: its "message" when that
// is a string, and its "errors", each a string, an object's "message", else the object's "field"
// and "code" joined by a space. Empty when standard output is no JSON object.
struct GitHubErrorBody {
    QString message;
    QStringList errors;

    static GitHubErrorBody parse(const QByteArray& standardOutput);
    static GitHubErrorBody fromObject(const QJsonObject& object);
    bool isEmpty() const { return message.isEmpty() && errors.isEmpty(); }
    // The message, else the errors joined with "; ".
    QString text() const { return message.isEmpty() ? errors.join(QStringLiteral("; ")) : message; }
};

// Sends a review draft to GitHub as one pull-request review through `gh api`, with the draft as
// JSON on standard input. Blocks while gh runs: never call it on the main thread.
struct GitHubReviewSubmitter {
    PullRequestContext context;
    ProcessRunner* runner = nullptr; // none: the system's runner
    QStringList ghSearchPaths;
    std::function<std::optional<QString>()> shellProbe;
    int timeoutMilliseconds = 0; // 0: the locator's run time-out

    // The submitter the comment controller uses: the system's runner, the default search paths and
    // the process-wide shell probe.
    static GitHubReviewSubmitter makeDefault(const PullRequestContext& context);

    std::expected<SubmittedReview, ReviewSubmitError> submitReview(const ReviewDraft& draft) const;

    // The request body: compact JSON with sorted keys.
    static QByteArray reviewPayload(const ReviewDraft& draft, const QString& headSHA);
    static std::expected<SubmittedReview, ReviewSubmitError> interpretResponse(
        int status, const QByteArray& standardOutput, const QByteArray& standardError);

private:
    // A failed run told apart: not signed in, not allowed to approve, a line outside the diff, or
    // GitHub's own error.
    static std::unexpected<ReviewSubmitError> interpretFailure(
        int status, const QByteArray& standardOutput, const QByteArray& standardError);
};

} // namespace tavlon
