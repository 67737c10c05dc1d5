// The commits of a range review: pages, the filter, the selected commit's files, the chips and
// the commit card; against real git, with a runner that can hold or fail single commands.
#include <gtest/gtest.h>

#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <atomic>
#include <functional>
#include <vector>
#include <mutex>

#include "Git/GitCommitLog.h"
#include "History/CommitDetailView.h"
#include "ReviewTestSupport.h"
#include "ReviewWindow/CommitSidebar.h"
#include "ReviewWindow/GitReviewView.h"

using namespace tavlon;
using namespace tavlon::testing::review;
using tavlon::testing::GitRepository;

namespace {

// Runs git for real, but holds the runs whose arguments contain `held` until released, and fails
// those that contain `failing`.
class GateRunner final : public ProcessRunner {
public:
    // Opens the gate for good and waits for the runs still inside, so that none outlives it.
    ~GateRunner() override
    {
        gate_.release(1000);
        while (inside_.load() > 0)
            QThread::msleep(5);
    }

    ProcessResult run(const ProcessRequest& request, const CancelFlag& cancel = nullptr) override
    {
        ++inside_;
        const auto leave = qScopeGuard([this] { --inside_; });
        const QString arguments = request.arguments.join(QLatin1Char(' '));
        {
            const std::lock_guard guard(lock_);
            commands_.append(arguments);
        }
        QString held;
        QString failing;
        {
            const std::lock_guard guard(lock_);
            held = held_;
            failing = failing_;
        }
        if (!failing.isEmpty() && arguments.contains(failing)) {
            ProcessResult refused;
            refused.exitStatus = 128;
            refused.standardError = QStringLiteral("fatal: refused for the test");
            return refused;
        }
        if (!held.isEmpty() && arguments.contains(held))
            gate_.acquire();
        return SystemProcessRunner::shared().run(request, cancel);
    }
    void hold(const QString& token)
    {
        const std::lock_guard guard(lock_);
        held_ = token;
    }
    void fail(const QString& token)
    {
        const std::lock_guard guard(lock_);
        failing_ = token;
    }
    void release() { gate_.release(100); }
    QStringList commands() const
    {
        const std::lock_guard guard(lock_);
        return commands_;
    }

private:
    mutable std::mutex lock_;
    QString held_;
    QString failing_;
    QStringList commands_;
    QSemaphore gate_;
    std::atomic<int> inside_ = 0;
};

// `count` commits on top of a first one, each changing "f.txt", through fast-import.
QString commitMany(const GitRepository& repository, int count)
{
    repository.write(QStringLiteral("f.txt"), "0\n");
    const QString base = repository.commitAll(QStringLiteral("base"));
    QByteArray stream = "commit refs/heads/main\n";
    QByteArray content;
    for (int i = 1; i <= count; ++i) {
        content += QByteArray::number(i) + "\n";
        if (i > 1)
            stream += "commit refs/heads/main\n";
        stream += "committer Test Author <author@example.com> " + QByteArray::number(1700000000 + i * 60) + " +0000\n";
        const QByteArray message = i % 3 == 0 ? "Fix bug " + QByteArray::number(i) : "Change " + QByteArray::number(i);
        stream += "data " + QByteArray::number(message.size()) + "\n" + message + "\n";
        if (i == 1)
            stream += "from " + base.toUtf8() + "\n";
        stream += "M 100644 inline f.txt\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    repository.fastImport(stream);
    return base;
}

// The review of the range from `base` to "main", its git run through `runner`, once its first page
// of commits is read.
GitReviewViewModel& openWithFirstPage(ReviewFixture& f, const GitRepository& repository, const QString& base, GateRunner& runner)
{
    GitReviewViewModel& model = f.openRepository(repository.path(), GitDiffScope::range(base, QStringLiteral("main")));
    model.setGitRunner(runner);
    model.loadCommits();
    EXPECT_TRUE(waitUntil([&] { return !model.isLoadingCommits(); }));
    return model;
}

// Waits for the page being read, reads every further page, and answers the hashes held.
QStringList hashesOfEveryPage(GitReviewViewModel& model)
{
    EXPECT_TRUE(waitUntil([&] { return !model.isLoadingCommits(); }));
    while (model.hasMoreCommits()) {
        model.loadMoreCommits();
        if (!waitUntil([&] { return !model.isLoadingCommits(); }))
            break;
    }
    QStringList hashes;
    for (const GitCommit& commit : model.commits())
        hashes.append(commit.sha);
    return hashes;
}

GitCommit commitWith(const QString& sha, const QString& subject, const QString& author)
{
    GitCommit commit;
    commit.sha = sha;
    commit.shortSHA = sha.left(8);
    commit.subject = subject;
    commit.authorName = author;
    return commit;
}

} // namespace

TEST(ReviewCommits, PagesOfAHundredUntilAShortPage)
{
    GitRepository repository;
    const QString base = commitMany(repository, 250);
    GateRunner runner; // outlives the review and its work
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path(), GitDiffScope::range(base, QStringLiteral("main")));
    model.setGitRunner(runner);
    model.loadCommits();
    EXPECT_TRUE(model.isLoadingCommits());
    ASSERT_TRUE(waitUntil([&] { return !model.isLoadingCommits(); }));
    EXPECT_EQ(model.commits().size(), 100);
    EXPECT_TRUE(model.hasMoreCommits());
    EXPECT_EQ(model.selectedCommitSHA(), model.commits().front().sha); // the newest
    // The header counts the whole range, not the page read so far.
    ASSERT_TRUE(waitUntil([&] { return model.commitRange().has_value(); }));
    EXPECT_EQ(model.commitRange()->count, 250);
    model.setSidebarMode(GitReviewViewModel::SidebarMode::history);
    EXPECT_TRUE(GitReviewView::summaryText(model).startsWith(QStringLiteral("250 commits \u00B7 ")))
        << GitReviewView::summaryText(model).toStdString();
    for (const qsizetype expected : { 200, 250 }) {
        model.loadMoreCommits();
        ASSERT_TRUE(waitUntil([&] { return !model.isLoadingCommits(); }));
        EXPECT_EQ(model.commits().size(), expected);
    }
    EXPECT_FALSE(model.hasMoreCommits());
    const QStringList commands = runner.commands().filter(QStringLiteral(" log --no-color "));
    ASSERT_EQ(commands.size(), 3);
    EXPECT_TRUE(commands[0].contains(QStringLiteral("--max-count=100")) && !commands[0].contains(QStringLiteral("--skip")));
    EXPECT_TRUE(commands[1].contains(QStringLiteral("--skip=100")));
    EXPECT_TRUE(commands[2].contains(QStringLiteral("--skip=200")));
    model.loadMoreCommits(); // nothing more
    EXPECT_FALSE(model.isLoadingCommits());

    // A range of exactly a hundred: the next page is empty and ends paging.
    const QString hundredth = QString::fromUtf8(repository.git({ "rev-parse", "main~150" })).trimmed();
    GitReviewViewModel& hundred = f.openRepository(repository.path(), GitDiffScope::range(base, hundredth));
    hundred.loadCommits();
    ASSERT_TRUE(waitUntil([&] { return !hundred.isLoadingCommits(); }));
    EXPECT_TRUE(hundred.hasMoreCommits());
    hundred.loadMoreCommits();
    ASSERT_TRUE(waitUntil([&] { return !hundred.isLoadingCommits(); }));
    EXPECT_EQ(hundred.commits().size(), 100);
    EXPECT_FALSE(hundred.hasMoreCommits());

    // A range without commits of its own.
    GitReviewViewModel& empty = f.openRepository(repository.path(), GitDiffScope::range("main", "main"));
    empty.loadCommits();
    ASSERT_TRUE(waitUntil([&] { return !empty.isLoadingCommits(); }));
    EXPECT_TRUE(empty.commits().isEmpty());
    EXPECT_EQ(empty.selectedCommitSHA(), std::nullopt);
    EXPECT_EQ(empty.commitFiles(), std::nullopt);
}

TEST(ReviewCommits, AFailedNextPageIsNotTheEndAndAScanEndsNoReadForGood)
{
    GitRepository repository;
    const QString base = commitMany(repository, 150);
    GateRunner runner; // outlives the review and its work
    ReviewFixture f;
    GitReviewViewModel& model = openWithFirstPage(f, repository, base, runner);
    runner.fail(QStringLiteral("--skip=100"));
    model.loadMoreCommits();
    ASSERT_TRUE(waitUntil([&] { return !model.isLoadingCommits(); }));
    EXPECT_TRUE(model.hasMoreCommits()); // read again the next time the end shows
    EXPECT_EQ(model.commitsError(), std::nullopt);
    runner.fail(QString());
    model.loadMoreCommits();
    ASSERT_TRUE(waitUntil([&] { return !model.isLoadingCommits(); }));
    EXPECT_EQ(model.commits().size(), 150);

    // A scan that ends a running page read leaves nothing loading, so paging goes on later.
    GitReviewViewModel& ended = f.openRepository(repository.path(), GitDiffScope::range(base, QStringLiteral("main")));
    ended.setGitRunner(runner);
    runner.hold(QStringLiteral("--max-count"));
    ended.loadCommits();
    EXPECT_TRUE(ended.isLoadingCommits());
    ended.applyScan(outcome({ change("f.txt") }));
    EXPECT_FALSE(ended.isLoadingCommits());
    runner.hold(QString());
    runner.release();

    // A scan that ends the listing of the selected commit's files lists them again.
    GitReviewViewModel& again = f.openRepository(repository.path(), GitDiffScope::range(base, QStringLiteral("main")));
    again.setGitRunner(runner);
    again.loadCommits();
    ASSERT_TRUE(waitUntil([&] { return again.commitFiles().has_value(); }));
    runner.hold(QStringLiteral("--name-status"));
    again.selectCommit(again.commits()[1].sha);
    again.applyScan(outcome({ change("f.txt") }));
    runner.hold(QString());
    runner.release();
    ASSERT_TRUE(waitUntil([&] { return again.commitFiles().has_value(); }));
    EXPECT_EQ(again.commitFiles()->size(), 1);
}

// Commits that arrive while the next page is read (a new tip, and a merge bringing commits dated
// inside the first page) neither repeat a commit already listed nor make the pages pass over one.
TEST(ReviewCommits, PagesJoinUpWhenCommitsArriveBetweenThem)
{
    GitRepository repository;
    const QString base = commitMany(repository, 150);
    GateRunner runner; // outlives the review and its work
    ReviewFixture f;
    GitReviewViewModel& model = openWithFirstPage(f, repository, base, runner);
    ASSERT_EQ(model.commits().size(), 100);
    const QStringList listed = QString::fromUtf8(repository.git({ QStringLiteral("log"), QStringLiteral("--format=%H"),
                                                      base + QStringLiteral("..main") }))
                                   .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(listed.size(), 150);

    runner.hold(QStringLiteral("--skip=100"));
    model.loadMoreCommits();
    // A side line of five commits dated between the 120th and 121st, merged, and a new tip.
    const QString tip = QString::fromUtf8(repository.git({ QStringLiteral("rev-parse"), QStringLiteral("main") })).trimmed();
    QByteArray stream;
    for (int i = 0; i < 5; ++i) {
        stream += "commit refs/heads/side\ncommitter S <s@example.com> " + QByteArray::number(1700000000 + 120 * 60 + 10 + i)
            + " +0000\ndata 4\nside\n";
        if (i == 0)
            stream += "from " + base.toUtf8() + "\n";
        stream += "M 100644 inline s" + QByteArray::number(i) + ".txt\ndata 2\ns\n\n";
    }
    stream += "commit refs/heads/main\ncommitter M <m@example.com> 1800000000 +0000\ndata 5\nmerge\nfrom " + tip.toUtf8()
        + "\nmerge refs/heads/side\n\ncommit refs/heads/main\ncommitter M <m@example.com> 1800000100 +0000\ndata 3\nnew\n\n";
    repository.fastImport(stream);
    EXPECT_TRUE(model.isLoadingCommits());
    runner.hold(QString());
    runner.release();
    const QStringList held = hashesOfEveryPage(model);
    EXPECT_EQ(QSet<QString>(held.cbegin(), held.cend()).size(), held.size()) << "a commit is listed twice";
    QStringList old;
    for (const QString& sha : held)
        if (listed.contains(sha))
            old.append(sha);
    EXPECT_EQ(old, listed); // every commit read before, once, in git's order
}

// The pages after the first continue the listing the first page began, whatever happens to the
// range's ends meanwhile: a tip rewritten (the three newest commits replaced by one, as an amend or
// a rebase leaves it) or a base that moves up the range would otherwise shift every later commit
// towards the top, and counting commits from there passes over some of them.
TEST(ReviewCommits, LaterPagesContinueTheFirstListingWhenTheRangeIsRewritten)
{
    struct Case {
        const char* name;
        std::function<void(const GitRepository&)> rewrite;
    };
    const std::vector<Case> cases {
        { "tip rewritten",
            [](const GitRepository& repository) {
                const QByteArray older = repository.git({ "rev-parse", "main~3" }).trimmed();
                repository.fastImport("commit refs/heads/main\ncommitter R <r@example.com> 1800000000 +0000\ndata 7\nreword\nfrom "
                    + older + "\nM 100644 inline r.txt\ndata 2\nr\n\n");
            } },
        { "base moved up", [](const GitRepository& repository) { repository.git({ "branch", "-f", "start", "main~20" }); } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        GitRepository repository;
        const QString base = commitMany(repository, 150);
        repository.git({ "branch", "start", base });
        GateRunner runner; // outlives the review and its work
        ReviewFixture f;
        GitReviewViewModel& model = f.openRepository(repository.path(), GitDiffScope::range("start", "main"));
        model.setGitRunner(runner);
        model.loadCommits();
        ASSERT_TRUE(waitUntil([&] { return !model.isLoadingCommits(); }));
        ASSERT_EQ(model.commits().size(), 100);
        const QStringList listed
            = QString::fromUtf8(repository.git({ "log", "--format=%H", "start..main" })).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(listed.size(), 150);

        runner.hold(QStringLiteral("--skip=100"));
        model.loadMoreCommits();
        test.rewrite(repository);
        runner.hold(QString());
        runner.release();
        EXPECT_EQ(tavlon::testing::listingDifference(hashesOfEveryPage(model), listed), QString());
    }
}

TEST(ReviewCommits, OnlyTheLastSelectedCommitsFilesArrive)
{
    GitRepository repository;
    const QString base = commitMany(repository, 3);
    GateRunner runner; // outlives the review and its work
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path(), GitDiffScope::range(base, QStringLiteral("main")));
    model.setGitRunner(runner);
    model.loadCommits();
    ASSERT_TRUE(waitUntil([&] { return model.commitFiles().has_value(); }));
    const QString x = model.commits()[1].sha;
    const QString y = model.commits()[2].sha;
    runner.hold(x);
    model.selectCommit(x);
    model.selectCommit(y);
    ASSERT_TRUE(waitUntil([&] { return model.commitFiles().has_value(); }));
    runner.release();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(model.selectedCommitSHA(), y);
    ASSERT_TRUE(model.commitFiles().has_value());
    const qsizetype before = runner.commands().size();
    model.selectCommit(std::nullopt);
    EXPECT_EQ(model.commitFiles(), std::nullopt);
    EXPECT_EQ(runner.commands().size(), before); // no listing for no commit
}

TEST(ReviewCommits, FiltersAndChips)
{
    const QList<GitCommit> commits { commitWith("abcdef1234567890abcdef1234567890abcdef12", "Fix bug", "Ann"),
        commitWith("1234567890abcdef1234567890abcdef12345678", "Add feature", "Bo Fixer"),
        commitWith("fedcba0987654321fedcba0987654321fedcba09", "R\u00e9sum\u00e9 update", "Cy") };
    struct Case {
        QString filter;
        QStringList subjects;
    };
    const Case cases[] = {
        { "  fix\t", { "Fix bug", "Add feature" } },
        { "ABCDEF12", { "Fix bug" } },
        { "567890ab", {} }, // the middle of a hash never matches
        { "fix\n", {} }, // a line break is not trimmed
        { "resume", {} }, // accents count
        { "R\u00c9SUM\u00c9", { "R\u00e9sum\u00e9 update" } },
        { "", { "Fix bug", "Add feature", "R\u00e9sum\u00e9 update" } },
    };
    for (const Case& c : cases) {
        QStringList subjects;
        for (const GitCommit& commit : GitReviewViewModel::filterCommits(commits, c.filter))
            subjects.append(commit.subject);
        EXPECT_EQ(subjects, c.subjects) << c.filter.toStdString();
    }

    const QString sha = QStringLiteral("abc1234def567890abc1234def567890abc12345");
    EXPECT_EQ(CommitSidebar::chip(GitDiffScope::range("main", "abc1234"), sha), QStringLiteral("B"));
    EXPECT_EQ(CommitSidebar::chip(GitDiffScope::range("abc1234", "main"), sha), QStringLiteral("A"));
    EXPECT_EQ(CommitSidebar::chip(GitDiffScope::range("v1", "main"), sha), std::nullopt);
    EXPECT_EQ(CommitSidebar::chip(GitDiffScope::workingTree(), sha), std::nullopt);

    // Paging never holds one hash twice, and a page is full by its raw size.
    QList<GitCommit> held = commits.mid(0, 2);
    QList<GitCommit> page = commits;
    for (int i = 3; i < 100; ++i)
        page.append(commitWith(QString::number(i).rightJustified(40, QLatin1Char('0')), "x", "y"));
    EXPECT_TRUE(GitReviewViewModel::appendCommitPage(held, page));
    EXPECT_EQ(held.size(), 100);
}

TEST(CommitDetailView, ListsTwelveFilesAndCopiesTheWholeHash)
{
    GitCommit commit = commitWith("abcdef1234567890abcdef1234567890abcdef12", "Subject", "Ann Author");
    commit.parents = { "1111111111111111111111111111111111111111" };
    const auto files = [](int count) {
        QList<GitNameStatusRecord> list;
        for (int i = 0; i < count; ++i)
            list.append({ GitChangeStatus::modified, QStringLiteral("src/file%1.txt").arg(i), std::nullopt });
        return list;
    };
    const auto fileRows = [](const CommitDetailView& card) {
        return card.findChildren<QWidget*>(QStringLiteral("tavlon.commit.file")).size();
    };
    CommitDetailView twelve(commit, files(12));
    EXPECT_EQ(fileRows(twelve), 12);
    EXPECT_EQ(twelve.findChild<QLabel*>(QStringLiteral("tavlon.commit.more")), nullptr);
    CommitDetailView thirteen(commit, files(13));
    EXPECT_EQ(fileRows(thirteen), 12);
    EXPECT_EQ(thirteen.findChild<QLabel*>(QStringLiteral("tavlon.commit.more"))->text(), QStringLiteral("and 1 more"));
    // A path that holds a line break is shown on one line, as git quotes it.
    CommitDetailView odd(commit, QList<GitNameStatusRecord> { { GitChangeStatus::modified, QStringLiteral("src/new\nline.txt"), std::nullopt } });
    QStringList oddTexts;
    for (const QLabel* label : odd.findChild<QWidget*>(QStringLiteral("tavlon.commit.file"))->findChildren<QLabel*>())
        oddTexts.append(label->text());
    EXPECT_TRUE(oddTexts.contains(QStringLiteral("\"src/new\\nline.txt\""))) << oddTexts.join(QLatin1Char('|')).toStdString();
    CommitDetailView none(commit, QList<GitNameStatusRecord>());
    EXPECT_EQ(none.findChild<QLabel*>(QStringLiteral("tavlon.commit.filesHeading"))->text(), QStringLiteral("0 files"));
    CommitDetailView unlisted(commit, std::nullopt);
    EXPECT_EQ(unlisted.findChild<QLabel*>(QStringLiteral("tavlon.commit.filesHeading")), nullptr);
    GitCommit merge = commit;
    merge.parents.append("2222222222222222222222222222222222222222");
    CommitDetailView mergeCard(merge, QList<GitNameStatusRecord>());
    EXPECT_EQ(mergeCard.findChild<QLabel*>(QStringLiteral("tavlon.commit.mergeNote"))->text(),
        QStringLiteral("\u22D4 Merge commit \u2014 2 parents"));
    EXPECT_EQ(mergeCard.findChild<QWidget*>(QStringLiteral("tavlon.commit.openChangeset")), nullptr);

    int opened = 0;
    CommitDetailView withActions(commit, std::nullopt, { [&] { ++opened; }, {}, [] {}, {} });
    withActions.show();
    QTest::mouseClick(withActions.findChild<QWidget*>(QStringLiteral("tavlon.commit.openChangeset")), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_NE(withActions.findChild<QWidget*>(QStringLiteral("tavlon.commit.showInB")), nullptr);
    EXPECT_EQ(withActions.findChild<QWidget*>(QStringLiteral("tavlon.commit.showInA")), nullptr);
    auto* chip = withActions.findChild<QToolButton*>(QStringLiteral("tavlon.commit.sha"));
    EXPECT_EQ(chip->text(), QStringLiteral("abcdef12"));
    QTest::mouseClick(chip, Qt::LeftButton);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), commit.sha);
}

// The card of a real commit lists what git lists for it: two names that differ only in a byte that
// is not UTF-8 stay two names, quoted as git quotes them, and a merge lists each merged path once
// (git's merge listing names a renamed path without its old name).
TEST(CommitDetailView, ListsTheFilesGitListsForARealCommit)
{
    GitRepository repository;
    const auto data = tavlon::testing::fastImportData;
    QByteArray lines;
    for (int i = 1; i <= 30; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    QByteArray stream;
    const auto commit = [&](const QByteArray& ref, int mark, const QByteArray& rest) {
        stream += "commit " + ref + "\nmark :" + QByteArray::number(mark) + "\ncommitter C <c@example.com> "
            + QByteArray::number(1700000000 + mark) + " +0000\n" + data("c" + QByteArray::number(mark)) + rest + "\n";
    };
    commit("refs/heads/main", 1,
        "M 100644 inline \"lat\\351n.txt\"\n" + data("e") + "M 100644 inline \"lat\\350n.txt\"\n" + data("e")
            + "M 100644 inline f.txt\n" + data(lines) + "M 100644 inline g.txt\n" + data("g\n"));
    commit("refs/heads/side", 2, "from :1\nD f.txt\nM 100644 inline h.txt\n" + data(lines));
    commit("refs/heads/main", 3, "M 100644 inline f.txt\n" + data(lines + "more\n") + "M 100644 inline g.txt\n" + data("g main\n"));
    commit("refs/heads/main", 4,
        "from :3\nmerge :2\nD f.txt\nM 100644 inline h.txt\n" + data(lines + "more\nmerged\n") + "M 100644 inline g.txt\n"
            + data("g merged\n"));
    repository.fastImport(stream);

    const auto rows = [&](const QString& revision) {
        const GitCommitLog log(repository.path());
        const auto commit = log.commit(revision);
        const auto files = log.changedFiles(revision);
        EXPECT_TRUE(commit && *commit && files);
        CommitDetailView card(**commit, *files);
        QStringList texts;
        for (const QWidget* row : card.findChildren<QWidget*>(QStringLiteral("tavlon.commit.file"))) {
            QStringList parts;
            for (const QLabel* label : row->findChildren<QLabel*>())
                parts.append(label->text());
            texts.append(parts.join(u' '));
        }
        return texts;
    };
    EXPECT_EQ(rows(QStringLiteral("main~1^")), (QStringList { QStringLiteral("A f.txt"), QStringLiteral("A g.txt"),
                                                  QStringLiteral("A \"lat\\350n.txt\""), QStringLiteral("A \"lat\\351n.txt\"") }));
    EXPECT_EQ(rows(QStringLiteral("main")), (QStringList { QStringLiteral("M g.txt"), QStringLiteral("M h.txt") }));
}

