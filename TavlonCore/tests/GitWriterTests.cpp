#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Git/GitPathBytes.h"
#include "Git/GitWriter.h"
#include "TestSupport.h"
#include "TrashEntries.h"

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

// Puts an environment variable back at the end of a test.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            saved_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (saved_)
            qputenv(name_, *saved_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> saved_;
};

// Runs the real git, records every argument list and can stand in for chosen commands.
class RecordingRunner final : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest& request, const CancelFlag& cancel) override
    {
        // Drop "git -C <folder>" so that the record starts with the git command itself.
        const QStringList arguments = request.arguments.mid(3);
        {
            std::lock_guard lock(mutex_);
            commands.push_back(arguments);
        }
        if (fake) {
            if (auto result = fake(arguments))
                return *result;
        }
        return SystemProcessRunner::shared().run(request, cancel);
    }
    bool ranAnyOf(const QStringList& names) const
    {
        for (const QStringList& command : commands) {
            if (!command.isEmpty() && names.contains(command.first()))
                return true;
        }
        return false;
    }

    std::vector<QStringList> commands;
    std::function<std::optional<ProcessResult>(const QStringList&)> fake;

private:
    std::mutex mutex_;
};

// Thirty numbered lines; changing lines 2, 15 and 28 gives three separate hunks.
QByteArray numberedLines(bool changed)
{
    QByteArray text;
    for (int line = 1; line <= 30; ++line) {
        const bool edited = changed && (line == 2 || line == 15 || line == 28);
        text += "line " + QByteArray::number(line) + (edited ? " edited" : "") + "\n";
    }
    return text;
}

// One line for each letter: "aAx" is "a", "A", "x".
QByteArray lines(std::string_view letters)
{
    QByteArray text;
    for (const char letter : letters)
        text += QByteArray(1, letter) + '\n';
    return text;
}

class WriterRepository : public ::testing::Test {
protected:
    void SetUp() override
    {
        repo.write(QStringLiteral("f.txt"), numberedLines(false));
        repo.write(QStringLiteral("a.txt"), "alpha\n");
        repo.write(QStringLiteral("latin.txt"), "caf\xE9\nbar\n");
        repo.commitAll(QStringLiteral("base"));
    }

    QString status() const
    {
        return QString::fromUtf8(repo.git({ QStringLiteral("status"), QStringLiteral("--porcelain") }));
    }

    GitRepository repo;
    GitWriter writer { repo.path() };
    // Discards move files to the Trash: one of the test's own, never the user's.
    TempFolder ownData;
    ScopedVariable dataHome { "XDG_DATA_HOME", QFile::encodeName(ownData.filePath(QStringLiteral("share"))) };
};

} // namespace

TEST_F(WriterRepository, StagingOneHunkOfThreeStagesExactlyThatHunk)
{
    // A user setting that would drop the "a/" and "b/" prefixes must not break applying hunks.
    repo.git({ QStringLiteral("config"), QStringLiteral("diff.noprefix"), QStringLiteral("true") });
    repo.write(QStringLiteral("f.txt"), numberedLines(true));

    const auto hunks = writer.hunks(QStringLiteral("f.txt"), false);
    ASSERT_TRUE(hunks.has_value()) << hunks.error().message().toStdString();
    ASSERT_EQ(hunks->size(), 3);
    EXPECT_TRUE(hunks->at(1).newRange.contains(15));

    ASSERT_TRUE(writer.stageHunk(hunks->at(1), QStringLiteral("f.txt")).has_value());
    const auto staged = writer.hunks(QStringLiteral("f.txt"), true);
    ASSERT_TRUE(staged.has_value());
    ASSERT_EQ(staged->size(), 1);
    const auto body = [](const GitHunk& hunk) { return hunk.patchText.mid(hunk.patchText.indexOf("@@")); };
    EXPECT_EQ(body(staged->at(0)), body(hunks->at(1)));
    EXPECT_EQ(readFile(repo.path() + QStringLiteral("/f.txt")), numberedLines(true)); // working file untouched
    EXPECT_EQ(writer.hunks(QStringLiteral("f.txt"), false)->size(), 2);

    ASSERT_TRUE(writer.unstageHunk(staged->at(0), QStringLiteral("f.txt")).has_value());
    EXPECT_TRUE(repo.git({ QStringLiteral("diff"), QStringLiteral("--cached") }).isEmpty());
    EXPECT_EQ(readFile(repo.path() + QStringLiteral("/f.txt")), numberedLines(true));
}

TEST_F(WriterRepository, HunksOfANonUtf8FileStageTheFilesOwnBytes)
{
    repo.write(QStringLiteral("latin.txt"), "caf\xE9\nbar baz\n");
    const auto hunks = writer.hunks(QStringLiteral("latin.txt"), false);
    ASSERT_TRUE(hunks.has_value());
    ASSERT_EQ(hunks->size(), 1);
    ASSERT_TRUE(writer.stageHunk(hunks->at(0), QStringLiteral("latin.txt")).has_value());
    EXPECT_EQ(repo.git({ QStringLiteral("show"), QStringLiteral(":latin.txt") }), QByteArray("caf\xE9\nbar baz\n"));
}

// A hunk stages the work tree's own bytes whatever the user's whitespace rules for "git apply" say:
// "fix" would stage its lines without their trailing blanks and CR, "error" would refuse the hunk.
TEST_F(WriterRepository, AHunkStagesItsTrailingBlanksWhateverTheWhitespaceSetting)
{
    const QByteArray blanks = "alpha  \r\nnew line\t\n";
    repo.write(QStringLiteral("a.txt"), blanks);
    for (const char* setting : { "fix", "error" }) {
        SCOPED_TRACE(setting);
        repo.git({ QStringLiteral("config"), QStringLiteral("apply.whitespace"), QString::fromLatin1(setting) });
        const auto hunks = writer.hunks(QStringLiteral("a.txt"), false);
        ASSERT_TRUE(hunks.has_value() && hunks->size() == 1);
        const auto staged = writer.stageHunk(hunks->at(0), QStringLiteral("a.txt"));
        ASSERT_TRUE(staged.has_value()) << staged.error().message().toStdString();
        EXPECT_EQ(repo.git({ QStringLiteral("show"), QStringLiteral(":a.txt") }), blanks);

        const auto back = writer.hunks(QStringLiteral("a.txt"), true);
        ASSERT_TRUE(back.has_value() && back->size() == 1);
        const auto unstaged = writer.unstageHunk(back->at(0), QStringLiteral("a.txt"));
        ASSERT_TRUE(unstaged.has_value()) << unstaged.error().message().toStdString();
        EXPECT_EQ(repo.git({ QStringLiteral("show"), QStringLiteral(":a.txt") }), QByteArray("alpha\n"));
    }
}

// A hunk written alone lands where it is in the index, not where the hunks above it, unwritten, would
// put it: git places a hunk by its number on the side it produces, and in a run of equal lines it
// finds the hunk's context there, a line off. Both ways: staging the lower hunk while the upper one
// stays unstaged, and unstaging the lower one while the upper one stays staged.
TEST_F(WriterRepository, AHunkWrittenAloneChangesExactlyItsOwnLinesInARunOfEqualLines)
{
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray worktree;
        QByteArray upperOnly; // HEAD with the upper change alone
        QByteArray lowerOnly; // HEAD with the lower change alone
    };
    const Case cases[] = {
        { "a line added in the run", lines("apqrstuvxxxxxxxx"), lines("aApqrstuvxxxxBxxxx"), lines("aApqrstuvxxxxxxxx"),
            lines("apqrstuvxxxxBxxxx") },
        { "a line taken from the run", lines("apqrstuvxxxxyxxxx"), lines("aApqrstuvxxxxxxxx"),
            lines("aApqrstuvxxxxyxxxx"), lines("apqrstuvxxxxxxxx") },
    };
    const QString path = QStringLiteral("f.txt");
    const auto index = [&] { return repo.git({ QStringLiteral("show"), QStringLiteral(":f.txt") }); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        repo.write(path, c.head);
        repo.commitAll(QStringLiteral("head"));
        repo.write(path, c.worktree);

        const auto unstaged = writer.hunks(path, false);
        ASSERT_TRUE(unstaged.has_value());
        ASSERT_EQ(unstaged->size(), 2);
        const auto staged = writer.stageHunk(unstaged->at(1), path);
        ASSERT_TRUE(staged.has_value()) << staged.error().message().toStdString();
        EXPECT_EQ(index(), c.lowerOnly);

        ASSERT_TRUE(writer.stage(path).has_value());
        const auto stagedHunks = writer.hunks(path, true);
        ASSERT_TRUE(stagedHunks.has_value());
        ASSERT_EQ(stagedHunks->size(), 2);
        const auto unstagedLower = writer.unstageHunk(stagedHunks->at(1), path);
        ASSERT_TRUE(unstagedLower.has_value()) << unstagedLower.error().message().toStdString();
        EXPECT_EQ(index(), c.upperOnly);
    }
}

// Hunks read once and written one after the other, as a review does while its list reloads: the lower
// hunk's numbers on the index's side are stale once the upper one is written. It is written where the
// file has it; one whose lines are no longer among the file's hunks changes nothing and says why.
TEST_F(WriterRepository, AHunkReadBeforeAnotherWriteIsWrittenWhereItIsNowOrNotAtAll)
{
    // The lower hunk adds "B" in a run of "x": with its old numbers it would land a line too early.
    const QByteArray head = lines("apqrstuvxxxxxxxx");
    const QByteArray edited = lines("aApqrstuvxxxxBxxxx");
    repo.write(QStringLiteral("f.txt"), head);
    repo.commitAll(QStringLiteral("runs"));
    repo.write(QStringLiteral("f.txt"), edited);
    const auto index = [&] { return repo.git({ QStringLiteral("show"), QStringLiteral(":f.txt") }); };

    // Staged both, then unstaged both, each pair from one read.
    std::optional<GitHunk> lower;
    for (const bool staged : { false, true }) {
        SCOPED_TRACE(staged ? "unstaging" : "staging");
        const auto read = writer.hunks(QStringLiteral("f.txt"), staged);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->size(), 2);
        for (const GitHunk& hunk : *read) {
            const auto written = writer.applyHunk(hunk, QStringLiteral("f.txt"), staged);
            ASSERT_TRUE(written.has_value()) << written.error().message().toStdString();
        }
        EXPECT_EQ(index(), staged ? head : edited);
        if (!staged)
            lower = read->at(1);
    }

    // Edited again above the hunk: its lines moved in the work tree, so it is refused.
    repo.write(QStringLiteral("f.txt"), "new first line\n" + edited);
    const auto gone = writer.stageHunk(*lower, QStringLiteral("f.txt"));
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().kind, GitWriteError::Kind::hunkChanged);
    EXPECT_EQ(gone.error().message(),
        QStringLiteral("f.txt changed since its hunks were read; nothing was staged or unstaged."));
    EXPECT_EQ(index(), head);
    // And an already staged hunk is not among the unstaged ones.
    ASSERT_TRUE(writer.stageHunk(writer.hunks(QStringLiteral("f.txt"), false)->at(0), QStringLiteral("f.txt")));
    const auto twice = writer.hunks(QStringLiteral("f.txt"), true);
    ASSERT_TRUE(twice.has_value() && twice->size() == 1);
    const auto again = writer.stageHunk(twice->at(0), QStringLiteral("f.txt"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, GitWriteError::Kind::hunkChanged);
}

TEST_F(WriterRepository, StagesUnstagesAndDiscardsWholeFiles)
{
    repo.write(QStringLiteral("a.txt"), "changed\n");
    ASSERT_TRUE(writer.stage(QStringLiteral("a.txt")).has_value());
    EXPECT_EQ(status(), QStringLiteral("M  a.txt\n"));
    ASSERT_TRUE(writer.unstage(QStringLiteral("a.txt")).has_value());
    EXPECT_EQ(status(), QStringLiteral(" M a.txt\n"));

    // Staged and changed again: both the index and the file come back from HEAD.
    ASSERT_TRUE(writer.stage(QStringLiteral("a.txt")).has_value());
    repo.write(QStringLiteral("a.txt"), "changed twice\n");
    ASSERT_TRUE(writer.discard(QStringLiteral("a.txt"), false).has_value());
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(readFile(repo.path() + QStringLiteral("/a.txt")), QByteArray("alpha\n"));

    // A deleted file is staged as a deletion.
    QFile::remove(repo.path() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(writer.stage(QStringLiteral("a.txt")).has_value());
    EXPECT_EQ(status(), QStringLiteral("D  a.txt\n"));
}

TEST_F(WriterRepository, DiscardingARenameRestoresTheOldPath)
{
    repo.git({ QStringLiteral("mv"), QStringLiteral("a.txt"), QStringLiteral("b.txt") });
    repo.write(QStringLiteral("b.txt"), "alpha\nmore\n");
    ASSERT_TRUE(writer.discard(QStringLiteral("b.txt"), false, QStringLiteral("a.txt")).has_value());
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(readFile(repo.path() + QStringLiteral("/a.txt")), QByteArray("alpha\n"));
    EXPECT_FALSE(QFileInfo::exists(repo.path() + QStringLiteral("/b.txt")));
}

TEST_F(WriterRepository, DiscardingUntrackedItemsMovesThemToTheTrash)
{
    TempFolder data;
    // A data folder that does not exist yet, as for a new user: the Trash is made inside it.
    const ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
    repo.write(QStringLiteral("u.txt"), "untracked\n");
    repo.write(QStringLiteral("scratch/inner.txt"), "inner\n");

    ASSERT_TRUE(writer.discard(QStringLiteral("u.txt"), true).has_value());
    ASSERT_TRUE(writer.discard(QStringLiteral("scratch/"), true).has_value());
    EXPECT_FALSE(QFileInfo::exists(repo.path() + QStringLiteral("/u.txt")));
    EXPECT_FALSE(QFileInfo::exists(repo.path() + QStringLiteral("/scratch")));
    EXPECT_EQ(readFile(data.filePath(QStringLiteral("share/Trash/files/u.txt"))), QByteArray("untracked\n"));
    EXPECT_EQ(readFile(data.filePath(QStringLiteral("share/Trash/files/scratch/inner.txt"))), QByteArray("inner\n"));

    // The work tree itself is never an untracked item.
    const auto root = writer.discard(QStringLiteral("."), true);
    ASSERT_FALSE(root.has_value());
    EXPECT_EQ(root.error().kind, GitWriteError::Kind::pathOutsideRepository);
    EXPECT_TRUE(QFileInfo(repo.path() + QStringLiteral("/.git")).isDir());
}

// Discarding a tracked file's changes, staged or not, moves what the work tree holds to the Trash
// before HEAD's text takes its place, so that the discard can be undone from there: the entry
// names the file, and the item is the file as it was (a link as a link). Nothing is moved where
// the work tree holds nothing.
TEST(GitWriterDiscard, TrackedChangesGoToTheTrashBeforeHeadsTextComesBack)
{
    const QString spaced = QStringLiteral("d\u00E9j\u00E0 vu \"quoted\".txt");
    struct Case {
        const char* name;
        std::function<void(const GitRepository&)> change;
        QString path;
        std::optional<QString> oldPath;
        const char* status;
        // The work tree's item at `path`, as it goes to the Trash; none when nothing goes.
        std::optional<QByteArray> trashed;
        bool trashedIsLink = false;
    };
    const auto write = [](const QString& name, const QByteArray& bytes) {
        return [name, bytes](const GitRepository& repo) { repo.write(name, bytes); };
    };
    const auto stage = [](const QString& name) {
        return [name](const GitRepository& repo) { repo.git({ QStringLiteral("add"), QStringLiteral("--"), name }); };
    };
    const auto both = [](auto first, auto second, auto... more) {
        return [=](const GitRepository& repo) {
            first(repo);
            second(repo);
            (more(repo), ...);
        };
    };
    const Case cases[] = {
        { "unstaged", write(spaced, "mine\r\n"), spaced, {}, " M", "mine\r\n" },
        { "staged", both(write(spaced, "staged\n"), stage(spaced)), spaced, {}, "M ", "staged\n" },
        { "staged, then changed again", both(write(spaced, "staged\n"), stage(spaced), write(spaced, "latest\n")),
            spaced, {}, "MM", "latest\n" },
        { "emptied", write(spaced, QByteArray()), spaced, {}, " M", QByteArray() },
        { "deleted", [&](const GitRepository& repo) { QFile::remove(repo.path() + QLatin1Char('/') + spaced); }, spaced,
            {}, " D", std::nullopt },
        { "deletion staged",
            [&](const GitRepository& repo) {
                repo.git({ QStringLiteral("rm"), QStringLiteral("-q"), spaced });
            },
            spaced, {}, "D ", std::nullopt },
        { "renamed and edited",
            both(
                [&](const GitRepository& repo) {
                    repo.git({ QStringLiteral("mv"), spaced, QStringLiteral("b.txt") });
                },
                write(QStringLiteral("b.txt"), "original\nmore\n")),
            QStringLiteral("b.txt"), spaced, "RM", "original\nmore\n" },
        { "a link in its place",
            [&](const GitRepository& repo) {
                const QString file = repo.path() + QLatin1Char('/') + spaced;
                QFile::remove(file);
                ASSERT_TRUE(QFile::link(QStringLiteral("elsewhere.txt"), file));
            },
            spaced, {}, " T", QByteArray(), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepository repo;
        repo.write(spaced, "original\n");
        repo.commitAll(QStringLiteral("base"));
        TempFolder data;
        const ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
        c.change(repo);
        const QString porcelain
            = QString::fromUtf8(repo.git({ QStringLiteral("status"), QStringLiteral("--porcelain") }));
        ASSERT_TRUE(porcelain.startsWith(QLatin1String(c.status))) << porcelain.toStdString();

        const auto discarded = GitWriter(repo.path()).discard(c.path, false, c.oldPath);
        ASSERT_TRUE(discarded.has_value()) << discarded.error().message().toStdString();
        EXPECT_EQ(repo.git({ QStringLiteral("status"), QStringLiteral("--porcelain") }), QByteArray());
        EXPECT_EQ(readFile(repo.path() + QLatin1Char('/') + spaced), QByteArray("original\n"));

        const QByteArray trash = QFile::encodeName(data.filePath(QStringLiteral("share/Trash")));
        const QString trashedItem = data.filePath(QStringLiteral("share/Trash/files/") + QFileInfo(c.path).fileName());
        if (!c.trashed) {
            EXPECT_TRUE(QDir(data.filePath(QStringLiteral("share/Trash/files"))).isEmpty());
            continue;
        }
        EXPECT_EQ(tavlon::testing::trashedOriginalPath(trashedItem), QDir(repo.path()).absoluteFilePath(c.path));
        if (c.trashedIsLink) {
            EXPECT_EQ(QFileInfo(trashedItem).symLinkTarget(),
                QFileInfo(trashedItem).absolutePath() + QStringLiteral("/elsewhere.txt"));
        } else {
            EXPECT_EQ(tavlon::testing::trashedItemsByBytes(trash),
                (QList<tavlon::testing::TrashedItem> {
                    { QFile::encodeName(QDir(repo.path()).absoluteFilePath(c.path)), *c.trashed } }));
        }
    }
}

// Restoring from HEAD removes outright what stands in its way: a folder where the file belongs, a
// file where its folder belongs. Those are the user's and go to the Trash, whole; when git then
// refuses the restore, they come back where they were.
TEST(GitWriterDiscard, WhatStandsInTheWayOfRestoringGoesToTheTrash)
{
    struct Case {
        const char* name;
        QString path;         // the change discarded, committed with "original\n"
        QString inTheWay;     // what the user made in its way
        QString userFile;     // the user's file there
    };
    const Case cases[] = {
        { "a folder where the file was", QStringLiteral("-f ile"), QStringLiteral("-f ile"),
            QStringLiteral("-f ile/mine.txt") },
        { "a file where its folder was", QStringLiteral("d\u00E9/x.txt"), QStringLiteral("d\u00E9"),
            QStringLiteral("d\u00E9") },
    };
    for (const Case& c : cases) {
        for (const bool locked : { false, true }) {
            SCOPED_TRACE(::testing::Message() << c.name << (locked ? ", index locked" : ""));
            GitRepository repo;
            repo.write(c.path, "original\n");
            repo.commitAll(QStringLiteral("base"));
            TempFolder data;
            const ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
            const QString root = repo.path() + QLatin1Char('/');
            QFile::remove(root + c.path);
            QDir(root + c.inTheWay).removeRecursively();
            repo.write(c.userFile, "the user's own work\n");
            if (locked)
                repo.write(QStringLiteral(".git/index.lock"), QByteArray());

            const GitWriter writer(repo.path());
            const auto discarded = writer.discard(c.path, false, std::nullopt, writer.workTreeSnapshot(c.path, false));
            const QList<tavlon::testing::TrashedItem> trashed = tavlon::testing::trashedItemsByBytes(
                QFile::encodeName(data.filePath(QStringLiteral("share/Trash"))));
            if (locked) {
                EXPECT_FALSE(discarded.has_value());
                EXPECT_EQ(readFile(root + c.userFile), QByteArray("the user's own work\n"));
                EXPECT_TRUE(trashed.isEmpty());
                continue;
            }
            EXPECT_TRUE(discarded.has_value()) << discarded.error().message().toStdString();
            EXPECT_EQ(readFile(root + c.path), QByteArray("original\n"));
            EXPECT_EQ(trashed.size(), 1);
            if (trashed.size() != 1)
                continue;
            EXPECT_EQ(trashed[0].original, QFile::encodeName(QDir(repo.path()).absoluteFilePath(c.inTheWay)));
            const QString item
                = data.filePath(QStringLiteral("share/Trash/files/") + QFileInfo(c.inTheWay).fileName());
            EXPECT_EQ(readFile(item + c.userFile.mid(c.inTheWay.size())), QByteArray("the user's own work\n"));
        }
    }
}

// A submodule's folder is what its gitlink points into, not something in the way: discarding the
// gitlink's change resets the index and leaves the folder, its repository and its files alone.
TEST(GitWriterDiscard, ASubmodulesFolderStaysWhereItIs)
{
    GitRepository repo;
    GitRepository inner;
    inner.write(QStringLiteral("a.txt"), "inner\n");
    inner.commitAll(QStringLiteral("inner base"));
    const QString sub = repo.path() + QStringLiteral("/sub");
    ASSERT_TRUE(QDir().rename(inner.path(), sub));
    repo.git({ QStringLiteral("add"), QStringLiteral("sub") });
    repo.commitAll(QStringLiteral("base"));
    QFile::remove(sub + QStringLiteral("/a.txt"));
    TempFolder data;
    const ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
    ASSERT_EQ(repo.git({ QStringLiteral("status"), QStringLiteral("--porcelain") }), QByteArray(" M sub\n"));

    const GitWriter writer(repo.path());
    const auto discarded = writer.discard(QStringLiteral("sub"), false);
    EXPECT_TRUE(discarded.has_value()) << discarded.error().message().toStdString();
    EXPECT_TRUE(QFileInfo(sub + QStringLiteral("/.git")).isDir());
    EXPECT_FALSE(QFileInfo::exists(data.filePath(QStringLiteral("share/Trash/files/sub"))));
    QDir().rename(sub, inner.path()); // its folder removes it
}

// The discard writes only over what the user was asked about: once the work tree changed, nothing
// is moved or restored. And a restore that git refuses puts the work tree's file back.
TEST_F(WriterRepository, ADiscardChangesNothingWhenTheFileChangedSinceTheQuestionOrGitRefuses)
{
    TempFolder data;
    const ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
    const QString trashFiles = data.filePath(QStringLiteral("share/Trash/files"));
    repo.write(QStringLiteral("a.txt"), "asked about\n");
    const GitWriter::WorkTreeSnapshot asked = writer.workTreeSnapshot(QStringLiteral("a.txt"), false);
    EXPECT_EQ(writer.workTreeSnapshot(QStringLiteral("a.txt"), false), asked);

    repo.write(QStringLiteral("a.txt"), "saved by an editor meanwhile\n");
    const auto refused = writer.discard(QStringLiteral("a.txt"), false, std::nullopt, asked);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, GitWriteError::Kind::changedSinceAsked);
    EXPECT_EQ(refused.error().message(),
        QStringLiteral("a.txt changed on disk after you were asked; nothing was discarded."));
    EXPECT_EQ(readFile(repo.path() + QStringLiteral("/a.txt")), QByteArray("saved by an editor meanwhile\n"));
    EXPECT_TRUE(QDir(trashFiles).isEmpty());

    // An untracked file too, and one that appeared where the question saw none.
    const GitWriter::WorkTreeSnapshot none = writer.workTreeSnapshot(QStringLiteral("new.txt"), true);
    repo.write(QStringLiteral("new.txt"), "appeared\n");
    EXPECT_EQ(writer.discard(QStringLiteral("new.txt"), true, std::nullopt, none).error().kind,
        GitWriteError::Kind::changedSinceAsked);
    EXPECT_TRUE(QFileInfo::exists(repo.path() + QStringLiteral("/new.txt")));

    // Another git holds the index: the restore fails, and the file is where it was, as it was.
    repo.write(QStringLiteral(".git/index.lock"), QByteArray());
    const auto locked = writer.discard(
        QStringLiteral("a.txt"), false, std::nullopt, writer.workTreeSnapshot(QStringLiteral("a.txt"), false));
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error().kind, GitWriteError::Kind::gitFailed);
    EXPECT_EQ(readFile(repo.path() + QStringLiteral("/a.txt")), QByteArray("saved by an editor meanwhile\n"));
    EXPECT_TRUE(QDir(trashFiles).isEmpty());
    EXPECT_TRUE(QDir(data.filePath(QStringLiteral("share/Trash/info"))).isEmpty());
}

TEST_F(WriterRepository, UnstagingAStagedRenameUnstagesBothPaths)
{
    const QString renamed = QStringLiteral("n\u00E9w \"name\".txt");
    repo.git({ QStringLiteral("mv"), QStringLiteral("a.txt"), renamed });
    ASSERT_EQ(status(), QStringLiteral("R  a.txt -> \"n\\303\\251w \\\"name\\\".txt\"\n"));
    ASSERT_TRUE(writer.unstage(renamed, QStringLiteral("a.txt")).has_value());
    // What "git restore --staged" of both paths leaves: nothing staged, the move in the work tree.
    EXPECT_EQ(repo.git({ QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only"), QStringLiteral("-z") }),
        QByteArray());
    EXPECT_EQ(status(), QStringLiteral(" D a.txt\n?? \"n\\303\\251w \\\"name\\\".txt\"\n"));
}

TEST_F(WriterRepository, DiscardingAFileNeverCommittedMovesItToTheTrash)
{
    TempFolder data;
    const ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
    const QString added = QStringLiteral("caf\u00E9 50%25 new.txt");
    repo.write(added, "first\n");
    ASSERT_TRUE(writer.stage(added).has_value());
    repo.write(added, "first\nedited after adding\n");
    ASSERT_EQ(status(), QStringLiteral("AM \"caf\\303\\251 50%25 new.txt\"\n"));

    ASSERT_TRUE(writer.discard(added, false).has_value());
    EXPECT_EQ(status(), QString());
    EXPECT_FALSE(QFileInfo::exists(repo.path() + QLatin1Char('/') + added));
    // The latest work is in the Trash, not gone, and its entry names the place to put it back.
    const QString trashed = data.filePath(QStringLiteral("share/Trash/files/") + added);
    EXPECT_EQ(readFile(trashed), QByteArray("first\nedited after adding\n"));
    EXPECT_EQ(tavlon::testing::trashedOriginalPath(trashed), QDir(repo.path()).absoluteFilePath(added));

    // Added and then deleted from the work tree: it only leaves the index.
    repo.write(QStringLiteral("gone.txt"), "x\n");
    ASSERT_TRUE(writer.stage(QStringLiteral("gone.txt")).has_value());
    QFile::remove(repo.path() + QStringLiteral("/gone.txt"));
    ASSERT_TRUE(writer.discard(QStringLiteral("gone.txt"), false).has_value());
    EXPECT_EQ(status(), QString());
}

TEST_F(WriterRepository, ATypeChangeGivesNoHunksButAnEmptiedFileItsOne)
{
    // A file replaced by a link is two diffs of one path (deletion and creation): neither half
    // applies by itself, so none is offered.
    QFile::remove(repo.path() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("f.txt"), repo.path() + QStringLiteral("/a.txt")));
    repo.write(QStringLiteral("latin.txt"), QByteArray());
    EXPECT_EQ(QString::fromUtf8(repo.git({ QStringLiteral("diff"), QStringLiteral("--name-status") })),
        QStringLiteral("T\ta.txt\nM\tlatin.txt\n"));
    const auto typeChange = writer.hunks(QStringLiteral("a.txt"), false);
    ASSERT_TRUE(typeChange.has_value());
    EXPECT_TRUE(typeChange->isEmpty());

    // Every line deleted: one hunk, whose empty new side git writes as "+0,0"; it stages.
    const auto emptied = writer.hunks(QStringLiteral("latin.txt"), false);
    ASSERT_TRUE(emptied.has_value());
    ASSERT_EQ(emptied->size(), 1);
    EXPECT_EQ(emptied->front().newRange, (GitLineRange { 0, 0 }));
    ASSERT_TRUE(writer.stageHunk(emptied->front(), QStringLiteral("latin.txt")).has_value());
    EXPECT_EQ(status(), QStringLiteral(" T a.txt\nM  latin.txt\n"));
    EXPECT_EQ(repo.git({ QStringLiteral("show"), QStringLiteral(":latin.txt") }), QByteArray());
}

TEST_F(WriterRepository, WithoutATrashAnUntrackedFileIsKept)
{
    TempFolder data;
    // A data folder that is a plain file: no Trash can be made there.
    const QString blocked = data.write(QStringLiteral("not-a-folder"), "x");
    const ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(blocked));
    repo.write(QStringLiteral("u.txt"), "untracked\n");

    const auto discarded = writer.discard(QStringLiteral("u.txt"), true);
    ASSERT_FALSE(discarded.has_value());
    EXPECT_EQ(discarded.error().kind, GitWriteError::Kind::trashFailed);
    EXPECT_TRUE(discarded.error().message().startsWith(QStringLiteral("Couldn't move u.txt to the Trash: ")))
        << discarded.error().message().toStdString();
    EXPECT_EQ(readFile(repo.path() + QStringLiteral("/u.txt")), QByteArray("untracked\n"));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("files/u.txt"))));

    // A file never committed stays in the index too: the failed discard changed nothing that the
    // review's list (scanned before it) would not show.
    repo.write(QStringLiteral("added.txt"), "staged\n");
    ASSERT_TRUE(writer.stage(QStringLiteral("added.txt")).has_value());
    repo.write(QStringLiteral("added.txt"), "staged\nand more\n");
    const QString before = status();
    const auto added = writer.discard(QStringLiteral("added.txt"), false);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().kind, GitWriteError::Kind::trashFailed);
    EXPECT_EQ(status(), before);
    EXPECT_EQ(repo.git({ QStringLiteral("show"), QStringLiteral(":added.txt") }), QByteArray("staged\n"));
    EXPECT_EQ(readFile(repo.path() + QStringLiteral("/added.txt")), QByteArray("staged\nand more\n"));
}

TEST_F(WriterRepository, OperationsInProgressBlockEveryWrite)
{
    const QString head = QString::fromUtf8(repo.git({ QStringLiteral("rev-parse"), QStringLiteral("HEAD") })).trimmed();
    const QString gitDir = repo.path() + QStringLiteral("/.git/");
    struct Case {
        const char* marker;
        bool isFolder;
        const char* word;
    };
    const Case cases[] = {
        { "MERGE_HEAD", false, "merge" },
        { "CHERRY_PICK_HEAD", false, "cherry-pick" },
        { "REVERT_HEAD", false, "revert" },
        { "rebase-merge", true, "rebase" },
        { "rebase-apply", true, "rebase" },
    };
    repo.write(QStringLiteral("f.txt"), numberedLines(true));
    const auto hunks = writer.hunks(QStringLiteral("f.txt"), false);
    ASSERT_TRUE(hunks.has_value());
    ASSERT_EQ(writer.stagingBlocker(), std::nullopt);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        const QString marker = gitDir + QString::fromLatin1(c.marker);
        if (c.isFolder) {
            // "rev-parse --git-dir" answers ".git", relative to the work tree, not to our own folder.
            ASSERT_TRUE(QDir().mkpath(marker));
        } else {
            QFile file(marker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(head.toLatin1() + "\n");
        }
        const GitWriteError expected = GitWriteError::operationInProgress(QString::fromLatin1(c.word));
        EXPECT_EQ(writer.stagingBlocker(), expected.message());
        EXPECT_EQ(writer.stage(QStringLiteral("f.txt")), std::unexpected(expected));
        if (c.word == std::string_view("merge")) {
            EXPECT_EQ(writer.unstage(QStringLiteral("f.txt")), std::unexpected(expected));
            EXPECT_EQ(writer.discard(QStringLiteral("f.txt"), false), std::unexpected(expected));
            EXPECT_EQ(writer.hunks(QStringLiteral("f.txt"), true), std::unexpected(expected));
            EXPECT_EQ(writer.stageHunk(hunks->at(0), QStringLiteral("f.txt")), std::unexpected(expected));
            EXPECT_EQ(writer.unstageHunk(hunks->at(0), QStringLiteral("f.txt")), std::unexpected(expected));
        }
        EXPECT_EQ(status(), QStringLiteral(" M f.txt\n"));
        if (c.isFolder)
            QDir(marker).removeRecursively();
        else
            QFile::remove(marker);
    }
    EXPECT_EQ(GitWriteError::operationInProgress(QStringLiteral("merge")).message(),
        QStringLiteral("A merge is in progress. Finish or abort it before staging."));
}

TEST_F(WriterRepository, PathsOutsideTheRepositoryAreRefusedBeforeAnyChange)
{
    for (const QString& path :
        { QStringLiteral("../x"), QStringLiteral("/x"), QString(), QStringLiteral("a/../a.txt") }) {
        SCOPED_TRACE(path.toStdString());
        RecordingRunner runner;
        const GitWriter recorded(repo.path(), runner);
        const GitWriteError expected = GitWriteError::pathOutsideRepository(path);
        EXPECT_EQ(recorded.stage(path), std::unexpected(expected));
        EXPECT_EQ(recorded.unstage(path), std::unexpected(expected));
        EXPECT_EQ(recorded.discard(path, false), std::unexpected(expected));
        EXPECT_EQ(recorded.discard(path, true), std::unexpected(expected));
        EXPECT_EQ(recorded.discard(QStringLiteral("a.txt"), false, path), std::unexpected(expected));
        EXPECT_EQ(recorded.hunks(path, false), std::unexpected(expected));
        EXPECT_EQ(recorded.stageHunk(GitHunk {}, path), std::unexpected(expected));
        EXPECT_FALSE(runner.ranAnyOf(
            { QStringLiteral("add"), QStringLiteral("restore"), QStringLiteral("apply"), QStringLiteral("diff") }));
    }
    EXPECT_EQ(GitWriteError::pathOutsideRepository(QStringLiteral("../x")).message(),
        QStringLiteral("../x is outside this repository."));

    struct Case {
        const char16_t* path;
        bool inside;
    };
    const Case cases[]
        = { { u"a.txt", true }, { u"./a.txt", true }, { u"dir//a.txt", true }, { u"dir/", true }, { u"..a/b", true },
              { u"a/..", false }, { u"..", false }, { u"/", false }, { u"a/../b", false }, { u"", false } };
    for (const Case& c : cases)
        EXPECT_EQ(GitWriter::isInsideRepository(QString::fromUtf16(c.path)), c.inside)
            << QString::fromUtf16(c.path).toStdString();
}

TEST_F(WriterRepository, PathsThroughASymbolicLinkedFolderAreRefusedForEveryWrite)
{
    TempFolder data;
    const ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
    TempFolder outside;
    const QString secret = outside.write(QStringLiteral("secret.txt"), "not the repository's\n");
    ASSERT_TRUE(QFile::link(outside.path(), repo.path() + QStringLiteral("/ln")));
    const QString path = QStringLiteral("ln/secret.txt");

    RecordingRunner runner;
    const GitWriter recorded(repo.path(), runner);
    const GitWriteError expected = GitWriteError::pathBeyondSymbolicLink(path);
    EXPECT_EQ(recorded.discard(path, true), std::unexpected(expected));
    EXPECT_EQ(recorded.discard(QStringLiteral("./ln/secret.txt"), true).error().kind, expected.kind);
    EXPECT_EQ(recorded.discard(path, false), std::unexpected(expected));
    EXPECT_EQ(recorded.discard(QStringLiteral("a.txt"), false, path), std::unexpected(expected));
    EXPECT_EQ(recorded.stage(path), std::unexpected(expected));
    EXPECT_EQ(recorded.unstage(path), std::unexpected(expected));
    EXPECT_EQ(recorded.hunks(path, false), std::unexpected(expected));
    EXPECT_EQ(recorded.stageHunk(GitHunk {}, path), std::unexpected(expected));
    EXPECT_FALSE(runner.ranAnyOf(
        { QStringLiteral("add"), QStringLiteral("restore"), QStringLiteral("apply"), QStringLiteral("diff") }));
    EXPECT_EQ(readFile(secret), QByteArray("not the repository's\n"));
    EXPECT_FALSE(QFileInfo::exists(data.filePath(QStringLiteral("share/Trash/files/secret.txt"))));
    EXPECT_TRUE(expected.message().startsWith(QStringLiteral("ln/secret.txt is beyond a symbolic link")));

    // The link itself is an untracked item of the repository: discarding it moves the link, not its target.
    ASSERT_TRUE(writer.discard(QStringLiteral("ln"), true).has_value());
    EXPECT_FALSE(QFileInfo(repo.path() + QStringLiteral("/ln")).isSymLink());
    EXPECT_EQ(readFile(secret), QByteArray("not the repository's\n"));
}

TEST_F(WriterRepository, GitFailuresKeepTheCommandAndExplainThemselves)
{
    const auto missing = writer.unstage(QStringLiteral("no-such-file"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, GitWriteError::Kind::gitFailed);
    EXPECT_EQ(missing.error().command, QStringLiteral("git restore --staged -- no-such-file"));
    EXPECT_TRUE(missing.error().standardError.endsWith(QLatin1Char('\n'))); // kept as git wrote it
    EXPECT_EQ(missing.error().message(), missing.error().standardError.trimmed());

    RecordingRunner runner;
    runner.fake = [](const QStringList& arguments) -> std::optional<ProcessResult> {
        if (arguments.value(0) == QLatin1String("add"))
            return ProcessResult { 1, {}, QStringLiteral(" \n") };
        return std::nullopt;
    };
    const auto refused = GitWriter(repo.path(), runner).stage(QStringLiteral("a.txt"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), GitWriteError::gitFailed(QStringLiteral("git add -A -- a.txt"), QStringLiteral(" \n")));
    EXPECT_EQ(refused.error().message(), QStringLiteral("git refused the change."));
}

TEST(GitWriter, MissingGitAndMissingRepositoryAreReported)
{
    TempFolder plain;
    const GitWriter outside(plain.path());
    EXPECT_EQ(outside.stagingBlocker(), QStringLiteral("This folder isn't a git repository."));
    EXPECT_EQ(outside.stage(QStringLiteral("a")), std::unexpected(GitWriteError::notARepository()));
    EXPECT_EQ(outside.hunks(QStringLiteral("a"), false), std::unexpected(GitWriteError::notARepository()));

    const GitWriter noGit(plain.path(), SystemProcessRunner::shared(), plain.filePath(QStringLiteral("no-env")));
    EXPECT_EQ(noGit.stagingBlocker(), QStringLiteral("Tavlon couldn't find git."));
    EXPECT_EQ(noGit.discard(QStringLiteral("a"), true), std::unexpected(GitWriteError::gitUnavailable()));
    EXPECT_EQ(noGit.unstageHunk(GitHunk {}, QStringLiteral("a")), std::unexpected(GitWriteError::gitUnavailable()));
}

// A file named by bytes that are not UTF-8 ("latin\351.txt") is staged, unstaged and discarded
// under its real name, which no argument can carry.
TEST_F(WriterRepository, ANameThatIsNotUtf8IsWrittenByItsBytes)
{
    const QByteArray raw = "latin\351.txt";
    const QByteArray native = QFile::encodeName(repo.path()) + '/' + raw;
    const auto write = [&](const QByteArray& content) {
        QFile file;
        const int descriptor = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_TRUE(file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.write(content);
    };
    const auto read = [&]() -> QByteArray {
        QFile file;
        const int descriptor = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0 || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return "<unreadable>";
        return file.readAll();
    };
    const QStringList cachedNames { QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only"),
        QStringLiteral("-z") };
    write("one\n");
    repo.commitAll(QStringLiteral("latin"));
    const QString path = GitPathBytes::decode(raw);

    write("one\ntwo\n");
    ASSERT_TRUE(writer.stage(path).has_value());
    EXPECT_EQ(repo.git(cachedNames), raw + '\0');
    EXPECT_EQ(repo.git({ QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--numstat") }),
        "1\t0\t\"latin\\351.txt\"\n");
    // Its hunks are not offered: "diff" could only be given a name that matches another file.
    const auto hunks = writer.hunks(path, false);
    ASSERT_TRUE(hunks.has_value());
    EXPECT_TRUE(hunks->isEmpty());

    ASSERT_TRUE(writer.unstage(path).has_value());
    EXPECT_EQ(repo.git(cachedNames), QByteArray());

    ASSERT_TRUE(writer.stage(path).has_value());
    write("one\ntwo\nthree\n");
    ASSERT_TRUE(writer.discard(path, false).has_value());
    EXPECT_EQ(repo.git(cachedNames), QByteArray());
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(read(), QByteArray("one\n"));

    // Added and never committed: it leaves the index and goes to the Trash under its own name.
    TempFolder data;
    const ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
    const QByteArray addedRaw = "new\351.txt";
    const QString added = GitPathBytes::decode(addedRaw);
    {
        QFile file;
        const int descriptor = ::open((QFile::encodeName(repo.path()) + '/' + addedRaw).constData(),
            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_TRUE(file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.write("new\n");
    }
    ASSERT_TRUE(writer.stage(added).has_value());
    EXPECT_EQ(repo.git(cachedNames), addedRaw + '\0');
    const auto discarded = writer.discard(added, false);
    ASSERT_TRUE(discarded.has_value()) << discarded.error().message().toStdString();
    EXPECT_EQ(repo.git(cachedNames), QByteArray());
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(tavlon::testing::trashedItemsByBytes(QFile::encodeName(data.filePath(QStringLiteral("share/Trash")))),
        (QList<tavlon::testing::TrashedItem> { { QFile::encodeName(repo.path()) + '/' + addedRaw, "new\n" } }));
}

// "caf\351.txt" (Latin-1) and "caf\uFFFD.txt" (UTF-8, what U+FFFD makes of the first) are two
// files, and so is a name holding a line feed, and "\uFEFFa.txt" beside the tracked "a.txt":
// discarding one of them as untracked, under the name the review decoded from git's own listing,
// moves exactly that file to the Trash, whose entry gives back its own bytes, and leaves the others
// (the tracked "a.txt" too) as they were.
TEST_F(WriterRepository, DiscardingAnUntrackedFileTrashesThatFileByItsBytesAndNoOther)
{
    TempFolder data;
    const ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
    const QByteArray trash = QFile::encodeName(data.filePath(QStringLiteral("share/Trash")));
    const QByteArray root = QFile::encodeName(repo.path()) + '/';
    const QList<QByteArray> names { "caf\351.txt", "caf\xEF\xBF\xBD.txt", "two\nlines.txt", "\xEF\xBB\xBF" "a.txt" };
    for (const QByteArray& name : names) {
        const int descriptor = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0);
        const QByteArray text = "text of " + name;
        ASSERT_EQ(::write(descriptor, text.constData(), size_t(text.size())), text.size());
        ::close(descriptor);
    }
    QStringList listed;
    for (const QByteArray& entry : repo.git({ QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z") })
                                       .split('\0')) {
        if (entry.startsWith("?? "))
            listed.append(GitPathBytes::decode(entry.mid(3)));
    }
    ASSERT_EQ(listed.size(), names.size());

    QList<tavlon::testing::TrashedItem> trashed;
    for (const QString& path : listed) {
        const QByteArray name = GitPathBytes::encode(path);
        SCOPED_TRACE(name.toStdString());
        const auto discarded = writer.discard(path, true);
        ASSERT_TRUE(discarded.has_value()) << discarded.error().message().toStdString();
        trashed.append({ root + name, "text of " + name });
        auto inTrash = tavlon::testing::trashedItemsByBytes(trash);
        std::ranges::sort(inTrash, {}, &tavlon::testing::TrashedItem::original);
        EXPECT_EQ(inTrash, trashed);
        for (const QByteArray& other : names) {
            struct stat info { };
            EXPECT_EQ(::lstat((root + other).constData(), &info) == 0, !trashed.contains({ root + other, "text of " + other }))
                << other.toStdString();
        }
        EXPECT_EQ(readFile(repo.path() + QStringLiteral("/a.txt")), QByteArray("alpha\n"));
    }
    EXPECT_EQ(status(), QString());
}
