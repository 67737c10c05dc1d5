#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include "Git/GitChangeScanner.h"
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
