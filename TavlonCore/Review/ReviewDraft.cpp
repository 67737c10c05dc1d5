/*
 * Converts a review draft and its comments to and from JSON, hashes them and finds what keeps a
 * draft from being submitted. Decoding checks the form of the data and returns the first error it
 * meets, without judging whether the review makes sense. That is left to validate, which gathers
 * the problems into a list and relies on isBlankReviewText to decide whether a text counts as
 * written.
 */
#include "Review/ReviewDraft.h"

#include <QtCore/QJsonArray>

namespace tavlon {

namespace {

// Works on one UTF-16 unit. A no-break space (U+00A0) is a space separator and so blank, while a
// zero-width space (U+200B) is a format character and counts as text.
bool isReviewBlankCharacter(char16_t c)
{
    // U+0009…U+000D, U+0085, and every Unicode space, line and paragraph separator.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    const QChar::Category category = QChar::category(char32_t(c));
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

} // namespace

QString apiEvent(ReviewVerdict verdict)
{
    switch (verdict) {
    case ReviewVerdict::approve:
        return QStringLiteral("APPROVE");
    case ReviewVerdict::comment:
        return QStringLiteral("COMMENT");
    case ReviewVerdict::requestChanges:
        return QStringLiteral("REQUEST_CHANGES");
    }
    // Reached only when the value is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new verdict is not handled.
    return {};
}

bool isBlankReviewText(const QString& text)
{
    // Every character is a blank one exactly when trimming both ends leaves nothing. A
    // surrogate half is never blank (no blank character lies outside the BMP).
    for (QChar c : text) {
        if (!isReviewBlankCharacter(c.unicode()))
            return false;
    }
    // An empty text has no character to fail the test, so it is blank too.
    return true;
}

QJsonObject DraftComment::toJson() const
{
    // The form without braces has 36 characters, the length fromJson insists on.
    QJsonObject object {
        { QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper() },
        { QStringLiteral("path"), path },
        { QStringLiteral("side"), rawValue(side) },
        { QStringLiteral("line"), line },
        { QStringLiteral("body"), body },
    };
    // A single-line comment has no "startLine" key at all, rather than a null or a 0.
    if (startLine)
        object.insert(QStringLiteral("startLine"), *startLine);
    return object;
}

JsonDecoded<DraftComment> DraftComment::fromJson(const QJsonObject& object)
{
    auto idText = json::requiredString(object, QStringLiteral("id"));
    if (!idText)
        return std::unexpected(idText.error());
    const QUuid id = QUuid::fromString(*idText);
    // The length check refuses other spellings that QUuid can parse, such as the 38-character one
    // in braces. The all-zero UUID is refused as well, since it is the null id. Lower-case digits
    // are accepted and written back in upper case.
    if (id.isNull() || idText->size() != 36)
        return std::unexpected(JsonDecodeError { JsonDecodeError::Kind::dataCorrupted, QStringLiteral("id"),
            QStringLiteral("\"%1\" is not a UUID").arg(*idText) });
    auto path = json::requiredString(object, QStringLiteral("path"));
    if (!path)
        return std::unexpected(path.error());
    auto side = json::requiredRawValue<ReviewSide>(object, QStringLiteral("side"));
    if (!side)
        return std::unexpected(side.error());
    auto line = json::requiredInteger(object, QStringLiteral("line"));
    if (!line)
        return std::unexpected(line.error());
    auto startLine = json::optionalInteger(object, QStringLiteral("startLine"));
    // This tests for a failed decode, not for a missing line: absence is a success that holds an
    // empty optional, which is copied into the comment below.
    if (!startLine)
        return std::unexpected(startLine.error());
    auto body = json::requiredString(object, QStringLiteral("body"));
    if (!body)
        return std::unexpected(body.error());
    return DraftComment { id, *path, *side, *line, *startLine, *body };
}

size_t qHash(const DraftComment& comment, size_t hashSeed)
{
    // Whether there is a start line is hashed beside its value, so that an absent one and a 0 feed
    // different input. The fields are those operator== compares, which keeps equal comments on
    // equal hashes.
    return qHashMulti(hashSeed, comment.id, comment.path, int(comment.side), comment.line,
        comment.startLine.has_value(), comment.startLine.value_or(0), comment.body);
}

QList<ReviewDraft::Problem> ReviewDraft::validate() const
{
    QList<Problem> problems;
    const bool blankSummary = isBlankReviewText(summary);
    // A blank summary without comments under this verdict gives two problems: this one and the
    // empty draft below.
    if (verdict == ReviewVerdict::requestChanges && blankSummary)
        problems.append({ Problem::Kind::requestChangesNeedsSummary, {} });
    if (comments.isEmpty()) {
        if (blankSummary)
            problems.append({ Problem::Kind::empty, {} });
        return problems;
    }
    for (const DraftComment& comment : comments) {
        if (isBlankReviewText(comment.body))
            problems.append({ Problem::Kind::emptyCommentBody, comment.id });
        // Equal lines are invalid as well: a range from 12 to 12 has to be a comment without
        // startLine. One comment can be listed twice, for its body and for its range.
        if (comment.startLine && *comment.startLine >= comment.line)
            problems.append({ Problem::Kind::invalidCommentRange, comment.id });
    }
    return problems;
}

QJsonObject ReviewDraft::toJson() const
{
    QJsonArray array;
    for (const DraftComment& comment : comments)
        array.append(comment.toJson());
    return {
        { QStringLiteral("comments"), array },
        { QStringLiteral("summary"), summary },
        { QStringLiteral("verdict"), rawValue(verdict) },
    };
}

JsonDecoded<ReviewDraft> ReviewDraft::fromJson(const QJsonObject& object)
{
    auto comments = json::requiredArray(object, QStringLiteral("comments"));
    if (!comments)
        return std::unexpected(comments.error());
    ReviewDraft draft;
    for (const QJsonValue& value : *comments) {
        auto commentObject = json::object(value, QStringLiteral("comments"));
        if (!commentObject)
            return std::unexpected(commentObject.error());
        // One undecodable comment fails the whole draft, so a draft is never returned with some of
        // its comments missing.
        auto comment = DraftComment::fromJson(*commentObject);
        if (!comment)
            return std::unexpected(comment.error());
        draft.comments.append(*comment);
    }
    auto summary = json::requiredString(object, QStringLiteral("summary"));
    if (!summary)
        return std::unexpected(summary.error());
    auto verdict = json::requiredRawValue<ReviewVerdict>(object, QStringLiteral("verdict"));
    if (!verdict)
        return std::unexpected(verdict.error());
    draft.summary = *summary;
    draft.verdict = *verdict;
    return draft;
}

size_t qHash(const ReviewDraft& draft, size_t hashSeed)
{
    // Each comment's hash seeds the next one, so the order of the comments counts, as it does in
    // operator==.
    for (const DraftComment& comment : draft.comments)
        hashSeed = qHash(comment, hashSeed);
    return qHashMulti(hashSeed, draft.summary, int(draft.verdict));
}

} // namespace tavlon
