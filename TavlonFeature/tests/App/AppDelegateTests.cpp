/*
 * Drives an AppDelegate through real ticket files, stores and temporary folders, while recorded
 * callbacks replace presentation, activation and quitting. In the usual path a test calls
 * launch(), writes a ticket into the jobs directory and hands its paths to openURLs(); the
 * delegate routes them to a session and keeps a waiting ticket in pendingJobs() under that
 * session's id. Closing, replacing or quitting then decides the ticket's fate, which the tests
 * read back from the result file, the ticket file and the captured log. Tests that open something
 * before launch() do so on purpose, to see what is buffered and what opens at once. The fixture's
 * members depend on each other, so their order of construction and destruction matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMimeData>

#include <chrono>
#include <filesystem>
#include <memory>

#include "App/AppDelegate.h"
#include "Windows/ComparisonViews.h"
#include "App/ServicesProvider.h"
#include "AppTestSupport.h"
#include "Jobs/MergeInputStore.h"
#include "Windows/MainWindow.h"
#include "Windows/MainWindowClosing.h"
#include "Windows/WindowsTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;
using namespace std::chrono_literals;

namespace {

using Role = JobTicket::Role;
using Mode = JobTicket::Mode;

// Backdates a file or folder so that an age-based sweep sees it as old. The path must exist,
// because this overload of last_write_time throws on failure. For a folder, call it last: adding
// an entry to the folder afterwards would set its time to now again.
void age(const QString& path, std::chrono::hours hours)
{
    const std::filesystem::path native(path.toStdString());
    // The time is taken from the file clock itself, so no conversion from the system clock, whose
    // epoch may differ, is needed.
    std::filesystem::last_write_time(native, std::filesystem::file_time_type::clock::now() - hours);
}

// Gives each test a fresh delegate with its own jobs, scratch, support and cache folders. Nothing
// is launched here, so a test can still set hooks and prepare files that launch() is to find.
class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest()
    {
        // Merges can be shown unless a test takes the merge view away.
        views.merge = [](const ComparisonViewContext&, QWidget*) -> QWidget* { return nullptr; };
        // Requests to show a window are recorded instead of served, so by default no window
        // appears and a test can compare the workspace id and the raise flag.
        registry.setPresentAction([this](const QUuid& id, bool raise) { presented.append({ id, raise }); });
        delegate = makeDelegate();
    }
    ~AppDelegateTest() override
    {
        // The delegate goes first, while the registry, the merge input store and the view
        // factories it was given pointers to are still alive.
        delegate.reset();
        // Objects given to deleteLater() wait for a DeferredDelete event, and no event loop is
        // running here to deliver it. Sending these events now keeps such objects from outliving
        // the stores they refer to or leaking into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<AppDelegate> makeDelegate()
    {
        // The environment carries plain pointers to members of the fixture. A test can therefore
        // change views after the delegate exists and the delegate sees the change, as the tests
        // without a merge or review view do.
        AppDelegate::Environment environment;
        environment.windows = &registry;
        environment.mergeInputs = &mergeInputs;
        environment.scratchDirectory = folder.filePath(QStringLiteral("Scratch"));
        environment.supportDirectoryOverride = folder.filePath(QStringLiteral("Support"));
        // Kept short so that a test which has to sit out the parking window stays fast.
        environment.parkingWindow = 50ms;
        environment.viewFactories = &views;
        auto made = std::make_unique<AppDelegate>(environment);
        // Counts activations instead of bringing the application forward. Tests set the counter
        // back to zero when they check several deliveries in a row.
        made->activateApplication = [this] { ++activations; };
        return made;
    }

    // Asks the intake for its directory, so tickets are written exactly where the delegate reads
    // them. It goes through the delegate, so this and the helpers built on it, such as resultOf(),
    // must not be called after delegate.reset().
    QString jobs() const { return delegate->intake().jobsDirectory(); }
    // Writes the file below files/ and returns its path. Calling it again with the same name gives
    // the same path, which some tests use to name a file a second time.
    QString file(const QString& name, const QByteArray& bytes = "text\n") const
    {
        return folder.write(QStringLiteral("files/") + name, bytes);
    }
    QString makeFolder(const QString& name) const
    {
        const QString path = folder.filePath(QStringLiteral("files/") + name);
        QDir().mkpath(path);
        return path;
    }
    // The ticket's answer on disk: "merged", "aborted", or empty when there is none.
    QString resultOf(const JobTicket& ticket) const
    {
        QFile result(QDir(jobs()).filePath(JobTicket::resultFileName(ticket.id)));
        if (!result.open(QIODevice::ReadOnly))
            return {};
        // An answer that exists but cannot be decoded becomes "unreadable", so a damaged result
        // file fails a comparison instead of passing for a missing one.
        const auto decoded = JobResult::decode(result.readAll());
        return decoded ? JobResult::toString(decoded->status) : QStringLiteral("unreadable");
    }
    bool ticketFileExists(const JobTicket& ticket) const
    {
        return QFileInfo::exists(QDir(jobs()).filePath(JobTicket::ticketFileName(ticket.id)));
    }
    // Writes the ticket and opens its paths, as the launcher does.
    void deliver(const JobTicket& ticket)
    {
        // The ticket has to be on disk before its paths are opened. After launch, paths that no
        // ticket claims open as a plain pair at once, so the other order would show the files
        // without tying them to the ticket.
        writeTicket(jobs(), ticket);
        delegate->openURLs(ticket.roleURLs());
    }
    // With wait set, the ticket stays pending until its tab closes and then gets a result. Without
    // it, the ticket file is removed as soon as the comparison is shown and nothing is left to
    // answer.
    JobTicket diffTicket(const QString& left, const QString& right, bool wait = true) const
    {
        return makeTicket(Mode::diff, { { left, Role::left }, { right, Role::right } }, wait);
    }
    JobTicket mergeTicket(const QString& prefix) const
    {
        // The three inputs are created on disk but the output is only named, so a test can tell
        // whether something wrote it. The prefix keeps the paths of several merges apart: "saved"
        // gives saved-base, saved-local, saved-remote and saved-out, and each merge gets a session
        // of its own.
        return makeTicket(Mode::merge,
            { { file(prefix + QStringLiteral("-base")), Role::base },
                { file(prefix + QStringLiteral("-local")), Role::local },
                { file(prefix + QStringLiteral("-remote")), Role::remote },
                { folder.filePath(QStringLiteral("files/") + prefix + QStringLiteral("-out")), Role::output } });
    }
    SessionStore& store() { return *firstStore; }
    // Returns the id of the single open session. It uses EXPECT because ASSERT needs a function
    // returning void; with no session the failure is recorded and a null id comes back, and with
    // several the first is returned.
    QUuid onlySession() const
    {
        const QList<ComparisonSession> sessions = firstStore->sessions();
        EXPECT_EQ(sessions.size(), 1);
        return sessions.isEmpty() ? QUuid() : sessions.first().id;
    }

    // One recorded call of the present action. The defaulted equality lets whole lists be
    // compared, so an extra or missing presentation fails as well.
    struct Presentation {
        QUuid id;
        bool raise;
        bool operator==(const Presentation&) const = default;
    };

    // Members are built from top to bottom and destroyed in reverse. makeStore() needs the
    // fixture, the registry binds to the first store and the fixture's settings, and mergeInputs
    // takes its path from folder. The delegate stands last because it holds pointers to the
    // members above it. Moving one of these can hand out a reference to an object that is not
    // built yet.
    WindowsFixture fixture;
    TempFolder folder;
    std::unique_ptr<SessionStore> firstStore = fixture.makeStore();
    ComparisonWindows registry { *firstStore, fixture.settings };
    MergeInputStore mergeInputs { folder.filePath(QStringLiteral("Caches")) };
    QList<Presentation> presented;
    int activations = 0;
    ComparisonViewFactories views;
    std::unique_ptr<AppDelegate> delegate;
};

// Fixes the order of the launch steps by letting the hooks note what is still on disk when they
// run. Old and fresh items lie side by side, so a sweep that removed too much would show as
// clearly as one that did not run.
TEST_F(AppDelegateTest, LaunchSweepsInOrderAndMatchesFilesOpenedWhileLaunchingOnlyAtTheEnd)
{
    const QString scratch = folder.filePath(QStringLiteral("Scratch"));
    QDir().mkpath(scratch + QStringLiteral("/OLD"));
    QDir().mkpath(scratch + QStringLiteral("/NEW"));
    age(scratch + QStringLiteral("/OLD"), std::chrono::hours(24 * 8));
    QDir().mkpath(mergeInputs.baseDirectory() + QStringLiteral("/OLDJOB"));
    age(mergeInputs.baseDirectory() + QStringLiteral("/OLDJOB"), std::chrono::hours(25));
    const QString staleTicket = QDir(jobs()).filePath(QStringLiteral("STALE.json"));
    // The temporary QFile is destroyed at the end of this statement, which closes the file before
    // its time is set back on the next line.
    QFile(staleTicket).open(QIODevice::WriteOnly);
    age(staleTicket, std::chrono::hours(2));

    QStringList steps;
    delegate->showChangelogIfNeeded = [&] {
        steps.append(
            QStringLiteral("changelog scratchOld=%1").arg(QFileInfo::exists(scratch + QStringLiteral("/OLD"))));
    };
    // The recorded values place this hook within launch(): services=1 means the services provider
    // already exists, while staleTicket=1 and ready=0 mean the intake has neither swept its folder
    // nor begun to match.
    delegate->registerNotifications = [&](AppDelegate& self) {
        steps.append(QStringLiteral("notifications services=%1 staleTicket=%2 ready=%3")
                         .arg(self.servicesProvider() != nullptr)
                         .arg(QFileInfo::exists(staleTicket))
                         .arg(self.intake().isReady()));
    };

    // Opened while the application is still launching: only buffered.
    const JobTicket ticket = diffTicket(file(QStringLiteral("a")), file(QStringLiteral("b")));
    // Both paths of the ticket are held in the intake, hence two parked URLs and no session,
    // although the ticket that claims them is already on disk.
    deliver(ticket);
    EXPECT_EQ(delegate->intake().parked().size(), 2);
    EXPECT_TRUE(store().sessions().isEmpty());

    // Capturing starts after the delivery, so the lines that openURLs() logged are left out and
    // the exact list checked below holds only what launch() writes.
    LogCapture log;
    delegate->launch();
    EXPECT_EQ(steps,
        (QStringList { QStringLiteral("changelog scratchOld=1"),
            QStringLiteral("notifications services=1 staleTicket=1 ready=0") }));
    EXPECT_FALSE(QFileInfo::exists(scratch + QStringLiteral("/OLD")));
    EXPECT_TRUE(QFileInfo::exists(scratch + QStringLiteral("/NEW")));
    EXPECT_FALSE(QFileInfo::exists(mergeInputs.baseDirectory() + QStringLiteral("/OLDJOB")));
    EXPECT_FALSE(QFileInfo::exists(staleTicket));
    EXPECT_TRUE(delegate->intake().isGarbageCollectionScheduled());

    // The buffered paths were matched during launch(). The ticket waits for its tab, so it is
    // pending under the new session, its file stays and no result exists yet.
    const QUuid session = onlySession();
    EXPECT_EQ(delegate->pendingJobs(), (QMap<QUuid, QList<JobTicket>> { { session, { ticket } } }));
    EXPECT_TRUE(ticketFileExists(ticket));
    EXPECT_EQ(resultOf(ticket), QString());
    EXPECT_EQ(presented, (QList<Presentation> { { registry.workspaces().front()->id(), true } }));
    EXPECT_EQ(activations, 1);
    // The whole list is compared, so the order counts too: the buffered ticket is routed before
    // the line naming the jobs directory is logged.
    EXPECT_EQ(log.of(QStringLiteral("AppDelegate")),
        (QStringList { QStringLiteral("Routed ticket %1 mode=diff wait=true → waiting(%2); open sessions=1")
                           .arg(JobTicket::idString(ticket.id), JobTicket::idString(session)),
            QStringLiteral("JobIntake jobs directory: %1").arg(jobs()) }));

    delegate->launch(); // only once
    EXPECT_EQ(steps.size(), 2);
}

// Two launchers may wait on one tab. Both tickets hang on the same session, in the order they were
// routed, and closing that tab answers both.
TEST_F(AppDelegateTest, ClosingTheTabAnswersItsTicketsOnceInRoutingOrder)
{
    delegate->launch();
    const QString a = file(QStringLiteral("a"));
    const QString b = file(QStringLiteral("b"));
    const JobTicket first = diffTicket(a, b);
    const JobTicket second = diffTicket(a, b);
    deliver(first);
    deliver(second); // the same pair: the open tab is reused
    const QUuid session = onlySession();
    EXPECT_EQ(delegate->pendingJobs().value(session), (QList<JobTicket> { first, second }));

    LogCapture log;
    // The results are read straight after this call without running the event loop, so the answers
    // must be on disk by the time closeSession() returns.
    store().closeSession(session);
    EXPECT_EQ(resultOf(first), QStringLiteral("merged"));
    EXPECT_EQ(resultOf(second), QStringLiteral("merged"));
    EXPECT_FALSE(ticketFileExists(first));
    EXPECT_FALSE(ticketFileExists(second));
    EXPECT_TRUE(delegate->pendingJobs().isEmpty());
    EXPECT_EQ(log.of(QStringLiteral("JobIntake")),
        (QStringList { QStringLiteral("Wrote result merged for %1").arg(JobTicket::idString(first.id)),
            QStringLiteral("Wrote result merged for %1").arg(JobTicket::idString(second.id)) }));

    // Answered exactly once: quitting later writes nothing again.
    QFile::remove(QDir(jobs()).filePath(JobTicket::resultFileName(first.id)));
    // The first result file was removed just before this call, so a second answer would bring it
    // back. Had it been left in place, writing the same text again would go unnoticed.
    delegate->answerParkedTickets();
    EXPECT_EQ(resultOf(first), QString());
}

// What a merge reports depends on whether the store was told that it was saved before its tab
// closed: "merged" if so, "aborted" if not. The staged copies of its inputs go in both cases.
TEST_F(AppDelegateTest, AClosedMergeAnswersBySavedStateAndDiscardsItsInputs)
{
    delegate->launch();
    for (const bool saved : { false, true }) {
        SCOPED_TRACE(saved);
        const JobTicket ticket = mergeTicket(saved ? QStringLiteral("saved") : QStringLiteral("unsaved"));
        deliver(ticket);
        const QUuid session = onlySession();
        // The staged inputs live in a folder named after the ticket, not the session, so they can
        // be found again from the ticket alone once the tab is gone.
        EXPECT_TRUE(QFileInfo::exists(mergeInputs.jobDirectory(ticket.id)));
        if (saved)
            store().markMergeSaved(session);
        store().closeSession(session);
        EXPECT_EQ(resultOf(ticket), saved ? QStringLiteral("merged") : QStringLiteral("aborted"));
        EXPECT_FALSE(ticketFileExists(ticket));
        EXPECT_FALSE(QFileInfo::exists(mergeInputs.jobDirectory(ticket.id)));
    }
}

TEST_F(AppDelegateTest, WithoutAMergeViewAMergeTicketIsAbortedAtOnce)
{
    LogCapture log;
    // Clearing the factory after the delegate was built works because the delegate was given a
    // pointer to views. An unset factory is what marks merging as unavailable; the one the fixture
    // installs returns no widget and still counts as available.
    views.merge = nullptr;
    delegate->launch();
    const JobTicket ticket = mergeTicket(QStringLiteral("m"));
    deliver(ticket);
    // git is told the merge failed; nothing was opened or staged and the output is untouched.
    EXPECT_EQ(resultOf(ticket), QStringLiteral("aborted"));
    EXPECT_TRUE(store().sessions().isEmpty());
    EXPECT_TRUE(delegate->pendingJobs().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(mergeInputs.jobDirectory(ticket.id)));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("files/m-out"))));
    EXPECT_TRUE(log.of(QStringLiteral("AppDelegate"))
                    .contains(QStringLiteral("Merge ticket %1 answered aborted: merging is not available in this version")
                                  .arg(JobTicket::idString(ticket.id))));
}

// Walks through the answers to a launcher that asks whether its job will be taken: no value means
// accepted, a string is the reason for refusing. The tickets are first only written, not opened,
// because the question comes before the hand-over.
TEST_F(AppDelegateTest, TheHandOffRefusesJobsThisApplicationCannotServe)
{
    delegate->launch();
    JobTicket patch = makeTicket(Mode::patch, { { file(QStringLiteral("p.patch"), "--- a/x\n+++ b/x\n"), Role::left } }, false);
    writeTicket(jobs(), patch);
    const JobTicket diff = diffTicket(file(QStringLiteral("a")), file(QStringLiteral("b")));
    writeTicket(jobs(), diff);

    EXPECT_EQ(delegate->handOffRefusal(JobTicket::idString(diff.id), jobs()), std::nullopt);
    // Until patch review is installed, a patch is refused with a reason the launcher prints.
    EXPECT_EQ(delegate->handOffRefusal(JobTicket::idString(patch.id), jobs()),
        QStringLiteral("Tavlon cannot open patches yet: patch review is not available in this version."));
    // Installing this hook lifts only the first of two conditions for a patch; a review view is
    // the second. With neither or just one the patch is refused, and with both it is accepted. The
    // hook is not meant to run here, so it returns an error.
    delegate->materializePatch = [](const QString&, const std::optional<QString>&, const QUuid&, std::function<void(bool)>)
        -> std::expected<QString, QString> { return std::unexpected(QStringLiteral("unused")); };
    // A patch becomes a review: without a review view it is still refused.
    EXPECT_NE(delegate->handOffRefusal(JobTicket::idString(patch.id), jobs()), std::nullopt);
    views.review = ComparisonViewFactories::placeholderView;
    EXPECT_EQ(delegate->handOffRefusal(JobTicket::idString(patch.id), jobs()), std::nullopt);

    // A job naming a FIFO is refused before anything waits on it.
    const QString fifo = folder.filePath(QStringLiteral("files/fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const JobTicket withFifo = diffTicket(file(QStringLiteral("c")), fifo);
    writeTicket(jobs(), withFifo);
    EXPECT_EQ(delegate->handOffRefusal(JobTicket::idString(withFifo.id), jobs()),
        QStringLiteral("%1 is not a regular file or folder.").arg(fifo));

    // A job already shown is known whatever its files became since: the launcher that asks after
    // it keeps waiting for its tab.
    const QString changing = file(QStringLiteral("changing"));
    const JobTicket shown = diffTicket(file(QStringLiteral("d")), changing);
    // This job is really opened, unlike the ones above, so the delegate already knows it when its
    // file is swapped for a FIFO. The same kind of file caused a refusal for withFifo, so the
    // acceptance below comes from the job being known, not from its files.
    deliver(shown);
    ASSERT_EQ(store().sessions().size(), 1);
    ASSERT_TRUE(QFile::remove(changing));
    ASSERT_EQ(::mkfifo(QFile::encodeName(changing).constData(), 0600), 0);
    EXPECT_EQ(delegate->handOffRefusal(JobTicket::idString(shown.id), jobs()), std::nullopt);

    // The directory is compared as well as the id: a job that is accepted in the delegate's own
    // jobs directory is refused when the launcher names another one. Only the start of the message
    // is checked, as the rest varies with the run.
    TempFolder elsewhere;
    EXPECT_TRUE(delegate->handOffRefusal(JobTicket::idString(diff.id), elsewhere.path())
                    ->startsWith(QStringLiteral("The running Tavlon reads its jobs from ")));
    EXPECT_TRUE(delegate->handOffRefusal(JobTicket::idString(QUuid::createUuid()), jobs())
                    ->startsWith(QStringLiteral("The running Tavlon has no job ")));
}

TEST_F(AppDelegateTest, FifosAndDevicesAreNeitherOpenedNorLinked)
{
    const QString fifo = folder.filePath(QStringLiteral("files/pipe"));
    // No file has been written below files/ yet, and mkfifo() does not create missing parent
    // folders.
    QDir().mkpath(QFileInfo(fifo).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString x = file(QStringLiteral("x"));
    EXPECT_FALSE(AppDelegate::parseCompareLink(QUrl(QStringLiteral("tavlon://compare?a=%1&b=%2").arg(x, fifo))));
    EXPECT_FALSE(AppDelegate::parseCompareLink(QUrl(QStringLiteral("tavlon://compare?a=/dev/zero&b=%1").arg(x))));
    // Naming one file on both sides is a valid link, so the two refusals above are due to the FIFO
    // and the device, not to how the links are written.
    EXPECT_TRUE(AppDelegate::parseCompareLink(QUrl(QStringLiteral("tavlon://compare?a=%1&b=%1").arg(x))));

    delegate->launch();
    // The FIFO and the device stand first on purpose. If they were merely skipped later instead of
    // being left out before pairing, they would take the two places of the pair and x and y would
    // not open.
    delegate->openURLs({ QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(QStringLiteral("/dev/zero")),
        QUrl::fromLocalFile(x), QUrl::fromLocalFile(file(QStringLiteral("y"))) });
    // Only the two regular files are left, and they open as a pair.
    ASSERT_TRUE(waitUntil([&] { return store().sessions().size() == 1; }));
    EXPECT_EQ(store().sessions().first().request, ComparisonRequest::fileDiff(x, file(QStringLiteral("y"))));
}

// A ticket belongs to whatever its tab shows now. Replacing the session moves the ticket to the
// new id without answering it, and closing the replacement then sends the answer.
TEST_F(AppDelegateTest, ReplacingASessionMovesItsTicketsToTheNewOne)
{
    delegate->launch();
    const JobTicket ticket = diffTicket(file(QStringLiteral("a")), file(QStringLiteral("b")));
    deliver(ticket);
    const QUuid old = onlySession();
    const QUuid replacement
        = store().replace(old, ComparisonRequest::fileDiff(file(QStringLiteral("c")), file(QStringLiteral("d"))), {},
            SideOrigins::userNamed());
    EXPECT_EQ(delegate->pendingJobs(), (QMap<QUuid, QList<JobTicket>> { { replacement, { ticket } } }));
    EXPECT_EQ(resultOf(ticket), QString());

    store().closeSession(replacement);
    EXPECT_EQ(resultOf(ticket), QStringLiteral("merged"));
}

TEST_F(AppDelegateTest, QuittingAnswersEveryParkedTicket)
{
    delegate->launch();
    const JobTicket diff = diffTicket(file(QStringLiteral("a")), file(QStringLiteral("b")));
    const JobTicket unsavedMerge = mergeTicket(QStringLiteral("unsaved"));
    const JobTicket savedMerge = mergeTicket(QStringLiteral("saved"));
    const JobTicket orphanMerge = mergeTicket(QStringLiteral("orphan"));
    // The order of delivery sets the indexes used below: sessions[0] is the diff, [1] the unsaved
    // merge, [2] the saved one and [3] the orphan.
    for (const JobTicket& ticket : { diff, unsavedMerge, savedMerge, orphanMerge })
        deliver(ticket);
    ASSERT_EQ(delegate->pendingJobs().size(), 4);
    const QList<ComparisonSession> sessions = store().sessions();
    store().markMergeSaved(sessions[2].id);
    // A session that no store holds any more.
    delegate->sessionReplaced(sessions[3].id, QUuid::createUuid());

    // Each ticket is answered by what can still be found out about it: a diff counts as merged, a
    // merge only if its session is marked saved. The orphan's session id is in no store, so its
    // saved state cannot be looked up and it is aborted.
    delegate->answerParkedTickets();
    EXPECT_EQ(resultOf(diff), QStringLiteral("merged"));
    EXPECT_EQ(resultOf(unsavedMerge), QStringLiteral("aborted"));
    EXPECT_EQ(resultOf(savedMerge), QStringLiteral("merged"));
    EXPECT_EQ(resultOf(orphanMerge), QStringLiteral("aborted"));
    EXPECT_TRUE(delegate->pendingJobs().isEmpty());
    // Hidden files are included in the listing so that a leftover temporary file with a leading
    // dot would be found too.
    EXPECT_EQ(QDir(jobs()).entryList({ QStringLiteral("*.tmp") }, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(AppDelegateTest, TheQuitCheckAsksTheConfirmationsAndClosesEveryTab)
{
    delegate->launch();
    const JobTicket diff = diffTicket(file(QStringLiteral("a")), file(QStringLiteral("b")));
    const JobTicket merge = mergeTicket(QStringLiteral("m"));
    deliver(diff);
    deliver(merge);
    // Every window is asked about its merges; the answer decides.
    registry.setTabClosing(
        { [](const QList<QUuid>&, SessionStore&, const ConfirmUnsavedEdits& edits, const ConfirmMergeClose& merges,
              DiffViewModelStore&) { return edits(PendingUnsavedEdits {}) && merges(PendingMergeClose {}); },
            {} });
    QStringList asked;
    bool proceed = false;
    // The comma operator notes the question and then gives the answer. Editing is always confirmed
    // here, so the closing callback, which joins the two with &&, goes on to ask about the merge.
    delegate->confirmUnsavedEdits
        = [&](const PendingUnsavedEdits&) { return asked.append(QStringLiteral("edits")), true; };
    // Captures proceed by reference, so the second attempt changes the answer by setting the
    // variable and needs no new callback.
    delegate->confirmMergeClose
        = [&](const PendingMergeClose&) { return asked.append(QStringLiteral("merge")), proceed; };

    // One refusal stops the whole quit: both tabs and both tickets must still be there, which also
    // means that nothing was closed before the questions were answered.
    EXPECT_FALSE(delegate->shouldTerminate()); // cancelled: everything stays
    EXPECT_EQ(asked, (QStringList { QStringLiteral("edits"), QStringLiteral("merge") }));
    EXPECT_EQ(store().tabs().size(), 2);
    EXPECT_EQ(delegate->pendingJobs().size(), 2);

    proceed = true;
    EXPECT_TRUE(delegate->shouldTerminate());
    EXPECT_TRUE(store().tabs().isEmpty());
    EXPECT_EQ(resultOf(diff), QStringLiteral("merged"));
    EXPECT_EQ(resultOf(merge), QStringLiteral("aborted"));
}

// Covers three endings in turn: another window is still open, the last one closed with its tab,
// and a hidden window whose tab still needs a confirmation. The quit is counted, not carried out,
// so the process lives on through all three.
TEST_F(AppDelegateTest, ClosingTheLastWindowAnswersItsLauncherFirstThenQuitsAfterTheConfirmations)
{
    delegate->launch();
    int quits = 0;
    delegate->quitApplication = [&] { ++quits; };
    // Uses the application's own closing rules, because closing the window below has to close its
    // tab and so answer the ticket.
    registry.setTabClosing(MainWindowClosing::tabClosing());
    ComparisonViewFactories placeholders;
    auto window = std::make_unique<MainWindow>(registry, registry.workspaces().first(), placeholders);
    window->show();
    const JobTicket diff = diffTicket(file(QStringLiteral("a")), file(QStringLiteral("b")));
    deliver(diff);
    ASSERT_EQ(store().tabs().size(), 1);

    // Another window is still open (the About window, say): nothing ends.
    QWidget about;
    about.show();
    delegate->lastWindowClosed();
    // Work queued by lastWindowClosed() gets its chance to run first. Without this the count would
    // be zero simply because nothing had been processed yet.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0);
    about.close();

    // Closing the comparison window closes its tab, which answers the launcher as a closed tab
    // does; then the application ends.
    ASSERT_TRUE(window->close());
    EXPECT_EQ(resultOf(diff), QStringLiteral("merged"));
    delegate->lastWindowClosed();
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));

    // A tab still open in a window that is not shown is asked about like Quit; cancelling brings
    // the window back instead of ending.
    std::unique_ptr<MainWindow> reopened;
    // From here on a presentation creates an actual MainWindow, because the last part needs a
    // window that can be hidden and then seen to come back.
    registry.setPresentAction([&](const QUuid& id, bool raise) {
        reopened.reset(MainWindow::present(registry, id, raise));
    });
    deliver(diffTicket(file(QStringLiteral("c")), file(QStringLiteral("d"))));
    ASSERT_TRUE(reopened && reopened->isVisible());
    reopened->hide();
    registry.setTabClosing({ [](const QList<QUuid>&, SessionStore&, const ConfirmUnsavedEdits& edits,
                                 const ConfirmMergeClose&, DiffViewModelStore&) { return edits(PendingUnsavedEdits {}); },
        {} });
    // Returning false stands for the user cancelling. The tab must then stay open and the number
    // of quits must remain at the one counted earlier.
    delegate->confirmUnsavedEdits = [](const PendingUnsavedEdits&) { return false; };
    delegate->lastWindowClosed();
    EXPECT_TRUE(waitUntil([&] { return reopened->isVisible(); }));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(store().tabs().size(), 1);
}

// An unset background flag means the same as false: the window is raised and the application
// activated once. With true the comparison is still presented, but with raise=false and without an
// activation.
TEST_F(AppDelegateTest, BackgroundTicketsNeitherRaiseNorActivate)
{
    delegate->launch();
    const std::optional<bool> flags[] = { std::nullopt, false, true };
    for (const auto& background : flags) {
        SCOPED_TRACE(background ? int(*background) : -1);
        presented.clear();
        registry.workspaces().front()->presentationRaises.reset(); // no window ever appears here
        activations = 0;
        JobTicket ticket = diffTicket(file(QStringLiteral("a")), file(QStringLiteral("b")), false);
        ticket.background = background;
        deliver(ticket);
        const bool raise = !background.value_or(false);
        EXPECT_EQ(presented, (QList<Presentation> { { registry.workspaces().front()->id(), raise } }));
        EXPECT_EQ(activations, raise ? 1 : 0);
        // Raising may be held back only while a background ticket is being shown. If that setting
        // leaked, comparisons opened by the user afterwards would stay behind other windows.
        EXPECT_TRUE(registry.raisesNewComparisons());
        EXPECT_FALSE(ticketFileExists(ticket)); // shown, nothing to wait for
        EXPECT_TRUE(delegate->pendingJobs().isEmpty());
        store().closeSession(onlySession());
    }
}

TEST_F(AppDelegateTest, ATicketThatCannotBeRoutedIsAnsweredAtOnceWithoutShowingAnything)
{
    delegate->launch();
    // The ticket names only a local and a remote side, with neither base nor output, so it fails
    // before a session is made. The waiting launcher still gets its answer at once.
    const JobTicket ticket = makeTicket(Mode::merge,
        { { file(QStringLiteral("local")), Role::local }, { file(QStringLiteral("remote")), Role::remote } });
    LogCapture log;
    deliver(ticket);
    EXPECT_EQ(resultOf(ticket), QStringLiteral("aborted"));
    EXPECT_FALSE(ticketFileExists(ticket));
    EXPECT_TRUE(store().sessions().isEmpty());
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(log.of(QStringLiteral("AppDelegate"))
                    .contains(QStringLiteral("Ticket %1 could not be routed (missing role); reporting aborted")
                                  .arg(JobTicket::idString(ticket.id))));
}

TEST_F(AppDelegateTest, FilesNoTicketClaimsOpenAsAPair)
{
    delegate->launch();
    const QString a = file(QStringLiteral("a"));
    const QString b = file(QStringLiteral("b"));
    const QString c = file(QStringLiteral("c"));
    const QString left = makeFolder(QStringLiteral("left"));
    const QString right = makeFolder(QStringLiteral("right"));
    struct Case {
        QStringList paths;
        std::optional<ComparisonRequest> opened;
    };
    // The first two paths make the pair and further ones are dropped. Existing folders gain a
    // trailing slash in the request. A folder with a file does not become a folder comparison: it
    // opens as a file comparison whose left side ends in a slash.
    const Case cases[] = {
        { { a }, std::nullopt },
        { { a, a }, ComparisonRequest::fileDiff(a, a) }, // compared with itself
        { { a, b, c }, ComparisonRequest::fileDiff(a, b) },
        { { left, right }, ComparisonRequest::folderDiff(left + QLatin1Char('/'), right + QLatin1Char('/')) },
        { { left, c }, ComparisonRequest::fileDiff(left + QLatin1Char('/'), c) },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.paths.join(QLatin1Char(' ')).toStdString());
        activations = 0;
        QList<QUrl> urls;
        for (const QString& path : test.paths)
            urls.append(QUrl::fromLocalFile(path));
        LogCapture log;
        delegate->openURLs(urls);
        if (!test.opened) {
            EXPECT_TRUE(store().sessions().isEmpty());
            EXPECT_TRUE(log.of(QStringLiteral("AppDelegate"))
                            .contains(QStringLiteral("Unmatched open with 1 file(s); ignoring")));
            continue;
        }
        ASSERT_EQ(store().sessions().size(), 1);
        EXPECT_EQ(store().sessions().first().request, *test.opened);
        EXPECT_EQ(activations, 1);
        // Closing the tab lets the next case start with no sessions, which the count of exactly
        // one depends on.
        store().closeSession(onlySession());
    }
}

TEST_F(AppDelegateTest, CompareLinks)
{
    const QString x = file(QStringLiteral("x y.txt"));
    const QString y = file(QStringLiteral("y.txt"));
    const QString missing = folder.filePath(QStringLiteral("files/missing.txt"));
    // Slashes are encoded as well, so "/x y.txt" becomes "%2Fx%20y.txt". That is why the links
    // below pass their values to a single arg() call with several arguments, which replaces the
    // markers in one pass. With chained calls, the "%2" of an inserted "%2F" would be taken for a
    // marker.
    const auto encoded = [](const QString& path) { return QString::fromLatin1(QUrl::toPercentEncoding(path)); };
    const auto link = [](const QString& query) { return QUrl(QStringLiteral("tavlon://compare?") + query); };
    struct Case {
        QUrl url;
        bool isLink;
    };
    const Case cases[] = {
        { link(QStringLiteral("a=%1&b=%2").arg(encoded(x), encoded(y))), true },
        { link(QStringLiteral("b=%2&x=1&a=%1").arg(encoded(x), encoded(y))), true },
        { link(QStringLiteral("a=%1&a=%3&b=%2").arg(encoded(x), encoded(y), encoded(missing))),
            true }, // first "a" counts
        { link(QStringLiteral("a=&a=%1&b=%2").arg(encoded(x), encoded(y))), false }, // the first "a" is empty
        { link(QStringLiteral("a=%1").arg(encoded(x))), false },
        { link(QStringLiteral("a=%1&b=").arg(encoded(x))), false },
        { link(QStringLiteral("a=%1&b=files/y.txt").arg(encoded(x))), false },
        { link(QStringLiteral("a=%1&b=%2").arg(encoded(x), encoded(missing))), false },
        { QUrl(QStringLiteral("tavlon://compared?a=%1&b=%2").arg(encoded(x), encoded(y))), false },
        { QUrl(QStringLiteral("tavlonx://compare?a=%1&b=%2").arg(encoded(x), encoded(y))), false },
        { QUrl(QStringLiteral("tavlon://compare")), false },
        { QUrl::fromLocalFile(x), false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.url.toString().toStdString());
        const auto pair = AppDelegate::parseCompareLink(test.url);
        ASSERT_EQ(pair.has_value(), test.isLink);
        if (pair) {
            // The pair holds decoded file URLs with "a" first, whatever the order in the query:
            // the second case writes b before a and must give the same result.
            EXPECT_EQ(*pair, std::pair(QUrl::fromLocalFile(x), QUrl::fromLocalFile(y)));
        }
    }
}

TEST_F(AppDelegateTest, OpenedURLsOpenLinksAtOnceAndParkTheRestTogether)
{
    const QString a = file(QStringLiteral("a"));
    const QString b = file(QStringLiteral("b"));
    const QString c = file(QStringLiteral("c"));
    const QString d = file(QStringLiteral("d"));
    const auto link = [](const QString& left, const QString& right) {
        return QUrl(QStringLiteral("tavlon://compare?a=%1&b=%2").arg(left, right));
    };
    const QUrl refused = link(a, QStringLiteral("relative/b"));

    LogCapture log;
    // Before launch: links open at once, everything else waits in the intake.
    delegate->openURLs({ link(a, b), QUrl::fromLocalFile(c), link(c, d), refused, QUrl::fromLocalFile(d) });
    QList<ComparisonRequest> opened;
    for (const ComparisonSession& session : store().sessions())
        opened.append(session.request);
    EXPECT_EQ(
        opened, (QList<ComparisonRequest> { ComparisonRequest::fileDiff(a, b), ComparisonRequest::fileDiff(c, d) }));
    // The refused link is parked between c and d in the order given, so a link that does not
    // qualify is treated as one more opened URL rather than being dropped at once.
    EXPECT_EQ(delegate->intake().parked(), (QList<QUrl> { QUrl::fromLocalFile(c), refused, QUrl::fromLocalFile(d) }));
    // The third URL that is not opened as a link logs an empty path or its file name depending on
    // its scheme: the refused link is no file URL, so nothing follows the colon in its line.
    EXPECT_EQ(log.of(QStringLiteral("AppDelegate")),
        (QStringList { QStringLiteral("Compare deep link for 2 paths"),
            QStringLiteral("Received open request for: %1").arg(c), QStringLiteral("Compare deep link for 2 paths"),
            QStringLiteral("Received open request for: "), QStringLiteral("Received open request for: %1").arg(d) }));
    // A single line for three URLs shows that the whole batch reaches the intake in one call.
    // Parking them one by one could let a part of a ticket's files be matched without the rest.
    EXPECT_EQ(log.of(QStringLiteral("JobIntake")).filter(QStringLiteral("Parked ")),
        (QStringList { QStringLiteral("Parked 3 URL(s); 3 total pending") }));
    // One activation for each of the two links that opened; the three parked URLs add none before
    // launch.
    EXPECT_EQ(activations, 2);
}

TEST_F(AppDelegateTest, ServicesEntryTakesExactlyTwoItems)
{
    delegate->launch();
    const ServicesProvider* provider = delegate->servicesProvider();
    ASSERT_NE(provider, nullptr);

    LogCapture log;
    QMimeData three;
    three.setUrls({ QUrl::fromLocalFile(file(QStringLiteral("a"))), QUrl::fromLocalFile(file(QStringLiteral("b"))),
        QUrl::fromLocalFile(file(QStringLiteral("c"))) });
    // The provider returns the message to show, or no value on success. The count is checked
    // before anything reaches the intake, so a wrong selection leaves nothing parked that could
    // later join another pair.
    EXPECT_EQ(provider->compareWithTavlon(three), QStringLiteral("Select exactly two files or folders to compare."));
    EXPECT_TRUE(store().sessions().isEmpty());
    EXPECT_EQ(log.of(QStringLiteral("services")), (QStringList { QStringLiteral("Service invoked with 3 file(s)") }));
    EXPECT_TRUE(log.of(QStringLiteral("JobIntake")).filter(QStringLiteral("Parked")).isEmpty());

    // Two folders that no ticket claims open as a folder comparison.
    const QString left = makeFolder(QStringLiteral("left"));
    const QString right = makeFolder(QStringLiteral("right"));
    QMimeData folders;
    folders.setUrls({ QUrl::fromLocalFile(left), QUrl::fromLocalFile(right) });
    EXPECT_EQ(provider->compareWithTavlon(folders), std::nullopt);
    ASSERT_EQ(store().sessions().size(), 1);
    EXPECT_EQ(store().sessions().first().request,
        ComparisonRequest::folderDiff(left + QLatin1Char('/'), right + QLatin1Char('/')));
}

// The URL list is used if it is valid throughout and holds a file URL; otherwise the list of names
// is used. Within the chosen list, items that are not plain local paths are dropped one by one.
TEST_F(AppDelegateTest, ServicesSelectionPrefersFileURLsOverFileNames)
{
    const auto names = [](const QStringList& paths) {
        QJsonArray list;
        for (const QString& path : paths)
            list.append(path);
        return QJsonDocument(list).toJson(QJsonDocument::Compact);
    };
    const QList<QUrl> named { QUrl::fromLocalFile(QStringLiteral("/n/1")),
        QUrl::fromLocalFile(QStringLiteral("/n/2")) };
    struct Case {
        const char* name;
        QByteArray uriList;
        QByteArray fileNames;
        QList<QUrl> expected;
    };
    const Case cases[] = {
        { "urls win", "file:///u/1\r\nfile:///u/2\r\n", names({ "/n/1", "/n/2" }),
            { QUrl(QStringLiteral("file:///u/1")), QUrl(QStringLiteral("file:///u/2")) } },
        { "only file urls kept", "https://example.com/x\r\nfile:///u/1\r\n", {},
            { QUrl(QStringLiteral("file:///u/1")) } },
        { "no file url: names", "https://example.com/x\r\n", names({ "/n/1", "/n/2" }), named },
        { "an invalid url: names", "file:///u/1\r\nhttp://host:99999/\r\n", names({ "/n/1", "/n/2" }), named },
        { "names not all strings", {}, "[\"/n/1\", 2]", {} },
        // Only plain local paths count: "localhost" is this machine; a share, a NUL, bytes that are
        // not UTF-8, ".." or a relative name would name another file, and leave the count short.
        { "localhost is this machine", "file:///u/1\r\nfile://localhost/u/2\r\n", {},
            { QUrl::fromLocalFile("/u/1"), QUrl::fromLocalFile("/u/2") } },
        { "a share is not", "file:///u/1\r\nfile://elsewhere/u/2\r\n", {}, { QUrl::fromLocalFile("/u/1") } },
        { "NUL", "file:///u/1\r\nfile:///u/2%00x\r\n", {}, { QUrl::fromLocalFile("/u/1") } },
        { "0xFF", "file:///u/1\r\nfile:///u/%FF\r\n", {}, { QUrl::fromLocalFile("/u/1") } },
        { "dotdot", "file:///u/1\r\nfile:///u/x/../2\r\n", {}, { QUrl::fromLocalFile("/u/1") } },
        { "relative name", {}, names({ "/n/1", "n/2" }), { QUrl::fromLocalFile("/n/1") } },
        { "names with NUL and dotdot", {}, names({ QString::fromUtf8("/n/1\0x", 6), "/n/../2", "/n/3" }),
            { QUrl::fromLocalFile("/n/3") } },
        { "names kept as written", {}, names({ "/n/100%25", "/n/ü" }),
            { QUrl::fromLocalFile("/n/100%25"), QUrl::fromLocalFile("/n/ü") } },
        { "nothing", {}, {}, {} },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QMimeData selection;
        // An empty value means that the format is left out altogether, so the last case tests a
        // selection with neither format.
        if (!test.uriList.isEmpty())
            selection.setData(QStringLiteral("text/uri-list"), test.uriList);
        if (!test.fileNames.isEmpty())
            selection.setData(ServicesProvider::fileNamesMimeType, test.fileNames);
        EXPECT_EQ(ServicesProvider::selectedURLs(selection), test.expected);
    }

    // Items given on a command line: URLs as URLs, paths as names made absolute.
    QMimeData given;
    ServicesProvider::fillSelection(
        given, { QStringLiteral("relative/x"), QStringLiteral("/abs/y") }, QStringLiteral("/work"));
    EXPECT_EQ(ServicesProvider::selectedURLs(given),
        (QList<QUrl> {
            QUrl::fromLocalFile(QStringLiteral("/work/relative/x")), QUrl::fromLocalFile(QStringLiteral("/abs/y")) }));
    QMimeData mixed;
    ServicesProvider::fillSelection(
        mixed, { QStringLiteral("file:///u/1"), QStringLiteral("/abs/y") }, QStringLiteral("/"));
    // The path goes in as a name and the URL as a URL, and URLs win over names. Mixing the two
    // kinds therefore leaves one item, which is too few to compare.
    EXPECT_EQ(ServicesProvider::selectedURLs(mixed), (QList<QUrl> { QUrl(QStringLiteral("file:///u/1")) }));
}

// The store lives longer than the delegate and goes on calling the hooks installed on it. Closing
// a merge must still remove its staged inputs, and replacing a session must do no harm, with no
// delegate left to tell.
TEST_F(AppDelegateTest, HooksOutliveTheDelegateSafely)
{
    delegate->launch();
    const JobTicket ticket = mergeTicket(QStringLiteral("m"));
    deliver(ticket);
    const QUuid session = onlySession();
    ASSERT_TRUE(QFileInfo::exists(mergeInputs.jobDirectory(ticket.id)));

    delegate.reset();
    store().closeSession(session);
    EXPECT_FALSE(QFileInfo::exists(mergeInputs.jobDirectory(ticket.id))); // still discarded
    store().replace(QUuid::createUuid(), ComparisonRequest::fileDiff(QStringLiteral("/x"), QStringLiteral("/y")), {},
        SideOrigins::userNamed());
}

TEST_F(AppDelegateTest, ReopeningWithoutAVisibleWindowShowsTheActiveWindow)
{
    // The argument says whether a window is visible. With true nothing is presented and the
    // default handling is allowed to go on; with false the delegate presents the active window
    // itself and returns false.
    EXPECT_TRUE(delegate->shouldHandleReopen(true));
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_FALSE(delegate->shouldHandleReopen(false));
    EXPECT_EQ(presented, (QList<Presentation> { { registry.workspaces().front()->id(), true } }));
    EXPECT_EQ(activations, 0);
}

TEST_F(AppDelegateTest, OpeningANotificationRevealsItsSessionAndBringsTheWindowForward)
{
    QStringList told;
    delegate->notificationOpened
        = [&](const QString& session, const QString& path) { told.append(session + ' ' + path); };
    const QUuid first = store().open(files(1));
    // A second session is opened so that the first is no longer active; otherwise revealing it
    // would change nothing and the check would prove nothing.
    store().open(files(2));

    delegate->notificationResponse({ { QStringLiteral("tavlon.session"), JobTicket::idString(first) },
        { QStringLiteral("tavlon.path"), QStringLiteral("/r/a.txt") } });
    EXPECT_TRUE(told.isEmpty()); // the platform is answered first
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(store().activeSessionID(), first);
    EXPECT_EQ(told, QStringList { JobTicket::idString(first) + QStringLiteral(" /r/a.txt") });
    EXPECT_EQ(activations, 1);

    // Unusable user info still brings the window forward, and reveals nothing.
    told.clear();
    store().open(files(2));
    // Both values have the wrong type, a number and a list in place of strings. Each is read as
    // empty, so the callback receives two empty strings, which the test joins into a single space.
    delegate->notificationResponse({ { QStringLiteral("tavlon.session"), 42 },
        { QStringLiteral("tavlon.path"), QStringList { QStringLiteral("/x") } } });
    QCoreApplication::sendPostedEvents();
    EXPECT_NE(store().activeSessionID(), first);
    EXPECT_EQ(told, QStringList { QStringLiteral(" ") });
    EXPECT_EQ(activations, 2);
}

} // namespace
