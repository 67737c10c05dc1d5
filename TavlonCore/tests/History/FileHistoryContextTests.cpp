/*
 * Checks how one file's git history is loaded in pages, how single revisions are written out as
 * files of their own, and how such a file's path leads back to its repository. The first two tests
 * need no repository and work on path shapes and on a hand-written record. The others build one,
 * start a load and wait until isLoading() is false before they read the commits, because a load
 * ends some time after the call that starts it. The layout they share is root/key/commit id/file
 * name, with location.txt in the key folder.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "Git/GitDiffScope.h"
#include "GitFrontEndTestSupport.h"
#include "History/FileHistoryContext.h"
#include "Review/PairsReviewScanner.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

// Exactly 40 hexadecimal digits. The path cases derive their near misses from it: left(39) is one
// digit short, and an added "0" makes 41.
const QString sha = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

} // namespace

// None of these paths is created first, so the answer has to come from the text of the path alone.
TEST(FileHistoryContext, MaterializedSHAIsAPurePathTest)
{
    struct Case {
        QString path;
        std::optional<QString> expected;
    };
    const QString upper = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
    const Case cases[] = {
        { "/tmp/tavlon-file-history/b885c8b/" + sha + "/notes.txt", sha },
        // Capitals count as hexadecimal and are returned unchanged.
        { "/tmp/tavlon-file-history/key/" + upper + "/notes.txt", upper },
        // "." and ".." are resolved before the components are counted.
        { "/tmp/tavlon-file-history/key/other/../" + sha + "/./notes.txt", sha },
        { "/tmp/tavlon-file-history/key/" + sha.left(39) + "/notes.txt", std::nullopt },
        { "/tmp/tavlon-file-history/key/" + sha.left(39) + "g/notes.txt", std::nullopt },
        { "/tmp/tavlon-file-history/key/" + sha + "0/notes.txt", std::nullopt },
        // Only ASCII digits are hexadecimal: other scripts' digits and full-width letters are not.
        { "/tmp/tavlon-file-history/key/" + sha.left(39) + QChar(0x0663) + "/notes.txt", std::nullopt },
        { "/tmp/tavlon-file-history/key/" + sha.left(39) + QChar(0xFF46) + "/notes.txt", std::nullopt },
        // The root folder must be exactly three folders above the file.
        { "/tmp/tavlon-file-history/" + sha + "/notes.txt", std::nullopt },
        { "/tmp/tavlon-file-history/key/sub/" + sha + "/notes.txt", std::nullopt },
        { "/tmp/other-history/key/" + sha + "/notes.txt", std::nullopt },
        { "/tavlon-file-history/key/" + sha + "/notes.txt", sha },
        { "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileHistoryContext::materializedSHA(c.path), c.expected) << c.path.toStdString();
}

TEST(FileHistoryContext, LocationOfMaterializedReadsTheRecordTwoFoldersUp)
{
    TempFolder folder;
    // The record belongs to the key folder and not to the commit folder, so one record serves all
    // revisions of the same file.
    const QString revision = QStringLiteral("tavlon-file-history/key/") + sha + QStringLiteral("/notes.txt");
    const QString file = folder.write(revision, "old text\n");
    const QString record = QStringLiteral("tavlon-file-history/key/location.txt");

    struct Case {
        const char* name;
        QByteArray content;
        std::optional<GitFileLocation> expected;
    };
    // Only LF separates the two lines, and both must be there. The last LF may be missing, and
    // whatever follows the second line is ignored.
    const Case cases[] = {
        { "two lines", "/work/repo\ndocs/notes.txt\n", GitFileLocation { "/work/repo", "docs/notes.txt" } },
        { "no final LF", "/work/repo\ndocs/notes.txt", GitFileLocation { "/work/repo", "docs/notes.txt" } },
        { "third line ignored", "/work/repo\ndocs/notes.txt\nextra\n",
            GitFileLocation { "/work/repo", "docs/notes.txt" } },
        { "UTF-8 path", "/work/r\xc3\xa9po\nn\xc3\xb6tes.txt\n",
            GitFileLocation { QStringLiteral("/work/r\u00e9po"), QStringLiteral("n\u00f6tes.txt") } },
        { "CR LF is not a line end", "/work/repo\r\ndocs/notes.txt\r\n", std::nullopt },
        { "one line", "/work/repo\n", std::nullopt },
        { "empty first line", "\ndocs/notes.txt\n", std::nullopt },
        { "empty", "", std::nullopt },
    };
    for (const Case& c : cases) {
        // The record is written anew for each case while the revision file stays, so a differing
        // result can only come from the record's content.
        folder.write(record, c.content);
        EXPECT_EQ(FileHistoryContext::readLocationRecord(file), c.expected) << c.name;
    }

    QFile::remove(folder.filePath(record));
    EXPECT_EQ(FileHistoryContext::readLocationRecord(file), std::nullopt) << "missing record";

    // A record beside a folder that is not a revision is never read.
    const QString plain = folder.write(QStringLiteral("tavlon-file-history/key/not-a-sha/notes.txt"), "x");
    // Puts back a valid record after the removal above. Without it the next check would pass
    // merely because the record is missing, not because "not-a-sha" is no commit id.
    folder.write(record, "/work/repo\ndocs/notes.txt\n");
    EXPECT_EQ(FileHistoryContext::readLocationRecord(plain), std::nullopt);
    // A revision folder outside our private root (in a folder every user can write to) is not
    // trusted at all.
    EXPECT_EQ(FileHistoryContext::readLocationRecord(file), (GitFileLocation { "/work/repo", "docs/notes.txt" }));
    // The line above has just read this same record successfully, so the missing answer here comes
    // from where the folder lies and not from the record.
    EXPECT_EQ(FileHistoryContext::locationOfMaterialized(file), std::nullopt);
}

namespace {

// Commits "f.txt" `count` times (one line more each time) through fast-import: quick even for
// hundreds of commits.
void commitManyTimes(const tavlon::testing::GitRepository& repository, int count)
{
    QByteArray stream;
    QByteArray content;
    for (int i = 1; i <= count; ++i) {
        content += "line " + QByteArray::number(i) + "\n";
        // No "from" line is needed: within one import, a further commit to the same branch takes
        // the branch's current tip as its parent.
        stream += "commit refs/heads/main\n";
        // Dates lie 60 seconds apart in commit order, so git's newest-first listing has no ties to
        // break.
        stream += "committer Test Author <author@example.com> " + QByteArray::number(1700000000 + i * 60) + " +0000\n";
        const QByteArray message = "change " + QByteArray::number(i);
        // The size counts the message's bytes without the LF added after it, which fast-import
        // accepts as optional: "change 100" is announced as 10.
        stream += "data " + QByteArray::number(message.size()) + "\n" + message + "\n";
        stream += "M 100644 inline f.txt\n";
        stream += "data " + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    repository.fastImport(stream);
    // fast-import writes objects and refs but touches neither index nor work tree; the reset
    // brings f.txt into both.
    repository.git({ QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), QStringLiteral("main") });
}

} // namespace

// Exactly 100 commits is the edge case: the first page is full, so more must be assumed, and only
// the second, empty page shows that the history has ended.
TEST(FileHistoryContext, PagesOfAHundredUntilAPageIsShort)
{
    tavlon::testing::GitRepository repository;
    commitManyTimes(repository, 100);
    std::vector<FileHistoryLoad> presented;
    FileHistoryContext context({ repository.path(), QStringLiteral("f.txt") },
        [&](const FileHistoryLoad& load) { presented.push_back(load); });
    EXPECT_TRUE(context.isEmpty());
    context.loadIfNeeded();
    // Must hold as soon as the call returns. Otherwise the wait below could end before the load
    // has begun and the checks would see no commits.
    EXPECT_TRUE(context.isLoading());
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return !context.isLoading(); }, 30000));
    EXPECT_EQ(context.commits().size(), 100);
    EXPECT_TRUE(context.hasMore());
    EXPECT_EQ(context.commits().front().subject, QStringLiteral("change 100"));
    context.loadIfNeeded(); // commits held: nothing
    EXPECT_FALSE(context.isLoading());
    context.loadMore();
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return !context.isLoading(); }, 30000));
    EXPECT_EQ(context.commits().size(), 100);
    EXPECT_FALSE(context.hasMore());

    struct Case {
        QString filter;
        int count;
    };
    // Blanks alone filter nothing. "CHANGE 10" finds "change 10" and "change 100", whatever the
    // case. A commit id matches from its start only, so digits 4 to 11 find nothing. A line break
    // is not trimmed: "change 1" without it would find 12 subjects (1, 10 to 19 and 100).
    const Case cases[] = { { "  \t", 100 }, { "CHANGE 10", 2 }, { context.commits()[5].sha.left(7).toUpper(), 1 },
        { context.commits()[5].sha.mid(3, 8), 0 }, { "change 1\n", 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(FileHistoryContext::filterCommits(context.commits(), c.filter).size(), c.count)
            << c.filter.toStdString();
}

// The next page continues the history the first page began, also when the work tree moved to
// another commit meanwhile (a branch switched to, a tip rewritten): it lists neither the other
// history's commits nor passes over any of the first.
TEST(FileHistoryContext, TheNextPageContinuesTheHistoryTheFirstBegan)
{
    tavlon::testing::GitRepository repository;
    commitManyTimes(repository, 150);
    // git's own list, taken before the branch changes, is the reference for both pages together.
    const QStringList listed = QString::fromUtf8(repository.git({ "log", "--follow", "--format=%H", "main", "--", "f.txt" }))
                                   .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(listed.size(), 150);
    FileHistoryContext context({ repository.path(), QStringLiteral("f.txt") }, [](const FileHistoryLoad&) {});
    context.loadIfNeeded();
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return !context.isLoading(); }, 30000));
    ASSERT_EQ(context.commits().size(), 100);

    // The first page holds changes 150 to 51, and HEAD now moves to change 100. With the commit
    // added below, HEAD's history of f.txt has 101 entries, so skipping 100 from there would yield
    // only "change 1" and lose changes 50 to 2.
    repository.git({ "checkout", "-q", "-B", "other", "main~50" });
    repository.write(QStringLiteral("f.txt"), "other\n");
    repository.commitAll(QStringLiteral("on the other branch"));
    context.loadMore();
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return !context.isLoading(); }, 30000));
    QStringList held;
    for (const GitCommit& commit : context.commits())
        held.append(commit.sha);
    EXPECT_EQ(tavlon::testing::listingDifference(held, listed), QString());
    EXPECT_FALSE(context.hasMore());
}

TEST(FileHistoryContext, ComparisonsOfRevisionsWithTheirPlaceholdersAndCaptions)
{
    tavlon::testing::GitRepository repository;
    // Gives the repository a root commit without f.txt, so the commit that adds the file has a
    // parent to compare with. The file's history then lists two of the three commits.
    repository.write(QStringLiteral("other.txt"), "root\n");
    const QString root = repository.commitAll(QStringLiteral("root"));
    repository.write(QStringLiteral("f.txt"), "one\n");
    const QString added = repository.commitAll(QStringLiteral("adds f"));
    repository.write(QStringLiteral("f.txt"), "two\n");
    const QString changed = repository.commitAll(QStringLiteral("changes f"));
    const GitFileLocation location { repository.path(), QStringLiteral("f.txt") };
    std::vector<FileHistoryLoad> presented;
    FileHistoryContext context(location, [&](const FileHistoryLoad& load) { presented.push_back(load); });
    context.loadIfNeeded();
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return !context.isLoading(); }, 30000));
    ASSERT_EQ(context.commits().size(), 2);
    const GitCommit& newest = context.commits()[0];
    const GitCommit& adding = context.commits()[1];

    // The commit that added the file: the parent has no such file, so the placeholder stands in.
    const auto first = context.compareWithPrevious(adding, true);
    ASSERT_TRUE(first);
    const auto* pair = first->request.as<ComparisonRequest::FileDiff>();
    EXPECT_EQ(pair->left, PairsReviewScanner::emptyPlaceholderPath());
    EXPECT_EQ(first->origins, (SideOrigins { SideOrigin::placeholder, SideOrigin::materialized }));
    // The placeholder side gets no caption; the other is the file name with the first eight digits
    // of the commit id.
    EXPECT_EQ(first->labels, ComparisonLabels::make(std::nullopt, "f.txt (" + added.left(8) + ")"));
    EXPECT_TRUE(first->inNewTab);
    QFile revision(pair->right);
    ASSERT_TRUE(revision.open(QIODevice::ReadOnly));
    EXPECT_EQ(revision.readAll(), QByteArray("one\n"));
    // Revisions may come from a private repository, so neither group nor others may read the copy.
    EXPECT_EQ(QFileInfo(pair->right).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_TRUE(pair->right.startsWith(FileHistoryContext::revisionRoot() + QLatin1Char('/')));
    // The way back from a written file to its location works here because the file lies under
    // revisionRoot().
    EXPECT_EQ(FileHistoryContext::locationOfMaterialized(pair->right), location);

    // Show in B beside a revision on A: both sides carry their captions.
    const FileHistoryContext::Comparison shown { pair->right, repository.path() + QStringLiteral("/f.txt"),
        { SideOrigin::materialized, SideOrigin::userNamed } };
    context.showRevision(newest, FileHistoryContext::Side::b, shown, false);
    // compareWithPrevious() returned its load and presented nothing, so the first entry to arrive
    // is the one from showRevision().
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return !presented.empty(); }));
    EXPECT_EQ(presented.back().labels,
        ComparisonLabels::make("f.txt (" + added.left(8) + ")", "f.txt (" + changed.left(8) + ")"));
    EXPECT_EQ(presented.back().origins, (SideOrigins { SideOrigin::materialized, SideOrigin::materialized }));

    // A root commit's changeset runs from the empty tree.
    GitCommit rootCommit;
    // Only the id is set. The empty parent list is what marks this as a root commit.
    rootCommit.sha = root;
    context.openChangeset(rootCommit);
    // Read without waiting: with no earlier comparison pending, the changeset must be presented
    // before openChangeset() returns.
    EXPECT_EQ(presented.back().request,
        ComparisonRequest::gitChanges(repository.path(), GitDiffScope::range(GitCommit::emptyTreeSHA, root)));
    EXPECT_TRUE(presented.back().inNewTab);
    // The root commit has no f.txt: nothing to compare.
    EXPECT_EQ(context.compareWithPrevious(rootCommit, false), std::nullopt);
}

TEST(FileHistoryContext, RevisionsAreWrittenOnceWholeAndKeyedByLocation)
{
    tavlon::testing::GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "one\n");
    const QString commit = repository.commitAll(QStringLiteral("first"));
    tavlon::testing::RecordingRunner runner;
    const GitFileLocation location { repository.path(), QStringLiteral("f.txt") };
    const auto written = FileHistoryContext::materialize(location, commit, runner);
    ASSERT_TRUE(written);
    // Counted after the first write, so that the second call can be shown to add no request.
    const qsizetype runs = runner.requests.size();
    EXPECT_EQ(FileHistoryContext::materialize(location, commit, runner), written);
    EXPECT_EQ(runner.requests.size(), runs); // the second call starts no git
    // Hidden files are listed too, so a temporary file left behind by the write would show.
    EXPECT_EQ(QDir(QFileInfo(*written).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList { "f.txt" });
    // A path the commit does not have writes nothing, not even a partial file.
    const GitFileLocation missing { repository.path(), QStringLiteral("missing.txt") };
    EXPECT_EQ(FileHistoryContext::materialize(missing, commit, runner), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(FileHistoryContext::revisionFolder(missing) + commit));
    // A commit id never names a folder outside the revision folder.
    EXPECT_EQ(FileHistoryContext::materialize(location, QStringLiteral("../x"), runner), std::nullopt);

    // Pins the key to a fixed value: if its computation changed, revisions already written out
    // would no longer be found under their folders.
    EXPECT_EQ(FileHistoryContext::folderKey(QByteArray("abc")), QStringLiteral("b885c8b"));
    // The same path in two repositories needs two keys, or their revisions would share one folder
    // and one record.
    EXPECT_NE(FileHistoryContext::folderKey(location), FileHistoryContext::folderKey(GitFileLocation { "/elsewhere", "f.txt" }));
    QFile record(FileHistoryContext::revisionFolder(location) + QStringLiteral("location.txt"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // Repository, LF, path, LF: the same form that readLocationRecord() takes apart in the test
    // above.
    EXPECT_EQ(record.readAll(), (repository.path() + QStringLiteral("\nf.txt\n")).toUtf8());
}
