#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <memory>
#include <condition_variable>
#include <mutex>

#include "Comparison/EditableComparisonFixture.h"
#include "Comparison/FileDiffViewModel.h"
#include "Git/GitBlame.h"
#include "History/FileHistoryContext.h"
#include "Settings/DiffSettings.h"
#include "Support/ProcessRunner.h"
#include "TestSupport.h"

using namespace tavlon;

namespace tavlon {
void PrintTo(const BlameLine& line, std::ostream* out)
{
    *out << line.sha.toStdString() << ":" << line.lineNumber;
}
} // namespace tavlon
using tavlon::testing::EditableComparison;
using tavlon::testing::FakeEditor;
using tavlon::testing::GitRepository;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using Field = FileDiffViewModel::Field;
using BlameSource = FileDiffViewModel::BlameSource;
using BlameTarget = FileDiffViewModel::BlameTarget;

namespace {

// Runs git for real and records every argument list; safe to call from background work.
class RecordingRunner final : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest& request, const CancelFlag& cancel = nullptr) override
    {
        {
            std::lock_guard lock(mutex_);
            started_.append(request.arguments);
        }
        ProcessResult result = SystemProcessRunner::shared().run(request, cancel);
        std::lock_guard lock(mutex_);
        ++finished_;
        return result;
    }

    // Runs whose arguments hold `word` ("blame", "--show-toplevel").
    int count(const QString& word) const
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const QStringList& arguments : started_)
            n += arguments.contains(word) ? 1 : 0;
        return n;
    }
    int total() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(started_.size());
    }
    bool idle() const
    {
        std::lock_guard lock(mutex_);
        return finished_ == started_.size();
    }

private:
    mutable std::mutex mutex_;
    QList<QStringList> started_;
    qsizetype finished_ = 0;
};

// Runs git for real; while closed, a blame's answer is held after git has given it, so a test can
// change the file, swap or reload while the read is under way and then let the stale answer come.
class BlameGate final : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest& request, const CancelFlag& cancel = nullptr) override
    {
        ProcessResult result = SystemProcessRunner::shared().run(request, cancel);
        if (!request.arguments.contains(QStringLiteral("blame")))
            return result;
        std::unique_lock lock(mutex_);
        ++blames_;
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --held_;
        return result;
    }
    int held() const
    {
        std::lock_guard lock(mutex_);
        return held_;
    }
    int blames() const
    {
        std::lock_guard lock(mutex_);
        return blames_;
    }
    void setOpen(bool open)
    {
        std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    ~BlameGate() override { setOpen(true); }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    int blames_ = 0;
    bool open_ = true;
};

class FileDiffViewModelBlameTest : public ::testing::Test {
protected:
    FileDiffViewModelBlameTest()
        : settings(folder.filePath("preferences.json"), std::nullopt)
    {
    }

    std::unique_ptr<FileDiffViewModel> makeModel(
        const QString& left, const QString& right, SideOrigins origins = SideOrigins::userNamed())
    {
        ComparisonSession session;
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(left, right);
        session.origins = origins;
        auto model = std::make_unique<FileDiffViewModel>(session, settings);
        model->setGitRunner(runner);
        QObject::connect(model.get(), &FileDiffViewModel::changed, [this](Field field) { changes.append(field); });
        return model;
    }

    // Runs the lookup and waits for it to finish.
    static bool resolve(FileDiffViewModel& model)
    {
        bool done = false;
        model.resolveHistoryLocation([&done] { done = true; });
        return waitUntil([&] { return done; });
    }

    static bool waitForBlame(FileDiffViewModel& model)
    {
        return waitUntil([&] { return !model.isLoadingBlame(); });
    }

    // A repository with one committed file, changed again in the working tree.
    static QString committedFile(const GitRepository& repo, const QString& name)
    {
        repo.write(name, "one\ntwo\n");
        repo.commitAll("add " + name);
        return repo.write(name, "one\ntwo\nthree\n");
    }

    static QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

    TempFolder folder;
    DiffSettings settings;
    RecordingRunner runner;
    QList<Field> changes;
};

} // namespace

TEST_F(FileDiffViewModelBlameTest, TurningBlameOnTwiceRunsGitOnce)
{
    GitRepository repo;
    const QString file = committedFile(repo, "a.txt");
    const QString outside = folder.write("outside.txt", "one\n");
    auto model = makeModel(outside, file);

    // Nothing before the location is known, even inside a repository.
    EXPECT_FALSE(model->isBlameAvailable());
    settings.setShowsBlame(true);
    model->loadBlame();
    EXPECT_FALSE(model->isLoadingBlame());
    settings.setShowsBlame(false);

    ASSERT_TRUE(resolve(*model));
    ASSERT_TRUE(model->historyLocation().has_value());
    EXPECT_TRUE(model->isBlameAvailable());
    EXPECT_EQ(runner.count("blame"), 0) << "blame is off";

    model->setShowsBlame(true);
    EXPECT_TRUE(settings.showsBlame());
    EXPECT_TRUE(model->isLoadingBlame());
    model->setShowsBlame(true);
    ASSERT_TRUE(waitForBlame(*model));
    model->loadBlame();
    EXPECT_FALSE(model->isLoadingBlame()) << "an unchanged request starts nothing";

    // The file outside any repository has no blame; the other is blamed as it is on disk.
    EXPECT_EQ(model->leftBlame(), nullptr);
    ASSERT_NE(model->rightBlame(), nullptr);
    ASSERT_EQ(model->rightBlame()->lines.size(), 3);
    EXPECT_TRUE(model->rightBlame()->lines.at(2).isUncommitted());
    EXPECT_EQ(runner.count("blame"), 1);
    EXPECT_EQ(model->blameGeneration(), 1);
    EXPECT_EQ(model->loadedBlameKey(),
        FileDiffViewModel::blameRequestKey(model->blameTarget(DiffPane::left), model->blameTarget(DiffPane::right)));

    // Off and on again runs it again.
    model->setShowsBlame(false);
    EXPECT_EQ(model->rightBlame(), nullptr);
    EXPECT_EQ(model->loadedBlameKey(), std::nullopt);
    EXPECT_EQ(model->blameGeneration(), 2);
    model->setShowsBlame(true);
    ASSERT_TRUE(waitForBlame(*model));
    EXPECT_NE(model->rightBlame(), nullptr);
    EXPECT_EQ(runner.count("blame"), 2);
}

TEST_F(FileDiffViewModelBlameTest, TurningBlameOffMidFlightDropsTheLateResult)
{
    GitRepository repo;
    const QString left = committedFile(repo, "a.txt");
    const QString right = committedFile(repo, "b.txt");
    auto model = makeModel(left, right);
    ASSERT_TRUE(resolve(*model));

    model->setShowsBlame(true);
    ASSERT_TRUE(model->isLoadingBlame());
    model->setShowsBlame(false);
    EXPECT_FALSE(model->isLoadingBlame());

    // Let the background work run to its end and any delivery come through.
    ASSERT_TRUE(waitUntil([&] { return runner.count("blame") == 2 && runner.idle(); }));
    QThread::msleep(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->leftBlame(), nullptr);
    EXPECT_EQ(model->rightBlame(), nullptr);
    EXPECT_FALSE(model->isLoadingBlame());
    EXPECT_EQ(model->loadedBlameKey(), std::nullopt);
    EXPECT_EQ(model->blameGeneration(), 1) << "only the clearing counted";
}

TEST_F(FileDiffViewModelBlameTest, IndexReviewBlamesTheLeftAtHeadOnly)
{
    GitRepository repo;
    const QString file = committedFile(repo, "a.txt");
    const QString snapshot = folder.write("old/a.txt", "one\ntwo\n");
    auto model = makeModel(snapshot, file, { SideOrigin::materialized, SideOrigin::userNamed });
    model->setBlameSources({ BlameSource::ofRevision("HEAD"), BlameSource::unavailable() });
    const GitFileLocation location { repo.path(), "a.txt" };
    model->setHistoryLocation(location);
    settings.setShowsBlame(true);

    // A location set by the creator runs no git lookup and loads blame at once.
    bool finished = false;
    model->resolveHistoryLocation([&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(model->didResolveHistoryLocation());
    EXPECT_TRUE(model->isLoadingBlame());
    ASSERT_TRUE(waitForBlame(*model));
    EXPECT_EQ(runner.count("--show-toplevel"), 0);

    ASSERT_NE(model->leftBlame(), nullptr);
    EXPECT_EQ(model->leftBlame()->lines.size(), 2) << "the committed version";
    EXPECT_FALSE(model->leftBlame()->lines.at(0).isUncommitted());
    EXPECT_EQ(model->rightBlame(), nullptr);

    const QString key = *model->loadedBlameKey();
    EXPECT_TRUE(key.endsWith(QStringLiteral("\x1e-"))) << key.toStdString();
    EXPECT_EQ(key, repo.path() + QChar(0x1F) + "a.txt" + QChar(0x1F) + "HEAD" + QChar(0x1E) + "-");
}

TEST_F(FileDiffViewModelBlameTest, TargetsAndKeysPerSource)
{
    const QString left = folder.write("l.txt", "x\n");
    const QString right = folder.write("r.txt", "y\n");
    auto model = makeModel(left, right, { SideOrigin::snapshot, SideOrigin::userNamed });
    const GitFileLocation location { "/repo", "src/r.txt" };
    const QChar us(0x1F);

    // Without a location only the automatic sources have targets, and blame is unavailable.
    model->setBlameSources({ BlameSource::workingTree(), BlameSource::automatic() });
    EXPECT_EQ(model->blameTarget(DiffPane::left), std::nullopt);
    EXPECT_EQ(model->blameTarget(DiffPane::right), (BlameTarget { BlameTarget::Discover { right, std::nullopt } }));
    EXPECT_FALSE(model->isBlameAvailable());

    model->setHistoryLocation(location);
    EXPECT_EQ(model->blameTarget(DiffPane::left), (BlameTarget { BlameTarget::Known { location, std::nullopt } }));
    EXPECT_TRUE(model->isBlameAvailable());
    EXPECT_EQ(
        FileDiffViewModel::blameRequestKey(model->blameTarget(DiffPane::left), model->blameTarget(DiffPane::right)),
        "/repo" + QString(us) + "src/r.txt" + us + "-" + QChar(0x1E) + right + us + "-");

    // An automatic source blames only files the user named.
    model->setBlameSources({ BlameSource::automatic(), BlameSource::unavailable() });
    EXPECT_EQ(model->blameTarget(DiffPane::left), std::nullopt);
    EXPECT_EQ(model->blameTarget(DiffPane::right), std::nullopt);
    EXPECT_FALSE(model->isBlameAvailable());
    EXPECT_EQ(FileDiffViewModel::blameRequestKey(std::nullopt, std::nullopt), QString("-") + QChar(0x1E) + "-");

    // Sources and origins belong to the sides: swapping the panes exchanges the targets.
    model->setBlameSources({ BlameSource::ofRevision("main"), BlameSource::automatic() });
    model->swapSides();
    EXPECT_EQ(model->blameTarget(DiffPane::left), (BlameTarget { BlameTarget::Discover { right, std::nullopt } }));
    EXPECT_EQ(model->blameTarget(DiffPane::right), (BlameTarget { BlameTarget::Known { location, "main" } }));
    model->swapSides();
    model->setBlameSources({ BlameSource::automatic(), BlameSource::unavailable() });

    // Setting equal sources or an equal location notifies nothing.
    changes.clear();
    model->setBlameSources({ BlameSource::automatic(), BlameSource::unavailable() });
    model->setHistoryLocation(location);
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(FileDiffViewModelBlameTest, SnapshotLeftLocatesAndBlamesTheRightFileOnly)
{
    GitRepository repo;
    const QString left = committedFile(repo, "old.txt"); // in a repository, but written by the system
    const QString right = committedFile(repo, "new.txt");
    auto model = makeModel(left, right, { SideOrigin::snapshot, SideOrigin::userNamed });

    ASSERT_TRUE(resolve(*model));
    ASSERT_TRUE(model->historyLocation().has_value());
    EXPECT_EQ(model->historyLocation()->path, "new.txt");
    EXPECT_EQ(runner.count("--show-toplevel"), 1);
    model->setShowsBlame(true);
    ASSERT_TRUE(waitForBlame(*model));
    EXPECT_EQ(model->leftBlame(), nullptr);
    EXPECT_NE(model->rightBlame(), nullptr);
    EXPECT_TRUE(model->loadedBlameKey()->startsWith(QStringLiteral("-\x1e")));

    // A second lookup does nothing, even when called again after the first finished.
    const int runs = runner.total();
    bool finished = false;
    model->resolveHistoryLocation([&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_EQ(runner.total(), runs);
}

TEST_F(FileDiffViewModelBlameTest, FilesInTwoRepositoriesGiveTheRightFilesRepository)
{
    GitRepository first;
    GitRepository second;
    const QString left = committedFile(first, "a.txt");
    const QString right = committedFile(second, "sub/b.txt");
    auto model = makeModel(left, right);

    ASSERT_TRUE(resolve(*model));
    ASSERT_TRUE(model->historyLocation().has_value());
    EXPECT_EQ(canonical(model->historyLocation()->repository), canonical(second.path()));
    EXPECT_EQ(model->historyLocation()->path, "sub/b.txt");
    EXPECT_EQ(runner.count("--show-toplevel"), 1) << "the right file was found first";
    EXPECT_TRUE(model->didResolveHistoryLocation());
}

TEST_F(FileDiffViewModelBlameTest, NoLocationOutsideRepositoriesOrForSystemFiles)
{
    const QString left = folder.write("l.txt", "x\n");
    const QString right = folder.write("r.txt", "y\n");

    auto plain = makeModel(left, right);
    ASSERT_TRUE(resolve(*plain));
    EXPECT_TRUE(plain->didResolveHistoryLocation());
    EXPECT_EQ(plain->historyLocation(), std::nullopt);
    EXPECT_FALSE(plain->isBlameAvailable());

    // Two system-written files are not looked up at all.
    const int runs = runner.total();
    auto scratch = makeModel(left, right, { SideOrigin::snapshot, SideOrigin::placeholder });
    bool finished = false;
    scratch->resolveHistoryLocation([&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_EQ(runner.total(), runs);
    EXPECT_EQ(scratch->historyLocation(), std::nullopt);
}

TEST_F(FileDiffViewModelBlameTest, MaterializedRevisionIsLocatedFromItsRecordAndBlamedAtItsCommit)
{
    GitRepository repo;
    repo.write("notes.txt", "one\n");
    const QString sha = repo.commitAll("first");
    const QString working = repo.write("notes.txt", "one\ntwo\n");
    // Written out the way the file history writes revisions, record beside it.
    const auto written = FileHistoryContext::materialize({ repo.path(), "notes.txt" }, sha, SystemProcessRunner::shared());
    ASSERT_TRUE(written);
    const QString revision = *written;

    // The revision is a materialised copy, yet an automatic source still blames it at its commit.
    auto model = makeModel(revision, working, { SideOrigin::materialized, SideOrigin::userNamed });
    ASSERT_TRUE(resolve(*model));
    EXPECT_EQ(model->historyLocation(), (GitFileLocation { repo.path(), "notes.txt" }));
    EXPECT_EQ(runner.total(), 0) << "the record answers without git";
    EXPECT_EQ(model->blameTarget(DiffPane::left),
        (BlameTarget { BlameTarget::Known { GitFileLocation { repo.path(), "notes.txt" }, sha } }));

    model->setShowsBlame(true);
    ASSERT_TRUE(waitForBlame(*model));
    ASSERT_NE(model->leftBlame(), nullptr);
    ASSERT_EQ(model->leftBlame()->lines.size(), 1);
    EXPECT_EQ(model->leftBlame()->lines.at(0).sha, sha);
    ASSERT_NE(model->rightBlame(), nullptr);
    EXPECT_EQ(model->rightBlame()->lines.size(), 2);
}

// Blame belongs to the file it was read for: it follows its file into the other pane when the sides
// are exchanged, also when the read was under way during the exchange.
TEST_F(FileDiffViewModelBlameTest, BlameFollowsItsFileAcrossASwapAndARunHeldOverTheSwap)
{
    GitRepository repo;
    const QString two = committedFile(repo, "two.txt"); // two lines committed, a third not
    repo.write("four.txt", "a\nb\nc\n");
    repo.commitAll("add four");
    const QString four = repo.write("four.txt", "a\nb\nc\nd\n");
    BlameGate gate; // outlives the model and its work
    auto model = makeModel(two, four);
    model->setGitRunner(gate);
    model->load();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    ASSERT_TRUE(resolve(*model));
    const auto sizes = [&] {
        return std::pair<qsizetype, qsizetype> { model->leftBlame() ? model->leftBlame()->lines.size() : -1,
            model->rightBlame() ? model->rightBlame()->lines.size() : -1 };
    };

    model->setShowsBlame(true);
    ASSERT_TRUE(waitForBlame(*model));
    ASSERT_EQ(sizes(), (std::pair<qsizetype, qsizetype> { 3, 4 }));
    model->swapSides();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && model->arePanesSwapped(); }));
    EXPECT_EQ(sizes(), (std::pair<qsizetype, qsizetype> { 4, 3 })) << "the published blame followed its file";
    EXPECT_FALSE(model->isLoadingBlame());

    // A read for the panes as they were, answered only after they were exchanged.
    model->setShowsBlame(false);
    model->swapSides();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && !model->arePanesSwapped(); }));
    gate.setOpen(false);
    model->setShowsBlame(true);
    ASSERT_TRUE(waitUntil([&] { return gate.held() == 1; }));
    model->swapSides();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && model->arePanesSwapped(); }));
    gate.setOpen(true);
    ASSERT_TRUE(waitForBlame(*model));
    ASSERT_EQ(sizes(), (std::pair<qsizetype, qsizetype> { 4, 3 }));
    EXPECT_TRUE(model->leftBlame()->lines.at(3).isUncommitted());
}

// A reload reads the files again, and their blame with them: a read under way for the text as it
// was never shows once the file changed.
TEST_F(FileDiffViewModelBlameTest, AReloadReadsBlameAgainAndDropsARunHeldOverIt)
{
    GitRepository repo;
    const QString left = committedFile(repo, "left.txt");
    const QString right = committedFile(repo, "right.txt");
    BlameGate gate; // outlives the model and its work
    auto model = makeModel(left, right);
    model->setGitRunner(gate);
    model->load();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    ASSERT_TRUE(resolve(*model));

    gate.setOpen(false);
    model->setShowsBlame(true);
    ASSERT_TRUE(waitUntil([&] { return gate.held() == 1; })) << "the first side's answer is held";
    repo.write("left.txt", "new first line\none\ntwo\nthree\n");
    repo.write("right.txt", "one\n");
    model->reloadFromDisk();
    EXPECT_TRUE(model->isLoadingBlame());
    gate.setOpen(true);
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && !model->isLoadingBlame() && gate.held() == 0; }));
    QCoreApplication::processEvents();
    ASSERT_NE(model->leftBlame(), nullptr);
    ASSERT_NE(model->rightBlame(), nullptr);
    ASSERT_EQ(model->leftBlame()->lines.size(), 4);
    EXPECT_TRUE(model->leftBlame()->lines.at(0).isUncommitted());
    EXPECT_FALSE(model->leftBlame()->lines.at(1).isUncommitted()) << "\"one\" moved down a line";
    EXPECT_EQ(model->rightBlame()->lines.size(), 1);
    EXPECT_EQ(model->loadedBlameKey(),
        FileDiffViewModel::blameRequestKey(model->blameTarget(DiffPane::left), model->blameTarget(DiffPane::right)));

    // Comparing again without other text (another whitespace rule) reads no blame.
    const int blames = gate.blames();
    model->setWhitespace(DiffOptions::Whitespace::ignoreAll);
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->isLoadingBlame());
    EXPECT_EQ(gate.blames(), blames);

    // With blame off a reload reads none.
    model->setShowsBlame(false);
    gate.setOpen(false);
    model->reloadFromDisk();
    EXPECT_FALSE(model->isLoadingBlame());
    EXPECT_EQ(gate.held(), 0);
    gate.setOpen(true);
}

// Blame describes the text a pane shows: after a change is applied to a side, the side's new text is
// blamed as git blames an edited file (the applied line not committed, the lines after it keeping
// their commits one line further down), and after the side is saved, the file as saved.
TEST_F(EditableComparison, BlameFollowsEditsTheComparisonShowsAndTheSavedFile)
{
    GitRepository repo(tavlon::testing::lastingFolderBase() + QStringLiteral("/blame-edits-XXXXXX"));
    if (EditableFile::isThrowawayLocation(repo.path()))
        GTEST_SKIP() << "the build folder lies in a temporary location";
    const QString left = repo.write("left.txt", "a\nB\nc\nd\n");
    const QString right = repo.write("right.txt", "a\nb\nc\nd\n");
    repo.commitAll("both");
    const QString committed = QString::fromLatin1(repo.git({ "rev-parse", "HEAD" })).trimmed();

    auto model = makeModel(left, right);
    ASSERT_TRUE(loadAndWait(*model));
    FakeEditor editor;
    editor.attach(*model);
    bool resolved = false;
    model->resolveHistoryLocation([&] { resolved = true; });
    ASSERT_TRUE(waitUntil([&] { return resolved; }));
    model->setShowsBlame(true);
    ASSERT_TRUE(waitUntil([&] { return !model->isLoadingBlame() && model->rightBlame(); }));

    // git's answer for the text as the right pane shows it.
    const auto gitsBlame = [&](const std::optional<QByteArray>& contents) {
        QStringList arguments { "blame", "--porcelain" };
        if (contents)
            arguments << "--contents" << repo.write(".git/shown-text", *contents);
        return GitBlame::parse(QString::fromUtf8(repo.git(arguments + QStringList { "--", "right.txt" }))).lines;
    };

    ASSERT_TRUE(model->applyChange(DiffPane::right));
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && !model->isLoadingBlame(); }));
    ASSERT_EQ(model->pendingRightData(), QByteArray("a\nB\nc\nd\n"));
    ASSERT_NE(model->rightBlame(), nullptr);
    EXPECT_EQ(model->rightBlame()->lines, gitsBlame(QByteArray("a\nB\nc\nd\n")));
    EXPECT_TRUE(model->rightBlame()->lines.at(1).isUncommitted());
    EXPECT_EQ(model->rightBlame()->commit(1), std::nullopt) << "the applied line has no commit to show";
    ASSERT_TRUE(model->rightBlame()->commit(2).has_value());
    EXPECT_EQ(model->rightBlame()->commit(2)->sha, committed);

    // A line typed at the top, then the side saved: the file's blame, every line one further down.
    editor.type(*model, DiffPane::right, { "typed", "a", "B", "c", "d" });
    ASSERT_TRUE(model->save(DiffPane::right));
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && !model->isLoadingBlame() && !model->isSaving(DiffPane::right); }));
    ASSERT_NE(model->rightBlame(), nullptr);
    ASSERT_EQ(model->rightBlame()->lines.size(), 5);
    EXPECT_EQ(model->rightBlame()->lines, gitsBlame(std::nullopt));
    EXPECT_TRUE(model->rightBlame()->lines.at(0).isUncommitted());
    ASSERT_TRUE(model->rightBlame()->commit(1).has_value());
    EXPECT_EQ(model->rightBlame()->commit(1)->sha, committed);
}
