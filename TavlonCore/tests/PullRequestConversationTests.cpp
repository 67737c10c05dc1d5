/*
 * Checks how a pull request's conversation is fetched through the gh program and decoded. Most
 * tests script a FakeGh, point a loader at it, call loadConversation() and compare either the
 * conversation or the error's kind and text. The decoding rules are also tested directly through
 * the static decode(), parseDate() and reviewStateLabel(), with no process started. The script has
 * to be set on the FakeGh before the load that is meant to run it.
 */
#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

#include <cerrno>
#include <iostream>

#include <signal.h>

#include "FakeGh.h"
#include "Review/GhLocator.h"
#include "Review/PullRequestConversationLoader.h"
#include "BuildLocations.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::FakeGh;
using Kind = ConversationLoadError::Kind;

namespace {

PullRequestContext octo(std::optional<QString> ghPath = std::nullopt)
{
    return { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc123"), std::move(ghPath) };
}

// Offers the fake's path as the only search path and a shell lookup that finds nothing, so a gh
// installed on the machine is not offered to the loader. The final 0 sits where the time-out test
// passes its limit of 200.
PullRequestConversationLoader loader(const FakeGh& gh)
{
    return { octo(), nullptr, { gh.path() }, [] { return std::optional<QString>(); }, 0 };
}

// Reading with milliseconds matters for the tie at 09:30:00.250Z, which the order test depends on.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

} // namespace

TEST(PullRequestConversationLoader, RunsGhPrViewAndClassifiesItsFailures)
{
    FakeGh gh;
    // The answer leaves out the comments and reviews that were asked for: missing arrays must load
    // as an empty list, the {} expected below.
    gh.answer(0, R"({"title": "Add widgets", "body": "Body", "author": {"login": "octocat"},
                    "createdAt": "2024-05-01T09:30:00Z", "url": "https://github.com/octo/widgets/pull/42"})");
    const auto loaded = loader(gh).loadConversation();
    ASSERT_TRUE(loaded) << int(loaded.error().kind);
    // The whole argument list is compared, because gh prints just the fields named after --json
    // and a name lost here would be a value lost from the conversation.
    EXPECT_EQ(gh.arguments(), (QStringList { "pr", "view", "42", "--repo", "octo/widgets", "--json",
                                  "title,body,author,createdAt,url,comments,reviews" }));
    EXPECT_TRUE(gh.standardInput().isEmpty());
    EXPECT_EQ(gh.environment(), "0 1\n"); // no prompts
    EXPECT_EQ(*loaded, (PullRequestConversation { "Add widgets", "Body", "octocat", utc("2024-05-01T09:30:00Z"),
                           "https://github.com/octo/widgets/pull/42", {} }));

    // One run of gh and the error it must become. A sign-in message counts on either stream and
    // gives notAuthenticated without a text. Another nonzero exit gives apiError with the trimmed
    // standard error, so "boom\n" becomes "boom" and silence becomes "". With status 0 the output
    // itself has to decode: a number as title, a string as author or an object as reviews is
    // decodeFailed.
    const struct {
        int status;
        QByteArray out;
        QByteArray err;
        ConversationLoadError expected;
    } failures[] = {
        { 1, "", "gh: Bad credentials (HTTP 401)\n", { Kind::notAuthenticated } },
        { 1, "To get started with GitHub CLI, please run:  gh auth login\n", "", { Kind::notAuthenticated } },
        { 1, "", "boom\n", { Kind::apiError, "boom" } },
        { 1, "", "", { Kind::apiError, "" } },
        { 0, R"({"title":5})", "", { Kind::decodeFailed } },
        { 0, "not json", "", { Kind::decodeFailed } },
        { 0, R"({"comments":[{"author":"octocat"}]})", "", { Kind::decodeFailed } },
        { 0, R"({"reviews":{}})", "", { Kind::decodeFailed } },
    };
    for (const auto& failure : failures) {
        gh.answer(failure.status, failure.out, failure.err);
        const auto outcome = loader(gh).loadConversation();
        ASSERT_FALSE(outcome) << failure.out.constData();
        EXPECT_EQ(outcome.error(), failure.expected) << failure.out.constData() << failure.err.constData();
    }
}

TEST(PullRequestConversationLoader, RefusesBeforeRunningWhenGhOrTheRepositoryIsWrong)
{
    FakeGh gh;
    bool probed = false;
    // Neither the preferred path nor the search path exists, so the lookup has to fall through to
    // the callback, which notes that it was asked and finds nothing either. The error's text is
    // then the installation guidance.
    PullRequestConversationLoader missing { octo("/nonexistent/gh"), nullptr, { "/nonexistent/bin/gh" },
        [&] {
            probed = true;
            return std::optional<QString>();
        },
        0 };
    EXPECT_EQ(missing.loadConversation().error(), (ConversationLoadError { Kind::ghNotFound, GhLocator::installGuidance() }));
    EXPECT_TRUE(probed); // the preferred path, then the search paths, then the shell

    PullRequestConversationLoader badRepo = loader(gh);
    // The repository is passed to gh as an argument, so a name with a space and an option in it
    // must be refused before a process starts. The error kind alone would not show that, since a
    // failing gh also gives apiError; gh.ran() does.
    badRepo.context.repo = "octo/widgets --web";
    const auto refused = badRepo.loadConversation();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::apiError);
    EXPECT_FALSE(gh.ran());
}

TEST(PullRequestConversationLoader, ATimeOutIsAProcessFailure)
{
    tavlon::testing::TempFolder folder;
    // Left alone, the script would sleep for 30 seconds and end with status 0. The limit of 200
    // passed below has to cut it short first.
    const QString slow = folder.write("gh", "#!/bin/sh\nsleep 30\n");
    // Without the execute bit the script could not be started, and the load would fail for a
    // reason other than the time-out.
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const PullRequestConversationLoader loader { octo(), nullptr, { slow }, [] { return std::nullopt; }, 200 };
    const auto outcome = loader.loadConversation();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, Kind::processFailed);
    EXPECT_FALSE(outcome.error().text.isEmpty());
}

// gh's answer is read up to 64 MB: a gh that prints without end is stopped there and ended, with an
// error that says so, and the loader, in a process of its own, holds no more than about that much.
TEST(PullRequestConversationLoader, AnAnswerPastItsLimitStopsGhWithAClearError)
{
    FakeGh gh;
    gh.answerEndlessly();
    const auto outcome = loader(gh).loadConversation();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), (ConversationLoadError { Kind::processFailed, gh.path() + " printed more than 64 MB and was stopped" }));
    const pid_t stopped = pid_t(gh.pid());
    // kill() takes a pid of 0 or below as a process group, so the pid must be known to be positive
    // before it is used.
    ASSERT_GT(stopped, 0);
    // Signal 0 delivers nothing and just asks whether the process exists. A child that has ended
    // but was not waited for still exists in that sense, so ESRCH shows that it was reaped as
    // well. Clearing errno first keeps an older value from passing for the answer.
    errno = 0;
    EXPECT_NE(::kill(stopped, 0), 0);
    EXPECT_EQ(errno, ESRCH) << "gh was ended and reaped";

    // The peak is measured in a separate process, because this one's peak would also include
    // whatever the earlier tests had used.
    tavlon::testing::ChildRun load;
    load.program = tavlon::testing::builtProgram("tavlon-test-probe");
    load.arguments = { QStringLiteral("conversation"), gh.path() };
    const tavlon::testing::ChildEnd end = tavlon::testing::runChild(load);
    const QByteArray output = end.output.trimmed();
    std::cout << "[ gh       ] endless answer: " << output.toStdString() << '\n';
    EXPECT_TRUE(output.contains("printed more than 64 MB and was stopped")) << output.toStdString();
    const qsizetype peak = output.indexOf("peakKiB=");
    ASSERT_GE(peak, 0) << output.toStdString();
    // peak + 8 steps over the eight characters of "peakKiB=". The bound of 262144 KiB is 256 MB,
    // four times the 64 MB read limit, which leaves room for the program itself.
    EXPECT_LT(output.mid(peak + 8).toLongLong(), 256 * 1024);
}

TEST(PullRequestConversationLoader, ConvertsCommentsAndReviewsInDateOrder)
{
    // An entry is named by its id or url, or failing both by its list and its index in the input.
    // Entries that are dropped still count: the last review is review-4 although reviews 0 and 3
    // are left out. Those two have blank bodies and the states COMMENTED and dismissed, while the
    // equally blank approval is kept.
    const QByteArray json = R"({
        "title": null, "author": null,
        "comments": [
            {"url": "https://c/1", "author": {"login": "ann"}, "body": "first", "createdAt": "2024-05-01T10:00:00Z"},
            {"author": {}, "body": "undated", "createdAt": "2024-05-01"},
            {"id": "IC_3", "body": "same time as the review", "createdAt": "2024-05-01T09:30:00.250Z"}
        ],
        "reviews": [
            {"body": "  \n", "state": "COMMENTED", "submittedAt": "2024-05-01T08:00:00Z"},
            {"body": "  \n", "state": "approved", "submittedAt": "2024-05-01T08:30:00Z", "author": {"login": "bob"}},
            {"body": "pending one", "state": "PENDING", "submittedAt": "2024-05-01T09:30:00.250Z"},
            {"body": "", "state": "dismissed"},
            {"body": "no state", "submittedAt": ""}
        ]
    })";
    const auto decoded = PullRequestConversationLoader::decode(json);
    ASSERT_TRUE(decoded);
    // A JSON null reads like a missing value and gives "", where a value of the wrong type would
    // fail the whole decoding.
    EXPECT_EQ(decoded->title, "");
    EXPECT_EQ(decoded->author, "");
    EXPECT_FALSE(decoded->createdAt);

    QStringList ids;
    for (const auto& comment : decoded->comments)
        ids.append(comment.id);
    // Sorted by date, with undated entries last. IC_3 and review-2 share 09:30:00.250Z and stay in
    // input order, comments before reviews; so do the undated comment-1 and review-4. "2024-05-01"
    // has no time and therefore counts as undated.
    EXPECT_EQ(ids, (QStringList { "review-1", "IC_3", "review-2", "https://c/1", "comment-1", "review-4" }));
    const auto& approval = decoded->comments.at(0);
    // The input says "approved" in lower case, so the label must not depend on the state's case.
    EXPECT_EQ(approval.reviewState, "Approved");
    EXPECT_EQ(approval.body, "  \n");
    EXPECT_EQ(approval.author, "bob");
    EXPECT_EQ(decoded->comments.at(1).createdAt, utc("2024-05-01T09:30:00.250Z"));
    // A plain comment has no review state at all, while a review without one has an empty state,
    // as the last entry shows. Callers can tell the two apart.
    EXPECT_FALSE(decoded->comments.at(1).reviewState);
    EXPECT_EQ(decoded->comments.at(2).reviewState, "Pending");
    EXPECT_FALSE(decoded->comments.at(4).createdAt);
    EXPECT_EQ(decoded->comments.at(4).author, "");
    EXPECT_EQ(decoded->comments.at(5).reviewState, "");

    const auto empty = PullRequestConversationLoader::decode("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->comments.isEmpty());
}

TEST(PullRequestConversationLoader, DatesAndStateLabels)
{
    EXPECT_TRUE(PullRequestConversationLoader::parseDate("2024-05-01T09:30:00+02:00"));
    // A date needs a time, the T between them and a zone. "2024-05-01T09:30:00" lacks the zone and
    // would mean a different instant on each machine.
    for (const char* bad : { "", "2024-05-01", "2024-05-01 09:30:00Z", "2024-05-01T09:30:00", "yesterday" })
        EXPECT_FALSE(PullRequestConversationLoader::parseDate(bad)) << bad;
    EXPECT_EQ(PullRequestConversationLoader::parseDate("2024-05-01T11:30:00+02:00"), utc("2024-05-01T09:30:00Z"));

    EXPECT_EQ(PullRequestConversationLoader::reviewStateLabel("CHANGES_REQUESTED"), "Requested changes");
    EXPECT_EQ(PullRequestConversationLoader::reviewStateLabel("DISMISSED"), "Dismissed");
    EXPECT_EQ(PullRequestConversationLoader::reviewStateLabel("PENDING"), "Pending");
    // A state without a wording of its own is shown with each word capitalized, unlike
    // CHANGES_REQUESTED, whose label turns the words around.
    EXPECT_EQ(PullRequestConversationLoader::reviewStateLabel("SOME STATE"), "Some State");
    EXPECT_EQ(PullRequestConversationLoader::reviewStateLabel(""), "");
}

// gh's answer comes from outside: thousands of comments, control characters, values of the wrong
// type at any depth, nesting without end, bytes that are no UTF-8 and an error body printed with
// status 0 are all read to a conversation or to a failure that says what happened, never to an
// empty conversation that passes for the pull request's.
TEST(PullRequestConversationLoader, HostileAnswersLoadSafelyOrFailClearly)
{
    QByteArray many = R"({"title": "t\u0000\u001b[2J", "comments": [)";
    for (int i = 0; i < 10000; ++i) {
        if (i > 0)
            many += ',';
        // Every other comment an hour earlier, so that the order is the dates' and not the array's.
        many += QStringLiteral(R"({"id": "C%1", "body": "\u0007 <script>x</script> %1\r\n", "createdAt": "2024-05-01T%2:00:00Z"})")
                    .arg(i)
                    .arg(i % 2 == 0 ? 10 : 9, 2, 10, QLatin1Char('0'))
                    .toUtf8();
    }
    many += "]}";
    const auto decoded = PullRequestConversationLoader::decode(many);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->comments.size(), 10000);
    EXPECT_EQ(decoded->title, QStringLiteral("t") + QChar(0) + QStringLiteral("\x1b[2J"));
    // Odd numbers are dated 09:00 and even ones 10:00, so the 5000 odd comments come first: C1 at
    // 0, C9999 at 4999, then C0 at 5000. Each half shares one date, so its order holds only if
    // sorting keeps equal dates in input order.
    EXPECT_EQ(decoded->comments.at(0).id, "C1");
    EXPECT_EQ(decoded->comments.at(4999).id, "C9999");
    EXPECT_EQ(decoded->comments.at(5000).id, "C0");
    EXPECT_EQ(decoded->comments.at(5000).body, "\a <script>x</script> 0\r\n");

    // The brackets are balanced, so the text is well formed apart from its depth. Decoding has to
    // come back with an error instead of recursing until the stack is used up.
    const QByteArray deep = R"({"title": )" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}";
    // These answers all come with status 0, so only their content can tell them from a
    // conversation. An error body gives apiError with its message. GraphQL errors are joined with
    // "; ", each by its message or, if the entry is a plain string, by the string itself.
    const struct {
        const char* name;
        QByteArray out;
        ConversationLoadError expected;
    } failures[] = {
        { "nesting without end", deep, { Kind::decodeFailed } },
        { "a login of the wrong type", R"({"reviews": [{"author": {"login": 7}, "body": "x"}]})", { Kind::decodeFailed } },
        { "a body that is an object", R"({"comments": [{"body": {"text": "x"}}]})", { Kind::decodeFailed } },
        { "an array at the top", R"([{"title": "x"}])", { Kind::decodeFailed } },
        { "no UTF-8", "{\"title\": \"\xff\xfe\"}", { Kind::decodeFailed } },
        { "something after the object", R"({"title": "x"} {"title": "y"})", { Kind::decodeFailed } },
        { "GitHub's error body", R"({"message": "Not Found", "documentation_url": "https://docs.github.com/rest"})",
            { Kind::apiError, "Not Found" } },
        { "GraphQL errors", R"({"errors": [{"type": "NOT_FOUND", "message": "Could not resolve to a PullRequest"}, "and more"]})",
            { Kind::apiError, "Could not resolve to a PullRequest; and more" } },
    };
    FakeGh gh;
    for (const auto& failure : failures) {
        gh.answer(0, failure.out);
        const auto outcome = loader(gh).loadConversation();
        ASSERT_FALSE(outcome) << failure.name;
        EXPECT_EQ(outcome.error(), failure.expected) << failure.name;
    }
    // A conversation that happens to hold a key named "message" is still one.
    gh.answer(0, R"({"title": "Fix", "message": "hello", "comments": []})");
    const auto conversation = loader(gh).loadConversation();
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->title, "Fix");
}
