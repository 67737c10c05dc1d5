/*
 * Checks how a draft is sent to GitHub through the gh tool and how that tool is found, with FakeGh
 * in gh's place: a test sets its status and output, submits, then reads back the arguments, body
 * and environment it was given. A bad draft, a bad repository name or a missing gh ends the
 * submission before any run; otherwise the exit status and both outputs are turned into a
 * submitted review or a classified error. The shell probe is handed in as a function, so tests can
 * count or replace it. PATH and the current folder belong to the whole process, so a test that
 * changes them must put them back.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <atomic>
#include <thread>

#include "Review/GhLocator.h"
#include "Review/GitHubReviewSubmitter.h"
#include "Support/ProcessRunner.h"
#include "FakeGh.h"
#include "TestSupport.h"

using namespace tavlon;
using Kind = ReviewSubmitError::Kind;

namespace {

using tavlon::testing::FakeGh;

// Without a ghPath the pull request names no gh of its own, and the search paths and the probe
// decide.
PullRequestContext octo(std::optional<QString> ghPath = std::nullopt)
{
    return { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc123"), std::move(ghPath) };
}

DraftComment comment(qint64 line, std::optional<qint64> start = std::nullopt)
{
    return { QUuid::createUuid(), QStringLiteral("src/x.c"), ReviewSide::right, line, start, QStringLiteral("Nice") };
}

// The fake is the only search path and the probe finds nothing, so a gh installed on the machine
// is not picked up.
GitHubReviewSubmitter submitter(const FakeGh& gh)
{
    return { octo(), nullptr, { gh.path() }, [] { return std::nullopt; }, 0 };
}

} // namespace

TEST(GitHubReviewSubmitter, SendsTheDraftThroughGhApi)
{
    FakeGh gh;
    // Set before submitting, because gh runs inside the call.
    gh.answer(0, R"({"html_url": "https://github.com/octo/widgets/pull/42#pullrequestreview-7", "id": 7})");
    const auto answer = submitter(gh).submitReview({ {}, QStringLiteral("Looks good"), ReviewVerdict::comment });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, (SubmittedReview { "https://github.com/octo/widgets/pull/42#pullrequestreview-7", 7 }));
    // "--input -" makes gh read the JSON body from its standard input, so the draft's text does
    // not appear among the arguments.
    EXPECT_EQ(gh.arguments(),
        (QStringList { "api", "repos/octo/widgets/pulls/42/reviews", "--method", "POST", "--input", "-" }));
    // QJsonObject returns its keys sorted, hence the alphabetical list. A draft without comments
    // sends no "comments" key.
    EXPECT_EQ(gh.body().keys(), (QStringList { "body", "commit_id", "event" }));
    EXPECT_EQ(gh.body()["event"].toString(), QStringLiteral("COMMENT"));
    EXPECT_EQ(gh.environment(), QByteArray("0 1\n")) << "gh and git must never wait for a person";

    // A blank summary with comments sends no body; a range sends its start line and side.
    gh.answer(0, "not json");
    const auto blank = submitter(gh).submitReview({ { comment(12, 10), comment(3) }, QStringLiteral("  "), ReviewVerdict::approve });
    // The output is no JSON but the status is 0, so this counts as sent, with neither address nor
    // id. Reporting a failure would invite sending the same draft twice.
    EXPECT_EQ(*blank, SubmittedReview {});
    EXPECT_FALSE(gh.body().contains(QStringLiteral("body")));
    const QJsonArray comments = gh.body()["comments"].toArray();
    // Comments are sent in the draft's order: the range ends at "line" 12 and starts at
    // "start_line" 10, and the single line after it has no start.
    EXPECT_EQ(comments[0].toObject(), (QJsonObject { { "body", "Nice" }, { "line", 12 }, { "path", "src/x.c" }, { "side", "RIGHT" },
                                          { "start_line", 10 }, { "start_side", "RIGHT" } }));
    EXPECT_FALSE(comments[1].toObject().contains(QStringLiteral("start_line")));
}

TEST(GitHubReviewSubmitter, RefusesBeforeRunningGh)
{
    FakeGh gh;
    // Asking for changes needs a summary, and this draft has none; the error carries the draft's
    // own list of problems.
    const auto invalid = submitter(gh).submitReview({ {}, {}, ReviewVerdict::requestChanges });
    EXPECT_EQ(invalid.error().kind, Kind::invalidDraft);
    EXPECT_EQ(invalid.error().problems.front().kind, ReviewDraft::Problem::Kind::requestChangesNeedsSummary);

    // Neither the search path nor the probe yields a gh, and the error's text is the installation
    // advice.
    GitHubReviewSubmitter nowhere { octo(), nullptr, { QStringLiteral("/nonexistent/gh") }, [] { return std::nullopt; }, 0 };
    const auto missing = nowhere.submitReview({ {}, QStringLiteral("x"), ReviewVerdict::comment });
    EXPECT_EQ(missing.error(), (ReviewSubmitError { Kind::ghNotFound, GhLocator::installGuidance() }));

    GitHubReviewSubmitter hostile = submitter(gh);
    // The context can change after construction, so the name has to be checked at each submission.
    // Put into the API path, "repos/octo/../../user" would climb out of "repos/" to "user". Status
    // -1 stands for no exit code from gh.
    hostile.context.repo = QStringLiteral("octo/../../user");
    EXPECT_EQ(hostile.submitReview({ {}, QStringLiteral("x"), ReviewVerdict::comment }).error().status, -1);
    EXPECT_FALSE(gh.ran());


    // gh that cannot be started (its interpreter is missing): status -1, "Could not run gh: …".
    tavlon::testing::TempFolder folder;
    const QString unstartable = folder.write(QStringLiteral("gh"), "#!/nonexistent/interpreter\n");
    // The executable bit lets the file pass the search, so the failure comes from starting it and
    // not from ghNotFound.
    QFile::setPermissions(unstartable, QFile::ReadOwner | QFile::ExeOwner);
    GitHubReviewSubmitter broken { octo(), nullptr, { unstartable }, {}, 0 };
    const auto failed = broken.submitReview({ {}, QStringLiteral("x"), ReviewVerdict::comment });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, Kind::apiError);
    EXPECT_EQ(failed.error().status, -1);
    // Only the beginning is compared, since the reason after it comes from the system.
    EXPECT_TRUE(failed.error().text.startsWith(QStringLiteral("Could not run gh: "))) << failed.error().text.toStdString();
}

TEST(GitHubReviewSubmitter, ClassifiesGitHubsAnswers)
{
    struct Case {
        const char* name;
        int status;
        QByteArray out;
        QByteArray err;
        ReviewSubmitError expected;
    };
    // "Not Found" takes its 404 from the error output, while "plain words" has no HTTP code and
    // keeps exit status 1. An error object is written as its field and code, one without a field
    // as its code, and the stray 7 is skipped, giving "line invalid; missing". A text error
    // follows the message after "; ", but the object beside "Validation Failed" adds nothing. HTTP
    // 401 wins over the words about the diff, so the sign-in test has to come first.
    const Case cases[] = {
        { "not signed in", 1, "", "To get started with GitHub CLI, please run:  gh auth login\n", { Kind::notAuthenticated } },
        { "own pull request", 1, R"({"message":"Unprocessable Entity","errors":["Can Not Approve Your Own Pull Request"]})", "",
            { Kind::cannotApproveOwnPR } },
        { "outside the diff", 1,
            R"({"message":"Unprocessable Entity","errors":["Pull request review thread line must be part of the diff"]})", "",
            { Kind::lineOutsideDiff, "Unprocessable Entity; Pull request review thread line must be part of the diff" } },
        { "not found", 1, R"({"message":"Not Found"})", "gh: Not Found (HTTP 404)\n", { Kind::apiError, "Not Found", 404 } },
        { "plain words", 1, "", "  some words \n", { Kind::apiError, "some words", 1 } },
        { "field and code", 1, R"({"errors":[{"field":"line","code":"invalid"},{"code":"missing"},7]})", "",
            { Kind::apiError, "line invalid; missing", 1 } },
        { "401 and the diff", 1, "", "HTTP 401: line not part of the diff", { Kind::notAuthenticated } },
        // An error body in place of the review is a refusal even when gh exits with 0: the draft
        // must not be taken for submitted (and thrown away).
        { "error body with status 0", 0, R"({"message":"Validation Failed","errors":[{"field":"line","code":"invalid"}]})",
            "", { Kind::apiError, "Validation Failed", 0 } },
        { "errors only with status 0", 0, R"({"errors":["Pull request review thread line must be part of the diff"]})", "",
            { Kind::lineOutsideDiff, "Pull request review thread line must be part of the diff" } },
    };
    // Called directly, without a gh process, so each combination of status and outputs can be
    // given exactly.
    for (const Case& c : cases)
        EXPECT_EQ(GitHubReviewSubmitter::interpretResponse(c.status, c.out, c.err).error(), c.expected) << c.name;

    // Status 0 with a review, with an empty object or with no JSON at all stays a success.
    EXPECT_EQ(GitHubReviewSubmitter::interpretResponse(0, R"({"id": 5, "message": "x"})", "")->id, 5);
    // In the line above, the id beside "message" marks a review; here there is neither a message
    // nor errors, so nothing speaks of a refusal.
    EXPECT_TRUE(GitHubReviewSubmitter::interpretResponse(0, "{}", "").has_value());
    EXPECT_TRUE(GitHubReviewSubmitter::interpretResponse(0, "done", "").has_value());

    // A success whose "id" is no whole number a qint64 holds has no id (and is still a success).
    for (const char* id : { "1e30", "-1e300", "4.5", "\"9\"" }) {
        // The first two are far outside the range of a qint64, where converting the double would
        // be undefined, 4.5 has a fraction and "9" is a string.
        const auto answer = GitHubReviewSubmitter::interpretResponse(0, QByteArray(R"({"id": )") + id + "}", "");
        ASSERT_TRUE(answer.has_value()) << id;
        EXPECT_FALSE(answer->id.has_value()) << id;
    }
    // This is 2 to the power 62, which fits a qint64 and which a double also holds exactly.
    EXPECT_EQ(GitHubReviewSubmitter::interpretResponse(0, R"({"id": 4611686018427387904})", "")->id, 4611686018427387904LL);
}

TEST(GhLocator, FindsGhAndAsksTheShellOnlyWhenNeeded)
{
    tavlon::testing::TempFolder folder;
    const auto executable = [&](const QString& name) {
        const QString path = folder.write(name, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        return path;
    };
    const QString first = executable(QStringLiteral("a/gh"));
    const QString second = executable(QStringLiteral("b/gh"));
    const QString plain = folder.write(QStringLiteral("c/gh"), "not executable");
    int probes = 0;
    // Counts its calls, to show that the shell is asked only after the given path and the search
    // paths have failed.
    const auto probe = [&] {
        ++probes;
        return std::optional<QString>(second);
    };
    // The path named first is not executable and is passed over, then the first listed gh is
    // taken, so the probe is not called.
    EXPECT_EQ(GhLocator::locateGh(plain, { first, second }, probe), first);
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(GhLocator::locateGh(std::nullopt, { plain }, probe), second);
    EXPECT_EQ(probes, 1);
    // The probe's answer is checked like any other path: no executable exists at "/x/gh", so
    // nothing is found.
    EXPECT_EQ(GhLocator::locateGh(std::nullopt, {}, [] { return std::optional<QString>(QStringLiteral("/x/gh")); }), std::nullopt);

    // A login shell may print a greeting first, and blanks around the path are trimmed.
    EXPECT_EQ(GhLocator::parseProbeOutput("hello\n  " + first.toUtf8() + "  \n"), first);
    // The last usable line wins: both absolute paths are executable, and the relative one after
    // them does not count, so the second is taken.
    EXPECT_EQ(GhLocator::parseProbeOutput(first.toUtf8() + "\n" + second.toUtf8() + "\nrelative/gh\n"), second);
    EXPECT_EQ(GhLocator::parseProbeOutput("nothing here\n"), std::nullopt);
}

TEST(GhLocator, TheDefaultClientsFindGhFirstOnPath)
{
    // A gh in a folder of PATH is found before the usual install folders; relative PATH entries
    // (the current folder) and a folder named gh are never taken for it.
    FakeGh gh;
    tavlon::testing::TempFolder decoys;
    QDir().mkpath(decoys.filePath(QStringLiteral("dir/gh")));
    const QString ghFolder = QFileInfo(gh.path()).absolutePath();
    // In order: a relative entry, a folder whose "gh" is itself a folder, the fake's folder, and a
    // usual one.
    tavlon::testing::ScopedEnvironment environment("PATH",
        QFile::encodeName(QStringLiteral("bin:%1/dir:%2:/usr/bin").arg(decoys.path(), ghFolder)));
    const QStringList paths = GhLocator::defaultSearchPaths();
    // The list is made from the names alone: the relative "bin" is dropped, but the folder named
    // gh is still in it and is only weeded out by locateGh below.
    EXPECT_EQ(paths.mid(0, 3), (QStringList { decoys.filePath(QStringLiteral("dir/gh")), gh.path(), QStringLiteral("/usr/bin/gh") }));
    EXPECT_TRUE(paths.contains(QStringLiteral("/usr/local/bin/gh")));
    // A folder that stands both in PATH and among the usual ones must not be listed twice.
    EXPECT_EQ(paths.count(QStringLiteral("/usr/bin/gh")), 1);
    EXPECT_EQ(GhLocator::locateGh(std::nullopt, paths, [] { return std::nullopt; }), gh.path());

    gh.answer(0, R"({"html_url": "https://github.com/octo/widgets/pull/42#pullrequestreview-9", "id": 9})");
    // Has to be built while the changed PATH is in force, as the default client takes its search
    // paths from there.
    const auto answer
        = GitHubReviewSubmitter::makeDefault(octo()).submitReview({ {}, QStringLiteral("Fine"), ReviewVerdict::comment });
    // The text after the assertion is evaluated only when it fails, so the error is not read from
    // a successful answer.
    ASSERT_TRUE(answer.has_value()) << answer.error().text.toStdString();
    EXPECT_EQ(answer->id, 9);
    EXPECT_EQ(gh.runs(), 1);
}

// A gh in the folder the application runs in (a repository's, say) is never run, whether it is
// named by the pull request, a search path or the shell's answer: only absolute paths count.
TEST(GhLocator, AGhInTheCurrentFolderIsNeverRun)
{
    FakeGh gh;
    const QString folder = QFileInfo(gh.path()).absolutePath(); // holds gh
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    // Runs on every way out, failed assertions included. Declared after gh, it is destroyed first,
    // so the current folder is restored before the fake goes away.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    for (const QString& relative : { QStringLiteral("gh"), QStringLiteral("./gh"), QStringLiteral("../bin/gh") }) {
        // Shows that each spelling does reach an executable file, so the refusal below is due to
        // its being relative. "../bin/gh" relies on the fake's folder being named bin.
        ASSERT_TRUE(GhLocator::isExecutableFile(relative)) << relative.toStdString();
        EXPECT_EQ(GhLocator::locateGh(relative, { relative }, [&] { return std::optional<QString>(relative); }),
            std::nullopt)
            << relative.toStdString();
    }
    // With this answer ready, a gh that did run would make the submission succeed and the test
    // fail.
    gh.answer(0, R"({"id": 1})");
    // All three sources name the same relative gh: the pull request, the search path and the
    // probe.
    GitHubReviewSubmitter submitter { octo(QStringLiteral("gh")), nullptr, { QStringLiteral("./gh") },
        [] { return std::optional<QString>(QStringLiteral("gh")); }, 0 };
    const auto answer = submitter.submitReview({ {}, QStringLiteral("Fine"), ReviewVerdict::comment });
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, ReviewSubmitError::Kind::ghNotFound);
    EXPECT_FALSE(gh.ran());
}

TEST(GhLocator, TheShellProbeRunsOnceAndIsStoppedAtItsTimeOut)
{
    GhLocator::ProbeCache cache;
    // Atomic because both threads would add to it if the cache let both probes run.
    std::atomic<int> runs = 0;
    const auto slowProbe = [&] {
        ++runs;
        // Keeps the first probe busy long enough for the second thread to ask meanwhile; it must
        // then wait for that answer instead of starting its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::optional<QString>(QStringLiteral("/x/gh"));
    };
    std::optional<QString> a, b;
    std::thread one([&] { a = cache.answer(slowProbe); });
    std::thread two([&] { b = cache.answer(slowProbe); });
    one.join();
    two.join();
    // Read after both joins, as are a and b, so the threads no longer write to them.
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(a, b);

    tavlon::testing::TempFolder folder;
    const QString gh = folder.write(QStringLiteral("bin/gh"), "#!/bin/sh\n");
    QFile::setPermissions(gh, QFile::ReadOwner | QFile::ExeOwner);
    // Exits with 3 unless called exactly as -lc 'command -v gh', so a changed call fails the test.
    // The greeting comes before the path, as from a real login shell.
    const QString shell = folder.write(QStringLiteral("shell"),
        "#!/bin/sh\n[ \"$1\" = -lc ] && [ \"$2\" = 'command -v gh' ] || exit 3\necho greeting\necho '" + gh.toUtf8() + "'\n");
    QFile::setPermissions(shell, QFile::ReadOwner | QFile::ExeOwner);
    SystemProcessRunner runner;
    EXPECT_EQ(GhLocator::probeLoginShell(runner, 5000, shell), gh);
    // A shell that cannot be started counts as one that found nothing.
    EXPECT_EQ(GhLocator::probeLoginShell(runner, 5000, folder.filePath(QStringLiteral("missing-shell"))), std::nullopt);

    // exec puts sleep in the shell's own process, so stopping that process leaves no child behind.
    const QString sleepy = folder.write(QStringLiteral("sleepy"), "#!/bin/sh\nexec sleep 30\n");
    QFile::setPermissions(sleepy, QFile::ReadOwner | QFile::ExeOwner);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(GhLocator::probeLoginShell(runner, 200, sleepy), std::nullopt);
    // 20 seconds leave a slow machine ample room over the 200 ms limit, yet stay below the 30 the
    // script would sleep.
    EXPECT_LT(clock.elapsed(), 20000) << "the shell is stopped at the time-out";
}

TEST(PullRequestContextChecks, RepositoriesAndGhPathsFromOutsideAreChecked)
{
    // An empty answer means no problem. Dots within a name are allowed, as in "app.js".
    for (const char* good : { "octo/widgets", "my-org/app.js", "a_b/c.d-e" })
        EXPECT_EQ(PullRequestContext::repoProblem(QString::fromUtf8(good)), std::nullopt) << good;
    // Refused are one part or three, a part that is "." or "..", an empty half, and "?", "#",
    // blanks or letters outside ASCII, some of which would change the meaning of the API path.
    for (const char* bad : { "octo", "octo/widgets/extra", "../x", "octo/..", "./x", "o/n?x=1", "o/n#", "o /n", "ö/n", "/n", "o/" })
        EXPECT_NE(PullRequestContext::repoProblem(QString::fromUtf8(bad)), std::nullopt) << bad;
    EXPECT_EQ(PullRequestContext::ghPathProblem(QStringLiteral("/usr/bin/gh")), std::nullopt);
    // Absolute, but still refused for its spelling: a "." or ".." part is not accepted even where
    // the path would lead to a real gh.
    EXPECT_NE(PullRequestContext::ghPathProblem(QStringLiteral("/tmp/../usr/bin/gh")), std::nullopt);
    EXPECT_NE(PullRequestContext::ghPathProblem(QStringLiteral("/tmp/./gh")), std::nullopt);
}
