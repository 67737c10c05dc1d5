// The merge view model: loading and applying, navigation and resolutions, saving with the
// saved-merge mark and the leftovers, and the git operation around a tool-started merge.

#include "Merge/MergeLoad.h"
#include "Merge/MergeViewModel.h"

#include "Search/SearchController.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/UserDefaults.h"
#include "Settings/DiffSettings.h"
#include "TestSupport.h"
#include "MergeTestEncodings.h"
#include "Support/WorkPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <set>
#include <tuple>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtGui/QGuiApplication>
#include <QtCore/QSemaphore>

namespace tavlon {
namespace {

using testing::GitRepository;
using testing::TempFolder;
using testing::waitUntil;

// Two conflicts (b and f), one change of the remote side alone (d).
constexpr const char* baseText = "a\nb\nc\nd\ne\nf\ng\n";
constexpr const char* localText = "a\nB1\nc\nd\ne\nF1\ng\n";
constexpr const char* remoteText = "a\nB2\nc\nD\ne\nF2\ng\n";

class MergeModelTest : public ::testing::Test {
protected:
    // The inputs in `folderPath` (the fixture's folder when empty), the output beside them unless given.
    std::unique_ptr<MergeViewModel> make(const QString& folderPath = {}, bool fromJob = false, const QString& outputPath = {})
    {
        const QString root = folderPath.isEmpty() ? folder.path() : folderPath;
        const auto write = [&](const QString& name, const char* text) {
            QFile file(root + QLatin1Char('/') + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
            return file.fileName();
        };
        session = ComparisonSession { QUuid::createUuid(),
            ComparisonRequest::merge(write("base.txt", baseText), write("local.txt", localText),
                write("remote.txt", remoteText), outputPath.isEmpty() ? root + QStringLiteral("/out.txt") : outputPath,
                QUuid::createUuid()) };
        MergeViewModel::Environment environment;
        environment.isJobMerge = [fromJob](const QUuid&) { return fromJob; };
        environment.allWaitingToolInputs = [this] { return allWaitingToolInputs; };
        environment.storeForSession = [this](const QUuid&) { return &store; };
        environment.gitProgram = gitProgram;
        environment.beforeSideDocuments = beforeSideDocuments;
        return std::make_unique<MergeViewModel>(session, settings, std::move(environment));
    }
    // A merge of three texts of its own, loaded.
    std::unique_ptr<MergeViewModel> loadedWith(const QByteArray& base, const QByteArray& local, const QByteArray& remote)
    {
        auto model = make();
        const auto* merge = session.request.as<ComparisonRequest::Merge>();
        for (const auto& [path, text] : { std::pair { merge->base, base }, { merge->local, local }, { merge->remote, remote } }) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        }
        model->load();
        EXPECT_TRUE(loaded(*model));
        return model;
    }
    static bool loaded(MergeViewModel& model)
    {
        return waitUntil([&] { return model.state().kind() != ComparisonState::Kind::loading; });
    }

    TempFolder folder;
    DiffSettings settings { folder.filePath(QStringLiteral("preferences.json")), std::nullopt };
    std::unique_ptr<QSettings> defaults = UserDefaults::open(folder.filePath(QStringLiteral("defaults.json")));
    SessionStore store { std::make_shared<RecentComparisons>(*defaults),
        HistoryStore(folder.filePath(QStringLiteral("History"))) };
    ComparisonSession session;
    QString gitProgram = QStringLiteral("/usr/bin/env");
    std::function<void(const std::atomic<bool>& abandoned)> beforeSideDocuments;
    // The inputs of every merge whose launcher waits.
    QStringList allWaitingToolInputs;
};

TEST_F(MergeModelTest, LoadsAndAppliesTheLatestRunOnly)
{
    auto model = make();
    EXPECT_EQ(model->state(), ComparisonState::loading());
    EXPECT_EQ(model->unresolvedCount(), 0);
    EXPECT_EQ(model->labels(), (MergeMarkerLabels { "LOCAL", "BASE", "REMOTE" }));
    EXPECT_EQ(model->viewMode(), settings.mergeViewMode());
    EXPECT_EQ(model->localSideTitle(), QStringLiteral("Local"));
    EXPECT_EQ(model->remoteSideTitle(), QStringLiteral("Remote"));
    EXPECT_EQ(model->outputFolderName(), QFileInfo(folder.path()).fileName());

    model->load();
    model->load();
    ASSERT_TRUE(loaded(*model));
    EXPECT_EQ(model->modelGeneration(), 1);
    EXPECT_EQ(model->state(), ComparisonState::ready());
    EXPECT_EQ(model->conflictCount(), 2);
    EXPECT_EQ(model->decisionCount(), 3);
    EXPECT_EQ(model->unresolvedCount(), 2);
    EXPECT_EQ(model->currentDecisionNumber(), 1);
    EXPECT_FALSE(model->isDirty());

    // Closing while a load runs applies nothing.
    model->load();
    model->close();
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->state(), ComparisonState::loading());
    EXPECT_EQ(model->modelGeneration(), 1);
}

TEST_F(MergeModelTest, ApplyingOutcomes)
{
    auto model = make();
    model->apply({ ComparisonState::ready(), nullptr });
    EXPECT_EQ(model->state(), ComparisonState::failed(QStringLiteral("Merge produced no result")));
    model->apply({ ComparisonState::tooLarge(536870913, 536870912), nullptr });
    EXPECT_EQ(model->state(), ComparisonState::tooLarge(536870913, 536870912));

    // The result is written in the local file's encoding.
    QFile local(session.request.as<ComparisonRequest::Merge>()->local);
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(QByteArray("\xFF\xFE" "a\0\n\0", 6));
    local.close();
    model->load();
    ASSERT_TRUE(loaded(*model));
    ASSERT_TRUE(model->controller());
    EXPECT_EQ(model->controller()->encoding(), TextEncoding::utf16LE);
    EXPECT_TRUE(model->controller()->hadBOM());
}

// The merged bytes, as loaded and after Take All from Left and saved, are git's in every encoding
// and line break the inputs come in: the load lends the three texts to the merge and keeps them
// whole, their encoding, byte-order mark and line breaks with them.
TEST_F(MergeModelTest, TheMergedBytesAreGitsInEveryEncodingAndLineBreak)
{
    // Lines of base, local and remote: conflicts at 5 and 30, one-sided changes at 12 (local) and
    // 20 (remote), a line added by both alike at 25.
    const auto text = [](int side, const QByteArray& ending) {
        QByteArray out;
        for (int i = 0; i < 40; ++i) {
            QByteArray line = "l\xc3\xa9gne " + QByteArray::number(i);
            if ((i == 5 || i == 30) && side > 0)
                line = (side == 1 ? "ours \xc3\xa0 " : "theirs \xc3\xa8 ") + QByteArray::number(i);
            if ((i == 12 && side == 1) || (i == 20 && side == 2))
                line = "one side " + QByteArray::number(i);
            if (i == 25 && side > 0)
                line += ending + "added alike";
            out += line + ending;
        }
        return out;
    };
    const auto git = [&](const QStringList& more, const QByteArray& base, const QByteArray& local, const QByteArray& remote) {
        TempFolder inputs;
        const QStringList files { inputs.write(QStringLiteral("local"), local), inputs.write(QStringLiteral("base"), base),
            inputs.write(QStringLiteral("remote"), remote) };
        QProcess process;
        process.start(QStringLiteral("git"),
            QStringList { QStringLiteral("merge-file"), QStringLiteral("-p"), QStringLiteral("-L"), QStringLiteral("LOCAL"),
                QStringLiteral("-L"), QStringLiteral("BASE"), QStringLiteral("-L"), QStringLiteral("REMOTE") }
                + more + files);
        EXPECT_TRUE(process.waitForFinished(30000));
        return process.readAllStandardOutput();
    };
    for (const testing::EncodedForm& c : testing::encodedForms()) {
        SCOPED_TRACE(c.what);
        const QByteArray base = text(0, c.ending);
        const QByteArray local = text(1, c.ending);
        const QByteArray remote = text(2, c.ending);
        // git merges bytes: the UTF-16 case is merged as UTF-8 and written back in UTF-16.
        const bool wide = c.wide;
        const auto peer = [&](const QStringList& more) {
            return wide ? c.encode(git(more, base, local, remote))
                        : git(more, c.encode(base), c.encode(local), c.encode(remote));
        };
        auto model = loadedWith(c.encode(base), c.encode(local), c.encode(remote));
        ASSERT_TRUE(model->controller());
        ASSERT_EQ(model->unresolvedCount(), 2);
        const QByteArray merged = peer({});
        const QByteArray marker = c.encode("<<<<<<< LOCAL" + c.ending);
        ASSERT_TRUE(merged.contains(wide ? marker.mid(2) : marker)) << "a conflict, after the byte-order mark";
        EXPECT_EQ(QByteArray::fromStdString(model->controller()->outputData().value()), merged);
        model->takeAll(Resolution::takeLocal());
        EXPECT_TRUE(model->save());
        QFile written(session.request.as<ComparisonRequest::Merge>()->output);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), peer({ QStringLiteral("--ours") }));
    }
}

TEST_F(MergeModelTest, StepsWrapAndTakingAdvances)
{
    auto model = make();
    model->load();
    ASSERT_TRUE(loaded(*model));
    const auto order = model->decisionOrder(); // conflict, remote change, conflict
    ASSERT_EQ(order.size(), 3u);
    model->setCurrentDecision(order[2]);
    model->nextChange();
    EXPECT_EQ(model->currentDecisionID(), order[0]);
    model->previousChange();
    EXPECT_EQ(model->currentDecisionID(), order[2]);
    model->nextUnresolvedConflict();
    EXPECT_EQ(model->currentDecisionID(), order[0]);
    const auto nonce = model->revealRequest()->nonce;
    model->setCurrentDecision(order[0]);
    EXPECT_EQ(model->revealRequest()->nonce, nonce + 1);

    // Take Left on the first conflict goes on to the next unresolved one.
    model->resolveCurrent(Resolution::takeLocal(), true);
    EXPECT_EQ(model->unresolvedCount(), 1);
    EXPECT_TRUE(model->isDirty());
    EXPECT_EQ(model->currentDecisionID(), order[2]);
    // On the last decision with nothing open left the selection stays.
    model->resolveCurrent(Resolution::takeRemote(), true);
    EXPECT_EQ(model->unresolvedCount(), 0);
    EXPECT_EQ(model->currentDecisionID(), order[2]);
    EXPECT_TRUE(model->canRevert());
    model->revertWholeMerge();
    EXPECT_EQ(model->unresolvedCount(), 2);
    EXPECT_FALSE(model->canRevert());
    model->takeAll(Resolution::takeLocal());
    EXPECT_EQ(model->unresolvedCount(), 0);

    // Use Selected Lines with nothing selected changes nothing.
    model->selectedSideLines = [](bool) { return std::vector<ComposedLine> {}; };
    const std::string before = model->controller()->outputData().value();
    model->composeSelectedLines(false, false);
    EXPECT_EQ(model->controller()->outputData().value(), before);
}

TEST_F(MergeModelTest, SavingMarksOnlyAFinishedMergeAsMerged)
{
    auto model = make();
    model->load();
    ASSERT_TRUE(loaded(*model));
    const QString output = session.request.as<ComparisonRequest::Merge>()->output;
    EXPECT_TRUE(model->save());
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("<<<<<<< LOCAL\nB1\n=======\nB2\n>>>>>>> REMOTE\n"));
    written.close();
    EXPECT_TRUE(model->isCleanSaved());
    // Markers left in the file: git must not take it for resolved.
    EXPECT_FALSE(store.isSavedMerge(session.id));
    EXPECT_FALSE(model->outputChangedOnDisk());

    model->takeAll(Resolution::takeRemote());
    EXPECT_FALSE(model->isCleanSaved());
    EXPECT_TRUE(model->save());
    EXPECT_TRUE(store.isSavedMerge(session.id));
    model->takeAll(Resolution::takeLocal()); // nothing open: changes nothing
    model->revertWholeMerge();
    EXPECT_TRUE(model->save());
    EXPECT_FALSE(store.isSavedMerge(session.id));

    // Another program writes the output.
    QThread::msleep(20);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Append));
    written.write("more\n");
    written.close();
    EXPECT_TRUE(model->outputChangedOnDisk());
}

TEST_F(MergeModelTest, SaveFailuresWriteNothing)
{
    auto model = make();
    // Nothing shown yet: nothing written.
    EXPECT_FALSE(model->save());
    model->load();
    ASSERT_TRUE(loaded(*model));
    // A reload that is still running: the model holds a result the window does not show.
    model->load();
    EXPECT_FALSE(model->save());
    ASSERT_TRUE(loaded(*model));

    // An output folder that does not exist.
    make(); // writes the inputs and the session
    session.request = ComparisonRequest::merge(session.request.as<ComparisonRequest::Merge>()->base,
        session.request.as<ComparisonRequest::Merge>()->local, session.request.as<ComparisonRequest::Merge>()->remote,
        folder.filePath(QStringLiteral("missing/out.txt")), QUuid());
    auto missing = std::make_unique<MergeViewModel>(session, settings);
    missing->load();
    ASSERT_TRUE(loaded(*missing));
    EXPECT_FALSE(missing->save());
    EXPECT_FALSE(missing->isCleanSaved());
}

TEST_F(MergeModelTest, ALatinOneOutputRefusesWhatItCannotHold)
{
    auto model = make();
    QFile local(session.request.as<ComparisonRequest::Merge>()->local);
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("a\nB\xE9\nc\nd\ne\nF1\ng\n"); // Latin-1
    local.close();
    QFile remote(session.request.as<ComparisonRequest::Merge>()->remote);
    ASSERT_TRUE(remote.open(QIODevice::WriteOnly));
    remote.write("a\nB\xE2\x82\xAC\nc\nD\ne\nF2\ng\n"); // UTF-8 with a euro sign
    remote.close();
    model->load();
    ASSERT_TRUE(loaded(*model));
    ASSERT_EQ(model->controller()->encoding(), TextEncoding::latin1);
    model->takeAll(Resolution::takeRemote());
    EXPECT_FALSE(model->save());
    EXPECT_TRUE(model->encodingRefusal().has_value());
    EXPECT_FALSE(QFile::exists(session.request.as<ComparisonRequest::Merge>()->output));
    EXPECT_TRUE(model->saveAsUTF8());
    QFile output(session.request.as<ComparisonRequest::Merge>()->output);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    EXPECT_TRUE(output.readAll().contains("B\xE2\x82\xAC\n"));
}

// From a base commit holding f.txt, a branch topic and main change its second line each their
// own way, and git stops in the merge of topic into main with f.txt conflicted.
void stopInAConflictedMergeOfTopic(const GitRepository& repository)
{
    repository.git({ "checkout", "-q", "-b", "topic" });
    repository.write(QStringLiteral("f.txt"), "a\nB2\n");
    repository.commitAll(QStringLiteral("topic change"));
    repository.git({ "checkout", "-q", "main" });
    repository.write(QStringLiteral("f.txt"), "a\nB1\n");
    repository.commitAll(QStringLiteral("main change"));
    QProcess merge;
    merge.setWorkingDirectory(repository.path());
    merge.start(QStringLiteral("git"), { "merge", "-q", "topic" });
    merge.waitForFinished(30000);
}

// A merge of git's merge tool sweeps the leftovers beside its output when saved: an untracked file
// of a leftover's name goes to the Trash, and one that git tracks stays, as `git status` shows.
TEST_F(MergeModelTest, LeftoversAndGitContextBelongToToolMerges)
{
    const testing::TemporaryTrash trash;
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "a\nb\n");
    const QString committed = repository.write(QStringLiteral("f.txt.orig"), "the user's own\n");
    repository.commitAll(QStringLiteral("base"));
    stopInAConflictedMergeOfTopic(repository);
    const QString untracked = repository.write(QStringLiteral("f_LOCAL_7.txt"), "untracked\n");
    const QString output = repository.path() + QStringLiteral("/f.txt");
    ASSERT_EQ(repository.git({ "status", "--porcelain" }), "UU f.txt\n?? f_LOCAL_7.txt\n");
    // The files of another run of git's merge tool on the same file, whose launcher still waits.
    QStringList otherRun;
    for (const char* tag : { "BASE", "LOCAL", "REMOTE", "BACKUP" })
        otherRun.append(repository.write(QStringLiteral("f_%1_9.txt").arg(QLatin1String(tag)), "git's\n"));
    allWaitingToolInputs = otherRun.mid(0, 3);

    // Opened by hand: no git runs, nothing is swept.
    auto byHand = make({}, false, output);
    byHand->load();
    ASSERT_TRUE(loaded(*byHand));
    EXPECT_FALSE(byHand->gitContext().has_value());
    EXPECT_TRUE(byHand->save());
    EXPECT_TRUE(QFile::exists(untracked));

    // From git's merge tool: the context of the merge, and the leftovers go with the save.
    auto fromTool = make({}, true, output);
    fromTool->load();
    ASSERT_TRUE(loaded(*fromTool));
    ASSERT_TRUE(waitUntil([&] { return fromTool->gitContext().has_value(); }, 30000));
    EXPECT_EQ(fromTool->gitContext()->operation, MergeGitContext::Operation::merge);
    EXPECT_EQ(fromTool->localSideTitle(), QStringLiteral("Version from main"));
    fromTool->takeAll(Resolution::takeLocal());
    EXPECT_TRUE(fromTool->save());
    // The sweep ends off the main thread.
    EXPECT_TRUE(waitUntil([&] { return trash.items().contains(untracked); }));
    EXPECT_FALSE(QFile::exists(untracked));
    EXPECT_EQ(trash.items(), (QMap<QString, QByteArray> { { untracked, "untracked\n" } }));
    for (const QString& file : otherRun)
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_EQ(repository.git({ "status", "--porcelain" }),
        "UU f.txt\n?? f_BACKUP_9.txt\n?? f_BASE_9.txt\n?? f_LOCAL_9.txt\n?? f_REMOTE_9.txt\n");
    QFile kept(committed);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the user's own\n");
}

// A lookup of the git context that a later load superseded never shows what it found: it is held
// in its last git run, after it has seen the merge in progress; meanwhile the merge is committed
// in a terminal and the merge reloaded, whose lookup finds nothing. Released, the first lookup's
// merge is dropped and no stale banner comes back.
TEST_F(MergeModelTest, ASupersededGitContextLookupNeverShowsItsStaleMerge)
{
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "a\nb\n");
    repository.commitAll(QStringLiteral("base"));
    stopInAConflictedMergeOfTopic(repository);
    const QString output = repository.path() + QStringLiteral("/f.txt");

    // Passes every run on to git; once a gate exists, the first run that reads MERGE_HEAD's
    // commit says so and waits until the gate is opened.
    const QString gate = folder.filePath(QStringLiteral("gate"));
    const QString held = folder.filePath(QStringLiteral("held"));
    gitProgram = folder.write(QStringLiteral("env.sh"),
        QStringLiteral("#!/bin/sh\n"
                       "case \"$*\" in *\" log \"*MERGE_HEAD)\n"
                       "  if [ -p '%1' ] && mkdir '%2.taken' 2>/dev/null; then : > '%2'; cat '%1' > /dev/null; fi ;;\n"
                       "esac\n"
                       "exec /usr/bin/env \"$@\"\n")
            .arg(gate, held)
            .toUtf8());
    QFile::setPermissions(gitProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto model = make({}, true, output);
    model->load();
    ASSERT_TRUE(loaded(*model));
    ASSERT_TRUE(waitUntil([&] { return model->gitContext().has_value(); }, 30000));
    EXPECT_EQ(model->gitContext()->operation, MergeGitContext::Operation::merge);

    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), { gate }), 0);
    model->load();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(held); }, 30000)) << "the second lookup is held";

    // In the window: the merge is finished in a terminal and the merge reloaded.
    repository.write(QStringLiteral("f.txt"), "a\nB1\n");
    repository.git({ "add", "f.txt" });
    repository.git({ "commit", "-q", "--no-edit" });
    model->load();
    ASSERT_TRUE(loaded(*model));
    ASSERT_TRUE(waitUntil([&] { return !model->gitContext().has_value(); }, 30000));

    // Released, the held lookup ends with the merge it saw; that result is dropped.
    QFile opening(gate);
    ASSERT_TRUE(opening.open(QIODevice::WriteOnly));
    opening.close();
    tavlon::workPool()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->gitContext().has_value());
    EXPECT_EQ(model->localSideTitle(), QStringLiteral("Local"));
    model->close();
}

// The leftovers a save of a tool merge moves to the Trash are no change of its inputs, an input
// among them included; taking them as they are now leaves the other inputs alone: another
// program's write of the local file, made after the watcher last looked and before the sweep
// ended, is still offered.
TEST_F(MergeModelTest, TheLeftoverSweepHidesOnlyItsOwnChangesOfTheInputs)
{
    const testing::TemporaryTrash trash;
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "a\nb\n");
    repository.commitAll(QStringLiteral("base"));
    const QString output = repository.path() + QStringLiteral("/f.txt");
    // The sweep ends on a thread of the pool; the main thread takes no event until it did.
    const auto swept = [&](const QString& leftover) {
        tavlon::workPool()->waitForDone();
        return trash.items().contains(leftover);
    };

    // A leftover beside the output, and another program's write of the local file.
    {
        const QString leftover = repository.write(QStringLiteral("f_LOCAL_7.txt"), "untracked\n");
        auto model = make({}, true, output);
        model->start();
        ASSERT_TRUE(loaded(*model));
        model->takeAll(Resolution::takeLocal());
        ASSERT_TRUE(model->save());
        ASSERT_TRUE(swept(leftover));
        const QString local = session.request.as<ComparisonRequest::Merge>()->local;
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("written by another program\n");
        file.close();
        EXPECT_TRUE(waitUntil([&] { return model->hasExternalChanges(); }, 5000));
        EXPECT_EQ(model->externalChanges(), QList<QString> { local });
        model->close();
    }
    // The merge's own local input is a leftover of an earlier run: its going is not offered.
    {
        const QString local = repository.write(QStringLiteral("f_LOCAL_8.txt"), localText);
        session = ComparisonSession { QUuid::createUuid(),
            ComparisonRequest::merge(folder.write(QStringLiteral("base8.txt"), baseText), local,
                folder.write(QStringLiteral("remote8.txt"), remoteText), output, QUuid::createUuid()) };
        MergeViewModel::Environment environment;
        environment.isJobMerge = [](const QUuid&) { return true; };
        environment.storeForSession = [this](const QUuid&) { return &store; };
        MergeViewModel model(session, settings, std::move(environment));
        model.start();
        ASSERT_TRUE(loaded(model));
        model.takeAll(Resolution::takeLocal());
        ASSERT_TRUE(model.save());
        ASSERT_TRUE(swept(local));
        QCoreApplication::sendPostedEvents();
        // The user comes back to the application: the watcher looks at every input at once.
        auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        ASSERT_TRUE(application);
        Q_EMIT application->applicationStateChanged(Qt::ApplicationInactive);
        Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_FALSE(model.hasExternalChanges());
        model.close();
    }
}

} // namespace
} // namespace tavlon

namespace tavlon {
namespace {

// Sixty numbered lines; the local side changes line 20, the remote side line 40: U20 D U19 D U19.
QByteArray lines(int count, std::initializer_list<std::pair<int, const char*>> changes = {})
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        QByteArray line = "line " + QByteArray::number(i);
        for (const auto& [at, replacement] : changes)
            if (at == i)
                line = replacement;
        text += line + "\n";
    }
    return text;
}

TEST(MergeFoldDefaults, SettledOncePerModelFromTheSetting)
{
    struct Case {
        CollapseDefault rule;
        bool hasCandidates;
        std::int64_t rows;
        std::int64_t hidden;
        bool collapse;
    };
    const Case cases[] = {
        { CollapseDefault::automatic, true, 799, 790, false },
        { CollapseDefault::automatic, true, 1000, 250, true },
        { CollapseDefault::automatic, true, 1000, 249, false },
        { CollapseDefault::always, false, 10, 0, false },
        { CollapseDefault::always, true, 10, 0, true },
        { CollapseDefault::never, true, 5000, 4000, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MergeLoad::settledCollapse(c.rule, c.hasCandidates, c.rows, c.hidden), c.collapse)
            << rawValue(c.rule).toStdString() << " " << c.rows << " " << c.hidden;
}

// The first load settles the fold default itself, by the rule above, and a long merge it leaves
// unfolded (dense changes) has its sides' whole documents made by the load: they are there when
// the load is delivered, with no pane asking for them (this model has none). A sparse one folds and
// none is made. A reload keeps the user's choice and makes them as that choice needs.
TEST_F(MergeModelTest, TheFirstLoadSettlesTheFoldDefaultAndMakesTheSidesItLeavesUnfolded)
{
    settings.setCollapseUnchanged(CollapseDefault::automatic);
    const auto changedAt = [](int count, int step, int until) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += (i < until && i % step == 0 ? "changed " : "line ") + QByteArray::number(i) + "\n";
        return text;
    };
    const QByteArray base = lines(2000);
    struct Case {
        const char* name;
        QByteArray local;
        bool collapse;
    };
    // Dense: only the tail folds, 240-odd of 2000 rows; sparse: one change, nearly all fold.
    for (const Case& c : { Case { "dense", changedAt(2000, 3, 1750), false }, Case { "sparse", changedAt(2000, 1000, 1001), true } }) {
        SCOPED_TRACE(c.name);
        auto model = loadedWith(base, c.local, base);
        ASSERT_TRUE(model->isReady());
        const std::shared_ptr<const MergePayload> payload = model->sharedPayload();
        const MergeFolds& folds = model->folds();
        ASSERT_FALSE(folds.candidates.empty());
        ASSERT_GE(payload->blocksRowCount(), DiffSettings::autoCollapseMinimumRows);
        EXPECT_EQ(model->collapseUnchanged(), c.collapse);
        EXPECT_EQ(model->collapseUnchanged(),
            MergeLoad::settledCollapse(CollapseDefault::automatic, true, payload->blocksRowCount(),
                std::max(folds.blocks.hiddenRowCount(), folds.fluidLocal.hiddenRowCount())));
        for (const bool remote : { false, true }) {
            EXPECT_EQ(payload->hasSideDocument(false, remote), !c.collapse) << remote;
            EXPECT_FALSE(payload->hasSideDocument(true, remote)) << remote;
        }

        // The user flips the default; a reload (an input changed) keeps it and makes the whole
        // documents exactly when the panes will show no closed fold.
        model->setCollapseUnchanged(!c.collapse);
        model->load();
        ASSERT_TRUE(loaded(*model));
        const std::shared_ptr<const MergePayload> reloaded = model->sharedPayload();
        ASSERT_NE(reloaded, payload);
        EXPECT_EQ(model->collapseUnchanged(), !c.collapse);
        EXPECT_EQ(reloaded->hasSideDocument(false, false), c.collapse);
        EXPECT_EQ(reloaded->hasSideDocument(false, true), c.collapse);
    }
}

// A merge shown folded has not made its sides' whole documents; the first search of the sides has
// them made on a thread of its own (held here: the main thread goes on meanwhile, nothing found
// yet) and then finds in them what it finds once they are made. Each run typed meanwhile waits
// for the same documents; a reload while they are made waits for them before the texts go.
TEST_F(MergeModelTest, TheFirstSearchHasTheSidesWholeDocumentsMadeOffTheMainThread)
{
    settings.setCollapseUnchanged(CollapseDefault::always);
    settings.setMergeViewMode(DiffViewMode::blocks);
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> hold = true;
    beforeSideDocuments = [&](const std::atomic<bool>&) {
        if (!hold)
            return;
        entered.release();
        release.acquire();
    };
    auto model = loadedWith(lines(60), lines(60, { { 20, "local" } }), lines(60, { { 40, "remote" } }));
    ASSERT_TRUE(model->collapseUnchanged());
    const std::shared_ptr<const MergePayload> payload = model->sharedPayload();
    const auto made = [&] { return payload->hasSideDocument(false, false) && payload->hasSideDocument(false, true); };
    ASSERT_FALSE(made());
    SearchController& search = model->search();
    search.setPresented(true);
    search.setQuery(QStringLiteral("line 4"));
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    // Another key typed while the first run's documents are being made.
    search.setQuery(QStringLiteral("line 4"));
    search.setQuery(QStringLiteral("line 5"));
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(made());
    EXPECT_TRUE(search.isRunning());
    EXPECT_TRUE(search.hits().empty());
    release.release(2);
    ASSERT_TRUE(waitUntil([&] { return !search.isRunning(); }));
    EXPECT_TRUE(made());
    const auto hitsIn = [&](SearchPanel panel) {
        return std::ranges::count_if(search.hits(), [&](const SearchHit& hit) { return hit.panel == panel; });
    };
    // "line 5" and "line 50" to "line 59" on both sides and in the result.
    EXPECT_EQ(hitsIn(SearchPanel::leading), 11);
    EXPECT_EQ(hitsIn(SearchPanel::trailing), 11);
    EXPECT_EQ(hitsIn(SearchPanel::center), 11);
    const std::vector<SearchHit> found = search.hits();
    // Searched again with the documents there: the same hits, without a thread.
    search.setQuery(QStringLiteral("line"));
    ASSERT_TRUE(waitUntil([&] { return !search.isRunning(); }));
    search.setQuery(QStringLiteral("line 5"));
    ASSERT_TRUE(waitUntil([&] { return !search.isRunning(); }));
    EXPECT_EQ(search.hits(), found);
    EXPECT_FALSE(entered.tryAcquire(1, 0));

    // Reloads just as a search has the new merge's documents made (a reload waits for them before
    // the texts they read go); the search then reads the reloaded merge.
    hold = false;
    model->load();
    search.setQuery(QStringLiteral("line 6"));
    ASSERT_TRUE(loaded(*model));
    model->load();
    ASSERT_TRUE(loaded(*model));
    ASSERT_TRUE(waitUntil([&] { return !search.isRunning() && !search.hits().empty(); }));
    EXPECT_EQ(model->sharedPayload()->hasSideDocument(false, true), true);
    EXPECT_EQ(hitsIn(SearchPanel::trailing), 1);
}

// A sweep of generated merges (LF, CRLF or CR line breaks) searched in every state the sides can be
// in: folded or not, some folds opened, blocks or fluid, the sides' whole documents made by the load
// or by the search's own thread, that thread held while the window is acted on (another key typed,
// the folds turned, the arrangement switched, a side rewritten and loaded again) and then let go.
// Once the search has run, its hits on each side and in the result are exactly the matches of a
// plain search of the whole texts, line by line (each side hit read back to its line through the
// rows of the arrangement searched). The generator's start is in every failure's trace, to replay
// it.
TEST_F(MergeModelTest, SearchHitsAreAPlainSearchOfTheWholeTextsWhateverTheFoldsAndTheWorker)
{
    const std::uint32_t start = 0x5ea2c4u;
    std::mt19937 random(start);
    const auto below = [&](int n) { return int(random() % std::uint32_t(n)); };
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> holding = false;
    beforeSideDocuments = [&](const std::atomic<bool>& abandoned) {
        if (!holding)
            return;
        entered.release();
        while (!abandoned && !release.tryAcquire(1, 1)) {
        }
    };
    const auto side = [&](int count, const QByteArray& name, const QByteArray& ending) {
        QByteArray text;
        for (int line = 0; line < count; ++line) {
            const int roll = below(100);
            if (roll < 2)
                continue; // dropped
            text += roll < 6 ? name + " " + QByteArray::number(line) : roll < 8 ? "caf\xc3\xa9 " + QByteArray::number(line)
                                                                             : "line " + QByteArray::number(line);
            text += ending;
            if (roll == 8)
                for (int added = 1 + below(5); added > 0; --added)
                    text += name + " added " + QByteArray::number(line) + ending;
        }
        return text;
    };
    const QString queries[] = { QStringLiteral("ne 1"), QStringLiteral("LOCAL"), QStringLiteral("added 2"),
        QStringLiteral("\u00c9 3"), QStringLiteral("remote 4") };
    // Non-overlapping matches of `query` in each line of `lines`, case ignored: (line, start, length).
    using Match = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    const auto plainSearch = [](const QStringList& lines, const QString& query) {
        std::vector<Match> found;
        for (qsizetype line = 0; line < lines.size(); ++line)
            for (qsizetype at = lines[line].indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
                 at = lines[line].indexOf(query, at + query.size(), Qt::CaseInsensitive))
                found.emplace_back(line, at, query.size());
        return found;
    };
    const auto linesOf = [](const TextFile& file) {
        QStringList lines;
        for (const LineRecord& record : file.lines) {
            const std::string_view bytes = file.contentBytes(record);
            lines.push_back(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
        }
        return lines;
    };

    int compared = 0;
    int heldRuns = 0;
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE(::testing::Message() << "generator's start " << start << ", window " << run);
        const QByteArray ending = below(4) == 0 ? "\r\n" : below(3) == 0 ? "\r" : "\n";
        const int count = 60 + below(200);
        QByteArray base;
        for (int line = 0; line < count; ++line)
            base += "line " + QByteArray::number(line) + ending;
        QByteArray local = side(count, "local", ending);
        const QByteArray remote = side(count, "remote", ending);
        if (below(5) == 0 && local.endsWith(ending))
            local.chop(ending.size());
        settings.setCollapseUnchanged(below(4) ? CollapseDefault::always : CollapseDefault::never);
        settings.setMergeViewMode(below(2) ? DiffViewMode::blocks : DiffViewMode::fluid);
        holding = below(3) != 0;
        auto model = loadedWith(base, local, remote);
        ASSERT_TRUE(model->isReady());
        if (!model->folds().candidates.empty() && below(2)) {
            std::set<std::int64_t> opened;
            for (const MergeFolds::Candidate& candidate : model->folds().candidates)
                if (below(2))
                    opened.insert(candidate.segment);
            model->openFolds(opened, false);
        }
        SearchController& search = model->search();
        search.setPresented(true);
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(::testing::Message() << "search " << step);
            const bool fluid = model->viewMode() == DiffViewMode::fluid;
            const std::shared_ptr<const MergePayload> payload = model->sharedPayload();
            const bool made = payload->hasSideDocument(fluid, false) && payload->hasSideDocument(fluid, true);
            search.setQuery(queries[below(int(std::size(queries)))]);
            if (holding && !made) {
                // Held on the thread making the whole documents: the window is acted on meanwhile.
                ASSERT_TRUE(entered.tryAcquire(1, 5000));
                ++heldRuns;
                switch (below(5)) {
                case 0:
                    search.setQuery(queries[below(int(std::size(queries)))]);
                    break;
                case 1:
                    model->setCollapseUnchanged(!model->collapseUnchanged());
                    break;
                case 2:
                    model->setViewMode(fluid ? DiffViewMode::blocks : DiffViewMode::fluid);
                    break;
                case 3: {
                    // Another program wrote a side: the merge is loaded again from the new text.
                    QFile file(session.request.as<ComparisonRequest::Merge>()->local);
                    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                    file.write(side(count, "rewritten", ending));
                    file.close();
                    model->load();
                    break;
                }
                default:
                    break;
                }
                QCoreApplication::processEvents();
                release.release();
            }
            ASSERT_TRUE(waitUntil([&] {
                if (entered.tryAcquire(1, 0))
                    release.release();
                return loaded(*model) && !search.isRunning() && !model->awaitsSideDocuments()
                    && !model->preparesSideDocuments();
            }));
            // (A run asked for meanwhile may still be queued: once none is, the hits are final.)
            QCoreApplication::processEvents();
            ASSERT_TRUE(waitUntil([&] { return !search.isRunning(); }));
            ASSERT_TRUE(model->isReady());
            const QString query = search.query();
            const bool fluidNow = model->viewMode() == DiffViewMode::fluid;
            const MergePayload& shown = *model->sharedPayload();
            const MergeSideModel& rows = fluidNow ? shown.fluidSideModel : shown.sideModel;
            std::vector<Match> hits[3];
            for (const SearchHit& hit : search.hits()) {
                if (hit.panel == SearchPanel::center) {
                    hits[1].emplace_back(hit.row, hit.start, hit.length);
                    continue;
                }
                const bool remoteSide = hit.panel == SearchPanel::trailing;
                const std::vector<DisplayRow>& sideRows = remoteSide ? rows.rightRows : rows.leftRows;
                ASSERT_LT(hit.row, std::int64_t(sideRows.size()));
                const std::optional<std::int64_t> line = sideRows[std::size_t(hit.row)].line();
                ASSERT_TRUE(line) << "a hit on a filler row";
                hits[remoteSide ? 2 : 0].emplace_back(*line, hit.start, hit.length);
            }
            for (std::vector<Match>& found : hits)
                std::ranges::sort(found);
            EXPECT_EQ(hits[0], plainSearch(linesOf(model->controller()->local()), query)) << query.toStdString();
            EXPECT_EQ(hits[2], plainSearch(linesOf(model->controller()->remote()), query)) << query.toStdString();
            QStringList resultLines = model->controller()->text().split(u'\n');
            if (model->controller()->text().endsWith(u'\n'))
                resultLines.removeLast();
            EXPECT_EQ(hits[1], plainSearch(resultLines, query)) << query.toStdString();
            ++compared;
        }
        model.reset();
        release.release(entered.available());
        entered.tryAcquire(entered.available());
    }
    EXPECT_GE(heldRuns, 30) << "too few searches met the worker held";
    EXPECT_GE(compared, 250);
}

TEST_F(MergeModelTest, FoldsOfUnchangedStretches)
{
    settings.setCollapseUnchanged(CollapseDefault::always);
    auto model = loadedWith(lines(60), lines(60, { { 20, "local" } }), lines(60, { { 40, "remote" } }));
    ASSERT_EQ(model->folds().candidateSegmentSet(), (std::unordered_set<std::int64_t> { 0, 2, 4 }));
    EXPECT_TRUE(model->collapseUnchanged());
    // Hidden: 17 at the head, 13 in the middle, 16 at the tail. The middle stretch (segment 2) is
    // rows 21…39 of the result; its fold hides rows 24…36.
    EXPECT_EQ(model->hiddenLineCount(), 46);
    EXPECT_EQ(model->closedFold(30), 2);
    EXPECT_EQ(model->closedFold(22), std::nullopt);
    EXPECT_EQ(model->closedFold(20), std::nullopt);
    // In blocks a side row of a closed run finds the same fold on both sides.
    const auto sideFold = model->closedSideFold(model->folds().blocks.runs()[1].rows.lowerBound, false);
    EXPECT_EQ(sideFold, model->closedSideFold(model->folds().blocks.runs()[1].rows.lowerBound, true));
    EXPECT_EQ(sideFold, 2);

    // Opening one fold; the others stay; opening it again changes nothing.
    const std::int64_t generation = model->foldGeneration();
    model->openFolds({ 2 }, false);
    EXPECT_EQ(model->foldGeneration(), generation + 1);
    EXPECT_TRUE(model->isFoldOpen(2));
    EXPECT_EQ(model->hiddenLineCount(), 33);
    EXPECT_EQ(model->closedFold(30), std::nullopt);
    model->openFolds({ 2 }, false);
    EXPECT_EQ(model->foldGeneration(), generation + 1);

    // Switching the default off and on forgets the fold opened by hand.
    model->setCollapseUnchanged(false);
    model->setCollapseUnchanged(true);
    EXPECT_FALSE(model->isFoldOpen(2));
    EXPECT_EQ(model->hiddenLineCount(), 46);

    // All open with the default open and no exception: nothing to do.
    model->setCollapseUnchanged(false);
    const std::int64_t open = model->foldGeneration();
    model->setAllFolds(true);
    EXPECT_EQ(model->foldGeneration(), open);
    // Alt on an open fold's chevron closes every fold.
    model->toggleFold(2, true, true);
    EXPECT_EQ(model->foldGeneration(), open + 1);
    EXPECT_EQ(model->hiddenLineCount(), 46);
    EXPECT_EQ(model->overriddenFolds(), (std::set<std::int64_t> { 0, 2, 4 }));
    model->toggleFold(4, false, false);
    EXPECT_TRUE(model->isFoldOpen(4));

    // The user's default survives a reload, even with the setting at always.
    model->load();
    ASSERT_TRUE(loaded(*model));
    EXPECT_FALSE(model->collapseUnchanged());
    EXPECT_TRUE(model->overriddenFolds().empty());
    EXPECT_EQ(model->hiddenLineCount(), 0);
}

TEST_F(MergeModelTest, SearchSourcesAndAHitInAShutFold)
{
    settings.setCollapseUnchanged(CollapseDefault::always);
    auto model = loadedWith(lines(60), lines(60, { { 20, "local" } }), lines(60, { { 40, "remote" } }));
    const auto sources = model->searchSources();
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].panel, SearchPanel::leading);
    EXPECT_EQ(sources[0].label, model->localSideTitle());
    EXPECT_EQ(sources[1].label, QStringLiteral("Result"));
    EXPECT_EQ(sources[1].text, model->controller()->text());
    EXPECT_EQ(sources[2].label, model->remoteSideTitle());
    model->setViewMode(DiffViewMode::unified);
    ASSERT_EQ(model->searchSources().size(), 1u);
    EXPECT_EQ(model->searchSources()[0].panel, SearchPanel::center);
    model->setViewMode(DiffViewMode::blocks);

    // Result row 30 lies in the shut fold of segment 2: revealing it opens that fold once.
    ASSERT_EQ(model->closedFold(30), 2);
    const std::int64_t generation = model->foldGeneration();
    const std::int64_t nonce = model->searchRevealNonce();
    model->revealSearchHit(SearchHit { 0, SearchPanel::center, 30, 0, 4 });
    EXPECT_TRUE(model->isFoldOpen(2));
    EXPECT_EQ(model->foldGeneration(), generation + 1);
    EXPECT_EQ(model->searchRevealNonce(), nonce + 1);
    EXPECT_EQ(model->rowReveal()->row, 30);
    EXPECT_EQ(model->rowReveal()->pane, 1);
    // Again in the open fold, and a remote hit in the fold of the tail: one more fold, one each.
    model->revealSearchHit(SearchHit { 0, SearchPanel::center, 31, 0, 4 });
    EXPECT_EQ(model->foldGeneration(), generation + 1);
    const std::int64_t tailRow = model->folds().blocks.runs().back().rows.lowerBound;
    model->revealSearchHit(SearchHit { 0, SearchPanel::trailing, tailRow, 0, 4 });
    EXPECT_TRUE(model->isFoldOpen(4));
    EXPECT_EQ(model->foldGeneration(), generation + 2);
    EXPECT_EQ(model->rowReveal()->pane, 2);
    EXPECT_EQ(model->searchRevealNonce(), nonce + 3);

    // A query typed right after a change of the result has its first hit revealed: the refresh
    // put off for the change does not cancel the run that already reads the changed result.
    model->search().show();
    model->resolveCurrent(Resolution::takeRemote(), false);
    const std::int64_t beforeQuery = model->searchRevealNonce();
    model->search().setQuery(QStringLiteral("remote"));
    ASSERT_TRUE(waitUntil([&] { return !model->search().isRunning() && model->searchRevealNonce() > beforeQuery; }));
    EXPECT_EQ(model->search().currentIndex(), 0);

    // Nothing to search once closed.
    model->close();
    EXPECT_TRUE(model->searchSources().empty());
}

TEST_F(MergeModelTest, ExternalChangesReRunSilentlyOnlyWhileNothingIsDecidedOrSaved)
{
    auto model = make();
    const auto* merge = session.request.as<ComparisonRequest::Merge>();
    const auto rewrite = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const QString closing
        = QStringLiteral(" changed on disk. Reloading re-runs the merge from the new files and discards the decisions you've made.");
    model->start();
    ASSERT_TRUE(loaded(*model));

    // Nothing decided: the merge re-runs by itself and no banner is asked for.
    const std::int64_t first = model->modelGeneration();
    rewrite(merge->local, "a\nB1\nc\nd\ne\nF1\ng\nh\n");
    ASSERT_TRUE(waitUntil([&] { return model->modelGeneration() > first && model->isReady(); }));
    EXPECT_FALSE(model->hasExternalChanges());

    // After a decision the changes are kept for the user, named in the order base, local, remote.
    model->resolveCurrent(Resolution::takeLocal(), false);
    const std::int64_t decided = model->modelGeneration();
    rewrite(merge->local, "a\nB1\nc\nd\ne\nF1\ng\n");
    ASSERT_TRUE(waitUntil([&] { return model->hasExternalChanges(); }));
    EXPECT_EQ(model->externalChangeMessage(), QStringLiteral("Local") + closing);
    rewrite(merge->remote, "a\nB2\nc\nD\ne\nF2\ng\nr\n");
    rewrite(merge->base, "a\nb\nc\nd\ne\nf\ng\nbase\n");
    ASSERT_TRUE(waitUntil([&] { return model->externalChanges().size() == 3; }));
    EXPECT_EQ(model->externalChanges(), (QList<QString> { merge->base, merge->local, merge->remote }));
    EXPECT_EQ(model->externalChangeMessage(), QStringLiteral("The base file, Local, and Remote") + closing);
    EXPECT_EQ(model->modelGeneration(), decided);

    // Dismissing keeps the merge; a file that changes again is reported again, alone.
    model->dismissExternalChanges();
    EXPECT_FALSE(model->hasExternalChanges());
    rewrite(merge->remote, "a\nB2\nc\nD\ne\nF2\ng\n");
    ASSERT_TRUE(waitUntil([&] { return model->hasExternalChanges(); }));
    EXPECT_EQ(model->externalChangeMessage(), QStringLiteral("Remote") + closing);
    EXPECT_EQ(model->unresolvedCount(), 1);

    // Reloading re-runs from the files as they are: the decision is gone.
    model->reloadAfterExternalChange();
    EXPECT_FALSE(model->hasExternalChanges());
    ASSERT_TRUE(loaded(*model));
    EXPECT_EQ(model->unresolvedCount(), 2);

    // Saved and not edited since: a change of an input asks too, so the next save cannot write an
    // unresolved re-run over the merge just saved.
    model->takeAll(Resolution::takeLocal());
    ASSERT_TRUE(model->save());
    ASSERT_FALSE(model->isDirty());
    const std::int64_t saved = model->modelGeneration();
    rewrite(merge->remote, "a\nB2\nc\nD\ne\nF2\ng\nagain\n");
    ASSERT_TRUE(waitUntil([&] { return model->hasExternalChanges(); }));
    EXPECT_EQ(model->modelGeneration(), saved);
    EXPECT_EQ(model->unresolvedCount(), 0);
}

// A language that only the local input's first line gives stays through a refresh by name when
// neither input has an extension as detection reads it: a hidden file's leading dot is none.
TEST_F(MergeModelTest, ARefreshKeepsAFirstLineLanguageOfInputsWithoutExtensions)
{
    struct Case {
        const char* local;
        const char* remote;
        bool loads;
    };
    const Case cases[] = {
        { "run", "go", false },
        { ".envrc", ".tool", false },
        { ".envrc", "tool.", false },
        { ".envrc", ".tool.sh", true },
    };
    int number = 0;
    for (const Case& c : cases) {
        const QString at = folder.filePath(QString::number(number++));
        ASSERT_TRUE(QDir().mkpath(at));
        const auto write = [&](const QString& name, const char* text) {
            QFile file(at + QLatin1Char('/') + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
            return file.fileName();
        };
        const ComparisonSession merge { QUuid::createUuid(),
            ComparisonRequest::merge(write(QStringLiteral("base"), "#!/bin/sh\na\n"),
                write(QString::fromLatin1(c.local), "#!/bin/sh\nb\n"),
                write(QString::fromLatin1(c.remote), "#!/bin/sh\nc\n"), at + QStringLiteral("/out"), QUuid()) };
        MergeViewModel::Environment environment;
        environment.languages.detect = [](const QString&, const std::optional<QString>& firstLine) {
            return firstLine == QStringLiteral("#!/bin/sh")
                ? std::optional(SyntaxLanguage::builtIn(BuiltInLanguage::shell))
                : std::nullopt;
        };
        MergeViewModel model(merge, settings, std::move(environment));
        model.start();
        ASSERT_TRUE(loaded(model));
        ASSERT_TRUE(model.language()) << c.local;
        const std::int64_t generation = model.modelGeneration();
        model.refreshLanguage();
        EXPECT_EQ(model.state().kind() == ComparisonState::Kind::loading, c.loads) << c.local << " " << c.remote;
        ASSERT_TRUE(loaded(model));
        EXPECT_EQ(model.modelGeneration() > generation, c.loads) << c.local << " " << c.remote;
        EXPECT_EQ(model.language(), SyntaxLanguage::builtIn(BuiltInLanguage::shell));
    }
}

TEST_F(MergeModelTest, AChangedOptionReRunsOrWaitsForTheUser)
{
    auto model = make();
    model->load();
    ASSERT_TRUE(loaded(*model));
    ASSERT_EQ(model->whitespace(), DiffOptions::Whitespace::exact);

    // The same value: nothing. Not dirty: re-runs at once.
    std::int64_t generation = model->modelGeneration();
    model->setWhitespace(DiffOptions::Whitespace::exact);
    EXPECT_TRUE(model->isReady());
    model->setAlgorithm(DiffEngine::Algorithm::myers);
    EXPECT_FALSE(model->pendingRecompute());
    ASSERT_TRUE(loaded(*model));
    EXPECT_EQ(model->modelGeneration(), generation + 1);

    // Dirty: waits; Cancel puts the rule back and re-runs nothing.
    model->resolveCurrent(Resolution::takeLocal(), false);
    generation = model->modelGeneration();
    model->setWhitespace(DiffOptions::Whitespace::ignoreAll);
    EXPECT_TRUE(model->pendingRecompute());
    EXPECT_EQ(model->whitespace(), DiffOptions::Whitespace::ignoreAll);
    model->cancelRecompute();
    EXPECT_FALSE(model->pendingRecompute());
    EXPECT_EQ(model->whitespace(), DiffOptions::Whitespace::exact);
    EXPECT_TRUE(model->isReady());
    EXPECT_EQ(model->modelGeneration(), generation);
    EXPECT_EQ(model->unresolvedCount(), 1);
    model->cancelRecompute(); // nothing pending: nothing happens
    EXPECT_EQ(model->whitespace(), DiffOptions::Whitespace::exact);

    // A second change while one waits replaces it; Recompute re-runs with the new rule.
    model->setWhitespace(DiffOptions::Whitespace::ignoreTrailing);
    model->setWhitespace(DiffOptions::Whitespace::ignoreAll);
    model->confirmRecompute();
    EXPECT_FALSE(model->pendingRecompute());
    ASSERT_TRUE(loaded(*model));
    EXPECT_EQ(model->whitespace(), DiffOptions::Whitespace::ignoreAll);
    EXPECT_EQ(model->modelGeneration(), generation + 1);
    EXPECT_EQ(model->unresolvedCount(), 2);
}

} // namespace
// Whenever the model tells its view to redraw, every search box it hands the panes covers the query
// in the text the pane shows: after a switch of arrangement (the sides' rows differ between blocks
// and fluid) and after a load of a rewritten side, before the run over the new texts comes in as
// well as after it, when each pane has a box for every occurrence.
TEST_F(MergeModelTest, SearchBoxesAreAlwaysOnTheTextsThePanesShow)
{
    settings.setCollapseUnchanged(CollapseDefault::never);
    settings.setMergeViewMode(DiffViewMode::blocks);
    // The remote side's added lines give the local blocks pane filler rows above "zz".
    auto model = loadedWith("a\nb\nc\nzz\n", "a\nb\nc\nzz\n", "a\nr1\nr2\nr3\nb\nc\nzz\n");
    const QString query = QStringLiteral("zz");
    // The text and rows each pane shows now; none for a side in the unified layout.
    const auto shown = [&](int pane) -> std::pair<QString, std::vector<std::int64_t>> {
        if (pane == 1)
            return { model->controller()->text(), lineStartOffsets(model->controller()->text()) };
        const bool fluid = model->viewMode() == DiffViewMode::fluid;
        const std::shared_ptr<const MergePayload> payload = model->sharedPayload();
        if (model->viewMode() == DiffViewMode::unified || !payload || !payload->hasSideDocument(fluid, pane == 2))
            return {};
        const PaneDocument& document = payload->sideDocument(
            fluid, pane == 2, pane == 2 ? model->controller()->remote() : model->controller()->local());
        return { document.text, document.charStartOffsets };
    };
    int checks = 0;
    const auto check = [&](const char* moment) {
        if (!model->isReady() || !model->controller())
            return std::array<std::size_t, 3> {};
        ++checks;
        const MergeSplitSource::SearchBoxes boxes = model->searchBoxes();
        const std::vector<SearchBox>* panes[] = { &boxes.local, &boxes.result, &boxes.remote };
        std::array<std::size_t, 3> counts {};
        for (int pane = 0; pane < 3; ++pane) {
            const auto [text, starts] = shown(pane);
            counts[std::size_t(pane)] = panes[pane]->size();
            for (const SearchBox& box : *panes[pane]) {
                if (box.row >= std::int64_t(starts.size())) {
                    ADD_FAILURE() << moment << ": pane " << pane << ", a box on row " << box.row << " past the rows";
                    continue;
                }
                EXPECT_EQ(text.mid(starts[std::size_t(box.row)] + box.start, box.length), query)
                    << moment << ": pane " << pane << ", row " << box.row;
            }
        }
        return counts;
    };
    // Every redraw the model asks for.
    QObject::connect(model.get(), &MergeViewModel::changed, model.get(), [&] { check("redraw"); });
    SearchController& search = model->search();
    const auto complete = [&](const char* moment) {
        ASSERT_TRUE(waitUntil([&] {
            return !search.isRunning() && !model->awaitsSideDocuments() && !model->preparesSideDocuments()
                && model->isReady();
        }));
        QCoreApplication::processEvents(); // a refresh still queued
        ASSERT_TRUE(waitUntil([&] { return !search.isRunning(); }));
        const auto counts = check(moment);
        for (int pane = 0; pane < 3; ++pane)
            EXPECT_EQ(counts[std::size_t(pane)], std::size_t(shown(pane).first.count(query)))
                << moment << ": pane " << pane;
    };

    search.show();
    search.setQuery(query);
    complete("blocks");
    model->setViewMode(DiffViewMode::fluid);
    complete("fluid");
    model->setViewMode(DiffViewMode::blocks);
    complete("blocks again");

    QFile file(session.request.as<ComparisonRequest::Merge>()->local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("zz zz\nl1\nl2\na\nb\nc\n");
    file.close();
    model->load();
    complete("a side rewritten and loaded");
    EXPECT_GT(checks, 10);
}

} // namespace tavlon
