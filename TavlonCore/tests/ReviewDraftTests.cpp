/*
 * Tests for a review draft in memory and for the store that keeps drafts and submitted-review
 * receipts on disk. The first two tests check which problems validate() reports, and in which
 * order, and that a draft survives the way to JSON and back while altered JSON is refused. The
 * store tests turn a pull request's repo and number into a file name, then save, load and delete
 * inside a temporary folder. Several of them spell that name out, so the key format, the helper
 * defaults and the literals have to change together.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>

#include "LogCapture.h"
#include "Review/ReviewDraftStore.h"
#include "TestSupport.h"

using namespace tavlon;
using Kind = ReviewDraft::Problem::Kind;

namespace {

// Each call draws a new random id, so an expectation must reuse the same object or its id, not
// call the helper again. The range runs from startLine to line: comment(5, 4) covers 4..5.
DraftComment comment(qint64 line, std::optional<qint64> startLine = std::nullopt, QString body = QStringLiteral("x"))
{
    return DraftComment { QUuid::createUuid(), QStringLiteral("src/main.c"), ReviewSide::right, line, startLine,
        std::move(body) };
}

// The defaults give the key octo%2Fwidgets-42, which the store tests write out literally as a file
// name.
PullRequestContext pullRequest(QString repo = QStringLiteral("octo/widgets"), qint64 number = 42)
{
    return PullRequestContext { std::move(repo), number, QStringLiteral("abc123"), std::nullopt };
}

} // namespace

TEST(ReviewDraft, ValidateListsTheProblemsInOrder)
{
    // Mixes ASCII blanks with a no-break space, U+2028, U+2029 and U+0085. Text made only of these
    // counts as empty, so a check for ASCII spaces alone would fail the cases below.
    const QString blank = QStringLiteral(" \t\n\u00A0\u2028\u2029\u0085\r");
    const DraftComment good = comment(3);
    // A start equal to the line is not a valid range: a comment on a single line leaves the start
    // out. This one comment breaks two rules, to show that both are reported.
    const DraftComment blankAndBadRange = comment(5, 5, blank);
    const DraftComment reversed = comment(5, 6);
    struct Case {
        const char* name;
        ReviewDraft draft;
        QList<ReviewDraft::Problem> expected;
    };
    // The expected lists are compared in order. Problems of the whole draft have no comment id,
    // with the missing summary ahead of the empty draft. Comment problems carry the id of their
    // comment and follow the comment order, body before range. An approval may have a blank
    // summary when there is a comment; a request for changes may not.
    const Case cases[] = {
        { "new draft", ReviewDraft {}, { { Kind::empty, {} } } },
        { "request changes, blank summary, no comments",
            ReviewDraft { {}, blank, ReviewVerdict::requestChanges },
            { { Kind::requestChangesNeedsSummary, {} }, { Kind::empty, {} } } },
        { "approve, blank summary, one comment", ReviewDraft { { good }, blank, ReviewVerdict::approve }, {} },
        { "request changes, blank summary, one valid comment",
            ReviewDraft { { good }, {}, ReviewVerdict::requestChanges },
            { { Kind::requestChangesNeedsSummary, {} } } },
        { "a summary alone is enough", ReviewDraft { {}, QStringLiteral(" ok "), ReviewVerdict::comment }, {} },
        { "4..5 is a valid range", ReviewDraft { { comment(5, 4) }, {}, ReviewVerdict::comment }, {} },
        { "blank body and equal range, then a reversed range",
            ReviewDraft { { blankAndBadRange, reversed }, {}, ReviewVerdict::comment },
            { { Kind::emptyCommentBody, blankAndBadRange.id }, { Kind::invalidCommentRange, blankAndBadRange.id },
                { Kind::invalidCommentRange, reversed.id } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.draft.validate(), c.expected) << c.name;
}

TEST(ReviewDraft, JsonRoundTripsExactlyAndDecodesStrictly)
{
    DraftComment single = comment(7, std::nullopt, QStringLiteral("  keep my spaces \n"));
    DraftComment range = comment(12, 10);
    // The helper always makes right-side comments, so this brings the other side into the round
    // trip.
    range.side = ReviewSide::left;
    const ReviewDraft draft { { single, range }, QStringLiteral("  Summary  "), ReviewVerdict::requestChanges };

    const QJsonObject object = draft.toJson();
    const QJsonObject first = object[QStringLiteral("comments")].toArray()[0].toObject();
    // A missing start line is left out as a key, not written as null.
    EXPECT_FALSE(first.contains(QStringLiteral("startLine")));
    // QUuid prints lower case, so the upper-case form is a deliberate part of the stored format.
    EXPECT_EQ(first[QStringLiteral("id")].toString(), single.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(object[QStringLiteral("verdict")].toString(), QStringLiteral("requestChanges"));
    EXPECT_EQ(ReviewDraft::fromJson(object), draft);

    // Comments differing only in the start line are different comments.
    DraftComment withStart = single;
    withStart.startLine = 1;
    EXPECT_NE(withStart, single);

    // Edits a copy, so each case starts from the valid object and fails only through its own
    // change. True means that decoding gave no draft.
    auto broken = [&](auto change) {
        QJsonObject copy = object;
        change(copy);
        return !ReviewDraft::fromJson(copy).has_value();
    };
    // toArray() and toObject() return copies, so the edited comment goes back into the array and
    // the array back into the object. Without both steps the change would be lost and the draft
    // would still decode.
    auto brokenComment = [&](auto change) {
        return broken([&](QJsonObject& o) {
            QJsonArray comments = o[QStringLiteral("comments")].toArray();
            QJsonObject c = comments[0].toObject();
            change(c);
            comments[0] = c;
            o[QStringLiteral("comments")] = comments;
        });
    };
    EXPECT_TRUE(broken([](QJsonObject& o) { o[QStringLiteral("verdict")] = QStringLiteral("Approve"); }));
    EXPECT_TRUE(broken([](QJsonObject& o) { o.remove(QStringLiteral("summary")); }));
    // A wrong type is refused, not read as an empty list.
    EXPECT_TRUE(broken([](QJsonObject& o) { o[QStringLiteral("comments")] = QJsonObject {}; }));
    // JSON numbers may have fractions; such a line number is refused instead of being rounded.
    EXPECT_TRUE(brokenComment([](QJsonObject& c) { c[QStringLiteral("line")] = 3.5; }));
    EXPECT_TRUE(brokenComment([](QJsonObject& c) { c[QStringLiteral("side")] = QStringLiteral("right"); }));
    EXPECT_TRUE(brokenComment([](QJsonObject& c) { c[QStringLiteral("id")] = QStringLiteral("not-a-uuid"); }));
    EXPECT_TRUE(brokenComment([](QJsonObject& c) { c.remove(QStringLiteral("body")); }));
    // The one change that must still decode: strictness covers the known keys, and unknown ones
    // are ignored.
    EXPECT_FALSE(broken([](QJsonObject& o) { o[QStringLiteral("extra")] = 1; }));

    // The API names differ from the stored ones: the same verdict is "requestChanges" in the JSON
    // above.
    EXPECT_EQ(apiEvent(ReviewVerdict::requestChanges), QStringLiteral("REQUEST_CHANGES"));
    EXPECT_EQ(apiEvent(ReviewVerdict::approve), QStringLiteral("APPROVE"));
}

TEST(ReviewDraftStore, StorageKeysEncodeEverythingButLettersMarksAndDigits)
{
    // A hyphen inside the repo becomes %2D, so the only plain one is the separator before the
    // number.
    EXPECT_EQ(ReviewDraftStore::storageKey(pullRequest()), QStringLiteral("octo%2Fwidgets-42"));
    EXPECT_EQ(ReviewDraftStore::storageKey(pullRequest(QStringLiteral("my-org/app.js"), 7)),
        QStringLiteral("my%2Dorg%2Fapp%2Ejs-7"));
    EXPECT_EQ(ReviewDraftStore::storageKey(pullRequest(QStringLiteral("_"), 1)), QStringLiteral("%5F-1"));
    // Letters of any script stay, also outside the basic plane; other characters become UTF-8 bytes.
    EXPECT_EQ(ReviewDraftStore::storageKey(pullRequest(QStringLiteral("Ünïcode/名前\U0001D49C"), 3)),
        QStringLiteral("Ünïcode%2F名前\U0001D49C-3"));
    // The euro sign is U+20AC, three bytes in UTF-8, hence three escapes; the space is one.
    EXPECT_EQ(ReviewDraftStore::storageKey(pullRequest(QStringLiteral("a b€"), 3)), QStringLiteral("a%20b%E2%82%AC-3"));
    // A lone surrogate never lets the raw text through: no "/" and no dot segment can reach the name.
    QString hostile = QStringLiteral("../../x");
    // A high surrogate without its partner has no UTF-8 form. It is replaced by U+FFFD, whose
    // bytes EF BF BD end the expected key.
    hostile.append(QChar(0xD800));
    const QString key = ReviewDraftStore::storageKey(pullRequest(hostile, 9));
    EXPECT_EQ(key, QStringLiteral("%2E%2E%2F%2E%2E%2Fx%EF%BF%BD-9"));
}

TEST(ReviewDraftStore, SavesLoadsAndDeletesDraftsAndReceipts)
{
    tavlon::testing::TempFolder base;
    const ReviewDraftStore store(base.filePath(QStringLiteral("support/deeper")));
    const QString folder = base.filePath(QStringLiteral("support/deeper/Tavlon/ReviewDrafts"));
    EXPECT_EQ(store.draftsDirectory(), folder);

    EXPECT_EQ(store.loadDraft(pullRequest()), std::nullopt);
    const ReviewDraft draft { { comment(3) }, QStringLiteral("Looks good"), ReviewVerdict::approve };
    store.saveDraft(draft, pullRequest());
    ReviewDraft second = draft;
    second.summary = QStringLiteral("Second thoughts");
    store.saveDraft(second, pullRequest());
    // The second save replaces the first. Hidden files are listed too, so a leftover temporary dot
    // file would also fail this.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("octo%2Fwidgets-42.json") });
    EXPECT_EQ(store.loadDraft(pullRequest()), second);

    const SubmittedReviewRecord receipt { QStringLiteral("https://github.com/octo/widgets/pull/42#pullrequestreview-1"),
        ReviewVerdict::approve, 1, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC) };
    store.saveReceipt(receipt, pullRequest());
    const QJsonObject stored
        = QJsonDocument::fromJson(base.read(QStringLiteral("support/deeper/Tavlon/ReviewDrafts/octo%2Fwidgets-42.submitted.json")))
              .object();
    // The time is stored as a number counted from the start of 2001 in UTC, the very moment in
    // this receipt, hence zero.
    EXPECT_EQ(stored[QStringLiteral("submittedAt")].toDouble(), 0.0);
    EXPECT_EQ(store.loadReceipt(pullRequest()), receipt);

    store.deleteDraft(pullRequest());
    store.deleteDraft(pullRequest()); // a missing file is fine
    EXPECT_EQ(store.loadDraft(pullRequest()), std::nullopt);
    // The receipt has its own file, so deleting the draft must not touch it.
    EXPECT_EQ(store.loadReceipt(pullRequest()), receipt);
}

TEST(ReviewDraftStore, AKeyPastTheFileNameLimitStillKeepsItsDraftAndReceipt)
{
    tavlon::testing::TempFolder base;
    const ReviewDraftStore store(base.path());
    // 60 CJK characters become 180 bytes of UTF-8; with 70 "-" (3 bytes each encoded) the key is past 255.
    const auto longOne = pullRequest(QString(60, QChar(0x540D)) + QString(70, u'-'), 5);
    // One more hyphen at the end: simply cutting both keys at the limit would give them the same
    // name.
    const auto otherLong = pullRequest(QString(60, QChar(0x540D)) + QString(71, u'-'), 5);
    // 180 bytes, 210 for the encoded hyphens and 2 for "-5" make 392. If the key did fit, the rest
    // of the test would prove nothing, so it stops here.
    ASSERT_GT(QFile::encodeName(ReviewDraftStore::storageKey(longOne)).size(), 255);

    const ReviewDraft draft { { comment(1) }, QStringLiteral("Long name"), ReviewVerdict::comment };
    store.saveDraft(draft, longOne);
    const SubmittedReviewRecord receipt { QStringLiteral("https://example.com/r"), ReviewVerdict::comment, 1,
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC) };
    store.saveReceipt(receipt, longOne);
    EXPECT_EQ(store.loadDraft(longOne), draft);
    EXPECT_EQ(store.loadReceipt(longOne), receipt);
    EXPECT_EQ(store.loadDraft(otherLong), std::nullopt); // another repository's key is another name
    const QStringList files = QDir(store.draftsDirectory()).entryList(QDir::Files | QDir::Hidden);
    // Draft and receipt must stay two files even when their names are shortened.
    ASSERT_EQ(files.size(), 2);
    for (const QString& name : files)
        EXPECT_LE(QFile::encodeName(name).size(), 255) << name.toStdString();
    // Deleting has to arrive at the same shortened name as saving did.
    store.deleteDraft(longOne);
    EXPECT_EQ(store.loadDraft(longOne), std::nullopt);
}

TEST(ReviewDraftStore, UnreadableFilesAreLoggedOnceAndLeftOnDisk)
{
    tavlon::testing::TempFolder base;
    const ReviewDraftStore store(base.path());
    {
        // The inner scope ends this capture before the loop opens its own for the same category.
        tavlon::testing::LogCapture log("dev.hollowmere.tavlon.ReviewDraftStore");
        EXPECT_EQ(store.loadDraft(pullRequest()), std::nullopt); // no folder: nothing, no log
        EXPECT_TRUE(log.messages().isEmpty());
    }
    // Two ways to be unreadable: valid JSON without the needed keys, and text that is no JSON at
    // all.
    for (const QByteArray& bytes : { QByteArray("{}"), QByteArray("not json") }) {
        const QString path = base.write(QStringLiteral("Tavlon/ReviewDrafts/octo%2Fwidgets-42.json"), bytes);
        tavlon::testing::LogCapture log("dev.hollowmere.tavlon.ReviewDraftStore");
        EXPECT_EQ(store.loadDraft(pullRequest()), std::nullopt);
        // Stops the test here if there is no message, because front() on an empty list is
        // undefined.
        ASSERT_EQ(log.messages().size(), 1) << bytes.constData();
        EXPECT_TRUE(log.messages().front().startsWith(
            QStringLiteral("Discarding unreadable review draft octo%2Fwidgets-42.json: ")));
        // Despite the word "Discarding", only the loaded value is dropped; the file stays.
        EXPECT_TRUE(QFile::exists(path));
    }
    // A folder where the receipt would be is read as nothing, silently.
    QDir(base.path()).mkpath(QStringLiteral("Tavlon/ReviewDrafts/octo%2Fwidgets-42.submitted.json"));
    tavlon::testing::LogCapture log("dev.hollowmere.tavlon.ReviewDraftStore");
    EXPECT_EQ(store.loadReceipt(pullRequest()), std::nullopt);
    EXPECT_TRUE(log.messages().isEmpty());
}
