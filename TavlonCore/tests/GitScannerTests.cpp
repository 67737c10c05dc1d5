#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Git/GitChangeScanner.h"
#include "Git/GitPathBytes.h"
#include "Git/GitWriter.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::TempFolder;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Removes a scan's folder at the end of a test.
struct RootCleanup {
    QString root;
    ~RootCleanup()
    {
        if (!root.isEmpty())
            QDir(root).removeRecursively();
    }
};

const GitFileChange* changeWithId(const GitChangeSet& set, const QString& id)
{
    for (const GitFileChange& change : set.changes) {
        if (change.id() == id)
            return &change;
    }
    return nullptr;
}

QHash<QString, QDateTime> modificationTimes(const QString& root)
{
    QHash<QString, QDateTime> times;
    QDir dir(root);
    for (const QString& side : { QStringLiteral("old"), QStringLiteral("new") }) {
        QDirIterator it(root + QLatin1Char('/') + side, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            times.insert(dir.relativeFilePath(path), it.fileInfo().lastModified());
        }
    }
    return times;
}

// A repository with a modification, a rename, a deletion, an untracked file and a partly staged file.
class ScannedRepository : public ::testing::Test {
protected:
    void SetUp() override
    {
        repo.write(QStringLiteral("a.txt"), "alpha\nbeta\ngamma\ndelta\nepsilon\n");
        repo.write(QStringLiteral("m.txt"), "caf\xE9\n");
        repo.write(QStringLiteral("gone.txt"), "to be deleted\n");
        repo.write(QStringLiteral("p.txt"), "one\ntwo\nthree\n");
        repo.write(QStringLiteral("sub/deep/keep.txt"), "kept\n");
        repo.commitAll(QStringLiteral("base"));

        repo.write(QStringLiteral("m.txt"), "caf\xE9 au lait\n");
        repo.git({ QStringLiteral("mv"), QStringLiteral("a.txt"), QStringLiteral("b.txt") });
        QFile::remove(repo.path() + QStringLiteral("/gone.txt"));
        repo.write(QStringLiteral("u.txt"), "untracked\n");
        repo.write(QStringLiteral("p.txt"), "ONE\ntwo\nthree\n");
        repo.git({ QStringLiteral("add"), QStringLiteral("p.txt") });
        repo.write(QStringLiteral("p.txt"), "ONE\ntwo\nTHREE\n");
    }

    QByteArray headVersion(const QString& path) const
    {
        return repo.git({ QStringLiteral("show"), QStringLiteral("HEAD:") + path });
    }

    GitRepository repo;
    RootCleanup cleanup;
};

} // namespace

TEST_F(ScannedRepository, WorkingTreeScanWritesBothSidesOfEveryChange)
{
    const auto scanned = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree());
    ASSERT_TRUE(scanned.has_value()) << scanned.error().description().toStdString();
    const GitChangeSet& set = *scanned;
    cleanup.root = set.materializationRoot;

    // A fresh root of ours: private to the user and named after a new UUID.
    const QFileInfo rootInfo(set.materializationRoot);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tavlon-gitreview-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(rootInfo.fileName())
                    .hasMatch())
        << rootInfo.fileName().toStdString();
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(set.materializationRoot).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(set.repository, repo.path());
    EXPECT_EQ(set.scope, GitDiffScope::workingTree());

    QStringList ids;
    for (const GitFileChange& change : set.changes)
        ids.append(change.id());
    EXPECT_EQ(ids,
        (QStringList { QStringLiteral("a.txt\u2192b.txt"), QStringLiteral("gone.txt"), QStringLiteral("m.txt"),
            QStringLiteral("p.txt"), QStringLiteral("u.txt") }));
    EXPECT_EQ(set.revisedIDs, QSet<QString>(ids.begin(), ids.end()));

    const GitFileChange* renamed = changeWithId(set, QStringLiteral("a.txt\u2192b.txt"));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->status, GitChangeStatus::renamed);
    EXPECT_EQ(renamed->leftURL, set.materializationRoot + QStringLiteral("/old/a.txt"));
    EXPECT_EQ(renamed->rightURL, set.materializationRoot + QStringLiteral("/new/b.txt"));
    EXPECT_EQ(readFile(renamed->leftURL), headVersion(QStringLiteral("a.txt")));
    EXPECT_EQ(readFile(renamed->rightURL), readFile(repo.path() + QStringLiteral("/b.txt")));
    EXPECT_EQ(renamed->groupPath, QStringLiteral("b.txt"));
    EXPECT_EQ(renamed->staging, StagingState::staged);

    const GitFileChange* deleted = changeWithId(set, QStringLiteral("gone.txt"));
    ASSERT_NE(deleted, nullptr);
    EXPECT_EQ(deleted->status, GitChangeStatus::deleted);
    EXPECT_EQ(readFile(deleted->leftURL), QByteArray("to be deleted\n"));
    EXPECT_EQ(readFile(deleted->rightURL), QByteArray());

    const GitFileChange* modified = changeWithId(set, QStringLiteral("m.txt"));
    ASSERT_NE(modified, nullptr);
    EXPECT_EQ(readFile(modified->leftURL), QByteArray("caf\xE9\n")); // bytes, never re-encoded
    EXPECT_EQ(readFile(modified->rightURL), QByteArray("caf\xE9 au lait\n"));
    EXPECT_EQ(modified->staging, StagingState::unstaged);

    const GitFileChange* partial = changeWithId(set, QStringLiteral("p.txt"));
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->staging, StagingState::partial);
    EXPECT_EQ(readFile(partial->leftURL), QByteArray("one\ntwo\nthree\n"));
    EXPECT_EQ(readFile(partial->rightURL), QByteArray("ONE\ntwo\nTHREE\n"));

    const GitFileChange* untracked = changeWithId(set, QStringLiteral("u.txt"));
    ASSERT_NE(untracked, nullptr);
    EXPECT_EQ(untracked->status, GitChangeStatus::untracked);
    EXPECT_EQ(untracked->staging, StagingState::unstaged);
    EXPECT_TRUE(QFileInfo(untracked->leftURL).isFile());
    EXPECT_EQ(readFile(untracked->leftURL), QByteArray());
    EXPECT_EQ(readFile(untracked->rightURL), QByteArray("untracked\n"));
}

TEST_F(ScannedRepository, StagedScopeShowsTheIndexWithoutStaging)
{
    const auto scanned = GitChangeScanner(repo.path()).scan(GitDiffScope::staged());
    ASSERT_TRUE(scanned.has_value()) << scanned.error().description().toStdString();
    cleanup.root = scanned->materializationRoot;

    QStringList ids;
    for (const GitFileChange& change : scanned->changes) {
        ids.append(change.id());
        EXPECT_EQ(change.staging, std::nullopt) << change.id().toStdString();
    }
    // The deletion and the modification of m.txt are not staged; the untracked file is not listed.
    EXPECT_EQ(ids, (QStringList { QStringLiteral("a.txt\u2192b.txt"), QStringLiteral("p.txt") }));
    const GitFileChange* partial = changeWithId(*scanned, QStringLiteral("p.txt"));
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(readFile(partial->rightURL), QByteArray("ONE\ntwo\nthree\n"));
}

TEST(GitChangeScanner, StagedReadsTakeNamesThatLookLikeIndexStagesLiterally)
{
    // ":1:foo" would be stage 1 of "foo": a file named "1:foo" must be read as itself.
    GitRepository repo;
    repo.write(QStringLiteral("foo"), "plain foo\n");
    repo.write(QStringLiteral("1:foo"), "colon one\n");
    repo.commitAll(QStringLiteral("base"));
    repo.write(QStringLiteral("1:foo"), "colon one, staged\n");
    repo.git({ QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("1:foo") });

    const auto scanned = GitChangeScanner(repo.path()).scan(GitDiffScope::staged());
    ASSERT_TRUE(scanned.has_value()) << scanned.error().description().toStdString();
    RootCleanup cleanup { scanned->materializationRoot };
    const GitFileChange* change = changeWithId(*scanned, QStringLiteral("1:foo"));
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(readFile(change->leftURL), QByteArray("colon one\n"));
    EXPECT_EQ(readFile(change->rightURL), QByteArray("colon one, staged\n"));
}

TEST_F(ScannedRepository, RescanRewritesOnlyWhatChangedAndPrunesWhatIsGone)
{
    repo.write(QStringLiteral("sub/deep/keep.txt"), "changed\n");
    const GitChangeScanner scanner(repo.path());
    const auto first = scanner.scan(GitDiffScope::workingTree());
    ASSERT_TRUE(first.has_value());
    const QString root = first->materializationRoot;
    cleanup.root = root;
    ASSERT_TRUE(QFileInfo::exists(root + QStringLiteral("/old/sub/deep/keep.txt")));
    // Something that is not a side of any change goes too.
    QFile stray(root + QStringLiteral("/new/stray/.hidden"));
    QDir().mkpath(root + QStringLiteral("/new/stray"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    // Nothing changed: nothing is rewritten.
    const QHash<QString, QDateTime> before = modificationTimes(root);
    QThread::msleep(20);
    const auto same = scanner.scan(GitDiffScope::workingTree(), root);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->materializationRoot, root);
    EXPECT_TRUE(same->revisedIDs.isEmpty());
    EXPECT_EQ(same->changes, first->changes);
    QHash<QString, QDateTime> expected = before;
    expected.remove(QStringLiteral("new/stray/.hidden"));
    EXPECT_EQ(modificationTimes(root), expected);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/new/stray")));

    // One file edited (same size: the bytes decide), one change reverted completely.
    repo.write(QStringLiteral("m.txt"), "CAF\xE9 au lait\n");
    repo.write(QStringLiteral("sub/deep/keep.txt"), "kept\n");
    const auto after = scanner.scan(GitDiffScope::workingTree(), root);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->revisedIDs, QSet<QString> { QStringLiteral("m.txt") });
    EXPECT_EQ(readFile(root + QStringLiteral("/new/m.txt")), QByteArray("CAF\xE9 au lait\n"));
    EXPECT_EQ(after->changes.size(), first->changes.size() - 1);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/old/sub")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/new/sub")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/old")).isDir());
}

TEST(GitChangeScanner, CleanTreeGivesNothingAndCreatesNothing)
{
    GitRepository repo;
    repo.write(QStringLiteral("f.txt"), "f\n");
    repo.commitAll(QStringLiteral("one"));
    const auto scanned = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree());
    ASSERT_TRUE(scanned.has_value());
    EXPECT_TRUE(scanned->changes.isEmpty());
    EXPECT_TRUE(scanned->revisedIDs.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(scanned->materializationRoot));
}

TEST(GitChangeScanner, RangeAndRefScopesReadBothSidesFromGit)
{
    GitRepository repo;
    repo.write(QStringLiteral("f.txt"), "one\n");
    repo.write(QStringLiteral("old.txt"), "old\n");
    const QString base = repo.commitAll(QStringLiteral("one"));
    repo.write(QStringLiteral("f.txt"), "two\n");
    QFile::remove(repo.path() + QStringLiteral("/old.txt"));
    repo.write(QStringLiteral("dir/new.txt"), "new\n");
    const QString head = repo.commitAll(QStringLiteral("two"));
    repo.write(QStringLiteral("f.txt"), "three\n"); // in the working tree only

    RootCleanup cleanup;
    const auto range = GitChangeScanner(repo.path()).scan(GitDiffScope::range(base, head));
    ASSERT_TRUE(range.has_value()) << range.error().description().toStdString();
    cleanup.root = range->materializationRoot;
    QStringList ids;
    for (const GitFileChange& change : range->changes) {
        ids.append(change.id());
        EXPECT_EQ(change.staging, std::nullopt);
    }
    EXPECT_EQ(ids, (QStringList { QStringLiteral("dir/new.txt"), QStringLiteral("f.txt"), QStringLiteral("old.txt") }));
    EXPECT_EQ(readFile(range->changes[0].leftURL), QByteArray());
    EXPECT_EQ(readFile(range->changes[0].rightURL), QByteArray("new\n"));
    EXPECT_EQ(readFile(range->changes[1].leftURL), QByteArray("one\n"));
    EXPECT_EQ(readFile(range->changes[1].rightURL), QByteArray("two\n")); // the head commit, not the file

    const auto vsRef = GitChangeScanner(repo.path()).scan(GitDiffScope::vsRef(base), range->materializationRoot);
    ASSERT_TRUE(vsRef.has_value());
    const GitFileChange* changed = changeWithId(*vsRef, QStringLiteral("f.txt"));
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(readFile(changed->leftURL), QByteArray("one\n"));
    EXPECT_EQ(readFile(changed->rightURL), QByteArray("three\n")); // the working tree
    EXPECT_EQ(vsRef->revisedIDs, QSet<QString> { QStringLiteral("f.txt") });
}

TEST(GitChangeScanner, FailuresNameTheCommand)
{
    GitRepository repo;
    repo.write(QStringLiteral("f.txt"), "f\n");
    const QString head = repo.commitAll(QStringLiteral("one"));

    const auto badBase = GitChangeScanner(repo.path()).scan(GitDiffScope::range(QStringLiteral("no-such-base"), head));
    ASSERT_FALSE(badBase.has_value());
    const GitChangeScanError* error = badBase.error().gitError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, GitChangeScanError::Kind::gitFailed);
    EXPECT_TRUE(error->command.startsWith(QStringLiteral("git diff --raw --no-abbrev -M -z")))
        << error->command.toStdString();
    EXPECT_TRUE(error->command.contains(QStringLiteral("no-such-base..") + head));
    EXPECT_FALSE(error->standardError.isEmpty());

    // A ref that looks like an option is still a ref.
    const auto optionRef = GitChangeScanner(repo.path()).scan(GitDiffScope::vsRef(QStringLiteral("--output=x")));
    ASSERT_FALSE(optionRef.has_value());
    EXPECT_FALSE(QFileInfo::exists(repo.path() + QStringLiteral("/x")));

    TempFolder plain;
    const auto outside = GitChangeScanner(plain.path()).scan(GitDiffScope::workingTree());
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error(), GitChangeScanFailure { GitChangeScanError::notARepository() });

    const auto noGit
        = GitChangeScanner(repo.path(), SystemProcessRunner::shared(), plain.filePath(QStringLiteral("no-env")))
              .scan(GitDiffScope::workingTree());
    ASSERT_FALSE(noGit.has_value());
    EXPECT_EQ(noGit.error(), GitChangeScanFailure { GitChangeScanError::gitUnavailable() });
}

TEST(GitChangeScanner, UntrackedListingAndWorkingTreeOddities)
{
    GitRepository repo;
    repo.write(QStringLiteral("f.txt"), "f\n");
    repo.write(QStringLiteral("untracked-again.txt"), "was tracked\n");
    repo.write(QStringLiteral(".gitignore"), "*.log\n");
    repo.commitAll(QStringLiteral("one"));
    // Deleted from the index but still on disk: listed by both commands, one change.
    repo.git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("--cached"),
        QStringLiteral("untracked-again.txt") });
    repo.write(QStringLiteral("newdir/inner/file.txt"), "nested\n");
    repo.write(QStringLiteral("build.log"), "ignored\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("f.txt"), repo.path() + QStringLiteral("/link")));

    RootCleanup cleanup;
    const auto scanned = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree());
    ASSERT_TRUE(scanned.has_value());
    cleanup.root = scanned->materializationRoot;
    QStringList ids;
    for (const GitFileChange& change : scanned->changes)
        ids.append(change.id());
    EXPECT_EQ(ids,
        (QStringList {
            QStringLiteral("untracked-again.txt"), QStringLiteral("link"), QStringLiteral("newdir/inner/file.txt") }));
    EXPECT_EQ(scanned->changes[0].status, GitChangeStatus::untracked);
    EXPECT_EQ(readFile(scanned->changes[0].leftURL), QByteArray());
    // A symbolic link shows its target text, as git compares it, not the file it points to.
    EXPECT_EQ(readFile(scanned->changes[1].rightURL), QByteArray("f.txt"));
    // Files in untracked folders are created below new sub-folders and read as unstaged.
    EXPECT_EQ(readFile(scanned->changes[2].rightURL), QByteArray("nested\n"));
    EXPECT_EQ(scanned->changes[2].staging, StagingState::unstaged);
}

namespace {

// Runs the real git but holds the first "diff" of the scan until released.
class GatedRunner final : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest& request, const CancelFlag& cancel) override
    {
        const bool isDiff = request.arguments.contains(QStringLiteral("diff"));
        if (isDiff && !gateUsed_.exchange(true)) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        return SystemProcessRunner::shared().run(request, cancel);
    }
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::atomic<bool> gateUsed_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// Counts the git runs of one scan.
class CountingRunner final : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest& request, const CancelFlag& cancel) override
    {
        ++runs;
        return SystemProcessRunner::shared().run(request, cancel);
    }
    std::atomic<int> runs = 0;
};

} // namespace

TEST(GitChangeScanner, ScansOfOneRootNeverOverlap)
{
    GitRepository repo;
    repo.write(QStringLiteral("f.txt"), "f\n");
    repo.commitAll(QStringLiteral("one"));
    repo.write(QStringLiteral("f.txt"), "g\n");
    TempFolder folder;
    const QString root = folder.filePath(QStringLiteral("root"));

    GatedRunner gated;
    CountingRunner counting;
    std::optional<std::expected<GitChangeSet, GitChangeScanFailure>> firstResult, secondResult;
    std::thread first(
        [&] { firstResult = GitChangeScanner(repo.path(), gated).scan(GitDiffScope::workingTree(), root); });
    gated.waitUntilHeld();
    std::atomic<bool> secondDone = false;
    std::thread second([&] {
        secondResult
            = GitChangeScanner(repo.path(), counting).scan(GitDiffScope::workingTree(), root + QStringLiteral("/."));
        secondDone = true;
    });
    QThread::msleep(50);
    // The second scan waits for the root before it runs anything at all.
    EXPECT_EQ(counting.runs.load(), 0);
    EXPECT_FALSE(secondDone.load());
    gated.release();
    first.join();
    second.join();
    ASSERT_TRUE(firstResult && firstResult->has_value());
    ASSERT_TRUE(secondResult && secondResult->has_value());
    EXPECT_EQ(firstResult->value().revisedIDs, QSet<QString> { QStringLiteral("f.txt") });
    EXPECT_TRUE(secondResult->value().revisedIDs.isEmpty());
    EXPECT_EQ(readFile(root + QStringLiteral("/new/f.txt")), QByteArray("g\n"));
}

TEST(GitChangeScanner, PathsThatClimbOutOfTheRootAreRefused)
{
    // A tree from elsewhere (a fetched branch) can hold an entry named "..", which git lists as "../x".
    GitRepository repo;
    const auto object = [&](const QStringList& arguments, const QByteArray& input) {
        QProcess process;
        process.setWorkingDirectory(repo.path());
        process.start(QStringLiteral("git"), arguments);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished();
        return process.readAllStandardOutput().trimmed();
    };
    const QByteArray blob
        = object({ QStringLiteral("hash-object"), QStringLiteral("-w"), QStringLiteral("--stdin") }, "evil\n");
    const QByteArray inner = object({ QStringLiteral("mktree") }, "100644 blob " + blob + "\tx\n");
    const QByteArray outer = object({ QStringLiteral("mktree") }, "040000 tree " + inner + "\t..\n");
    const QByteArray empty = object({ QStringLiteral("mktree") }, "");
    const QByteArray base = object(
        { QStringLiteral("commit-tree"), QStringLiteral("-m"), QStringLiteral("a"), QString::fromLatin1(empty) }, {});
    const QByteArray head = object({ QStringLiteral("commit-tree"), QStringLiteral("-m"), QStringLiteral("b"),
                                       QStringLiteral("-p"), QString::fromLatin1(base), QString::fromLatin1(outer) },
        {});
    ASSERT_FALSE(head.isEmpty());

    TempFolder folder;
    const QString root = folder.filePath(QStringLiteral("deep/root"));
    const auto scanned = GitChangeScanner(repo.path())
                             .scan(GitDiffScope::range(QString::fromLatin1(base), QString::fromLatin1(head)), root);
    ASSERT_FALSE(scanned.has_value());
    ASSERT_NE(scanned.error().fileError(), nullptr);
    EXPECT_EQ(scanned.error().fileError()->path, QStringLiteral("../x"));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("deep/x"))));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/x")));
}

TEST(GitChangeScanner, ChangedSubmoduleShowsItsCommits)
{
    GitRepository repo;
    const QStringList inSub { QStringLiteral("-C"), QStringLiteral("sub"), QStringLiteral("-c"),
        QStringLiteral("user.name=T"), QStringLiteral("-c"), QStringLiteral("user.email=t@example.com") };
    QDir().mkpath(repo.path() + QStringLiteral("/sub"));
    repo.git(inSub + QStringList { QStringLiteral("init"), QStringLiteral("-q") });
    repo.git(inSub
        + QStringList { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
            QStringLiteral("-m"), QStringLiteral("a") });
    const QByteArray first
        = repo.git(inSub + QStringList { QStringLiteral("rev-parse"), QStringLiteral("HEAD") }).trimmed();
    repo.commitAll(QStringLiteral("with submodule"));
    repo.git(inSub
        + QStringList { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
            QStringLiteral("-m"), QStringLiteral("b") });
    const QByteArray second
        = repo.git(inSub + QStringList { QStringLiteral("rev-parse"), QStringLiteral("HEAD") }).trimmed();

    RootCleanup cleanup;
    const auto working = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree());
    ASSERT_TRUE(working.has_value()) << working.error().description().toStdString();
    cleanup.root = working->materializationRoot;
    ASSERT_EQ(working->changes.size(), 1);
    EXPECT_EQ(readFile(working->changes[0].leftURL), "Subproject commit " + first + "\n");
    EXPECT_EQ(readFile(working->changes[0].rightURL), "Subproject commit " + second + "\n");

    repo.git({ QStringLiteral("add"), QStringLiteral("sub") });
    const auto staged = GitChangeScanner(repo.path()).scan(GitDiffScope::staged(), working->materializationRoot);
    ASSERT_TRUE(staged.has_value()) << staged.error().description().toStdString();
    ASSERT_EQ(staged->changes.size(), 1);
    EXPECT_EQ(readFile(staged->changes[0].rightURL), "Subproject commit " + second + "\n");
    EXPECT_TRUE(staged->revisedIDs.isEmpty());
}

namespace {

// Merges `branch` into the checked-out one; true when git stops at conflicts, as the test wants.
bool mergeStopsAtConflicts(const GitRepository& repo, const QString& branch)
{
    QProcess merge;
    merge.setWorkingDirectory(repo.path());
    merge.start(QStringLiteral("git"), { QStringLiteral("merge"), QStringLiteral("-q"), branch });
    return merge.waitForFinished(30000) && merge.exitStatus() == QProcess::NormalExit && merge.exitCode() != 0;
}

} // namespace

// A file that becomes a folder ("a.txt" deleted, "a.txt/inner.txt" new) lists both, and neither
// side file stands where the other needs a folder: in a fresh scan, in a commit range, and in
// rescans of one root as the file turns into a folder and back.
TEST(GitChangeScanner, AFileTurnedIntoAFolderAndBackScansInEveryForm)
{
    GitRepository repo;
    repo.write(QStringLiteral("a.txt"), "file\n");
    repo.write(QStringLiteral("keep.txt"), "keep\n");
    const QString first = repo.commitAll(QStringLiteral("file"));
    const auto sides = [](const GitChangeSet& set) {
        QStringList found;
        for (const GitFileChange& change : set.changes)
            found << change.id() + QLatin1Char(' ') + rawValue(change.status) + QLatin1Char(' ')
                    + QString::fromUtf8(readFile(change.leftURL) + '|' + readFile(change.rightURL));
        return found;
    };

    repo.write(QStringLiteral("a.txt"), "edited\n");
    RootCleanup cleanup;
    const auto edited = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree());
    ASSERT_TRUE(edited.has_value()) << edited.error().description().toStdString();
    cleanup.root = edited->materializationRoot;
    EXPECT_EQ(sides(*edited), QStringList { QStringLiteral("a.txt modified file\n|edited\n") });

    QFile::remove(repo.path() + QStringLiteral("/a.txt"));
    repo.write(QStringLiteral("a.txt/inner.txt"), "inner\n");
    const QStringList asFolder { QStringLiteral("a.txt deleted file\n|"), QStringLiteral("a.txt/inner.txt untracked |inner\n") };
    const auto fresh = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree());
    ASSERT_TRUE(fresh.has_value()) << fresh.error().description().toStdString();
    RootCleanup freshCleanup { fresh->materializationRoot };
    EXPECT_EQ(sides(*fresh), asFolder);
    // The earlier scan's side files stand where this one needs folders.
    const auto rescanned = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree(), edited->materializationRoot);
    ASSERT_TRUE(rescanned.has_value()) << rescanned.error().description().toStdString();
    EXPECT_EQ(sides(*rescanned), asFolder);

    const QString second = repo.commitAll(QStringLiteral("folder"));
    const auto range = GitChangeScanner(repo.path()).scan(GitDiffScope::range(first, second));
    ASSERT_TRUE(range.has_value()) << range.error().description().toStdString();
    RootCleanup rangeCleanup { range->materializationRoot };
    EXPECT_EQ(sides(*range),
        (QStringList { QStringLiteral("a.txt deleted file\n|"), QStringLiteral("a.txt/inner.txt added |inner\n") }));

    // And back: the folder of the earlier scan stands where this one writes a file.
    QDir(repo.path() + QStringLiteral("/a.txt")).removeRecursively();
    repo.write(QStringLiteral("a.txt"), "file again\n");
    const auto back = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree(), edited->materializationRoot);
    ASSERT_TRUE(back.has_value()) << back.error().description().toStdString();
    EXPECT_EQ(sides(*back), (QStringList { QStringLiteral("a.txt/inner.txt deleted inner\n|"),
                                QStringLiteral("a.txt untracked |file again\n") }));

    // A file again where the root holds a folder of that name from the scans before.
    repo.git({ QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), first });
    repo.write(QStringLiteral("a.txt"), "edited again\n");
    const auto file = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree(), edited->materializationRoot);
    ASSERT_TRUE(file.has_value()) << file.error().description().toStdString();
    EXPECT_EQ(sides(*file), QStringList { QStringLiteral("a.txt modified file\n|edited again\n") });
}

// A staged rename of "a" and a new, untracked "a" both have "a" as their old side: each change keeps
// a side file of its own, so the rename still shows what it renamed.
TEST(GitChangeScanner, ChangesSharingAPathOnOneSideKeepTheirOwnSideFiles)
{
    GitRepository repo;
    repo.write(QStringLiteral("config.yml"), "setting: 1\nother: 2\nmore: 3\n");
    repo.commitAll(QStringLiteral("base"));
    repo.git({ QStringLiteral("mv"), QStringLiteral("config.yml"), QStringLiteral("config.example.yml") });
    repo.write(QStringLiteral("config.yml"), "setting: local\n");

    RootCleanup cleanup;
    const auto scanned = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree());
    ASSERT_TRUE(scanned.has_value()) << scanned.error().description().toStdString();
    cleanup.root = scanned->materializationRoot;
    QStringList found;
    for (const GitFileChange& change : scanned->changes)
        found << change.id() + QLatin1Char(' ') + QString::fromUtf8(readFile(change.leftURL) + '|' + readFile(change.rightURL));
    const QStringList expected { QStringLiteral("config.yml\u2192config.example.yml setting: 1\nother: 2\nmore: 3\n|"
                                                "setting: 1\nother: 2\nmore: 3\n"),
        QStringLiteral("config.yml |setting: local\n") };
    EXPECT_EQ(found, expected);

    // A rescan of the same changes finds the same files, untouched.
    const auto again = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree(), scanned->materializationRoot);
    ASSERT_TRUE(again.has_value()) << again.error().description().toStdString();
    EXPECT_EQ(again->changes, scanned->changes);
    EXPECT_TRUE(again->revisedIDs.isEmpty());
}

// An unmerged path has no stage 0: whether its CR LF stay under the automatic conversion is decided,
// as git decides it, by our side of the merge (stage 2). Committed with CR LF, they stay.
TEST(GitChangeScanner, AConflictedCrLfFileKeepsItsLineEndsAsGitDoes)
{
    GitRepository repo;
    repo.write(QStringLiteral("f.txt"), "one\r\ntwo\r\nthree\r\n");
    repo.commitAll(QStringLiteral("base"));
    repo.git({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side") });
    repo.write(QStringLiteral("f.txt"), "one\r\nside\r\nthree\r\n");
    repo.commitAll(QStringLiteral("side"));
    repo.git({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-") });
    repo.write(QStringLiteral("f.txt"), "one\r\nours\r\nthree\r\n");
    repo.commitAll(QStringLiteral("ours"));
    repo.git({ QStringLiteral("config"), QStringLiteral("core.autocrlf"), QStringLiteral("true") });
    ASSERT_TRUE(mergeStopsAtConflicts(repo, QStringLiteral("side")));
    const QByteArray onDisk = readFile(repo.path() + QStringLiteral("/f.txt"));
    ASSERT_TRUE(onDisk.contains("<<<<<<<") && onDisk.contains("\r\n"));

    for (const GitDiffScope& scope : { GitDiffScope::workingTree(), GitDiffScope::staged() }) {
        const auto scanned = GitChangeScanner(repo.path()).scan(scope);
        ASSERT_TRUE(scanned.has_value()) << scanned.error().description().toStdString();
        RootCleanup cleanup { scanned->materializationRoot };
        ASSERT_EQ(scanned->changes.size(), 1) << scope.title().toStdString();
        EXPECT_EQ(readFile(scanned->changes[0].leftURL), QByteArray("one\r\nours\r\nthree\r\n"));
        EXPECT_EQ(readFile(scanned->changes[0].rightURL), onDisk) << scope.title().toStdString();
    }
}

// A symbolic link to a folder is recorded by git as its target text, not read as the folder (nor
// as a submodule when the folder is a repository of its own).
TEST(GitChangeScanner, ALinkToAFolderShowsItsTarget)
{
    GitRepository repo;
    repo.write(QStringLiteral("was-file"), "file\n");
    repo.write(QStringLiteral("folder/inside.txt"), "inside\n");
    repo.commitAll(QStringLiteral("base"));
    QFile::remove(repo.path() + QStringLiteral("/was-file"));
    ASSERT_TRUE(QFile::link(QStringLiteral("folder"), repo.path() + QStringLiteral("/was-file")));
    QDir().mkpath(repo.path() + QStringLiteral("/elsewhere/.git"));
    ASSERT_TRUE(QFile::link(QStringLiteral("elsewhere"), repo.path() + QStringLiteral("/new-link")));
    repo.write(QStringLiteral(".gitignore"), "elsewhere/\n");
    repo.git({ QStringLiteral("add"), QStringLiteral("new-link"), QStringLiteral(".gitignore") });

    const auto scanned = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree());
    ASSERT_TRUE(scanned.has_value()) << scanned.error().description().toStdString();
    RootCleanup cleanup { scanned->materializationRoot };
    const GitFileChange* typeChange = changeWithId(*scanned, QStringLiteral("was-file"));
    ASSERT_NE(typeChange, nullptr);
    EXPECT_EQ(typeChange->status, GitChangeStatus::typeChanged);
    EXPECT_EQ(readFile(typeChange->rightURL), QByteArray("folder"));
    const GitFileChange* added = changeWithId(*scanned, QStringLiteral("new-link"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(readFile(added->rightURL), QByteArray("elsewhere"));
}

// During a merge with conflicts the index holds no staged version of an unmerged path: the staged
// scope still lists every such path (both modified, added by both, deleted by either side) with
// HEAD's version, or none, against the work tree's file the resolution will stage.
TEST(GitChangeScanner, StagedScopeDuringAConflictingMergeListsUnmergedPaths)
{
    GitRepository repo;
    repo.write(QStringLiteral("both.txt"), "base\n");
    repo.write(QStringLiteral("ours-deleted.txt"), "base\n");
    repo.write(QStringLiteral("theirs-deleted.txt"), "base\n");
    repo.write(QStringLiteral("staged.txt"), "base\n");
    repo.commitAll(QStringLiteral("base"));
    repo.git({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side") });
    repo.write(QStringLiteral("both.txt"), "side\n");
    repo.write(QStringLiteral("added.txt"), "side added\n");
    repo.write(QStringLiteral("ours-deleted.txt"), "side\n");
    QFile::remove(repo.path() + QStringLiteral("/theirs-deleted.txt"));
    repo.commitAll(QStringLiteral("side"));
    repo.git({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-") });
    repo.write(QStringLiteral("both.txt"), "ours\n");
    repo.write(QStringLiteral("added.txt"), "ours added\n");
    QFile::remove(repo.path() + QStringLiteral("/ours-deleted.txt"));
    repo.write(QStringLiteral("theirs-deleted.txt"), "ours\n");
    repo.commitAll(QStringLiteral("ours"));
    ASSERT_TRUE(mergeStopsAtConflicts(repo, QStringLiteral("side")));
    repo.write(QStringLiteral("staged.txt"), "staged meanwhile\n");
    repo.git({ QStringLiteral("add"), QStringLiteral("staged.txt") });

    const auto scanned = GitChangeScanner(repo.path()).scan(GitDiffScope::staged());
    ASSERT_TRUE(scanned.has_value()) << scanned.error().description().toStdString();
    RootCleanup cleanup { scanned->materializationRoot };
    QStringList found;
    for (const GitFileChange& change : scanned->changes) {
        const QByteArray onDisk = QFileInfo::exists(repo.path() + QLatin1Char('/') + change.path)
            ? readFile(repo.path() + QLatin1Char('/') + change.path)
            : QByteArray();
        EXPECT_EQ(readFile(change.rightURL), onDisk) << change.path.toStdString();
        found << change.id() + QLatin1Char(' ') + QString::fromUtf8(readFile(change.leftURL));
    }
    EXPECT_EQ(found,
        (QStringList { QStringLiteral("added.txt ours added\n"), QStringLiteral("both.txt ours\n"),
            QStringLiteral("ours-deleted.txt "), QStringLiteral("staged.txt base\n"),
            QStringLiteral("theirs-deleted.txt ours\n") }));
}

namespace {

// A stand-in for "/usr/bin/env" that writes each git command line to a log, then runs it.
struct LoggedGit {
    TempFolder folder;
    QString tool = folder.filePath(QStringLiteral("logged-env"));
    QString log = folder.filePath(QStringLiteral("runs.log"));

    LoggedGit()
    {
        folder.write(QStringLiteral("logged-env"),
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/runs.log\"\nexec /usr/bin/env \"$@\"\n");
        QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QStringList runs() const
    {
        QStringList lines = QString::fromUtf8(folder.read(QStringLiteral("runs.log"))).split(u'\n', Qt::SkipEmptyParts);
        QFile::remove(log);
        return lines;
    }
};

qsizetype countContaining(const QStringList& lines, const QString& word)
{
    return std::ranges::count_if(lines, [&](const QString& line) { return line.contains(word); });
}

} // namespace

TEST(GitChangeScanner, AScanReadsEveryBlobThroughOneReader)
{
    // Names a line-based protocol would trip on, and enough files to show any per-file process.
    GitRepository repo;
    const QStringList names { QStringLiteral("a b.txt"), QStringLiteral("quote\"d.txt"),
        QStringLiteral("line\nbreak.txt"), QStringLiteral("caf\u00E9/\u00FC.txt"), QStringLiteral("-n.txt"),
        QStringLiteral("empty.txt") };
    for (int i = 0; i < 12; ++i)
        repo.write(QStringLiteral("many/f%1.txt").arg(i), QByteArray::number(i) + "\n");
    for (const QString& name : names)
        repo.write(name, name == QStringLiteral("empty.txt") ? QByteArray() : name.toUtf8() + " before\n");
    repo.write(QStringLiteral("crlf.txt"), "a\r\nb\r\n");
    const QString base = repo.commitAll(QStringLiteral("one"));
    for (int i = 0; i < 12; ++i)
        repo.write(QStringLiteral("many/f%1.txt").arg(i), QByteArray::number(i) + " changed\n");
    for (const QString& name : names)
        repo.write(name, name.toUtf8() + " after\n");
    repo.write(QStringLiteral("crlf.txt"), "a\r\nB\r\n");
    const QString head = repo.commitAll(QStringLiteral("two"));
    repo.write(QStringLiteral("many/f0.txt"), "staged\n");
    repo.git({ QStringLiteral("add"), QStringLiteral("many/f0.txt") });

    LoggedGit logged;
    struct Case {
        GitDiffScope scope;
        qsizetype changes;
    };
    for (const Case& test : { Case { GitDiffScope::range(base, head), 19 }, Case { GitDiffScope::staged(), 1 },
             Case { GitDiffScope::workingTree(), 1 } }) {
        RootCleanup cleanup;
        const auto scanned
            = GitChangeScanner(repo.path(), SystemProcessRunner::shared(), logged.tool).scan(test.scope);
        ASSERT_TRUE(scanned.has_value()) << scanned.error().description().toStdString();
        cleanup.root = scanned->materializationRoot;
        ASSERT_EQ(scanned->changes.size(), test.changes);
        const QStringList runs = logged.runs();
        // The range reads 38 sides and the staged scope one: each through one reader, the listing
        // and the checks around it a fixed handful; the working tree reads its new sides from disk.
        EXPECT_EQ(countContaining(runs, QStringLiteral("cat-file")), 1) << runs.join(u'\n').toStdString();
        EXPECT_EQ(countContaining(runs, QStringLiteral(" show ")), 0);
        EXPECT_LE(runs.size(), 6) << runs.join(u'\n').toStdString();
        if (test.scope.kind != GitDiffScope::Kind::range)
            continue;
        for (const QString& name : names) {
            const GitFileChange* change = changeWithId(*scanned, name);
            ASSERT_NE(change, nullptr) << name.toStdString();
            EXPECT_EQ(readFile(change->leftURL), name == QStringLiteral("empty.txt") ? "" : name.toUtf8() + " before\n");
            EXPECT_EQ(readFile(change->rightURL), name.toUtf8() + " after\n");
        }
        EXPECT_EQ(readFile(changeWithId(*scanned, QStringLiteral("crlf.txt"))->rightURL), "a\r\nB\r\n");
        EXPECT_EQ(readFile(changeWithId(*scanned, QStringLiteral("many/f11.txt"))->leftURL), "11\n");
    }
}

TEST(GitChangeScanner, ACancelledScanStops)
{
    GitRepository repo;
    repo.write(QStringLiteral("f.txt"), "one\n");
    const QString base = repo.commitAll(QStringLiteral("one"));
    repo.write(QStringLiteral("f.txt"), "two\n");
    const QString head = repo.commitAll(QStringLiteral("two"));

    TempFolder folder;
    const QString root = folder.filePath(QStringLiteral("root"));
    CancelFlag cancel = makeCancelFlag();
    cancel->store(true);
    const auto scanned = GitChangeScanner(repo.path()).scan(GitDiffScope::range(base, head), std::nullopt, cancel);
    ASSERT_FALSE(scanned.has_value());
    ASSERT_NE(scanned.error().gitError(), nullptr);
    EXPECT_EQ(scanned.error().gitError()->standardError, QStringLiteral("cancelled"));
}

namespace {

// A file named by bytes that need not be UTF-8, made and removed by the test.
void writeRaw(const QString& folder, const QByteArray& name, const QByteArray& content)
{
    if (const qsizetype slash = name.lastIndexOf('/'); slash > 0)
        ::mkdir((QFile::encodeName(folder) + '/' + name.left(slash)).constData(), 0755);
    QFile file;
    const int descriptor
        = ::open((QFile::encodeName(folder) + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0) << name.toStdString();
    ASSERT_TRUE(file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray readRaw(const QString& folder, const QByteArray& name)
{
    QFile file;
    const int descriptor = ::open((QFile::encodeName(folder) + '/' + name).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<unreadable>";
    return file.readAll();
}

const GitFileChange* changeWithBytes(const GitChangeSet& set, const QByteArray& path)
{
    for (const GitFileChange& change : set.changes) {
        if (GitPathBytes::encode(change.path) == path)
            return &change;
    }
    return nullptr;
}

// Sixteen lines; with `edited` lines 2 and 12 changed (two hunks).
QByteArray sixteenLines(const QByteArray& end, bool edited)
{
    QByteArray text;
    for (int line = 1; line <= 16; ++line)
        text += "line " + QByteArray::number(line) + (edited && (line == 2 || line == 12) ? " edited" : "") + end;
    return text;
}

// What "git diff --numstat" counts for two files, as git counts it for the repository's own diff.
QByteArray numstatOfFiles(const GitRepository& repo, const QString& left, const QString& right)
{
    QProcess git;
    git.setWorkingDirectory(repo.path());
    git.start(QStringLiteral("git"), { QStringLiteral("diff"), QStringLiteral("--no-index"), QStringLiteral("--numstat"),
                                         left, right });
    git.waitForFinished(30000);
    return git.readAllStandardOutput().split('\t').mid(0, 2).join('\t');
}

} // namespace

// The work-tree side of a change is the bytes git itself compares: after the line-ending
// conversion "git add" would make, by the same rules (core.autocrlf, "text", "eol", the guess for
// binary files, a file committed with CR LF keeping them). Each case is checked against what git
// stores when the file is added.
TEST(GitChangeScanner, WorkTreeSidesAreTheBytesGitCompares)
{
    struct Case {
        const char* name;
        QByteArray autocrlf; // empty: not set
        QByteArray attributes; // empty: no .gitattributes
        QByteArray committed;
        QByteArray workTree;
        bool converted;
        bool autocrlfAfterCommit = false; // committed as it is, the setting made afterwards
    };
    const QList<Case> cases {
        { "autocrlf true", "true", "", "a\nb\nc\n", "a\r\nB\r\nc\r\n", true },
        { "autocrlf input", "input", "", "a\nb\n", "a\r\nB\r\n", true },
        { "autocrlf off", "false", "", "a\nb\n", "a\r\nB\r\n", false },
        { "text attribute", "", "* text\n", "a\nb\n", "a\r\nB\r\n", true },
        { "eol attribute", "", "*.txt eol=crlf\n", "a\nb\n", "a\r\nB\r\n", true },
        { "text=auto attribute", "", "* text=auto\n", "a\nb\n", "a\r\nB\r\n", true },
        { "marked binary", "true", "* -text\n", "a\nb\n", "a\r\nB\r\n", false },
        { "guessed binary: a NUL", "true", "", "a\nb\n", QByteArray("a\r\n\0B\r\n", 7), false },
        { "guessed binary: a lone CR", "true", "", "a\nb\n", "a\rx\r\nB\r\n", false },
        { "text keeps a lone CR", "", "* text\n", "a\nb\n", "a\rx\r\nB\r\n", true },
        { "committed with CR LF", "true", "", "a\r\nb\r\n", "a\r\nB\r\n", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepository repo;
        if (!c.autocrlf.isEmpty() && !c.autocrlfAfterCommit)
            repo.git({ QStringLiteral("config"), QStringLiteral("core.autocrlf"), QString::fromLatin1(c.autocrlf) });
        if (!c.attributes.isEmpty())
            repo.write(QStringLiteral(".gitattributes"), c.attributes);
        repo.write(QStringLiteral("f.txt"), c.committed);
        repo.commitAll(QStringLiteral("base"));
        if (c.autocrlfAfterCommit)
            repo.git({ QStringLiteral("config"), QStringLiteral("core.autocrlf"), QString::fromLatin1(c.autocrlf) });
        repo.write(QStringLiteral("f.txt"), c.workTree);

        RootCleanup cleanup;
        const auto scanned = GitChangeScanner(repo.path()).scan(GitDiffScope::workingTree());
        ASSERT_TRUE(scanned.has_value());
        cleanup.root = scanned->materializationRoot;
        const GitFileChange* change = changeWithId(*scanned, QStringLiteral("f.txt"));
        ASSERT_NE(change, nullptr);
        repo.git({ QStringLiteral("add"), QStringLiteral("f.txt") });
        const QByteArray stored = repo.git({ QStringLiteral("show"), QStringLiteral(":f.txt") });
        EXPECT_EQ(readFile(change->rightURL), stored);
        EXPECT_EQ(readFile(change->rightURL) != c.workTree, c.converted);
    }
}

// A checkout with CR LF line ends (core.autocrlf): a review marks the lines "git diff" marks, and
// staging one hunk stages exactly what "git diff --cached" then shows.
TEST(GitChangeScanner, ACrLfCheckoutReviewsAsGitDiffDoes)
{
    GitRepository repo;
    repo.git({ QStringLiteral("config"), QStringLiteral("core.autocrlf"), QStringLiteral("true") });
    repo.write(QStringLiteral("f.txt"), sixteenLines("\n", false));
    repo.commitAll(QStringLiteral("base"));
    // Checked out again, the file has CR LF line ends, as a user of the setting has it.
    QFile::remove(repo.path() + QStringLiteral("/f.txt"));
    repo.git({ QStringLiteral("checkout"), QStringLiteral("--"), QStringLiteral("f.txt") });
    ASSERT_EQ(readFile(repo.path() + QStringLiteral("/f.txt")), sixteenLines("\r\n", false));
    repo.write(QStringLiteral("f.txt"), sixteenLines("\r\n", true));

    RootCleanup cleanup;
    const GitChangeScanner scanner(repo.path());
    const auto working = scanner.scan(GitDiffScope::workingTree());
    ASSERT_TRUE(working.has_value());
    cleanup.root = working->materializationRoot;
    ASSERT_EQ(working->changes.size(), 1);
    const GitFileChange& change = working->changes.front();
    const QByteArray gitCount = repo.git({ QStringLiteral("diff"), QStringLiteral("--numstat") });
    EXPECT_EQ(gitCount, "2\t2\tf.txt\n");
    EXPECT_EQ(numstatOfFiles(repo, change.leftURL, change.rightURL), "2\t2");

    // One hunk staged: the index differs from HEAD by that hunk's line, as git sees it.
    const GitWriter writer(repo.path());
    const auto hunks = writer.hunks(QStringLiteral("f.txt"), false);
    ASSERT_TRUE(hunks.has_value());
    ASSERT_EQ(hunks->size(), 2);
    ASSERT_TRUE(writer.stageHunk(hunks->front(), QStringLiteral("f.txt")).has_value());
    EXPECT_EQ(repo.git({ QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--numstat") }),
        "1\t1\tf.txt\n");
    EXPECT_EQ(repo.git({ QStringLiteral("diff"), QStringLiteral("--numstat") }), "1\t1\tf.txt\n");

    const auto staged = scanner.scan(GitDiffScope::staged());
    ASSERT_TRUE(staged.has_value());
    RootCleanup stagedCleanup { staged->materializationRoot };
    ASSERT_EQ(staged->changes.size(), 1);
    EXPECT_EQ(numstatOfFiles(repo, staged->changes[0].leftURL, staged->changes[0].rightURL), "1\t1");
    const auto rescanned = scanner.scan(GitDiffScope::workingTree(), working->materializationRoot);
    ASSERT_TRUE(rescanned.has_value());
    ASSERT_EQ(rescanned->changes.size(), 1);
    EXPECT_EQ(rescanned->changes[0].staging, StagingState::partial);
    EXPECT_EQ(numstatOfFiles(repo, rescanned->changes[0].leftURL, rescanned->changes[0].rightURL), "2\t2");
}

// A name that is not UTF-8 ("latin\351.txt", made on a Latin-1 system) keeps its bytes: both sides
// are read under the real name, the change shows U+FFFD in its place, and two such names that look
// alike get sides of their own.
TEST(GitChangeScanner, NamesThatAreNotUtf8AreReadUnderTheirRealBytes)
{
    GitRepository repo;
    writeRaw(repo.path(), "latin\351.txt", "one\ntwo\n");
    writeRaw(repo.path(), "dir\351/a\352.txt", "x\n");
    repo.commitAll(QStringLiteral("base"));
    writeRaw(repo.path(), "latin\351.txt", "one\nTWO\n");
    writeRaw(repo.path(), "dir\351/a\352.txt", "x changed\n");
    writeRaw(repo.path(), "dir\351/a\353.txt", "untracked\n");
    // A real file already has the name the other two would be shown under.
    repo.write(QStringLiteral("dir\uFFFD/a\uFFFD.txt"), "plain\n");

    RootCleanup cleanup;
    const GitChangeScanner scanner(repo.path());
    const auto scanned = scanner.scan(GitDiffScope::workingTree());
    ASSERT_TRUE(scanned.has_value());
    cleanup.root = scanned->materializationRoot;
    ASSERT_EQ(scanned->changes.size(), 4);

    const GitFileChange* latin = changeWithBytes(*scanned, "latin\351.txt");
    ASSERT_NE(latin, nullptr);
    EXPECT_EQ(latin->status, GitChangeStatus::modified);
    EXPECT_EQ(GitPathBytes::displayed(latin->path), QStringLiteral("latin\uFFFD.txt"));
    EXPECT_EQ(readFile(latin->leftURL), QByteArray("one\ntwo\n"));
    EXPECT_EQ(readFile(latin->rightURL), QByteArray("one\nTWO\n"));
    EXPECT_EQ(latin->staging, StagingState::unstaged);

    const GitFileChange* tracked = changeWithBytes(*scanned, "dir\351/a\352.txt");
    const GitFileChange* untracked = changeWithBytes(*scanned, "dir\351/a\353.txt");
    const GitFileChange* plain = changeWithId(*scanned, QStringLiteral("dir\uFFFD/a\uFFFD.txt"));
    ASSERT_TRUE(tracked && untracked && plain);
    EXPECT_EQ(readFile(tracked->leftURL), QByteArray("x\n"));
    EXPECT_EQ(readFile(tracked->rightURL), QByteArray("x changed\n"));
    EXPECT_EQ(untracked->status, GitChangeStatus::untracked);
    EXPECT_EQ(untracked->staging, StagingState::unstaged);
    EXPECT_EQ(readFile(untracked->rightURL), QByteArray("untracked\n"));
    EXPECT_EQ(readFile(plain->rightURL), QByteArray("plain\n"));
    EXPECT_EQ(plain->rightURL, scanned->materializationRoot + QStringLiteral("/new/dir\uFFFD/a\uFFFD.txt"));
    EXPECT_EQ(QSet<QString>({ tracked->rightURL, untracked->rightURL, plain->rightURL }).size(), 3);

    // A rescan finds the same files: nothing is rewritten, nothing pruned.
    const auto again = scanner.scan(GitDiffScope::workingTree(), scanned->materializationRoot);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->revisedIDs.isEmpty());
    EXPECT_EQ(again->changes, scanned->changes);
    for (const GitFileChange& change : again->changes)
        EXPECT_TRUE(QFileInfo::exists(change.rightURL)) << change.rightURL.toStdString();

    // Staged, the new side is the index version, read by name.
    repo.git({ QStringLiteral("add"), QStringLiteral("-A") });
    writeRaw(repo.path(), "latin\351.txt", "one\nTWO\nthree\n");
    const auto staged = scanner.scan(GitDiffScope::staged());
    ASSERT_TRUE(staged.has_value());
    RootCleanup stagedCleanup { staged->materializationRoot };
    const GitFileChange* index = changeWithBytes(*staged, "latin\351.txt");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(readFile(index->rightURL), QByteArray("one\nTWO\n"));
    EXPECT_EQ(readRaw(repo.path(), "latin\351.txt"), QByteArray("one\nTWO\nthree\n"));
}

// Every byte is kept, and each path is shown apart from every other: a raw byte in git's octal
// quoting, so that the Latin-1 "caf\351.txt" never reads as the UTF-8 "caf\uFFFD.txt"; and, in a
// file name of our own, as U+FFFD. A character that draws as nothing or moves its neighbours (a
// bidirectional control, a C1 control, a zero-width or other invisible format character, a byte
// order mark) is quoted as git quotes it, so that "rlo\u202Etxt.exe" never passes for
// "rloexe.txt". What is shown is what git itself writes for the name, with core.quotePath set
// (where every character past ASCII is one of those) or unset (where none is).
TEST(GitPathBytes, KeepsEveryByteAndShowsEachPathApart)
{
    enum class Git { quotePath, noQuotePath, neither };
    struct Case {
        QByteArray bytes;
        QString displayed;
        QString shown;
        bool raw;
        Git git; // which of git's ways of writing the name is `shown`
    };
    const QList<Case> cases {
        { "plain/ascii.txt", QStringLiteral("plain/ascii.txt"), QStringLiteral("plain/ascii.txt"), false, Git::quotePath },
        { "caf\xC3\xA9 \xF0\x9F\x98\x80.txt", QStringLiteral("caf\u00E9 \U0001F600.txt"),
            QStringLiteral("caf\u00E9 \U0001F600.txt"), false, Git::noQuotePath },
        { "latin\351.txt", QStringLiteral("latin\uFFFD.txt"), QStringLiteral("\"latin\\351.txt\""), true, Git::quotePath },
        { "latin\352.txt", QStringLiteral("latin\uFFFD.txt"), QStringLiteral("\"latin\\352.txt\""), true, Git::quotePath },
        { "latin\xEF\xBF\xBD.txt", QStringLiteral("latin\uFFFD.txt"), QStringLiteral("latin\uFFFD.txt"), false,
            Git::noQuotePath },
        { "over\xC0\xAFlong", QStringLiteral("over\uFFFD\uFFFDlong"), QStringLiteral("\"over\\300\\257long\""), true,
            Git::quotePath },
        { "surrogate\xED\xA0\x80", QStringLiteral("surrogate\uFFFD\uFFFD\uFFFD"),
            QStringLiteral("\"surrogate\\355\\240\\200\""), true, Git::quotePath },
        { "cut\xE2\x82", QStringLiteral("cut\uFFFD\uFFFD"), QStringLiteral("\"cut\\342\\202\""), true, Git::quotePath },
        { "past\xF4\x90\x80\x80", QStringLiteral("past\uFFFD\uFFFD\uFFFD\uFFFD"),
            QStringLiteral("\"past\\364\\220\\200\\200\""), true, Git::quotePath },
        { "\xFF\xFE", QStringLiteral("\uFFFD\uFFFD"), QStringLiteral("\"\\377\\376\""), true, Git::quotePath },
        // A name that would break or hide its line is quoted, as git quotes it.
        { "new\nline.txt", QStringLiteral("new\nline.txt"), QStringLiteral("\"new\\nline.txt\""), false, Git::quotePath },
        { "cr\rtab\tdel\x7F", QStringLiteral("cr\rtab\tdel\x7F"), QStringLiteral("\"cr\\rtab\\tdel\\177\""), false,
            Git::quotePath },
        { "line\xE2\x80\xA8para\xE2\x80\xA9", QStringLiteral("line\u2028para\u2029"),
            QStringLiteral("\"line\\342\\200\\250para\\342\\200\\251\""), false, Git::quotePath },
        { "c1\xC2\x85next.txt", QStringLiteral("c1\u0085next.txt"), QStringLiteral("\"c1\\302\\205next.txt\""), false,
            Git::quotePath },
        // A name that draws as another: reordered, or with characters that draw as nothing.
        { "rlo\xE2\x80\xAEtxt.exe", QStringLiteral("rlo\u202Etxt.exe"), QStringLiteral("\"rlo\\342\\200\\256txt.exe\""),
            false, Git::quotePath },
        { "lre\xE2\x80\xAAx\xE2\x80\xACy", QStringLiteral("lre\u202Ax\u202Cy"),
            QStringLiteral("\"lre\\342\\200\\252x\\342\\200\\254y\""), false, Git::quotePath },
        { "iso\xE2\x81\xA6x\xE2\x81\xA9", QStringLiteral("iso\u2066x\u2069"),
            QStringLiteral("\"iso\\342\\201\\246x\\342\\201\\251\""), false, Git::quotePath },
        { "lrm\xE2\x80\x8E.txt", QStringLiteral("lrm\u200E.txt"), QStringLiteral("\"lrm\\342\\200\\216.txt\""), false,
            Git::quotePath },
        { "zero\xE2\x80\x8Bwidth.txt", QStringLiteral("zero\u200Bwidth.txt"),
            QStringLiteral("\"zero\\342\\200\\213width.txt\""), false, Git::quotePath },
        { "soft\xC2\xADhyphen", QStringLiteral("soft\u00ADhyphen"), QStringLiteral("\"soft\\302\\255hyphen\""), false,
            Git::quotePath },
        { "tag\xF3\xA0\x80\x81", QStringLiteral("tag") + QString::fromUcs4(U"\U000E0001"),
            QStringLiteral("\"tag\\363\\240\\200\\201\""), false, Git::quotePath },
        // A leading byte order mark is a character of the name, never dropped.
        { "\xEF\xBB\xBF" "a.txt", QStringLiteral("\uFEFFa.txt"), QStringLiteral("\"\\357\\273\\277a.txt\""), false,
            Git::quotePath },
        { "a.txt", QStringLiteral("a.txt"), QStringLiteral("a.txt"), false, Git::quotePath },
        // Visible letters beside a hidden character: quoted, in neither of git's forms.
        { "\xC3\xA9\xE2\x80\xAE", QStringLiteral("\u00E9\u202E"), QStringLiteral("\"\u00E9\\342\\200\\256\""), false,
            Git::neither },
        // Once quoted, what a quote would make ambiguous is escaped as git escapes it.
        { "dir/a\\b\t\"\x01\351", QStringLiteral("dir/a\\b\t\"\x01\uFFFD"),
            QStringLiteral("\"dir/a\\\\b\\t\\\"\\001\\351\""), true, Git::quotePath },
        // A name that starts like a quoted one is quoted itself.
        { "\"latin\\351.txt\"", QStringLiteral("\"latin\\351.txt\""),
            QStringLiteral("\"\\\"latin\\\\351.txt\\\"\""), false, Git::quotePath },
    };
    QSet<QString> shownForms;
    GitRepository repository;
    QDir().mkpath(repository.path() + QStringLiteral("/plain"));
    QDir().mkpath(repository.path() + QStringLiteral("/dir"));
    QHash<QByteArray, QString> expected; // by bytes: what git writes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const QString path = GitPathBytes::decode(c.bytes);
        EXPECT_EQ(GitPathBytes::encode(path), c.bytes);
        EXPECT_EQ(GitPathBytes::displayed(path), c.displayed);
        EXPECT_EQ(GitPathBytes::shown(path), c.shown);
        EXPECT_EQ(GitPathBytes::hasRawBytes(path), c.raw);
        shownForms.insert(GitPathBytes::shown(path));
        // UTF-8 reads as Qt's decoder reads it when told to keep a byte order mark.
        if (!c.raw) {
            EXPECT_EQ(path, QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom).decode(c.bytes));
        }
        if (c.git != Git::neither) {
            writeRaw(repository.path(), c.bytes, "x\n");
            expected.insert(c.bytes, c.shown);
        }
    }
    EXPECT_EQ(shownForms.size(), cases.size());

    // git's own listing of the same names, as bytes and quoted both ways.
    const QList<QByteArray> names = repository.git({ "ls-files", "--others", "-z" }).split('\0');
    const QList<QByteArray> quoted = repository.git({ "-c", "core.quotePath=true", "ls-files", "--others" }).split('\n');
    const QList<QByteArray> unquoted = repository.git({ "-c", "core.quotePath=false", "ls-files", "--others" }).split('\n');
    ASSERT_EQ(names.size(), expected.size() + 1); // each name, then what follows the last NUL
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const auto c = std::ranges::find(cases, names[i], &Case::bytes);
        ASSERT_NE(c, cases.end());
        EXPECT_EQ(QString::fromUtf8(c->git == Git::quotePath ? quoted.value(i) : unquoted.value(i)), expected.value(names[i]));
    }
    // A real character beyond the Basic Multilingual Plane is no raw byte, even where its second
    // half falls in the range the raw bytes use.
    const QString pair = QString::fromUcs4(U"\U000104FF");
    ASSERT_EQ(pair.size(), 2);
    EXPECT_FALSE(GitPathBytes::hasRawBytes(pair));
    EXPECT_EQ(GitPathBytes::displayed(pair), pair);
}
