/*
 * Runs gh once to fetch a pull request and turns the JSON it prints into a conversation.
 * loadConversation finds gh, checks the repository, runs the command and sorts failures into error
 * kinds, then hands the top-level object to decodeObject, which decode also uses for raw bytes.
 * The small readers return two nested optionals: an empty outer one means a wrong JSON type and
 * fails the whole document, an empty inner one means there was no value. Comments and reviews end
 * up in one list, ordered by the dates that parseDate brings to UTC.
 */
#include "Review/PullRequestConversationLoader.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <algorithm>

#include "Review/GhLocator.h"
#include "Review/GitHubReviewSubmitter.h"
#include "Support/JsonDecoding.h"
#include "Support/ProcessRunner.h"

namespace tavlon {

namespace {

using OptionalText = std::optional<QString>;

// A key's text: none when absent or null; a failed decode when of another JSON type.
std::optional<OptionalText> text(const QJsonObject& object, const char* key)
{
    auto value = json::optionalString(object, QString::fromLatin1(key));
    // A value of the wrong type leaves the outer optional empty, while an absent one comes back as
    // a filled outer optional around an empty inner one. Callers test the outer one first and then
    // use value_or on the inner one.
    if (!value)
        return std::nullopt;
    return *value;
}

// An "author" object's login.
std::optional<OptionalText> login(const QJsonObject& object)
{
    // A null author is accepted and later shown as an empty name. An author given as a plain
    // string, such as "author": "ann", fails the decode.
    const QJsonValue actor = object.value(QStringLiteral("author"));
    if (actor.isUndefined() || actor.isNull())
        return OptionalText();
    if (!actor.isObject())
        return std::nullopt;
    return text(actor.toObject(), "login");
}

// The objects of an array key: none at all when absent or null; a failed decode when the key is
// not an array or an element is not an object.
std::optional<QList<QJsonObject>> objects(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QString::fromLatin1(key));
    QList<QJsonObject> found;
    if (value.isUndefined() || value.isNull())
        return found;
    if (!value.isArray())
        return std::nullopt;
    for (const QJsonValue& element : value.toArray()) {
        // One bad element rejects the whole array, so no comment is dropped silently and the
        // indices used for fallback ids match gh's own.
        if (!element.isObject())
            return std::nullopt;
        found.append(element.toObject());
    }
    return found;
}

// A text that is not a valid date-time gives no date and does not fail the document. Such an item
// is kept and sorted after the dated ones.
std::optional<QDateTime> date(const OptionalText& value)
{
    return value ? PullRequestConversationLoader::parseDate(*value) : std::nullopt;
}

bool isBlank(const QString& value)
{
    return value.trimmed().isEmpty();
}

} // namespace

PullRequestConversationLoader PullRequestConversationLoader::makeDefault(const PullRequestContext& context)
{
    // The values fill the struct's fields by position, so reordering the fields means reordering
    // these. The null runner and the 0 time-out are replaced by their defaults in
    // loadConversation.
    return { context, nullptr, GhLocator::defaultSearchPaths(), &GhLocator::cachedShellProbe, 0 };
}

std::expected<PullRequestConversation, ConversationLoadError> PullRequestConversationLoader::loadConversation(const CancelFlag& cancel) const
{
    using Kind = ConversationLoadError::Kind;
    // Locating gh comes first, so a missing gh is reported even when the repository name is
    // unacceptable too.
    const std::optional<QString> gh = GhLocator::locateGh(context.ghPath, ghSearchPaths, shellProbe);
    if (!gh)
        return std::unexpected(ConversationLoadError { Kind::ghNotFound, GhLocator::installGuidance() });
    // The repository goes on gh's command line: only a plain owner/name may.
    if (const auto problem = PullRequestContext::repoProblem(context.repo))
        return std::unexpected(ConversationLoadError { Kind::apiError, *problem });

    ProcessRequest request;
    request.program = *gh;
    // These field names must cover the keys decodeObject reads. A key missing from the output
    // reads as none, so dropping one here would empty that part of the conversation without an
    // error.
    request.arguments = { QStringLiteral("pr"), QStringLiteral("view"), QString::number(context.number),
        QStringLiteral("--repo"), context.repo, QStringLiteral("--json"),
        QStringLiteral("title,body,author,createdAt,url,comments,reviews") };
    request.standardInput = QByteArray();
    request.environment = GhLocator::nonInteractiveEnvironment();
    request.timeoutMilliseconds = timeoutMilliseconds > 0 ? timeoutMilliseconds : GhLocator::runTimeoutMilliseconds;
    request.outputLimit = GhLocator::outputLimit;
    ProcessRunner& run = runner ? *runner : SystemProcessRunner::shared();
    const ProcessResult result = run.run(request, cancel);
    // -1: gh could not start, crashed, took too long or was stopped; the runner says which.
    if (result.exitStatus == -1)
        return std::unexpected(ConversationLoadError { Kind::processFailed, result.standardError.trimmed() });
    if (result.exitStatus != 0) {
        // Both output streams are searched, in lower case, so the signs below must be written in
        // lower case as well. The line feed between the streams keeps a sign from matching across
        // their boundary.
        const QString output = (result.standardError + QLatin1Char('\n')
            + QString::fromUtf8(result.standardOutput)).toLower();
        for (const char* sign : { "not logged in", "gh auth login", "requires authentication", "http 401" })
            if (output.contains(QLatin1String(sign)))
                return std::unexpected(ConversationLoadError { Kind::notAuthenticated });
        // Only the error stream is passed on here, although the standard output was searched for
        // the sign-in messages too.
        return std::unexpected(ConversationLoadError { Kind::apiError, result.standardError.trimmed() });
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.standardOutput, &error);
    // An array or an empty output is refused as well: the conversation has to be one JSON object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(ConversationLoadError { Kind::decodeFailed });
    const QJsonObject top = document.object();
    // GitHub's error body where the conversation should be (gh exiting with 0 all the same): a
    // failure with GitHub's message, not an empty conversation that passes for the pull request's.
    static const char* const conversationKeys[] = { "title", "body", "author", "createdAt", "url", "comments", "reviews" };
    // A single conversation key is enough to skip this check. It has to run before decodeObject,
    // which accepts an object without any of the keys and would return a conversation with empty
    // fields.
    if (std::none_of(std::begin(conversationKeys), std::end(conversationKeys),
            [&](const char* key) { return top.contains(QLatin1String(key)); })) {
        if (const GitHubErrorBody body = GitHubErrorBody::fromObject(top); !body.isEmpty())
            return std::unexpected(ConversationLoadError { Kind::apiError, body.text().trimmed() });
    }
    if (auto conversation = decodeObject(top))
        return *std::move(conversation);
    return std::unexpected(ConversationLoadError { Kind::decodeFailed });
}

// Applies the same parsing and top-level check as loadConversation, but without looking for
// GitHub's error body and without saying why it failed.
std::optional<PullRequestConversation> PullRequestConversationLoader::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return decodeObject(document.object());
}

std::optional<PullRequestConversation> PullRequestConversationLoader::decodeObject(const QJsonObject& top)
{

    const auto title = text(top, "title");
    const auto body = text(top, "body");
    const auto author = login(top);
    const auto createdAt = text(top, "createdAt");
    const auto url = text(top, "url");
    const auto comments = objects(top, "comments");
    const auto reviews = objects(top, "reviews");
    // These test the outer optionals, so a missing title passes and becomes an empty string, while
    // a title given as a number fails the document.
    if (!title || !body || !author || !createdAt || !url || !comments || !reviews)
        return std::nullopt;

    QList<PullRequestConversation::Comment> items;
    for (qsizetype i = 0; i < comments->size(); ++i) {
        const QJsonObject& element = comments->at(i);
        const auto id = text(element, "id");
        const auto commentURL = text(element, "url");
        const auto writer = login(element);
        const auto text_ = text(element, "body");
        const auto created = text(element, "createdAt");
        if (!id || !commentURL || !writer || !text_ || !created)
            return std::nullopt;
        // The web address stands in for an absent or null id, and the position in gh's array for
        // both: the first comment would be "comment-0". An id that is present but empty is kept as
        // it is. The missing review state marks the item as an issue comment.
        items.append({ id->value_or(commentURL->value_or(QStringLiteral("comment-%1").arg(i))), writer->value_or(QString()),
            text_->value_or(QString()), date(*created), std::nullopt });
    }
    for (qsizetype i = 0; i < reviews->size(); ++i) {
        const QJsonObject& element = reviews->at(i);
        const auto id = text(element, "id");
        const auto reviewURL = text(element, "url");
        const auto writer = login(element);
        const auto text_ = text(element, "body");
        const auto state = text(element, "state");
        const auto submitted = text(element, "submittedAt");
        if (!id || !reviewURL || !writer || !text_ || !state || !submitted)
            return std::nullopt;
        const QString reviewBody = text_->value_or(QString());
        // Upper case is needed twice: for the two verdicts compared below and for
        // reviewStateLabel, which matches upper-case words.
        const QString upper = state->value_or(QString()).toUpper();
        // A review without text and without a verdict says nothing.
        if (isBlank(reviewBody) && upper != QLatin1String("APPROVED") && upper != QLatin1String("CHANGES_REQUESTED"))
            continue;
        // The index counts the skipped reviews too: if review 0 is left out, the next one without
        // id and address is still "review-1". A review without a state gets an empty label, not
        // none, which keeps it distinguishable from an issue comment.
        items.append({ id->value_or(reviewURL->value_or(QStringLiteral("review-%1").arg(i))), writer->value_or(QString()),
            reviewBody, date(*submitted), reviewStateLabel(upper) });
    }
    // Dated items by date, undated ones after them; ties keep their order.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        // With exactly one date missing, the dated item goes first. With both missing neither
        // precedes the other, as the sort requires of equal elements. Since comments were appended
        // before reviews, a comment and a review of the same instant stay in that order.
        if (!a.createdAt || !b.createdAt)
            return a.createdAt.has_value() && !b.createdAt.has_value();
        return *a.createdAt < *b.createdAt;
    });

    return PullRequestConversation { title->value_or(QString()), body->value_or(QString()), author->value_or(QString()),
        date(*createdAt), url->value_or(QString()), std::move(items) };
}

std::optional<QDateTime> PullRequestConversationLoader::parseDate(const QString& value)
{
    static const QRegularExpression internetDate(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    // The pattern comes first because Qt's ISO parser is more lenient: it also takes a date alone,
    // or a time without an offset, which it would read as local time.
    if (!internetDate.match(value).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape, so a month of 13 gets this far and is rejected as
    // invalid.
    const QDateTime parsed = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // Everything is kept in UTC: "2024-05-01T11:30:00+02:00" becomes 09:30 UTC.
    return parsed.toUTC();
}

QString PullRequestConversationLoader::reviewStateLabel(const QString& state)
{
    if (state == QLatin1String("APPROVED"))
        return QStringLiteral("Approved");
    if (state == QLatin1String("CHANGES_REQUESTED"))
        return QStringLiteral("Requested changes");
    if (state == QLatin1String("COMMENTED"))
        return QStringLiteral("Commented");
    if (state == QLatin1String("DISMISSED"))
        return QStringLiteral("Dismissed");
    // Each white-space-separated word with a capital first letter and the rest in lower case.
    QString label = state.toLower();
    // Only white space starts a new word. An underscore does not, so "SOME_STATE" becomes
    // "Some_state".
    bool wordStart = true;
    for (QChar& character : label) {
        if (character.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            character = character.toUpper();
            wordStart = false;
        }
    }
    return label;
}

} // namespace tavlon
