#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

#include "Support/JsonDecoding.h"
#include "Support/RawValueEnum.h"

namespace tavlon {

// Which version of a file a review comment refers to: the old one (left pane) or the new one.
enum class ReviewSide { left, right };

template <> struct RawValueTable<ReviewSide> {
    static constexpr std::array<RawValueCase<ReviewSide>, 2> cases { {
        { ReviewSide::left, "LEFT" },
        { ReviewSide::right, "RIGHT" },
    } };
};

// The verdict of a review, stored by its raw value and sent to GitHub as its event word.
enum class ReviewVerdict { approve, comment, requestChanges };

template <> struct RawValueTable<ReviewVerdict> {
    static constexpr std::array<RawValueCase<ReviewVerdict>, 3> cases { {
        { ReviewVerdict::approve, "approve" },
        { ReviewVerdict::comment, "comment" },
        { ReviewVerdict::requestChanges, "requestChanges" },
    } };
};

// "APPROVE", "COMMENT" or "REQUEST_CHANGES".
QString apiEvent(ReviewVerdict verdict);

// True when nothing is left of `text` after removing white space and line breaks (Unicode
// spaces, line and paragraph separators, U+0009…U+000D and U+0085) from both ends.
bool isBlankReviewText(const QString& text);

// One inline comment: lines are counted from 1 in the version of the file its side names;
// `startLine`, when present, is the first line of a multi-line comment and `line` the last.
struct DraftComment {
    QUuid id;
    QString path;
    ReviewSide side = ReviewSide::right;
    qint64 line = 0;
    std::optional<qint64> startLine;
    QString body; // as typed, never trimmed

    // {"id" (upper-case canonical form), "path", "side", "line", "startLine" (only when present), "body"}.
    QJsonObject toJson() const;
    static JsonDecoded<DraftComment> fromJson(const QJsonObject& object);

    bool operator==(const DraftComment&) const = default;
};

size_t qHash(const DraftComment& comment, size_t hashSeed = 0);

// The review of one pull request that the user is still writing.
struct ReviewDraft {
    // Why a draft cannot be submitted; the comment problems carry the comment's id.
    struct Problem {
        enum class Kind { requestChangesNeedsSummary, empty, emptyCommentBody, invalidCommentRange };
        Kind kind = Kind::empty;
        QUuid commentID; // null for the first two kinds

        bool operator==(const Problem&) const = default;
    };

    QList<DraftComment> comments; // in the order they were added
    QString summary;              // as typed
    ReviewVerdict verdict = ReviewVerdict::comment;

    // The problems in order: the verdict's, the draft's, then each comment's; empty when the
    // draft may be submitted.
    QList<Problem> validate() const;

    // {"comments", "summary", "verdict"}; decoding fails on any missing key, wrong JSON type or
    // unknown raw value, in the draft or in any comment.
    QJsonObject toJson() const;
    static JsonDecoded<ReviewDraft> fromJson(const QJsonObject& object);

    bool operator==(const ReviewDraft&) const = default;
};

size_t qHash(const ReviewDraft& draft, size_t hashSeed = 0);

} // namespace tavlon
