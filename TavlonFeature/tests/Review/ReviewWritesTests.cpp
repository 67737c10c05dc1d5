// Staging, unstaging and discarding from a working-tree review, and single hunks, against real git.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>

#include "Git/GitHunk.h"
#include "Git/GitWriter.h"
#include "Review/HunkStagingContext.h"
#include "ReviewTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing::review;
using tavlon::testing::GitRepository;
using tavlon::testing::TempFolder;

namespace {

// Sets an environment variable for the test's lifetime.
class ScopedVariable {
public:
    // Both initializers that read the environment run before the body overwrites the variable, so
    // the earlier state is captured first. The name is kept as a pointer, not copied, so it must
    // outlive the object; a string literal does.
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , previous_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        // qgetenv gives an empty array for an unset variable and for an empty one alike, so had_
        // decides whether to restore a value or remove the variable.
        if (had_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

QByteArray numbered(int count, const std::function<QByteArray(int)>& line)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += line(i) + "\n";
    return text;
}

// A file that cannot be opened reads as empty, so this cannot tell a missing file from an empty
// one. The tests check removal with QFileInfo::exists instead.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

GitHunk hunkAt(qint64 newStart, qint64 newEnd)
{
    GitHunk hunk;
    hunk.newRange = { newStart, newEnd };
    hunk.header = QStringLiteral("@@ %1 %2 @@").arg(newStart).arg(newEnd);
    return hunk;
}

struct WritesFixture : ReviewFixture {
    GitRepository repository;
    // A scan may outlive the fixture on the pool: it counts through state it shares.
    std::shared_ptr<std::atomic<int>> scanCount = std::make_shared<std::atomic<int>>(0);
    // Bound to the shared counter, so it must stay declared after scanCount, which has to exist
    // when this reference is initialized.
    std::atomic<int>& scans = *scanCount;

    // Replaces the scanner with one that counts each call and then runs the real scan, so results
    // are unchanged. The lambda copies the shared pointer and captures nothing of the fixture,
    // which a late scan may no longer find alive.
    GitReviewViewModel& openCounting(const GitDiffScope& scope = {})
    {
        GitReviewViewModel& made = openRepository(repository.path(), scope);
        made.setScanner([count = scanCount](const GitReviewViewModel::ScanInputs& inputs) {
            ++*count;
            return GitReviewViewModel::scanSource(inputs);
        });
        return made;
    }
    // Polls the model, because the refusal reason can settle later than the scan. Passing
    // std::nullopt waits until writes are not refused.
    bool refusalSettled(const std::optional<QString>& expected)
    {
        return waitUntil([&] { return model->writeRefusalReason() == expected; });
    }
    // Returns null when no change has that id. The pointer leads into the model's own list, so
    // look the change up again after a scan instead of keeping it. A rename's id joins the old and
    // new paths with an arrow.
    const GitFileChange* changeAt(const QString& id) const
    {
        for (const GitFileChange& change : model->changes())
            if (change.id() == id)
                return &change;
        return nullptr;
    }
};

} // namespace

TEST(ReviewWrites, OnlyAWorkingTreeReviewWrites)
{
    WritesFixture f;
    f.repository.write(QStringLiteral("a.txt"), "a\n");
    f.repository.commitAll(QStringLiteral("first"));
    f.repository.write(QStringLiteral("a.txt"), "b\n");
    // Staging the edit gives the staged and HEAD scopes a real change to show, so a missing hunk
    // staging there comes from the scope and not from an empty list. HEAD to HEAD has nothing to
    // show in any case.
    f.repository.git({ QStringLiteral("add"), QStringLiteral("a.txt") });
    for (const GitDiffScope& scope : { GitDiffScope::staged(), GitDiffScope::vsRef(QStringLiteral("HEAD")),
             GitDiffScope::range(QStringLiteral("HEAD"), QStringLiteral("HEAD")) }) {
        GitReviewViewModel& model = f.openRepository(f.repository.path(), scope);
        ASSERT_TRUE(f.scan());
        EXPECT_FALSE(model.canWriteChanges());
        EXPECT_EQ(model.hunkStaging(), nullptr);
        // A scope that cannot write gives no refusal reason; that sentence is kept for a
        // working-tree review that is blocked, as by a merge.
        EXPECT_EQ(model.writeRefusalReason(), std::nullopt);
    }
    GitReviewViewModel& working = f.openRepository(f.repository.path());
    ASSERT_TRUE(f.scan());
    EXPECT_TRUE(working.canWriteChanges());
    ASSERT_NE(working.hunkStaging(), nullptr);
    // Nothing was revealed here: the scan alone selected the only change and gave it its hunk
    // staging.
    EXPECT_EQ(working.hunkStaging()->path(), QStringLiteral("a.txt"));
}

TEST(ReviewWrites, StagingRescansOnceAndAFailureOnlyReports)
{
    WritesFixture f;
    f.repository.write(QStringLiteral("a.txt"), "a\n");
    f.repository.commitAll(QStringLiteral("first"));
    f.repository.write(QStringLiteral("a.txt"), "b\n");
    GitReviewViewModel& model = f.openCounting();
    ASSERT_TRUE(f.scan());
    ASSERT_EQ(model.changes().front().staging, StagingState::unstaged);
    // Zeroed after the opening scan, so the count below covers only what the write sets off.
    f.scans = 0;
    model.stage(model.changes().front());
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.scans.load(), 1);
    EXPECT_EQ(model.changes().front().staging, StagingState::staged);
    // The change is read from the model again because the rescan has renewed the list, and this
    // one now carries the staged state.
    model.unstage(model.changes().front());
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(model.changes().front().staging, StagingState::unstaged);

    // A refused write: the message, and no rescan.
    f.scans = 0;
    // A copy of a real change with only its path replaced, so the path alone can cause the
    // refusal.
    GitFileChange outside = model.changes().front();
    outside.path = QStringLiteral("../escape.txt");
    model.stage(outside);
    // No waiting before these checks: the refusal has to be reported before stage() returns, and a
    // rescan already started would show in isScanning().
    EXPECT_EQ(f.scans.load(), 0);
    EXPECT_FALSE(model.isScanning());
    EXPECT_EQ(model.writeError(), QStringLiteral("../escape.txt is outside this repository."));
}

TEST(ReviewWrites, AMergeInProgressRefusesWrites)
{
    WritesFixture f;
    f.repository.write(QStringLiteral("a.txt"), "a\n");
    const QString head = f.repository.commitAll(QStringLiteral("first"));
    f.repository.write(QStringLiteral("a.txt"), "b\n");
    // Git takes a repository with this file to be in the middle of a merge. Writing it by hand
    // gives that state without a second branch or a conflict.
    f.repository.write(QStringLiteral(".git/MERGE_HEAD"), head.toUtf8() + "\n");
    GitReviewViewModel& model = f.openCounting();
    ASSERT_TRUE(f.scan());
    const QString sentence = QStringLiteral("A merge is in progress. Finish or abort it before staging.");
    ASSERT_TRUE(f.refusalSettled(sentence));
    f.scans = 0;
    // Discarding is held back by the same sentence as staging. The file must still hold "b\n"
    // afterwards, which shows that the refusal came before anything was written.
    model.confirmDiscard(model.changes().front());
    EXPECT_EQ(model.writeError(), sentence);
    EXPECT_EQ(read(f.repository.path() + QStringLiteral("/a.txt")), QByteArray("b\n"));
    EXPECT_EQ(f.scans.load(), 0);
}

TEST(ReviewWrites, DiscardsRestoreFromHeadOrMoveToTheTrash)
{
    TempFolder data;
    // On Linux the trash lives under this folder, so the discarded file lands in the temporary
    // folder and not in the user's own trash. It is set before the fixture is built and, by
    // reverse destruction order, restored only after the fixture is gone.
    const ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
    WritesFixture f;
    f.repository.write(QStringLiteral("docs/guide/intro.md"), "intro\n");
    f.repository.write(QStringLiteral("a.txt"), "alpha\nbeta\ngamma\ndelta\n");
    f.repository.commitAll(QStringLiteral("first"));
    f.repository.write(QStringLiteral("docs/guide/intro.md"), "changed\n");
    // With the edit staged, the discard has to put back the index as well as the working file.
    f.repository.git({ QStringLiteral("add"), QStringLiteral("docs/guide/intro.md") });
    // git mv stages the rename, so the scan reports one change with a joined id instead of a
    // deletion and an addition.
    f.repository.git({ QStringLiteral("mv"), QStringLiteral("a.txt"), QStringLiteral("b.txt") });
    f.repository.write(QStringLiteral("scratch.txt"), "untracked\n");
    GitReviewViewModel& model = f.openCounting();
    ASSERT_TRUE(f.scan());
    ASSERT_TRUE(f.changeAt(QStringLiteral("a.txt\u2192b.txt"))) << ids(model.changes()).join(' ').toStdString();

    model.setPendingDiscard(*f.changeAt(QStringLiteral("docs/guide/intro.md")));
    model.confirmDiscard(*f.changeAt(QStringLiteral("docs/guide/intro.md")));
    // The pending discard is cleared at once, before the write and its rescan have settled.
    EXPECT_EQ(model.pendingDiscard(), std::nullopt);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(read(f.repository.path() + QStringLiteral("/docs/guide/intro.md")), QByteArray("intro\n"));

    model.confirmDiscard(*f.changeAt(QStringLiteral("a.txt\u2192b.txt")));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(read(f.repository.path() + QStringLiteral("/a.txt")), QByteArray("alpha\nbeta\ngamma\ndelta\n"));
    EXPECT_FALSE(QFileInfo::exists(f.repository.path() + QStringLiteral("/b.txt")));
    // Untracked files are left out because scratch.txt is still there. Empty output then means
    // that index and tracked files match HEAD again after both discards.
    EXPECT_EQ(QString::fromUtf8(f.repository.git({ QStringLiteral("status"), QStringLiteral("--porcelain"),
                  QStringLiteral("--untracked-files=no") })),
        QString());

    // An untracked file has no version in HEAD to return to, so discarding moves it to the trash
    // with its content intact.
    model.confirmDiscard(*f.changeAt(QStringLiteral("scratch.txt")));
    ASSERT_TRUE(f.settle());
    EXPECT_FALSE(QFileInfo::exists(f.repository.path() + QStringLiteral("/scratch.txt")));
    EXPECT_EQ(read(data.filePath(QStringLiteral("share/Trash/files/scratch.txt"))), QByteArray("untracked\n"));
    EXPECT_TRUE(model.changes().isEmpty());
    EXPECT_EQ(model.writeError(), std::nullopt);
}

TEST(HunkStagingContext, FindsTheHunkOfTheChangeOnScreen)
{
    const QList<GitHunk> hunks { hunkAt(3, 6), hunkAt(8, 12) };
    // Zero-based 4..<7 is git's lines 5 to 7: it shares line 5 with 3..<6.
    EXPECT_EQ(HunkStagingContext::hunk(hunks, 4, 7), hunks[0]);
    EXPECT_EQ(HunkStagingContext::hunk({ hunkAt(8, 12) }, 4, 7), std::nullopt);
    // A pure deletion at zero-based 9 stands at git's line 10.
    EXPECT_EQ(HunkStagingContext::hunk({ hunkAt(3, 6), hunkAt(8, 12) }, 9, 9), hunkAt(8, 12));
    EXPECT_EQ(HunkStagingContext::hunk({ hunkAt(10, 10) }, 9, 9), hunkAt(10, 10));
    EXPECT_EQ(HunkStagingContext::hunk({ hunkAt(11, 14) }, 9, 9), std::nullopt);
    // The first of two overlapping hunks.
    EXPECT_EQ(HunkStagingContext::hunk({ hunkAt(1, 9), hunkAt(4, 6) }, 4, 5), hunkAt(1, 9));
    EXPECT_EQ(HunkStagingContext::hunk({}, 0, 1), std::nullopt);
}

TEST(HunkStagingContext, StagesOneHunkAndReportsARefusal)
{
    GitRepository repository;
    const QByteArray original = numbered(60, [](int i) { return "line " + QByteArray::number(i); });
    repository.write(QStringLiteral("f.txt"), original);
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("f.txt"), numbered(60, [](int i) {
        return (i == 5 || i == 30 || i == 55 ? "changed " : "line ") + QByteArray::number(i);
    }));
    int writes = 0;
    QStringList errors;
    HunkStagingContext context(repository.path(), QStringLiteral("f.txt"), StagingState::unstaged,
        [&] { ++writes; }, [&](const QString& message) { errors.append(message); });
    bool loaded = false;
    // Hunks are read in the background, so the lists may be used only once the callback has run.
    context.load([&] { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    ASSERT_EQ(context.unstagedHunks().size(), 3);
    EXPECT_TRUE(context.stagedHunks().isEmpty());
    EXPECT_EQ(context.stagedHunk(0, 100), std::nullopt); // not fully staged: never offered

    // The middle hunk is staged so that a wrong choice on either side would show in the cached
    // diff. The write callback has run by the time stage() returns.
    context.stage(context.unstagedHunks()[1]);
    EXPECT_EQ(writes, 1);
    const QString cached = QString::fromUtf8(repository.git({ QStringLiteral("diff"), QStringLiteral("--cached") }));
    EXPECT_TRUE(cached.contains(QStringLiteral("+changed 30")));
    EXPECT_FALSE(cached.contains(QStringLiteral("changed 5\n")));
    EXPECT_FALSE(cached.contains(QStringLiteral("changed 55")));
    ASSERT_TRUE(waitUntil([&] { return context.unstagedHunks().size() == 2; }));

    // The same hunk again no longer applies: git's message, no write.
    GitHunk stale = context.stagedHunks().isEmpty() ? GitHunk() : context.stagedHunks().front();
    // Without this check a default hunk with no patch could be refused for another reason, and the
    // test would prove nothing about a stale one.
    ASSERT_FALSE(stale.patchText.isEmpty());
    context.stage(stale);
    EXPECT_EQ(writes, 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors.front().isEmpty());
    // The general sentence would mean that git's own explanation got lost on the way.
    EXPECT_NE(errors.front(), QStringLiteral("git refused the change."));
}

TEST(HunkStagingContext, APartlyStagedFilesStagedHunkIsFoundUnderItsChangeOnScreen)
{
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), numbered(60, [](int i) { return "line " + QByteArray::number(i); }));
    repository.commitAll(QStringLiteral("first"));
    // Line 30 changed and staged; then three lines inserted after line 5, unstaged: on screen (the
    // working tree) the staged change stands three lines lower than in the index.
    repository.write(QStringLiteral("f.txt"),
        numbered(60, [](int i) { return (i == 30 ? "changed " : "line ") + QByteArray::number(i); }));
    repository.git({ QStringLiteral("add"), QStringLiteral("f.txt") });
    repository.write(QStringLiteral("f.txt"), numbered(60, [](int i) {
        return (i == 30 ? "changed " : "line ") + QByteArray::number(i) + (i == 5 ? "\nnew a\nnew b\nnew c" : "");
    }));
    // The first M is the index against HEAD, the second the working tree against the index; both
    // are needed for the partial state passed below.
    ASSERT_EQ(QString::fromUtf8(repository.git({ QStringLiteral("status"), QStringLiteral("--porcelain") })),
        QStringLiteral("MM f.txt\n"));

    int writes = 0;
    HunkStagingContext context(repository.path(), QStringLiteral("f.txt"), StagingState::partial, [&] { ++writes; }, {});
    bool loaded = false;
    context.load([&] { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    ASSERT_EQ(context.stagedHunks().size(), 1);
    // "changed 30" is zero-based line 32 of the working tree; the new lines are 5 to 7.
    EXPECT_EQ(context.stagedHunk(32, 33), context.stagedHunks().front());
    EXPECT_EQ(context.stagedHunk(5, 8), std::nullopt);
    EXPECT_EQ(context.stagedHunk(50, 51), std::nullopt);
    ASSERT_TRUE(context.unstagedHunk(5, 8).has_value());
    EXPECT_EQ(context.unstagedHunk(32, 33), std::nullopt);

    context.unstage(*context.stagedHunk(32, 33));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(repository.git({ QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only"), QStringLiteral("-z") }),
        QByteArray());
    // Unstaging touches the index only: it equals HEAD again, while the working file keeps both
    // "changed 30" and the inserted lines.
    EXPECT_EQ(QString::fromUtf8(repository.git({ QStringLiteral("status"), QStringLiteral("--porcelain") })),
        QStringLiteral(" M f.txt\n"));
}

TEST(HunkStagingContext, AnEmptiedFileStagesItsOneHunkAndATypeChangeOffersNone)
{
    WritesFixture f;
    GitRepository& repository = f.repository;
    repository.write(QStringLiteral("emptied.txt"), "a\nb\nc\n");
    repository.write(QStringLiteral("link.txt"), "a file\n");
    repository.commitAll(QStringLiteral("first"));
    // Writing no bytes leaves an empty file in place, so git reports a modification and not a
    // deletion.
    repository.write(QStringLiteral("emptied.txt"), QByteArray());
    QFile::remove(repository.path() + QStringLiteral("/link.txt"));
    // A symbolic link now stands where a regular file is tracked, which git reports as a type
    // change. Its target is relative to the link's own folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("emptied.txt"), repository.path() + QStringLiteral("/link.txt")));
    EXPECT_EQ(QString::fromUtf8(repository.git({ QStringLiteral("diff"), QStringLiteral("--name-status") })),
        QStringLiteral("M\temptied.txt\nT\tlink.txt\n"));

    HunkStagingContext emptied(repository.path(), QStringLiteral("emptied.txt"), StagingState::unstaged, {}, {});
    bool loaded = false;
    emptied.load([&] { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    ASSERT_EQ(emptied.unstagedHunks().size(), 1);
    // The change on screen of an empty file stands at its zero-based line 0.
    const auto hunk = emptied.unstagedHunk(0, 0);
    ASSERT_TRUE(hunk.has_value());
    emptied.stage(*hunk);
    EXPECT_EQ(QString::fromUtf8(repository.git({ QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-status") })),
        QStringLiteral("M\temptied.txt\n"));
    // The colon form reads the file from the index, so this shows that the staged version is
    // really empty.
    EXPECT_EQ(repository.git({ QStringLiteral("show"), QStringLiteral(":emptied.txt") }), QByteArray());

    // Both halves of a type change are no hunks git applies alone: none is offered.
    GitWriter writer(repository.path());
    // The fallback holds one default hunk, so a failed read differs from the expected empty list
    // and cannot pass for it.
    EXPECT_EQ(writer.hunks(QStringLiteral("link.txt"), false).value_or(QList<GitHunk> { GitHunk() }), QList<GitHunk>());
    // The review's context for it says why, for the controls to show.
    GitReviewViewModel& model = f.openCounting();
    ASSERT_TRUE(f.scan());
    const GitFileChange* link = f.changeAt(QStringLiteral("link.txt"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->status, GitChangeStatus::typeChanged);
    model.reveal(*link);
    ASSERT_NE(model.hunkStaging(), nullptr);
    EXPECT_EQ(model.hunkStaging()->hunkStagingRefusal(), HunkStagingContext::typeChangeRefusal());
    model.reveal(*f.changeAt(QStringLiteral("emptied.txt")));
    // The refusal belongs to the file, not to the review: moving to an ordinary modification
    // clears it.
    EXPECT_EQ(model.hunkStaging()->hunkStagingRefusal(), std::nullopt);
}

// The hunk staging belongs to the file on screen whichever way the selection moved there, and a
// rescan that finds the file changed on disk reads its hunks again.
TEST(ReviewWrites, HunkStagingFollowsEveryWayOfSelecting)
{
    WritesFixture f;
    f.repository.write(QStringLiteral("a.txt"), "a\n");
    f.repository.write(QStringLiteral("b.txt"), numbered(20, [](int i) { return QByteArray::number(i); }));
    f.repository.commitAll(QStringLiteral("first"));
    f.repository.write(QStringLiteral("a.txt"), "a2\n");
    f.repository.write(QStringLiteral("b.txt"), numbered(20, [](int i) { return QByteArray::number(i == 3 ? 33 : i); }));
    GitReviewViewModel& model = f.openCounting();
    ASSERT_TRUE(f.scan());
    ASSERT_EQ(model.hunkStaging()->path(), QStringLiteral("a.txt"));

    model.navigateChanges(true); // into b.txt (a.txt's comparison never loaded: no change inside)
    ASSERT_EQ(model.selectedID(), QStringLiteral("b.txt"));
    ASSERT_EQ(model.hunkStaging()->path(), QStringLiteral("b.txt"));
    ASSERT_TRUE(waitUntil([&] { return model.hunkStaging()->unstagedHunks().size() == 1; }));
    const GitHunk first = model.hunkStaging()->unstagedHunks().front();

    // Edited outside: the same file and staging state, new hunks.
    HunkStagingContext* kept = model.hunkStaging();
    f.repository.write(QStringLiteral("b.txt"), numbered(20, [](int i) { return QByteArray::number(i == 17 ? 77 : i); }));
    ASSERT_TRUE(f.scan());
    // The rescan keeps the same context object and only refreshes its hunks, so a pointer held to
    // it stays good.
    EXPECT_EQ(model.hunkStaging(), kept);
    // The old hunk may still be listed while the new read runs; staging it would fail to put "+77"
    // into the index.
    ASSERT_TRUE(waitUntil([&] { return model.hunkStaging()->unstagedHunks() != QList<GitHunk> { first }; }));
    model.hunkStaging()->stage(model.hunkStaging()->unstagedHunks().front());
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(QString::fromUtf8(f.repository.git({ QStringLiteral("diff"), QStringLiteral("--cached") }))
                    .contains(QStringLiteral("+77")));

    model.reveal(*f.changeAt(QStringLiteral("a.txt")));
    EXPECT_EQ(model.hunkStaging()->path(), QStringLiteral("a.txt"));
    // Opening a file's history selects that file too, so the hunk staging has to move with it.
    model.openFileHistory(*f.changeAt(QStringLiteral("b.txt")));
    EXPECT_EQ(model.hunkStaging()->path(), QStringLiteral("b.txt"));
}
