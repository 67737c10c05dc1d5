/*
 * Exercises the closing of tabs, windows and the whole application against fake models and
 * presenters. A close request enters through closeTab, requestCloseTabs, the close shortcut or the
 * widget's own close(), and the questions it raises come out in two places: modal ones in the
 * shared `alerts`, and those of a single tab in the window's own `dialogs`. Modal answers must be
 * queued before the request, while a window dialog is answered after it with answerOpenDialog().
 * Models come from factories run by the shared cache and write their calls into one log, so a test
 * can check what was saved or cleaned up, and in which order. A model has to be made through the
 * cache before its flags can be set.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <memory>

#include "FakeAlertPresenter.h"
#include "Syntax/LanguageChangeNotifier.h"
#include "Windows/DiffViewModelStore.h"
#include "Windows/MainWindowClosing.h"
#include "Windows/MergeSaveGuard.h"
#include "Windows/UnsavedEditsGuard.h"
#include "Windows/WindowCloseInterceptor.h"
#include "WindowsTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// Models made by the cache's factories, reachable by session id, all logging into one list.
struct ModelSource {
    // The factories capture `this`, and copies of them still point here, so this object must stay
    // where it is and outlive every cache that was given them.
    ModelSource()
    {
        factories.file = [this](const ComparisonSession& session, DiffSettings&) {
            // std::get throws when the request holds another kind of comparison, so a file factory
            // called for a merge fails at once.
            const auto& files = std::get<ComparisonRequest::FileDiff>(session.request.value);
            // The log name is the left file's name, whichever pane is saved: for "/w/a3.txt"
            // against "/w/b3.txt", writing the right side is logged as "a3.txt save right".
            auto model = std::make_shared<FakeFileModel>(log, QFileInfo(files.left).fileName());
            model->leftURL = files.left;
            model->rightURL = files.right;
            // Keyed by session id, not tab id. The table shares ownership, so a test can still
            // reach the model after the cache has let go of it.
            fileModels.insert(session.id, model);
            return model;
        };
        factories.merge = [this](const ComparisonSession& session) {
            const auto& merge = std::get<ComparisonRequest::Merge>(session.request.value);
            // A merge is logged under its output's name, so "/m/out3" gives entries such as "out3
            // cleanUpLeftovers".
            auto model = std::make_shared<FakeMergeModel>(log, QFileInfo(merge.output).fileName());
            mergeModels.insert(session.id, model);
            return model;
        };
    }

    ModelFactories factories;
    // Models are handed this same list when they are made. Tests therefore empty it in place with
    // clear(); putting a new list here would leave existing models writing to the old one.
    CallLog log = std::make_shared<QStringList>();
    QHash<QUuid, std::shared_ptr<FakeFileModel>> fileModels;
    QHash<QUuid, std::shared_ptr<FakeMergeModel>> mergeModels;
};

// One comparison window: a store, a real (offscreen) window with its close interceptor, and the
// closing routed to it, asking through fake presenters.
struct TestWindow {
    // The initialisers rely on the member order: `closing` takes the store and the window, so both
    // must already be built. The interceptor's callback captures `this`, which ties the object to
    // its address.
    TestWindow(const WindowsFixture& fixture, DiffViewModelStore& cache, FakeAlertPresenter& alerts)
        : store(fixture.makeStore())
        , editsGuard(&alerts)
        , mergeGuard(&alerts)
        , closing(*store, cache, &window)
    {
        // The guards ask through the shared `alerts`, the window's own dialogs go to `dialogs`.
        // Keeping the two apart lets a test tell which way a question was asked.
        closing.setGuards(editsGuard, mergeGuard);
        closing.setDialogPresenter(dialogs);
        // The shortcut and the window's close both arrive in handleWindowCloseRequest and are told
        // apart there by their source alone.
        interceptor = new WindowCloseInterceptor(
            window, [this](CloseRequestSource source) { return closing.handleWindowCloseRequest(source); },
            fixture.defaults.get());
        // The window has to be shown first, or the later checks that it is no longer visible would
        // hold without any close.
        window.show();
    }

    // Keeps the store's tab order, so comparing with an expected list checks the order of the
    // remaining tabs as well as which ones remain.
    QList<QUuid> tabIDs() const
    {
        QList<QUuid> ids;
        for (const SessionTab& tab : store->tabs())
            ids.append(tab.id);
        return ids;
    }

    // Declared before `closing`, and therefore destroyed after it, because `closing` is built on
    // this store. The same holds for the guards, `dialogs` and `window` below.
    std::unique_ptr<SessionStore> store;
    UnsavedEditsGuard editsGuard;
    MergeSaveGuard mergeGuard;
    FakeAlertPresenter dialogs;
    QWidget window;
    MainWindowClosing closing;
    WindowCloseInterceptor* interceptor = nullptr;
};

class MainWindowClosingTest : public ::testing::Test {
protected:
    // Runs before any test body, so the first request for a model already finds the factories.
    MainWindowClosingTest() { cache.setFactories(models.factories); }

    // A comparison of "/w/a<n>.txt" with "/w/b<n>.txt" in a new tab, with its model made.
    QUuid openFile(TestWindow& window, int n, bool leftDirty = false, bool rightDirty = false)
    {
        // present() returns the session id, which finds the model, while the closing calls take
        // tab ids. That is why tabOf() translates at the end.
        const QUuid sessionID = window.store->present(
            ComparisonRequest::fileDiff(QStringLiteral("/w/a%1.txt").arg(n), QStringLiteral("/w/b%1.txt").arg(n)));
        // Asking the cache runs the factory, which enters the model in `fileModels`. Without this
        // call the lookup below would insert a null pointer and then write through it.
        cache.fileModel(session(window, sessionID), fixture.settings);
        models.fileModels[sessionID]->leftDirty = leftDirty;
        models.fileModels[sessionID]->rightDirty = rightDirty;
        return tabOf(window, sessionID);
    }

    // A merge written to "/m/out<n>" in a new tab, with its model made.
    QUuid openMerge(TestWindow& window, int n, bool cleanSaved = false)
    {
        const QUuid sessionID = window.store->present(
            ComparisonRequest::merge(QStringLiteral("/m/base%1").arg(n), QStringLiteral("/m/local%1").arg(n),
                QStringLiteral("/m/remote%1").arg(n), QStringLiteral("/m/out%1").arg(n), QUuid()));
        // Needed before the lookup below for the same reason as in openFile(). A merge left with
        // `cleanSaved` false is one that raises "Finish this merge?" when it closes.
        cache.mergeModel(session(window, sessionID));
        models.mergeModels[sessionID]->cleanSaved = cleanSaved;
        return tabOf(window, sessionID);
    }

    static ComparisonSession session(TestWindow& window, const QUuid& sessionID)
    {
        for (const ComparisonSession& session : window.store->sessions()) {
            if (session.id == sessionID)
                return session;
        }
        // An unknown id yields a default-made session rather than a failure, so callers pass ids
        // that present() has just returned for this window.
        return {};
    }
    static QUuid tabOf(TestWindow& window, const QUuid& sessionID)
    {
        for (const SessionTab& tab : window.store->tabs()) {
            // A blank tab has no session, so that is tested before the id is read.
            if (tab.session && tab.session->id == sessionID)
                return tab.id;
        }
        return {};
    }
    QStringList calls() const { return *models.log; }
    // Covers the modal questions only; those asked in a window are in that window's
    // `dialogs.opened`.
    QStringList alertMessages() const
    {
        QStringList messages;
        for (const Alert& alert : alerts.shown)
            messages.append(alert.messageText);
        return messages;
    }

    WindowsFixture fixture;
    // Must stay above `cache`: members are destroyed in reverse order, so the cache and its
    // factories go before the object they point to. `languages` comes first for the same reason,
    // as the cache is given its address.
    ModelSource models;
    LanguageChangeNotifier languages;
    DiffViewModelStore cache { fixture.settings, {}, &languages };
    FakeAlertPresenter alerts;
    // Last, because it uses the fixture, the cache and the alerts above, and so is torn down
    // before them.
    TestWindow window { fixture, cache, alerts };
};

// Close requests of the window ----------------------------------------------------------------

TEST_F(MainWindowClosingTest, TheShortcutWithThreeTabsClosesOnlyTheActiveOne)
{
    const QUuid first = openFile(window, 1);
    const QUuid second = openFile(window, 2);
    const QUuid third = openFile(window, 3);
    // The middle tab is made active so that closing the first or the last one by position would
    // leave a different list than 1 and 3.
    window.store->activateTab(second);

    window.interceptor->closeShortcutAction()->trigger();

    EXPECT_EQ(window.tabIDs(), (QList<QUuid> { first, third }));
    EXPECT_TRUE(window.window.isVisible());
}

TEST_F(MainWindowClosingTest, TheShortcutOnTheOnlyTabClosesTheWindowAskingOnce)
{
    openFile(window, 1, true);
    alerts.answers = { QStringLiteral("Discard") };

    window.interceptor->closeShortcutAction()->trigger();

    // One answer was queued. If closing the tab and then the window each asked, the second
    // question would find the queue empty, be cancelled, and raise this count to 2.
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(window.store->tabs().isEmpty());
    EXPECT_FALSE(window.window.isVisible());
}

TEST_F(MainWindowClosingTest, TheWindowManagersCloseClosesEveryTabAndThenTheWindow)
{
    openFile(window, 1);
    openFile(window, 2);
    openMerge(window, 3, true);

    EXPECT_TRUE(window.window.close());

    EXPECT_FALSE(window.window.isVisible());
    EXPECT_TRUE(window.store->tabs().isEmpty());
    EXPECT_TRUE(alerts.shown.isEmpty());
    // A merge that is already saved raises no question but is still cleaned up as its tab closes.
    EXPECT_TRUE(calls().contains(QStringLiteral("out3 cleanUpLeftovers")));
}

TEST_F(MainWindowClosingTest, ACancelClosesNothingNotEvenCleanTabs)
{
    // A braced list is evaluated from left to right, so the tabs open in this order: a clean file,
    // an edited file, an unsaved merge.
    const QList<QUuid> before { openFile(window, 1), openFile(window, 2, true), openMerge(window, 3) };

    // The window's close, "Close Other Tabs" and the merge question each cancelled.
    alerts.answers = { QStringLiteral("Cancel") };
    EXPECT_FALSE(window.window.close());
    alerts.answers = { QStringLiteral("Cancel") };
    // Tab 1 is clean and needs no question, yet it must stay: the cancel for tab 2 applies to the
    // whole request.
    window.closing.requestCloseTabs({ before[0], before[1] });
    // "Discard" answers the question about the edits and "Cancel" the one about the merge, so the
    // discard must not have closed tab 2 by the time the merge is cancelled.
    alerts.answers = { QStringLiteral("Discard"), QStringLiteral("Cancel") };
    EXPECT_FALSE(window.window.close());

    EXPECT_EQ(window.tabIDs(), before);
    EXPECT_TRUE(window.window.isVisible());
    // One question from each of the first two requests and two from the third make four. A single
    // edited file is named in the message itself.
    EXPECT_EQ(alertMessages(),
        (QStringList { QStringLiteral("Save changes to “a2.txt”?"), QStringLiteral("Save changes to “a2.txt”?"),
            QStringLiteral("Save changes to “a2.txt”?"), QStringLiteral("Finish this merge?") }));
    EXPECT_FALSE(calls().contains(QStringLiteral("a2.txt save left")));
}

// Closing several tabs -----------------------------------------------------------------------

TEST_F(MainWindowClosingTest, OneAlertNamesEveryEditedFileThenOneQuestionPerUnsavedMerge)
{
    const QUuid clean = openFile(window, 1);
    const QUuid both = openFile(window, 2, true, true);
    const QUuid right = openFile(window, 3, false, true);
    const QUuid merge = openMerge(window, 4);
    const QUuid kept = openFile(window, 5, true);
    alerts.answers = { QStringLiteral("Save All"), QStringLiteral("Abort Merge") };

    // Tab 5 is edited too but is not part of the request, so it must be neither named nor saved
    // nor closed, and its presence keeps the window open.
    window.closing.requestCloseTabs({ clean, both, right, merge });

    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Save your changes to these files?"));
    // One line per edited side, in tab order: both sides of comparison 2 give a2.txt and b2.txt,
    // and the right side of comparison 3 gives b3.txt. The clean comparison 1 adds nothing.
    EXPECT_EQ(alerts.shown[0].informativeText,
        QStringLiteral("These files have unsaved edits:\n\na2.txt\nb2.txt\nb3.txt\n\nDiscarding closes the comparison "
                       "and leaves the files as they were."));
    EXPECT_EQ(alerts.shown[1].messageText, QStringLiteral("Finish this merge?"));
    EXPECT_EQ(window.tabIDs(), (QList<QUuid> { kept }));
    EXPECT_TRUE(window.window.isVisible());
    // Edits saved pane by pane; the aborted merge cleaned up, never written.
    EXPECT_TRUE(calls().contains(QStringLiteral("a2.txt save left")));
    EXPECT_TRUE(calls().contains(QStringLiteral("a2.txt save right")));
    // This is the write of b3.txt, since the log names a model by its left file.
    EXPECT_TRUE(calls().contains(QStringLiteral("a3.txt save right")));
    EXPECT_TRUE(calls().contains(QStringLiteral("out4 cleanUpLeftovers")));
    EXPECT_FALSE(calls().contains(QStringLiteral("out4 save")));
}

TEST_F(MainWindowClosingTest, AFailedSaveKeepsEveryTabOpen)
{
    const QUuid dirty = openFile(window, 1, true);
    const QUuid other = openFile(window, 2);
    // The first tab is the edited one, opened first. openFile() returned its tab id, but the
    // models are found by session id.
    const QUuid sessionID = window.store->tabs().first().session->id;
    models.fileModels[sessionID]->saveLeftSucceeds = false;

    alerts.answers = { QStringLiteral("Save") };
    window.closing.closeTab(dirty);
    alerts.answers = { QStringLiteral("Save") };
    // The clean tab is in this request too and must stay open, because no tab closes until the
    // saves have succeeded. The edits are still unsaved after the first failure, so the question
    // comes a second time.
    window.closing.requestCloseTabs({ dirty, other });

    EXPECT_EQ(window.tabIDs(), (QList<QUuid> { dirty, other }));
    EXPECT_EQ(alerts.shown.size(), 2);
}

TEST_F(MainWindowClosingTest, CloseAllTabsClosesTheWindowAlsoWithOneTab)
{
    const QUuid only = openFile(window, 1);

    // Naming every tab of the window closes the window with them, even when that is a single tab.
    window.closing.requestCloseTabs({ only });

    EXPECT_TRUE(window.store->tabs().isEmpty());
    EXPECT_FALSE(window.window.isVisible());
}

// Closing one tab ----------------------------------------------------------------------------

TEST_F(MainWindowClosingTest, ABlankTabAndACleanTabCloseWithoutAQuestion)
{
    const QUuid file = openFile(window, 1);
    const QUuid saved = openMerge(window, 2, true);
    const QUuid blank = window.store->openBlankTab();

    window.closing.closeTab(blank);
    window.closing.closeTab(saved);

    EXPECT_EQ(window.tabIDs(), (QList<QUuid> { file }));
    // Both presenters are checked, as a question could come out modally or in the window.
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_FALSE(window.dialogs.hasOpenDialog());
    EXPECT_TRUE(calls().contains(QStringLiteral("out2 cleanUpLeftovers")));
}

TEST_F(MainWindowClosingTest, AnUnsavedMergeClosedAloneAsksInTheWindow)
{
    // `closes` tells whether the tab goes after the answer, and `mergeCalls` is the complete log
    // expected from it. A failed save keeps the tab; a cancel must leave the log empty.
    struct Case {
        QString button;
        bool saveSucceeds;
        bool closes;
        QStringList mergeCalls;
    };
    const QList<Case> cases {
        { QStringLiteral("Save and Finish Merge"), true, true, { QStringLiteral("out1 save") } },
        { QStringLiteral("Save and Finish Merge"), false, false, { QStringLiteral("out1 save") } },
        { QStringLiteral("Abort Merge"), true, true, { QStringLiteral("out1 cleanUpLeftovers") } },
        { QStringLiteral("Cancel"), true, false, {} },
    };
    for (const Case& c : cases) {
        TestWindow other(fixture, cache, alerts);
        // A second tab keeps the merge from being the only one. Closing an only tab closes the
        // window, whose questions are modal and would not reach `dialogs`.
        openFile(other, 9);
        const QUuid merge = openMerge(other, 1);
        models.mergeModels[other.store->tabs().last().session->id]->saveSucceeds = c.saveSucceeds;
        // The log is shared by all cases and compared as a whole below, so entries from earlier
        // cases have to go.
        models.log->clear();

        other.closing.closeTab(merge);
        ASSERT_TRUE(other.dialogs.hasOpenDialog()) << c.button.toStdString();
        EXPECT_EQ(other.dialogs.openedOn, &other.window);
        // The candidate is set for as long as the dialog is open and is empty again after any
        // answer, whether or not the tab closed.
        EXPECT_EQ(other.closing.closeCandidate(), merge);
        EXPECT_EQ(other.tabIDs().size(), 2); // still open while the dialog asks

        other.dialogs.answerOpenDialog(c.button);
        EXPECT_EQ(other.tabIDs().contains(merge), !c.closes) << c.button.toStdString();
        // Comparing the whole list also rules out extra calls: a successful save is not followed
        // by cleanUpLeftovers, and an abort does not save.
        EXPECT_EQ(calls(), c.mergeCalls) << c.button.toStdString();
        EXPECT_FALSE(other.closing.closeCandidate().has_value());
    }
    const Alert dialog = window.closing.finishMergeAlert();
    EXPECT_EQ(dialog.messageText, QStringLiteral("Finish this merge?"));
    EXPECT_EQ(dialog.buttons,
        (QStringList {
            QStringLiteral("Save and Finish Merge"), QStringLiteral("Abort Merge"), QStringLiteral("Cancel") }));
    EXPECT_TRUE(alerts.shown.isEmpty());
}

// "Save and Finish Merge" asks what the merge window's own save asks (an output changed on disk, or
// conflict markers), and a close that would make git put its own copy back over what the merge wrote
// is asked about before the tab goes. Going back from any question keeps the tab.
TEST_F(MainWindowClosingTest, FinishingAMergeAsksWhatSavingAndClosingItMeet)
{
    // Dialogs are recognised by object name, since their message may contain the merge's file
    // name.
    const QString finish = QStringLiteral("tavlon.merge.finishAlert");
    const QString markers = QStringLiteral("tavlon.merge.unresolvedAlert");
    const QString overwrite = QStringLiteral("tavlon.merge.overwriteAlert");
    const QString gitRestore = QStringLiteral("tavlon.merge.gitRestoreAlert");
    struct Case {
        std::int64_t unresolved;
        bool changedOnDisk;
        bool restoresGitsCopy;
        QStringList answers; // to each dialog in turn, "Finish this merge?" first
        QStringList questions; // the dialogs' object names
        bool saves;
        bool closes;
        // Another program writes the output while the markers are asked about.
        bool changesMeanwhile = false;
    };
    // The third row has both conflict markers and a changed output, and the change on disk is
    // asked about first. The fifth row saves and then goes back at git's question, so the output
    // is written although the tab stays. In the last two rows the output changes only while the
    // markers question is open, so the overwrite question must follow it.
    const QList<Case> cases {
        { 1, false, false, { "Save and Finish Merge", "Cancel" }, { finish, markers }, false, false },
        { 1, false, false, { "Save and Finish Merge", "Save with Markers" }, { finish, markers }, true, true },
        { 2, true, false, { "Save and Finish Merge", "Cancel" }, { finish, overwrite }, false, false },
        { 0, true, false, { "Save and Finish Merge", "Overwrite" }, { finish, overwrite }, true, true },
        { 1, false, true, { "Save and Finish Merge", "Save with Markers", "Go Back to Merge" },
            { finish, markers, gitRestore }, true, false },
        { 1, false, true, { "Save and Finish Merge", "Save with Markers", "Close Anyway" },
            { finish, markers, gitRestore }, true, true },
        { 1, false, true, { "Abort Merge", "Go Back to Merge" }, { finish, gitRestore }, false, false },
        { 1, false, true, { "Abort Merge", "Close Anyway" }, { finish, gitRestore }, false, true },
        { 1, false, false, { "Save and Finish Merge", "Save with Markers", "Cancel" }, { finish, markers, overwrite },
            false, false, true },
        { 1, false, false, { "Save and Finish Merge", "Save with Markers", "Overwrite" },
            { finish, markers, overwrite }, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.join(QStringLiteral(" > ")).toStdString());
        TestWindow other(fixture, cache, alerts);
        openFile(other, 9);
        const QUuid merge = openMerge(other, 1);
        // The merge was opened after the file, so it is the last tab. The reference stays valid
        // because `models` shares ownership of the model.
        FakeMergeModel& model = *models.mergeModels[other.store->tabs().last().session->id];
        model.unresolved = c.unresolved;
        model.changedOnDisk = c.changedOnDisk;
        model.restoresGitsCopy = c.restoresGitsCopy;
        models.log->clear();

        other.closing.closeTab(merge);
        for (const QString& answer : c.answers) {
            ASSERT_TRUE(other.dialogs.hasOpenDialog()) << answer.toStdString();
            // The change is made just before the markers are answered, so a check of the disk done
            // only before that question would miss it.
            if (c.changesMeanwhile && other.dialogs.opened.last().objectName == markers)
                model.changedOnDisk = true;
            // Checked before each answer: the tab remains the candidate through the whole chain of
            // questions, not just the first.
            EXPECT_EQ(other.closing.closeCandidate(), merge);
            EXPECT_EQ(other.tabIDs().size(), 2);
            // The next question may be opened from inside this call. The fake clears its pending
            // callback before running it, so the new dialog is kept and the next pass finds it.
            other.dialogs.answerOpenDialog(answer);
        }
        EXPECT_FALSE(other.dialogs.hasOpenDialog());
        QStringList questions;
        for (const Alert& alert : other.dialogs.opened)
            questions.append(alert.objectName);
        EXPECT_EQ(questions, c.questions);
        // What the user chose to overwrite is written over; nothing else is.
        const bool overwrites = c.answers.contains(QStringLiteral("Overwrite"));
        // contains() compares whole entries, so "out1 save" does not match "out1 save replacing".
        // A row answered with "Overwrite" must therefore log the replacing form, and another
        // saving row the plain one.
        EXPECT_EQ(calls().contains(overwrites ? QStringLiteral("out1 save replacing") : QStringLiteral("out1 save")),
            c.saves);
        EXPECT_EQ(other.tabIDs().contains(merge), !c.closes);
        EXPECT_FALSE(other.closing.closeCandidate().has_value());
        // The tab that stayed can be asked about again.
        if (!c.closes) {
            // An answer that kept the tab must also have cleared the candidate; were it still set,
            // this request would be dropped as a repeat.
            other.closing.closeTab(merge);
            EXPECT_TRUE(other.dialogs.hasOpenDialog());
        }
    }
    // Each question names the merge's file: another merge may be shown behind it.
    EXPECT_EQ(MainWindowClosing::finishMergeAlert(true, QStringLiteral("notes.txt")).informativeText,
        QStringLiteral("The merged result of \u201Cnotes.txt\u201D has not been saved. Aborting reports the merge as "
                       "aborted to git, which keeps the file conflicted so you can finish it later or run the tool "
                       "again."));
    EXPECT_TRUE(alerts.shown.isEmpty());
}

// A merge saved as shown closes without "Finish this merge?"; when closing it would still make git put
// its own copy back, that alone is asked, in the window for its own tab and in the window's close
// question. While the window asks, another close request of the tab is not asked again.
TEST_F(MainWindowClosingTest, ASavedMergeThatGitWouldRestoreAsksBeforeItCloses)
{
    const QUuid merge = openMerge(window, 1, true);
    const QUuid file = openFile(window, 2);
    // The merge was opened first, so it is the first tab.
    models.mergeModels[window.store->tabs().first().session->id]->restoresGitsCopy = true;

    window.closing.closeTab(merge);
    ASSERT_TRUE(window.dialogs.hasOpenDialog());
    EXPECT_EQ(window.dialogs.opened.last().objectName, QStringLiteral("tavlon.merge.gitRestoreAlert"));
    EXPECT_EQ(window.dialogs.opened.last().messageText, QStringLiteral("Close and let git restore \u201Cout1\u201D?"));
    // With the dialog open, neither a repeat for the merge nor a request for another tab has any
    // effect: no second dialog appears, and the clean file's tab is still there after the answer.
    window.closing.closeTab(merge);
    window.closing.closeTab(file);
    EXPECT_EQ(window.dialogs.opened.size(), 1);
    window.dialogs.answerOpenDialog(QStringLiteral("Go Back to Merge"));
    EXPECT_EQ(window.tabIDs(), (QList<QUuid> { merge, file }));
    EXPECT_FALSE(calls().contains(QStringLiteral("out1 cleanUpLeftovers")));

    // The same question now comes through the modal presenter, as it is the window that is
    // closing. Going back keeps the window, and the next close asks afresh.
    alerts.answers = { QStringLiteral("Go Back to Merge") };
    EXPECT_FALSE(window.window.close());
    alerts.answers = { QStringLiteral("Close Anyway") };
    EXPECT_TRUE(window.window.close());
    EXPECT_EQ(alertMessages(), (QStringList { QStringLiteral("Close and let git restore \u201Cout1\u201D?"),
                                   QStringLiteral("Close and let git restore \u201Cout1\u201D?") }));
    EXPECT_TRUE(calls().contains(QStringLiteral("out1 cleanUpLeftovers")));
    EXPECT_FALSE(calls().contains(QStringLiteral("out1 save")));
}

// The window's close question of an unsaved merge asks the same, modally: conflict markers before
// saving, then git's copy; going back from either keeps the window.
TEST_F(MainWindowClosingTest, TheWindowsCloseQuestionAsksBeforeMarkersAndGitsCopy)
{
    openMerge(window, 1);
    openFile(window, 2);
    FakeMergeModel& model = *models.mergeModels[window.store->tabs().first().session->id];
    model.unresolved = 1;
    model.restoresGitsCopy = true;

    alerts.answers = { QStringLiteral("Save and Finish Merge"), QStringLiteral("Cancel") };
    // Cancelling at the markers question comes before the save, so nothing has been written at
    // this point.
    EXPECT_FALSE(window.window.close());
    EXPECT_FALSE(calls().contains(QStringLiteral("out1 save")));
    alerts.answers = { QStringLiteral("Save and Finish Merge"), QStringLiteral("Save with Markers"),
        QStringLiteral("Go Back to Merge") };
    EXPECT_FALSE(window.window.close());
    // The save happens between the markers question and git's question. Going back at the latter
    // keeps both tabs but does not undo the write.
    EXPECT_TRUE(calls().contains(QStringLiteral("out1 save")));
    EXPECT_EQ(window.tabIDs().size(), 2);
    QStringList questions;
    for (const Alert& alert : alerts.shown)
        questions.append(alert.objectName);
    // The first close contributed two questions and the second three. The finish question came
    // again because the first attempt had saved nothing.
    EXPECT_EQ(questions,
        (QStringList { QStringLiteral("tavlon.merge.finishAlert"), QStringLiteral("tavlon.merge.unresolvedAlert"),
            QStringLiteral("tavlon.merge.finishAlert"), QStringLiteral("tavlon.merge.unresolvedAlert"),
            QStringLiteral("tavlon.merge.gitRestoreAlert") }));
    EXPECT_TRUE(alerts.shown.first().informativeText.startsWith(
        QStringLiteral("The merged result of \u201Cout1\u201D has not been saved.")));

    // Saved now: only git's copy is asked about.
    alerts.answers = { QStringLiteral("Close Anyway") };
    EXPECT_TRUE(window.window.close());
    EXPECT_EQ(alerts.shown.last().objectName, QStringLiteral("tavlon.merge.gitRestoreAlert"));
    // Five questions before and one now: the merge was saved in the previous attempt, so neither
    // finishing nor markers are asked about again.
    EXPECT_EQ(alerts.shown.size(), 6);
}

TEST_F(MainWindowClosingTest, TheOnlyTabOfABackgroundWindowClosesThatWindow)
{
    TestWindow background(fixture, cache, alerts);
    const QUuid backgroundTab = openFile(background, 1);
    const QUuid frontTab = openFile(window, 2);
    window.window.activateWindow();
    // Activation arrives through the event loop, hence the wait. The front window must really be
    // the active one, or the test could not show that the background window closes itself and not
    // whichever window is active.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window.window; }, 10000));

    // The background window's own strip: close button, then "Close All Tabs" on a fresh one.
    background.closing.closeTab(backgroundTab);

    EXPECT_FALSE(background.window.isVisible());
    EXPECT_TRUE(background.store->tabs().isEmpty());
    EXPECT_TRUE(window.window.isVisible());
    EXPECT_EQ(window.tabIDs(), (QList<QUuid> { frontTab }));

    // A fresh window is needed because the first one has lost its tab and closed. This time the
    // request goes through requestCloseTabs instead of closeTab.
    TestWindow second(fixture, cache, alerts);
    const QUuid secondTab = openFile(second, 3);
    window.window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window.window; }, 10000));
    second.closing.requestCloseTabs({ secondTab });
    EXPECT_FALSE(second.window.isVisible());
    EXPECT_TRUE(window.window.isVisible());
    EXPECT_EQ(window.tabIDs(), (QList<QUuid> { frontTab }));
}

TEST_F(MainWindowClosingTest, WithoutAComparisonWindowTheLastTabJustCloses)
{
    auto store = fixture.makeStore();
    // With no window given there is nothing to close after the last tab: the store ends up empty
    // and the fixture's own window must not be touched.
    MainWindowClosing closing(*store, cache, nullptr);
    store->present(files(1));
    closing.closeTab(store->tabs().first().id);
    EXPECT_TRUE(store->tabs().isEmpty());
    EXPECT_TRUE(window.window.isVisible());
}

// Saving edits -------------------------------------------------------------------------------

TEST_F(MainWindowClosingTest, SavingWritesThePaneThatShowsEachEditedSide)
{
    // `leftDirty` and `rightDirty` belong to the files, while the logged saves name panes. With
    // `swapped` set, the left file is shown in the right pane, so an edited left file is written
    // by "save right". With both edited, the left pane goes first.
    struct Case {
        bool swapped;
        bool leftDirty;
        bool rightDirty;
        QStringList saves;
    };
    const QList<Case> cases {
        { false, true, false, { QStringLiteral("m save left") } },
        { false, false, true, { QStringLiteral("m save right") } },
        { true, true, false, { QStringLiteral("m save right") } },
        { true, false, true, { QStringLiteral("m save left") } },
        { true, true, true, { QStringLiteral("m save left"), QStringLiteral("m save right") } },
    };
    for (const Case& c : cases) {
        auto log = std::make_shared<QStringList>();
        auto model = std::make_shared<FakeFileModel>(log, QStringLiteral("m"));
        model->swapped = c.swapped;
        model->leftDirty = c.leftDirty;
        model->rightDirty = c.rightDirty;
        EXPECT_TRUE(MainWindowClosing::saveUnsavedEdits({ model }));
        // The edited text is captured once, before either pane is saved.
        EXPECT_EQ(*log, QStringList { QStringLiteral("m captureEditedText") } + c.saves);
    }
}

TEST_F(MainWindowClosingTest, AFailedSaveStillTriesTheOtherPaneButNoLaterModel)
{
    auto log = std::make_shared<QStringList>();
    auto first = std::make_shared<FakeFileModel>(log, QStringLiteral("first"));
    auto second = std::make_shared<FakeFileModel>(log, QStringLiteral("second"));
    first->leftDirty = first->rightDirty = second->leftDirty = true;
    first->saveLeftSucceeds = false;

    EXPECT_FALSE(MainWindowClosing::saveUnsavedEdits({ first, second }));
    // The right pane of the first model is still saved after its left one failed. The second model
    // is not even asked for its edited text.
    EXPECT_EQ(*log,
        (QStringList { QStringLiteral("first captureEditedText"), QStringLiteral("first save left"),
            QStringLiteral("first save right") }));
}

// A side whose file changed on disk, or that an earlier side of the same file is saved to first
// (here the same path in a second comparison), is named in the question and written over only
// through it; a file that is gone is not named (its save says why it cannot be written).
TEST_F(MainWindowClosingTest, FilesSavedOverAreNamedAndReplacedOnlyThroughTheQuestion)
{
    QTemporaryDir folder;
    // Makes an empty file on disk, as whether a file exists decides if it is named in the
    // question. EXPECT_TRUE is used because ASSERT_TRUE returns without a value and cannot stand
    // in a lambda that returns a path.
    const auto file = [&](const char* name) {
        const QString path = folder.filePath(QLatin1String(name));
        QFile created(path);
        EXPECT_TRUE(created.open(QIODevice::WriteOnly));
        return path;
    };
    auto log = std::make_shared<QStringList>();
    auto first = std::make_shared<FakeFileModel>(log, QStringLiteral("first"));
    first->leftURL = file("a.txt");
    first->rightURL = file("b.txt");
    first->leftDirty = first->rightDirty = first->rightChangedOnDisk = true;
    auto second = std::make_shared<FakeFileModel>(log, QStringLiteral("second"));
    second->leftURL = file("c.txt");
    second->rightURL = first->leftURL;
    // The second comparison's right file is the first one's left file, a.txt. Being swapped, it is
    // shown in the left pane, so its save is logged as "second save left".
    second->swapped = second->rightDirty = true;
    auto gone = std::make_shared<FakeFileModel>(log, QStringLiteral("gone"));
    // This path is not created, so the side counts as changed on disk but has no file that could
    // be replaced.
    gone->leftURL = folder.filePath(QStringLiteral("gone.txt"));
    gone->rightURL = first->rightURL;
    gone->leftDirty = gone->leftChangedOnDisk = true;

    const PendingUnsavedEdits pending = MainWindowClosing::pendingUnsavedEdits({ first, second, gone });
    // One entry per edited side, so a.txt appears twice, once for each comparison that edits it.
    EXPECT_EQ(pending.fileNames,
        (QStringList { QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("a.txt"),
            QStringLiteral("gone.txt") }));
    // gone.txt is flagged as changed too but is left out here, because it no longer exists.
    EXPECT_EQ(pending.changedOnDisk, QStringList { QStringLiteral("b.txt") });
    EXPECT_EQ(pending.editedTwice, QStringList { QStringLiteral("a.txt") });
    EXPECT_FALSE(pending.save());
    // The first save of a.txt is a plain one; the later save of the same file replaces it, as the
    // question announced. b.txt is replaced because it was named as changed. gone.txt gets a plain
    // save, since nobody was asked about it, and the overall result is false.
    EXPECT_EQ(*log,
        (QStringList { QStringLiteral("first captureEditedText"), QStringLiteral("first save left"),
            QStringLiteral("first save right replacing"), QStringLiteral("second captureEditedText"),
            QStringLiteral("second save left replacing"), QStringLiteral("gone captureEditedText"),
            QStringLiteral("gone save left") }));

    // Saved without the question's choice, a side whose file changed is not written.
    log->clear();
    // The earlier save cleared these flags, so they are set again to give the static call
    // something to write.
    first->leftDirty = first->rightDirty = true;
    EXPECT_FALSE(MainWindowClosing::saveUnsavedEdits({ first }));
    EXPECT_TRUE(first->rightDirty);
}

// The question may be answered once a swap's comparison was applied: the choice to replace a
// changed file stays with that file, now in the other pane, and the other file (changed on disk
// too by then) is not written over unasked.
TEST_F(MainWindowClosingTest, TheChoiceToReplaceFollowsItsFileAcrossASwap)
{
    QTemporaryDir folder;
    auto log = std::make_shared<QStringList>();
    auto model = std::make_shared<FakeFileModel>(log, QStringLiteral("model"));
    model->leftURL = folder.filePath(QStringLiteral("a.txt"));
    model->rightURL = folder.filePath(QStringLiteral("b.txt"));
    for (const QString& path : { model->leftURL, model->rightURL }) {
        QFile created(path);
        ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    }
    model->leftDirty = model->rightDirty = model->leftChangedOnDisk = true;

    // The choice is recorded here, before the swap, for a.txt, which is the left file and still in
    // the left pane.
    const PendingUnsavedEdits pending = MainWindowClosing::pendingUnsavedEdits({ model });
    EXPECT_EQ(pending.changedOnDisk, QStringList { QStringLiteral("a.txt") });
    // From here a.txt is in the right pane and b.txt in the left. b.txt has now changed on disk as
    // well, but the question did not mention it.
    model->swapped = true;
    model->rightChangedOnDisk = true;
    EXPECT_FALSE(pending.save());
    // Had the choice stayed with the pane, the left save would be the replacing one and would
    // write over b.txt. It follows the file instead: b.txt gets a plain save, a.txt the replacing
    // one.
    EXPECT_EQ(*log,
        (QStringList { QStringLiteral("model captureEditedText"), QStringLiteral("model save left"),
            QStringLiteral("model save right replacing") }));
    // The flags go by file and not by pane: the left file, a.txt, was written, and the right one,
    // b.txt, is still unsaved.
    EXPECT_FALSE(model->leftDirty);
    EXPECT_TRUE(model->rightDirty);
}

// Quitting -----------------------------------------------------------------------------------

TEST(MainWindowClosingQuitTest, ACancelInTheSecondWindowLeavesTheFirstWindowsTabsOpen)
{
    WindowsFixture fixture;
    auto first = fixture.makeStore();
    ComparisonWindows registry(*first, fixture.settings);
    registry.setTabClosing(MainWindowClosing::tabClosing());
    ModelSource models;
    registry.models().setFactories(models.factories);
    const auto secondWorkspace = registry.openNewWindow();

    first->present(files(1));
    const QUuid dirty = secondWorkspace->store().present(files(2));
    // Only the second window's comparison gets a model here, which is what lets it be marked as
    // edited. `dirty` is a session id, so it finds the model directly.
    registry.models().fileModel(secondWorkspace->store().sessions().first(), fixture.settings);
    models.fileModels[dirty]->rightDirty = true;
    FakeAlertPresenter alerts;
    UnsavedEditsGuard edits(&alerts);
    MergeSaveGuard merges(&alerts);

    alerts.answers = { QStringLiteral("Cancel") };
    EXPECT_FALSE(registry.shouldTerminate(edits.confirmation(), merges.confirmation()));
    // The first window is clean and could have closed without a question, yet it must still have
    // its tab: every window is asked before any of them closes.
    EXPECT_EQ(first->tabs().size(), 1);
    EXPECT_EQ(secondWorkspace->store().tabs().size(), 1);

    alerts.answers = { QStringLiteral("Discard") };
    EXPECT_TRUE(registry.shouldTerminate(edits.confirmation(), merges.confirmation()));
    EXPECT_TRUE(first->tabs().isEmpty());
    EXPECT_TRUE(secondWorkspace->store().tabs().isEmpty());
    // The cancelled attempt is not remembered, so quitting again asks the same question once more:
    // one from each attempt.
    EXPECT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Save changes to “b2.txt”?"));
}

} // namespace

// A binary, too large or failed merge has nothing to write: "Save and Finish Merge" is not offered,
// neither in the window's dialog nor in the window's close question; the other answers keep their meaning.
TEST_F(MainWindowClosingTest, AMergeWithNothingToSaveIsNotOfferedASave)
{
    // Serves both as the button list expected in the window's dialog and as the two answers to
    // try.
    const QStringList withoutSave { QStringLiteral("Abort Merge"), QStringLiteral("Cancel") };
    for (const QString& answer : withoutSave) {
        TestWindow other(fixture, cache, alerts);
        openFile(other, 9);
        const QUuid merge = openMerge(other, 1);
        models.mergeModels[other.store->tabs().last().session->id]->savable = false;

        other.closing.closeTab(merge);
        ASSERT_TRUE(other.dialogs.hasOpenDialog());
        EXPECT_EQ(other.dialogs.opened.last().buttons, withoutSave);
        // The button indexes must fit the shorter list: without the save button, "Abort Merge" is
        // at 0 and "Cancel" at 1 instead of 1 and 2. value() returns an empty text for an index
        // out of range, so a stale index fails the check without a crash.
        EXPECT_EQ(other.dialogs.opened.last().buttons.value(other.dialogs.opened.last().destructiveButton),
            QStringLiteral("Abort Merge"));
        EXPECT_EQ(other.dialogs.opened.last().buttons.value(other.dialogs.opened.last().cancelButton),
            QStringLiteral("Cancel"));
        other.dialogs.answerOpenDialog(answer);
        EXPECT_EQ(other.tabIDs().contains(merge), answer == QStringLiteral("Cancel")) << answer.toStdString();
    }

    const Alert question = MergeSaveGuard::alert(false);
    // The modal question lists "Cancel" first, the reverse of the window's dialog, so its cancel
    // index is checked separately.
    EXPECT_EQ(question.buttons, (QStringList { QStringLiteral("Cancel"), QStringLiteral("Abort Merge") }));
    EXPECT_EQ(question.buttons.value(question.cancelButton), QStringLiteral("Cancel"));
    // This is the only tab of the fixture's window, so the close below raises just the merge
    // question.
    openMerge(window, 2);
    models.mergeModels[window.store->tabs().last().session->id]->savable = false;
    alerts.answers = { QStringLiteral("Cancel") };
    EXPECT_FALSE(window.window.close());
    EXPECT_EQ(alerts.shown.last().buttons, question.buttons);
    alerts.answers = { QStringLiteral("Abort Merge") };
    EXPECT_TRUE(window.window.close());
    EXPECT_FALSE(calls().contains(QStringLiteral("out2 save")));
}

// git's merge tool hands over the next file while the window asks about the last one: the new
// merge keeps the window, and the answered one closes.
TEST_F(MainWindowClosingTest, AMergeArrivingWhileTheWindowAsksKeepsTheWindow)
{
    const QUuid first = openMerge(window, 1);
    QUuid arrived;
    // The fake runs this after recording the alert and before answering it, so the second merge
    // arrives while the first question is still open.
    alerts.whileShown = [&] {
        alerts.whileShown = nullptr;
        arrived = openMerge(window, 2);
    };
    alerts.answers = { QStringLiteral("Abort Merge") };

    // The abort was accepted, but the close is refused because the window now holds a tab that was
    // not part of the question.
    EXPECT_FALSE(window.window.close());

    // The new merge is unsaved too, yet it raises no question of its own, since it is not being
    // closed.
    EXPECT_EQ(alertMessages(), QStringList { QStringLiteral("Finish this merge?") });
    EXPECT_EQ(window.tabIDs(), QList<QUuid> { arrived });
    EXPECT_TRUE(window.window.isVisible());
    EXPECT_TRUE(calls().contains(QStringLiteral("out1 cleanUpLeftovers")));
}
