/*
 * Exercises a registry of comparison workspaces, in which each workspace pairs a session store
 * with at most one bound window. The fixture's present action creates no window but records the
 * request, and tests play the window system by attaching, hiding and closing fake windows.
 * Requests opened through a store are routed by the registry, which notes the last destination,
 * raises or asks for a window, and updates the current ID. Some effects are posted, so events are
 * drained before they are checked. Later groups cover moving tabs between stores, the quit check,
 * the store hooks, and a store that outlives its registry.
 */
#include <gtest/gtest.h>

#include <QtCore/QEvent>

#include <memory>
#include <optional>
#include <vector>

#include "Windows/ComparisonWindows.h"
#include "Windows/FakeAlertPresenter.h"
#include "Windows/MainWindowClosing.h"
#include "Windows/UnsavedEditsGuard.h"
#include "WindowsTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// Starts with one store and no windows. A workspace made by a test stays windowless until
// attachWindow is called for it, so both the waiting state and the bound state can be checked.
class ComparisonWindowsTest : public ::testing::Test {
protected:
    ComparisonWindowsTest()
    {
        // The action only records, so a presented workspace keeps its pending state. The
        // constructor body runs after all members are built, which is why the lambda may use
        // presented although it is declared after the registry.
        registry.setPresentAction([this](const QUuid& id, bool raise) { presented.append({ id, raise }); });
    }
    ~ComparisonWindowsTest() override
    {
        // The fake windows were built with references to the registry and the workspaces, so they
        // go first, ahead of the stores freed by the deferred deletes below.
        windows.clear();
        // Stores of removed workspaces are deleted later; let them go with the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A visible fake window attached to the workspace.
    FakeWindow& attachWindow(ComparisonWorkspace& workspace, bool visible = true)
    {
        // The vector owns each fake through a pointer, so references handed out earlier stay valid
        // when it grows.
        windows.push_back(std::make_unique<FakeWindow>(registry, workspace, visible));
        registry.windowDidAttach(workspace, *windows.back());
        // Part of the attaching is posted, such as giving focus back after a quiet presentation.
        // Draining here shows callers the finished state; a test that needs the state in between
        // attaches by hand instead.
        runPostedEvents();
        return *windows.back();
    }
    // The new window is the last entry of windows, so callers fetch it with windows.back() before
    // they attach another.
    ComparisonWindows::Workspace newWorkspaceWithWindow()
    {
        auto workspace = registry.makeWorkspace(QUuid::createUuid());
        attachWindow(*workspace);
        return workspace;
    }
    // Keeps the store's order, so comparing two results checks the positions of the tabs as well
    // as which ones there are. The list is a copy and does not follow later changes of the store.
    static QList<QUuid> tabIDs(const SessionStore& store)
    {
        QList<QUuid> ids;
        for (const SessionTab& tab : store.tabs())
            ids.append(tab.id);
        return ids;
    }

    // One call of the present action. The defaulted equality lets whole lists of calls be
    // compared, which checks their number and order together.
    struct Presentation {
        QUuid id;
        bool raise;
        bool operator==(const Presentation&) const = default;
    };

    // The declaration order matters: the registry is built from firstStore and the settings, so
    // both come before it, and as destruction runs in reverse they also outlive it.
    WindowsFixture fixture;
    std::unique_ptr<SessionStore> firstStore = fixture.makeStore();
    ComparisonWindows registry { *firstStore, fixture.settings };
    QList<Presentation> presented;
    std::vector<std::unique_ptr<FakeWindow>> windows;
};

// The store given to the constructor becomes the first workspace. Looking up no ID at all leads to
// that workspace, while looking up an unknown ID has a side effect and registers a new one.
TEST_F(ComparisonWindowsTest, CreationAndWorkspaceLookup)
{
    ASSERT_EQ(registry.workspaces().size(), 1);
    const auto first = registry.workspaces().front();
    EXPECT_EQ(&first->store(), firstStore.get());
    EXPECT_FALSE(registry.currentID());
    EXPECT_TRUE(registry.raisesNewComparisons());
    EXPECT_FALSE(registry.lastDestination());

    EXPECT_EQ(registry.workspace(std::nullopt), first);
    EXPECT_EQ(registry.workspace(first->id()), first);

    // An unknown value registers a new, empty workspace under it, with its own store that
    // records into the first store's recents.
    const QUuid unknown = QUuid::createUuid();
    const auto made = registry.workspace(unknown);
    EXPECT_EQ(made->id(), unknown);
    EXPECT_EQ(registry.workspaces().size(), 2);
    EXPECT_NE(&made->store(), firstStore.get());
    EXPECT_TRUE(made->store().tabs().isEmpty());
    EXPECT_EQ(made->store().sharedRecents(), firstStore->sharedRecents());
    // The second lookup finds what the first registered; otherwise a window restored under an ID
    // would get a fresh workspace each time it asked.
    EXPECT_EQ(registry.workspace(unknown), made);
}

TEST_F(ComparisonWindowsTest, ActiveWorkspaceKeyWindowThenCurrentThenFirst)
{
    const auto second = newWorkspaceWithWindow();
    const auto third = newWorkspaceWithWindow();
    // Two windows are visible by now, but attaching alone makes neither of them current, so the
    // first workspace answers even though it has no window.
    EXPECT_EQ(registry.activeWorkspace(), registry.workspaces().front());

    // A raised presentation sets the current ID at once, without waiting for the window to report
    // that it became key.
    registry.present(*second, true);
    EXPECT_EQ(registry.currentID(), second->id());
    EXPECT_EQ(registry.activeWorkspace(), second);

    windows.back()->key = true; // the third workspace's window
    // The flag was set without calling windowDidBecomeKey, so the registry has to ask the windows
    // themselves, and it must rank the key window above the current ID set before.
    EXPECT_EQ(registry.activeWorkspace(), third);
}

// Where a request opened through a window's store goes.
TEST_F(ComparisonWindowsTest, DestinationRule)
{
    enum class Setup { noTabs, welcomeTab, comparisonTab };
    // The expected result is true in a single row: window mode with a comparison already shown. An
    // empty window or a welcome tab takes the comparison where it is, even in window mode.
    struct Case {
        const char* name;
        bool windowMode;
        Setup setup;
        bool opensNewWindow;
    };
    const Case cases[] = {
        { "tab mode, no tabs", false, Setup::noTabs, false },
        { "tab mode, welcome tab", false, Setup::welcomeTab, false },
        { "tab mode, comparison tab", false, Setup::comparisonTab, false },
        { "window mode, no tabs", true, Setup::noTabs, false },
        { "window mode, welcome tab", true, Setup::welcomeTab, false },
        { "window mode, comparison tab", true, Setup::comparisonTab, true },
    };
    // (The store offers no way to have tabs without an active tab, so that row of the rule
    // cannot be reached from here.)
    for (const Case& c : cases) {
        // Settings, store and registry are made anew for each row, as the mode, the tabs and the
        // workspace count would otherwise carry over from the row before.
        WindowsFixture local;
        local.settings.setOpensComparisonsInWindows(c.windowMode);
        auto store = local.makeStore();
        // Within the loop this registry hides the fixture's list of fake windows, which has the
        // same name.
        ComparisonWindows windows(*store, local.settings);
        QList<Presentation> calls;
        windows.setPresentAction([&](const QUuid& id, bool raise) { calls.append({ id, raise }); });
        const auto requesting = windows.workspaces().front();
        if (c.setup == Setup::welcomeTab)
            store->openBlankTab();
        if (c.setup == Setup::comparisonTab)
            store->present(files(1));

        // Unlike present above, which fills this store directly, open asks the registry for a
        // destination, so the session may end up in another workspace's store.
        const QUuid session = store->open(files(2));

        const auto chosen = windows.lastDestination();
        // An assertion rather than an expectation, since the lines below dereference the result.
        ASSERT_TRUE(chosen) << c.name;
        EXPECT_EQ(chosen != requesting, c.opensNewWindow) << c.name;
        EXPECT_EQ(windows.workspaces().size(), c.opensNewWindow ? 2 : 1) << c.name;
        // Two sessions share a store only in tab mode with a comparison tab: the one presented
        // first and the new one. In window mode the same setup gives the new session a store of
        // its own, so the count there is 1, as it is in the rows that start without a session.
        ASSERT_EQ(chosen->store().sessions().size(), c.setup == Setup::comparisonTab && !c.opensNewWindow ? 2 : 1)
            << c.name;
        EXPECT_EQ(chosen->store().sessions().back().id, session) << c.name;
        // No row has a window attached, so the request reaches the present action, once and
        // raised, even when the requesting workspace itself is the destination.
        EXPECT_EQ(calls, (QList<Presentation> { { chosen->id(), true } })) << c.name;
        EXPECT_EQ(windows.currentID(), chosen->id()) << c.name;
        // Each round sends its own deferred deletes, while the row's store and registry are still
        // there, instead of leaving them all to the fixture's destructor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ComparisonWindowsTest, EqualRequestAnywhereWinsInBothModes)
{
    // Both rounds use the one registry, so the windows of the first are still listed in the
    // second. The request changes from files(7) to files(17), or the second window of the earlier
    // round would win again.
    for (const bool windowMode : { false, true }) {
        fixture.settings.setOpensComparisonsInWindows(windowMode);
        const auto second = newWorkspaceWithWindow();
        const auto third = newWorkspaceWithWindow();
        // The third workspace's window was attached last, so the second's is the entry before it.
        FakeWindow& secondWindow = *windows[windows.size() - 2];
        // Labels and names play no part in the equality.
        const ComparisonRequest shown = files(windowMode ? 17 : 7);
        // present does not look for an equal comparison elsewhere, which is what allows the same
        // request to stand in two windows at once here.
        second->store().present(shown, ComparisonLabels::make("L"));
        third->store().present(shown);
        third->store().present(files(8));
        const qsizetype before = registry.workspaces().size();

        // The request comes from the third window, which shows an equal comparison itself. That
        // tells the rule apart from one that prefers the requesting window: the order of the list
        // decides.
        const QUuid session = third->store().open(shown, ComparisonLabels::make("other"));

        // The earlier window in the list wins, its existing session is shown and raised.
        EXPECT_EQ(registry.lastDestination(), second) << windowMode;
        EXPECT_EQ(session, second->store().sessions().front().id) << windowMode;
        EXPECT_EQ(second->store().tabs().size(), 1) << windowMode;
        EXPECT_EQ(third->store().tabs().size(), 2) << windowMode;
        EXPECT_EQ(registry.workspaces().size(), before) << windowMode;
        EXPECT_EQ(secondWindow.calls, (QStringList { "deminiaturize", "makeKeyAndOrderFront" })) << windowMode;
        EXPECT_EQ(registry.currentID(), second->id()) << windowMode;
    }
    // Each destination already had a window, so raising went to that window and the present action
    // was not called in either mode.
    EXPECT_TRUE(presented.isEmpty());
}

TEST_F(ComparisonWindowsTest, BackgroundRequestPresentsQuietlyAndKeepsCurrent)
{
    fixture.settings.setOpensComparisonsInWindows(true);
    firstStore->present(files(1));
    // Makes the first workspace current, so that keeping the current one can be told apart from
    // never having set one.
    registry.present(*registry.workspaces().front(), true);
    const auto current = registry.currentID();
    registry.setRaisesNewComparisons(false);

    // The store already shows a comparison and window mode is on, so this request needs a new
    // workspace, which is then presented without raising.
    firstStore->open(files(2));

    ASSERT_EQ(registry.workspaces().size(), 2);
    const auto made = registry.workspaces().back();
    EXPECT_EQ(presented.back(), (Presentation { made->id(), false }));
    // The value false marks a quiet presentation that still waits for its window. Tests that mean
    // nothing is pending use EXPECT_FALSE on the member instead.
    EXPECT_EQ(made->presentationRaises, false);
    EXPECT_EQ(registry.currentID(), current);
}

TEST_F(ComparisonWindowsTest, QuietPresentationUpgradedByALaterRaise)
{
    // The workspace gets no window until the end of the test. While one presentation waits,
    // further ones must not call the action again, or a single workspace would be given several
    // windows.
    const auto workspace = registry.makeWorkspace(QUuid::createUuid());
    int focusGivenBack = 0;
    workspace->onPresentedWithoutFocus = [&](ComparisonWindow&) { ++focusGivenBack; };

    registry.present(*workspace, false);
    registry.present(*workspace, true);
    registry.present(*workspace, false); // never downgrades

    // Three presentations leave one record, and it says false because the first was quiet. The
    // upgrade is kept on the workspace as presentationRaises and takes effect when the window
    // attaches.
    EXPECT_EQ(presented, (QList<Presentation> { { workspace->id(), false } }));
    EXPECT_EQ(workspace->presentationRaises, true);
    EXPECT_EQ(registry.currentID(), workspace->id());

    FakeWindow& window = attachWindow(*workspace);
    EXPECT_EQ(workspace->window(), &window);
    // Since the presentation was upgraded to a raise, the focus stays with the new window. The
    // callback is cleared unused together with the pending flag, so it cannot fire for a later
    // presentation.
    EXPECT_EQ(focusGivenBack, 0);
    EXPECT_FALSE(workspace->presentationRaises);
    EXPECT_FALSE(workspace->onPresentedWithoutFocus);
}

TEST_F(ComparisonWindowsTest, QuietPresentationGivesFocusBackOnceTheWindowAppeared)
{
    const auto other = newWorkspaceWithWindow();
    // Gives the registry a current workspace, whose ID must survive the quiet presentation below.
    registry.windowDidBecomeKey(*other, *windows.back());
    const auto workspace = registry.makeWorkspace(QUuid::createUuid());
    ComparisonWindow* givenBack = nullptr;
    workspace->onPresentedWithoutFocus = [&](ComparisonWindow& window) { givenBack = &window; };
    registry.present(*workspace, false);

    // Attached by hand, because attachWindow would drain the posted events and skip the moment
    // between attaching and appearing that this test is about.
    windows.push_back(std::make_unique<FakeWindow>(registry, *workspace));
    FakeWindow& window = *windows.back();
    registry.windowDidAttach(*workspace, window);
    // Deferred until the window has really appeared; becoming key meanwhile does not make
    // the quietly presented window current.
    EXPECT_EQ(givenBack, nullptr);
    registry.windowDidBecomeKey(*workspace, window);
    EXPECT_EQ(registry.currentID(), other->id());

    runPostedEvents();
    EXPECT_EQ(givenBack, &window);
    EXPECT_FALSE(workspace->presentationRaises);
    // The same notification as before the drain, but the quiet presentation is over by now, so
    // this time it does make the workspace current.
    registry.windowDidBecomeKey(*workspace, window);
    EXPECT_EQ(registry.currentID(), workspace->id());
}

TEST_F(ComparisonWindowsTest, PresentingAWorkspaceWithAWindow)
{
    const auto workspace = newWorkspaceWithWindow();
    FakeWindow& window = *windows.back();

    // A workspace with a window needs no quiet presentation: the window is not touched, the action
    // is not called and the current ID stays empty.
    registry.present(*workspace, false);
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_FALSE(registry.currentID());

    registry.present(*workspace, true);
    EXPECT_EQ(window.calls, (QStringList { "deminiaturize", "makeKeyAndOrderFront" }));
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_EQ(registry.currentID(), workspace->id());

    // Without a present action a windowless workspace stays unbound and not pending.
    const auto bareStore = fixture.makeStore();
    // A second registry over a store of its own. It never gets a present action, so it has no way
    // to ask for a window.
    ComparisonWindows bare(*bareStore, fixture.settings);
    bare.present(*bare.workspaces().front(), true);
    EXPECT_FALSE(bare.workspaces().front()->presentationRaises);
    // Raising makes the workspace current even though no window could be asked for.
    EXPECT_EQ(bare.currentID(), bare.workspaces().front()->id());
}

TEST_F(ComparisonWindowsTest, AttachingKeepsAVisibleBindingAndAppliesTheTopLeftPoint)
{
    const auto workspace = registry.makeWorkspace(QUuid::createUuid());
    // The point waits on the workspace until a window binds. It is applied once and then cleared,
    // so a later window of the same workspace is not moved to it.
    workspace->pendingTopLeft = QPointF(40, 60);
    FakeWindow& first = attachWindow(*workspace);
    EXPECT_EQ(first.calls, (QStringList { "topLeft 40,60" }));
    EXPECT_FALSE(workspace->pendingTopLeft);

    // The first window is still visible and keeps the binding, so the newcomer is neither bound
    // nor moved. Once the first is hidden, the next window takes over, although it is hidden too.
    FakeWindow& hidden = attachWindow(*workspace, false);
    EXPECT_EQ(workspace->window(), &first);
    EXPECT_TRUE(hidden.calls.isEmpty());
    first.visible = false;
    FakeWindow& again = attachWindow(*workspace, false);
    EXPECT_EQ(workspace->window(), &again);

    // A destroyed window is forgotten.
    windows.clear();
    // No close was reported for these windows, so the binding must end with the window's
    // destruction alone; a pointer kept here would dangle.
    EXPECT_EQ(workspace->window(), nullptr);
}

TEST_F(ComparisonWindowsTest, RevealActivatesTheSessionsTabAndRaises)
{
    const auto second = newWorkspaceWithWindow();
    second->store().present(files(1));
    const QUuid session = second->store().sessions().front().id;
    // The second comparison takes over the active tab, so reveal has to switch tabs as well as
    // raise the window.
    second->store().present(files(2));

    registry.reveal(session);
    EXPECT_EQ(second->store().activeSessionID(), session);
    EXPECT_EQ(windows.back()->calls, (QStringList { "deminiaturize", "makeKeyAndOrderFront" }));
    EXPECT_EQ(registry.currentID(), second->id());

    registry.reveal(QUuid::createUuid());
    // The count is still the two calls of the reveal above: an ID that no store holds changes
    // nothing.
    EXPECT_EQ(windows.back()->calls.size(), 2);
}

TEST_F(ComparisonWindowsTest, PresentingTheLastDestinationOrTheActiveWorkspace)
{
    const auto first = registry.workspaces().front();
    // Nothing was opened yet, so there is no last destination and the active workspace stands in
    // for it, which here is the first.
    registry.presentLastDestination(false);
    EXPECT_EQ(presented, (QList<Presentation> { { first->id(), false } }));

    fixture.settings.setOpensComparisonsInWindows(true);
    // In window mode a comparison already on show sends the next request to a new workspace, so
    // that the last destination differs from the first one.
    firstStore->present(files(1));
    firstStore->open(files(2));
    const auto made = registry.lastDestination();
    ASSERT_NE(made, first);
    FakeWindow& window = attachWindow(*made);
    registry.presentLastDestination(true);
    EXPECT_EQ(window.calls, (QStringList { "deminiaturize", "makeKeyAndOrderFront" }));

    window.key = true;
    registry.presentActive(true);
    // Each raised presentation makes two calls, deminiaturize and makeKeyAndOrderFront, so a
    // second one brings the count to four. The key flag is what makes this window's workspace the
    // active one.
    EXPECT_EQ(window.calls.size(), 4);
}

TEST_F(ComparisonWindowsTest, OpenNewWindowPresentsRaised)
{
    // The workspace is registered at the end of the list and made current before any window
    // exists; the window follows when the present action is answered.
    const auto workspace = registry.openNewWindow();
    EXPECT_EQ(registry.workspaces().back(), workspace);
    EXPECT_TRUE(workspace->store().tabs().isEmpty());
    EXPECT_EQ(presented, (QList<Presentation> { { workspace->id(), true } }));
    EXPECT_EQ(registry.currentID(), workspace->id());
}

TEST_F(ComparisonWindowsTest, ClosingWindows)
{
    const auto first = registry.workspaces().front();
    FakeWindow& firstWindow = attachWindow(*first);
    const auto second = newWorkspaceWithWindow();
    FakeWindow& secondWindow = *windows.back();
    const auto third = newWorkspaceWithWindow();
    FakeWindow& thirdWindow = *windows.back();
    const auto fourth = newWorkspaceWithWindow();
    FakeWindow& fourthWindow = *windows.back();
    // Hidden, so that it may not take over as current, although its workspace is the last in the
    // list.
    fourthWindow.visible = false;

    // A closed current window hands "current" to the last visible one.
    registry.present(*third, true);
    // The third workspace has no tabs and is removed with its window. Of those left, the fourth
    // comes last but is hidden, so the current ID passes to the second.
    thirdWindow.close();
    EXPECT_EQ(registry.workspaces(), (QList<ComparisonWindows::Workspace> { first, second, fourth }));
    EXPECT_EQ(registry.currentID(), second->id());

    // A stale window's close does not unbind the workspace.
    FakeWindow stale(registry, *second);
    registry.windowDidClose(*second, &stale);
    EXPECT_EQ(second->window(), &secondWindow);

    // A window with tabs closes, its workspace stays registered without a window.
    second->store().present(files(1));
    // Set by hand to show that closing also ends a pending presentation. Left in place, it would
    // describe a presentation whose window has gone.
    second->presentationRaises = true;
    // The tab keeps this workspace in the list, and it stays current although the first window is
    // still visible. Compare the third workspace above, which was empty and passed the current ID
    // on.
    secondWindow.close();
    EXPECT_EQ(registry.workspaces().size(), 3);
    EXPECT_EQ(second->window(), nullptr);
    EXPECT_FALSE(second->presentationRaises);
    EXPECT_EQ(registry.currentID(), second->id()); // left as it was

    // The first workspace is never removed; with no visible window left "current" is cleared.
    registry.present(*first, true);
    // The second workspace has no window any more and the fourth's is hidden, so nothing can take
    // over from the first. It has no tabs either, yet it stays in the list.
    firstWindow.close();
    EXPECT_EQ(registry.workspaces().front(), first);
    EXPECT_FALSE(registry.currentID());
}

TEST_F(ComparisonWindowsTest, ClosingAnEmptyWindowForgetsTheLastDestinationAndPrunes)
{
    // Shared between the test, the factory and the fake models, so that each of them writes to the
    // same list.
    CallLog log = std::make_shared<QStringList>();
    registry.models().setFactories({ .file = [log](const ComparisonSession&, DiffSettings&) {
        return std::make_shared<FakeFileModel>(log, QStringLiteral("file"));
    } });
    const auto workspace = newWorkspaceWithWindow();
    // Chooses a destination without opening anything. The workspace is remembered as the last
    // destination while its store stays empty, so closing its window drops it.
    registry.destination(files(1), *workspace);
    EXPECT_EQ(registry.lastDestination(), workspace);

    // A model whose session no window holds any more goes at the next pruning.
    const ComparisonSession gone { QUuid::createUuid(), files(2) };
    registry.models().fileModel(gone, fixture.settings);
    // Making the model logged its start-up calls. They are cleared so that the check below sees
    // the tear-down alone.
    log->clear();

    windows.back()->close();
    EXPECT_FALSE(registry.lastDestination());
    EXPECT_EQ(registry.workspaces().size(), 1);
    // A dropped model is torn down from a posted event, not within the close, so the log is read
    // after draining.
    runPostedEvents();
    EXPECT_EQ(*log, (QStringList { "file tearDown" }));
}

// Taking the last tab out by moving it to an existing window leaves the source with nothing to
// show, so the move closes it too. Moving a tab to a new window does not do this, as a later test
// shows.
TEST_F(ComparisonWindowsTest, MovingAWindowsOnlyTabClosesTheEmptiedSource)
{
    const auto target = newWorkspaceWithWindow();
    FakeWindow& targetWindow = *windows.back();
    target->store().present(files(1));
    target->store().present(files(2));
    const auto source = newWorkspaceWithWindow();
    FakeWindow& sourceWindow = *windows.back();
    source->store().present(files(3));
    const QUuid moved = source->store().tabs().front().id;

    // Index 0 puts the tab ahead of the two the target already has. It keeps its ID on the way, so
    // it can be found in the other store, where it also becomes the active tab.
    registry.moveTab(moved, source->store(), *target, 0);

    EXPECT_EQ(tabIDs(target->store()).front(), moved);
    EXPECT_EQ(target->store().activeTabID(), moved);
    EXPECT_EQ(targetWindow.calls, (QStringList { "deminiaturize", "makeKeyAndOrderFront" }));
    EXPECT_EQ(registry.currentID(), target->id());
    // Closed without asking, and its empty workspace dropped.
    EXPECT_EQ(sourceWindow.calls, (QStringList { "close" }));
    EXPECT_FALSE(registry.workspaces().contains(source));
}

TEST_F(ComparisonWindowsTest, MoveTabInsertionIndex)
{
    struct Case {
        // A position outside the target's range is clamped rather than refused: with two tabs
        // there, 3 and 99 both land at 2, the end, and -4 lands at 0.
        qsizetype index;
        qsizetype landsAt;
    };
    // The target holds two tabs; the index is an insertion position among them.
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 2 }, { 99, 2 }, { -4, 0 } };
    const auto target = newWorkspaceWithWindow();
    const auto source = newWorkspaceWithWindow();
    FakeWindow& sourceWindow = *windows.back();
    for (const Case& c : cases) {
        target->store().present(files(1));
        target->store().present(files(2));
        // The source gets two tabs, so moving one does not empty it. An emptied source would be
        // closed and dropped, and the later rows need it again.
        source->store().present(files(3));
        source->store().present(files(4));
        const QUuid moved = source->store().tabs().front().id;

        registry.moveTab(moved, source->store(), *target, c.index);

        EXPECT_EQ(tabIDs(target->store()).indexOf(moved), c.landsAt) << c.index;
        EXPECT_EQ(target->store().activeTabID(), moved) << c.index;
        EXPECT_EQ(source->store().tabs().size(), 1) << c.index; // not emptied: stays open
        for (const auto& workspace : { target, source }) {
            // tabIDs returns a list of its own, so closing tabs in the store does not disturb this
            // loop. Emptying a store directly like this leaves its window open, as the check after
            // the rows confirms.
            for (const QUuid& id : tabIDs(workspace->store()))
                workspace->store().closeTab(id);
        }
    }
    EXPECT_TRUE(sourceWindow.calls.isEmpty());
}

TEST_F(ComparisonWindowsTest, MoveTabIgnoresUnknownTabsAndTheSameStore)
{
    const auto workspace = newWorkspaceWithWindow();
    workspace->store().present(files(1));
    workspace->store().present(files(2));
    const QList<QUuid> before = tabIDs(workspace->store());

    // Asks for the last tab to go first within its own store. If the move were carried out, the
    // order would change, and the comparison with before would show it.
    registry.moveTab(before.back(), workspace->store(), *workspace, 0);
    registry.moveTab(QUuid::createUuid(), *firstStore, *workspace, 0);
    EXPECT_EQ(tabIDs(workspace->store()), before);
    EXPECT_TRUE(windows.back()->calls.isEmpty());

    // An unknown tab gives a null result, and no workspace is left behind: the count stays at the
    // first one plus the one made here.
    EXPECT_EQ(registry.moveTabToNewWindow(QUuid::createUuid(), workspace->store()), nullptr);
    EXPECT_EQ(registry.workspaces().size(), 2);
}

TEST_F(ComparisonWindowsTest, MoveTabToNewWindowLeavesTheSourceOpen)
{
    const auto source = newWorkspaceWithWindow();
    FakeWindow& sourceWindow = *windows.back();
    source->store().present(files(1));
    // A copy, because the source's list no longer holds the tab after the move, while its ID and
    // session are still needed for the checks.
    const SessionTab tab = source->store().tabs().front();

    const auto made = registry.moveTabToNewWindow(tab.id, source->store(), QPointF(120, 80));

    ASSERT_TRUE(made);
    EXPECT_EQ(registry.workspaces().back(), made);
    EXPECT_EQ(tabIDs(made->store()), QList<QUuid> { tab.id });
    EXPECT_EQ(made->store().sessions().front().id, tab.session->id);
    EXPECT_EQ(made->store().activeTabID(), tab.id);
    // No window exists for the new workspace yet, so the point is kept on it until one attaches.
    EXPECT_EQ(made->pendingTopLeft, QPointF(120, 80));
    EXPECT_EQ(presented, (QList<Presentation> { { made->id(), true } }));
    EXPECT_TRUE(source->store().tabs().isEmpty());
    // The emptied source window gets no close call here and its workspace stays listed, unlike
    // after moving the only tab to a window that already exists.
    EXPECT_TRUE(sourceWindow.calls.isEmpty());
    EXPECT_TRUE(registry.workspaces().contains(source));

    // The new window takes the point when it appears.
    FakeWindow& window = attachWindow(*made);
    EXPECT_EQ(window.calls, (QStringList { "topLeft 120,80" }));
}

TEST_F(ComparisonWindowsTest, ATabMovedToAnotherWindowKeepsItsModel)
{
    registry.models().setFactories({ .merge = [](const ComparisonSession&) {
        return std::make_shared<FakeMergeModel>(std::make_shared<QStringList>(), QStringLiteral("merge"));
    } });
    const auto source = newWorkspaceWithWindow();
    const auto target = newWorkspaceWithWindow();
    const ComparisonRequest merge = ComparisonRequest::merge("/m/base", "/m/local", "/m/remote", "/m/out", QUuid());
    source->store().present(merge);
    // A second tab, so that the source is not emptied and closed when the merge leaves it.
    source->store().present(files(1));
    // The merge was presented first, so it is at the front although the other comparison is the
    // active one.
    const ComparisonSession session = source->store().sessions().front();
    const auto model = registry.models().mergeModel(session);

    registry.moveTab(source->store().tabs().front().id, source->store(), *target, 0);
    // Pruning drops the models of sessions that no window holds. The merge now lives in the
    // target's store, and a check of the source alone would lose its model, together with any
    // state in it.
    registry.pruneViewModels();

    EXPECT_EQ(registry.models().existingMergeModel(session.id), model);
}

// A quit check that asks each store about its tabs, in order, through the edits confirmation.
class QuitCheckTest : public ComparisonWindowsTest {
protected:
    // Sets up three stores in list order: the first with a comparison and a blank tab, the second
    // with one comparison, the third with two. None has a window, so the check has to go by
    // workspaces rather than by windows.
    QuitCheckTest()
    {
        registry.setTabClosing({ .confirmClose
            = [this](const QList<QUuid>& tabs, SessionStore& store, const ConfirmUnsavedEdits& confirmEdits,
                  const ConfirmMergeClose&, DiffViewModelStore&) {
                  // Notes the store, checks that it was handed all of its tabs in order, and then
                  // puts one pending edit to the callback given to shouldTerminate. That
                  // callback's answer is therefore the answer for the whole store.
                  asked.append(&store);
                  EXPECT_EQ(tabs, tabIDs(store));
                  return confirmEdits(PendingUnsavedEdits { { QStringLiteral("a.txt") }, [] { return true; }, [] {} });
              } });
        registry.setOnSessionClosed([this](const ComparisonSession&, SessionStore& store) { closedIn.append(&store); });
        firstStore->present(files(1));
        firstStore->openBlankTab();
        second = registry.openNewWindow();
        second->store().present(files(2));
        third = registry.openNewWindow();
        third->store().present(files(3));
        third->store().present(files(4));
    }

    ComparisonWindows::Workspace second;
    ComparisonWindows::Workspace third;
    // One entry for each store asked, in the order of asking.
    QList<SessionStore*> asked;
    // One entry for each session closed, so a store that held several comparisons appears several
    // times.
    QList<SessionStore*> closedIn;
};

TEST_F(QuitCheckTest, ACancelInTheSecondWindowClosesNothing)
{
    int confirmations = 0;
    // The counter reaches 1 for the first store, which agrees, and 2 for the second, which
    // refuses. A third question would be agreed to again, but it must not come after a refusal.
    const bool terminate = registry.shouldTerminate([&](const PendingUnsavedEdits&) { return ++confirmations != 2; },
        [](const PendingMergeClose&) { return true; });

    EXPECT_FALSE(terminate);
    EXPECT_EQ(asked, (QList<SessionStore*> { firstStore.get(), &second->store() }));
    // The first store had agreed and still keeps both tabs: nothing is closed until all have
    // answered, so a late refusal has nothing to undo.
    EXPECT_EQ(firstStore->tabs().size(), 2);
    EXPECT_EQ(second->store().tabs().size(), 1);
    EXPECT_EQ(third->store().tabs().size(), 2);
    EXPECT_TRUE(closedIn.isEmpty());
}

TEST_F(QuitCheckTest, EveryWindowAgreedClosesEveryTabInOrder)
{
    const bool terminate = registry.shouldTerminate(
        [](const PendingUnsavedEdits&) { return true; }, [](const PendingMergeClose&) { return true; });

    EXPECT_TRUE(terminate);
    // One question for each store rather than one for each tab, although the five tabs hold four
    // comparisons.
    EXPECT_EQ(asked, (QList<SessionStore*> { firstStore.get(), &second->store(), &third->store() }));
    for (const auto& workspace : registry.workspaces())
        EXPECT_TRUE(workspace->store().tabs().isEmpty());
    // Blank tabs close too, but only sessions are reported.
    EXPECT_EQ(
        closedIn, (QList<SessionStore*> { firstStore.get(), &second->store(), &third->store(), &third->store() }));
}

TEST_F(QuitCheckTest, WithoutInstalledConfirmationsTheTabsJustClose)
{
    registry.setTabClosing({});
    // Hides the fixture's list of the same name within this test.
    bool asked = false;
    // The assignment also returns true, so a callback that was wrongly called would still agree to
    // quit. The flag alone would reveal the call.
    EXPECT_TRUE(registry.shouldTerminate([&](const PendingUnsavedEdits&) { return asked = true; },
        [&](const PendingMergeClose&) { return asked = true; }));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(firstStore->tabs().isEmpty());
    EXPECT_TRUE(third->store().tabs().isEmpty());
}

TEST_F(ComparisonWindowsTest, StoreHooksReachTheShellAndPrune)
{
    CallLog log = std::make_shared<QStringList>();
    // Each model is named after its left file, so the log tells which comparison was torn down.
    registry.models().setFactories({ .file = [log](const ComparisonSession& session, DiffSettings&) {
        return std::make_shared<FakeFileModel>(log, session.request.sideURLs().first);
    } });
    QList<QUuid> closed;
    QList<std::pair<QUuid, QUuid>> replaced;
    registry.setOnSessionClosed([&](const ComparisonSession& session, SessionStore& store) {
        EXPECT_EQ(&store, firstStore.get());
        closed.append(session.id);
    });
    registry.setOnSessionReplaced([&](const QUuid& from, const QUuid& to) { replaced.append({ from, to }); });

    const QUuid first = firstStore->open(files(1));
    const QUuid other = firstStore->open(files(2));
    for (const ComparisonSession& session : firstStore->sessions())
        registry.models().fileModel(session, fixture.settings);
    log->clear();

    // A replacement is reported as a pair of the old and the new session ID and not as a close:
    // closed holds nothing but the session closed further down.
    const QUuid replacement = firstStore->replace(first, files(3), {}, SideOrigins::userNamed());
    EXPECT_EQ(replaced, (QList<std::pair<QUuid, QUuid>> { { first, replacement } }));
    runPostedEvents();
    // The old session's model goes although its tab lives on, since models belong to sessions. The
    // other comparison's model is left alone.
    EXPECT_EQ(*log, (QStringList { "/work/a1.txt tearDown" }));

    firstStore->closeSession(other);
    EXPECT_EQ(closed, QList<QUuid> { other });
    runPostedEvents();
    EXPECT_EQ(log->last(), "/work/a2.txt tearDown");
}

// Whatever replaces a tab's comparison (a pasted side filled, a file chosen for a side, a
// comparison from the file's history shown in its place) asks first what closing it asks, with
// the application's closing installed: Cancel keeps the session and its edits, Save writes them
// and lets it go. A caller that kept the edits elsewhere (a copy saved under the new side's
// name) is not asked.
TEST_F(ComparisonWindowsTest, ReplacingAComparisonWithUnsavedEditsAsksFirst)
{
    registry.setTabClosing(MainWindowClosing::tabClosing());
    FakeAlertPresenter alerts;
    // The guard is shared by the whole process, so the local presenter set here has to be taken
    // out again at the end of the test.
    UnsavedEditsGuard::shared().setPresenter(&alerts);
    CallLog log = std::make_shared<QStringList>();
    registry.models().setFactories({ .file = [log](const ComparisonSession& session, DiffSettings&) {
        auto model = std::make_shared<FakeFileModel>(log, session.request.sideURLs().first);
        model->leftURL = session.request.sideURLs().first;
        model->rightURL = session.request.sideURLs().second;
        return model;
    } });
    const QUuid typed = firstStore->open(files(1));
    auto model = std::dynamic_pointer_cast<FakeFileModel>(
        registry.models().fileModel(*firstStore->activeSession(), fixture.settings));
    ASSERT_TRUE(model);
    // Stands in for typing on the left side; from here on the session counts as having unsaved
    // edits.
    model->leftDirty = true;

    alerts.answers = { QStringLiteral("Cancel") };
    // A null ID tells the caller that nothing was replaced.
    EXPECT_TRUE(firstStore->replace(typed, files(2), {}, SideOrigins::userNamed()).isNull());
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Save changes to \u201Ca1.txt\u201D?"));
    EXPECT_EQ(firstStore->activeSession()->id, typed);
    runPostedEvents();
    EXPECT_EQ(registry.models().modelsWithUnsavedEdits(typed).size(), 1) << "the typing stays";

    alerts.answers = { QStringLiteral("Save") };
    const QUuid replacement = firstStore->replace(typed, files(2), {}, SideOrigins::userNamed());
    EXPECT_FALSE(replacement.isNull());
    EXPECT_EQ(alerts.shown.size(), 2);
    // Save writes the dirty side before the old session is let go; without that order the typed
    // text would be lost with its model.
    EXPECT_TRUE(log->contains(QStringLiteral("/work/a1.txt save left")));
    EXPECT_EQ(firstStore->activeSession()->id, replacement);

    // Edits the caller kept elsewhere: no question.
    auto next = std::dynamic_pointer_cast<FakeFileModel>(
        registry.models().fileModel(*firstStore->activeSession(), fixture.settings));
    ASSERT_TRUE(next);
    next->rightDirty = true;
    EXPECT_FALSE(
        firstStore
            ->replace(replacement, files(3), {}, SideOrigins::userNamed(), SessionStore::DroppedEdits::keptElsewhere)
            .isNull());
    EXPECT_EQ(alerts.shown.size(), 2);
    // The presenter is a local of this test, while the shared guard lives on and would keep a
    // dangling pointer to it.
    UnsavedEditsGuard::shared().setPresenter(nullptr);
}

TEST_F(ComparisonWindowsTest, AStoreOutlivingItsRegistryAnswersItsOwnRequests)
{
    WindowsFixture local;
    // In this mode a living registry would send the second request to a new window, because the
    // store already shows a comparison.
    local.settings.setOpensComparisonsInWindows(true);
    auto store = local.makeStore();
    auto windows = std::make_unique<ComparisonWindows>(*store, local.settings);
    const auto made = windows->makeWorkspace(QUuid::createUuid());
    // Clears itself if the store is destroyed, so the test does not own the store and depends on
    // the workspace to keep it.
    QPointer<SessionStore> madeStore(&made->store());
    madeStore->present(files(1));
    // The registry goes while made still holds the workspace, so the store's requests can no
    // longer be routed by it.
    windows.reset();

    // The workspace is still held here; its store keeps working alone.
    madeStore->open(files(2));
    // Both comparisons are in this store: without a registry to choose a destination, the request
    // is answered in place, whatever the mode says.
    EXPECT_EQ(madeStore->tabs().size(), 2);
}

} // namespace
