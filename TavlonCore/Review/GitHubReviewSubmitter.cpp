/*
 * Turns a review draft into one POST through gh and sorts the outcome into a submitted review or a
 * typed error. submitReview() refuses before gh runs when the draft is invalid, gh is not found or
 * the repository name is unfit. Otherwise it sends the JSON from reviewPayload() and gives the
 * exit status and both output streams to interpretResponse(). Failures go on to
 * interpretFailure(), which recognises known cases by their wording and takes the remaining
 * messages from GitHubErrorBody.
 */
#include "Review/GitHubReviewSubmitter.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>

#include "Review/GhLocator.h"
#include "Support/ProcessRunner.h"

namespace tavlon {

namespace {

// The number after the first "http " in the text, when there is one.
std::optional<qint64> httpStatus(const QString& lowered)
{
    // The text must already be in lower case. "gh: not found (http 404)" gives 404, the digits
    // ending at the bracket. Only the first "http " counts: if no number follows it, or one too
    // large for a qint64, the result is nothing.
    const qsizetype at = lowered.indexOf(QLatin1String("http "));
    if (at < 0)
        return std::nullopt;
    qsizetype end = at + 5;
    while (end < lowered.size() && lowered.at(end).isDigit())
        ++end;
    bool ok = false;
    const qint64 status = lowered.mid(at + 5, end - at - 5).toLongLong(&ok);
    return ok ? std::optional<qint64>(status) : std::nullopt;
}

ReviewSubmitError apiError(qint64 status, QString message)
{
    return ReviewSubmitError { ReviewSubmitError::Kind::apiError, std::move(message), status, {} };
}

} // namespace

GitHubErrorBody GitHubErrorBody::parse(const QByteArray& standardOutput)
{
    // Empty or malformed output parses to a null document, which is no object and so gives an
    // empty body.
    const QJsonDocument document = QJsonDocument::fromJson(standardOutput);
    return document.isObject() ? fromObject(document.object()) : GitHubErrorBody {};
}

GitHubErrorBody GitHubErrorBody::fromObject(const QJsonObject& object)
{
    GitHubErrorBody body;
    if (object.value(QStringLiteral("message")).isString())
        body.message = object.value(QStringLiteral("message")).toString();
    // A missing "errors", or one that is not an array, becomes an empty array here, so the loop
    // does not run.
    for (const QJsonValue& element : object.value(QStringLiteral("errors")).toArray()) {
        if (element.isString()) {
            body.errors.append(element.toString());
        } else if (element.isObject()) {
            const QJsonObject error = element.toObject();
            if (error.value(QStringLiteral("message")).isString()) {
                body.errors.append(error.value(QStringLiteral("message")).toString());
                continue;
            }
            // An error with "field" set to "line" and "code" set to "invalid" becomes "line
            // invalid". Missing or non-string values read as empty text and are left out, and an
            // error with neither adds nothing.
            QStringList parts;
            for (const char* key : { "field", "code" }) {
                const QString part = error.value(QString::fromLatin1(key)).toString();
                if (!part.isEmpty())
                    parts.append(part);
            }
            if (!parts.isEmpty())
                body.errors.append(parts.join(QLatin1Char(' ')));
        }
    }
    return body;
}

GitHubReviewSubmitter GitHubReviewSubmitter::makeDefault(const PullRequestContext& context)
{
    // The values follow the order of the struct's fields. The null runner and the time-out of 0
    // are replaced by their defaults in submitReview().
    return GitHubReviewSubmitter { context, nullptr, GhLocator::defaultSearchPaths(), &GhLocator::cachedShellProbe, 0 };
}

QByteArray GitHubReviewSubmitter::reviewPayload(const ReviewDraft& draft, const QString& headSHA)
{
    // The commit id ties the review to this head; without it GitHub would take the newest commit
    // of the pull request, where the line numbers may mean other lines.
    QJsonObject payload { { QStringLiteral("commit_id"), headSHA }, { QStringLiteral("event"), apiEvent(draft.verdict) } };
    if (!isBlankReviewText(draft.summary))
        payload.insert(QStringLiteral("body"), draft.summary);
    if (!draft.comments.isEmpty()) {
        QJsonArray comments;
        for (const DraftComment& comment : draft.comments) {
            QJsonObject object { { QStringLiteral("body"), comment.body }, { QStringLiteral("line"), comment.line },
                { QStringLiteral("path"), comment.path }, { QStringLiteral("side"), rawValue(comment.side) } };
            if (comment.startLine) {
                object.insert(QStringLiteral("start_line"), *comment.startLine);
                object.insert(QStringLiteral("start_side"), rawValue(comment.side));
            }
            comments.append(object);
        }
        payload.insert(QStringLiteral("comments"), comments);
    }
    // QJsonObject keeps its keys sorted.
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

std::expected<SubmittedReview, ReviewSubmitError> GitHubReviewSubmitter::submitReview(const ReviewDraft& draft) const
{
    // Checked first, so an invalid draft costs neither a search for gh nor a shell probe. The
    // problems travel in their own list and the text stays empty.
    if (const QList<ReviewDraft::Problem> problems = draft.validate(); !problems.isEmpty())
        return std::unexpected(ReviewSubmitError { ReviewSubmitError::Kind::invalidDraft, {}, 0, problems });
    const std::optional<QString> gh = GhLocator::locateGh(context.ghPath, ghSearchPaths, shellProbe);
    if (!gh)
        return std::unexpected(ReviewSubmitError { ReviewSubmitError::Kind::ghNotFound, GhLocator::installGuidance() });
    // The repository becomes part of the API path: only a plain owner/name may.
    if (const auto problem = PullRequestContext::repoProblem(context.repo))
        return std::unexpected(apiError(-1, *problem));

    ProcessRequest request;
    request.program = *gh;
    // "--input -" makes gh read the request body from standard input, which keeps the draft's text
    // out of the argument list and its length limit.
    request.arguments = { QStringLiteral("api"),
        QStringLiteral("repos/%1/pulls/%2/reviews").arg(context.repo).arg(context.number), QStringLiteral("--method"),
        QStringLiteral("POST"), QStringLiteral("--input"), QStringLiteral("-") };
    request.standardInput = reviewPayload(draft, context.headSHA);
    request.environment = GhLocator::nonInteractiveEnvironment();
    request.timeoutMilliseconds = timeoutMilliseconds > 0 ? timeoutMilliseconds : GhLocator::runTimeoutMilliseconds;
    request.outputLimit = GhLocator::outputLimit;
    ProcessRunner& run = runner ? *runner : SystemProcessRunner::shared();
    const ProcessResult result = run.run(request);
    // Has to come before interpretResponse(), which would take -1 for gh's own exit status and
    // search the runner's error text for GitHub's phrases.
    if (result.exitStatus == -1)
        return std::unexpected(apiError(-1, QStringLiteral("Could not run gh: ") + result.standardError.trimmed()));
    return interpretResponse(result.exitStatus, result.standardOutput, result.standardError.toUtf8());
}

std::expected<SubmittedReview, ReviewSubmitError> GitHubReviewSubmitter::interpretResponse(
    int status, const QByteArray& standardOutput, const QByteArray& standardError)
{
    if (status == 0) {
        SubmittedReview answer;
        // When gh exits with 0 but prints no JSON object, the review still counts as submitted,
        // with an empty address and no id.
        const QJsonDocument document = QJsonDocument::fromJson(standardOutput);
        if (document.isObject()) {
            const QJsonObject object = document.object();
            // A review always comes back with its id and address; an error body in their place
            // (gh exiting with 0 all the same) is GitHub's refusal, not a review: reporting it
            // as submitted would throw the draft away.
            if (!object.contains(QStringLiteral("id")) && !object.contains(QStringLiteral("html_url"))
                && !GitHubErrorBody::fromObject(object).isEmpty())
                return interpretFailure(status, standardOutput, standardError);
            if (object.value(QStringLiteral("html_url")).isString())
                answer.htmlURL = object.value(QStringLiteral("html_url")).toString();
            const QJsonValue id = object.value(QStringLiteral("id"));
            // Only a whole number a qint64 holds is an id (casting any other double is undefined).
            const double number = id.toDouble();
            if (id.isDouble() && std::isfinite(number) && std::trunc(number) == number
                && number >= -0x1p63 && number < 0x1p63)
                answer.id = qint64(number);
        }
        return answer;
    }
    return interpretFailure(status, standardOutput, standardError);
}

std::unexpected<ReviewSubmitError> GitHubReviewSubmitter::interpretFailure(
    int status, const QByteArray& standardOutput, const QByteArray& standardError)
{
    const QString output = QString::fromUtf8(standardOutput);
    const QString error = QString::fromUtf8(standardError);
    const GitHubErrorBody body = GitHubErrorBody::parse(standardOutput);
    // The parsed texts are searched along with the raw output, where JSON escapes could break up a
    // phrase. Everything is in lower case, so the phrases tested below must be too.
    const QString search = (QStringList { output, error, body.message } + body.errors).join(QLatin1Char('\n')).toLower();
    const auto has = [&](const char* text) { return search.contains(QLatin1String(text)); };
    if (has("not logged in") || has("gh auth login") || has("http 401") || has("requires authentication"))
        return std::unexpected(ReviewSubmitError { ReviewSubmitError::Kind::notAuthenticated });
    if (has("can not approve your own pull request"))
        return std::unexpected(ReviewSubmitError { ReviewSubmitError::Kind::cannotApproveOwnPR });
    // The last test is broad: "diff" and "line" may stand anywhere in the combined text, even in
    // different messages. It therefore follows the sign-in and own-pull-request tests, whose cases
    // it could otherwise claim.
    if (has("part of the diff") || has("outside the diff") || (has("diff") && (has("line") || has("position")))) {
        QStringList parts;
        for (const QString& part : QStringList { body.message } + body.errors) {
            if (!part.isEmpty())
                parts.append(part);
        }
        // Message and errors are joined, as in "Validation Failed; line must be part of the diff";
        // gh's error output serves only when both are empty.
        const QString detail = parts.isEmpty() ? error : parts.join(QStringLiteral("; "));
        return std::unexpected(ReviewSubmitError { ReviewSubmitError::Kind::lineOutsideDiff, detail });
    }
    // With "HTTP 404" in either stream the code is 404; without a readable number it is gh's exit
    // status, such as 1. That can be 0 when interpretResponse() passes on an error body from a run
    // that exited with 0.
    const qint64 code = httpStatus((output + QLatin1Char('\n') + error).toLower()).value_or(status);
    QString message = body.message;
    // Falls back from GitHub's message to its list of errors, then to gh's error output, so the
    // text is empty only if these hold nothing.
    if (message.isEmpty())
        message = body.errors.isEmpty() ? error.trimmed() : body.errors.join(QStringLiteral("; "));
    return std::unexpected(apiError(code, message));
}

} // namespace tavlon
