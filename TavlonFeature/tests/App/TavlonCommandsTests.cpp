#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QWidget>

#include "App/TavlonCommands.h"
#include "App/UpdaterController.h"
#include "Windows/WindowsTestSupport.h"

namespace tavlon {
namespace {

using C = MenuCommand;

// An updater whose readiness the test sets by hand. Starting and background checks do nothing
// here, so only a check the user asks for moves the count.
class FakeUpdater : public Updater {
public:
    void start() override { }
    void setAutomaticallyChecksForUpdates(bool) override { }
    void checkForUpdatesInBackground() override { }
    void checkForUpdates() override { ++userChecks; }
    bool canCheckForUpdates() const override { return canCheck; }
    void set(bool value)
    {
        // Stored before the signal, so that a slot asking canCheckForUpdates() while it runs gets
        // the new value.
        canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }
    bool canCheck = false;
    int userChecks = 0;
};

// The commands open their boxes without handing back a pointer, so they are looked up among the
// process's top-level widgets. Hidden boxes are left out: one that is dismissed but not yet
// deleted no longer counts.
QList<QMessageBox*> visibleMessageBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

class TavlonCommandsTest : public ::testing::Test {
protected:
    TavlonCommandsTest()
    {
        // The lambdas read the members at each call, so a test changes the answer by assigning
        // front, merge or browserFound after the commands are built.
        TavlonCommands::Hooks hooks;
        hooks.frontWindow = [this] { return front; };
        hooks.mergeActions = [this](QWidget*) { return merge; };
        hooks.helpAddress = QUrl(QStringLiteral("https://example.invalid/help"));
        hooks.openURL = [this](const QUrl& url) {
            // Recorded before answering, so an address that finds no browser still counts as one
            // attempt.
            opened.append(url);
            return browserFound;
        };
        commands = std::make_unique<TavlonCommands>(registry, hooks);
    }

    // A comparison window in front, publishing the records.
    void publish(FocusedActionRecords records)
    {
        // Set before the refresh below, which asks the hook for the front window and has to find
        // this one. Later publications on the same widget need no refresh.
        front = &frontWindow;
        FocusedActions::of(&frontWindow).publish(&publisher, std::move(records));
        commands->refresh();
    }

    // Separators become "-", so one list comparison covers the grouping as well as the order.
    // Hidden items are listed too: the Help menu's list has "Welcome to Tavlon" although this
    // fixture, giving no welcome hook, leaves that item invisible.
    QStringList menuTitles(QMenu* menu) const
    {
        QStringList titles;
        for (QAction* action : menu->actions())
            titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }

    // Order matters from here down: the store is made by the fixture, and the registry refers to
    // both the store and the fixture's settings.
    testing::WindowsFixture fixture;
    std::unique_ptr<SessionStore> store = fixture.makeStore();
    ComparisonWindows registry { *store, fixture.settings };
    QWidget frontWindow;
    QObject publisher;
    QWidget* front = nullptr;
    bool browserFound = true;
    // Empty means no merge is in front, and Next Change then runs the published diff navigation.
    std::optional<MergeActions> merge;
    QList<QUrl> opened;
    // Declared last so that it is destroyed first, while the registry and the members its hooks
    // read still exist.
    std::unique_ptr<TavlonCommands> commands;
};

TEST_F(TavlonCommandsTest, menusAndTheirItemsInOrder)
{
    QMenuBar bar;
    commands->install(&bar);
    QStringList titles;
    // Read from the bar rather than from menus(), so this checks what install() added and in which
    // order.
    for (QAction* action : bar.actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList { "File", "Edit", "View", "Navigate", "Merge", "Help" }));
    // menus() has the order of the titles above, counted from 0: 0 is File, 3 is Navigate and 5 is
    // Help.
    EXPECT_EQ(menuTitles(commands->menus()[0]),
        (QStringList { "New Window", "Move Tab to New Window", "-", "Compare Files…", "Review Git Repository…",
            "New Empty Comparison", "Open Recent Comparison", "-", "Close Tab", "Close Window", "-", "Save",
            "Save Both Sides", "Save Side As…", "Reload from Disk", "-", "Quit Tavlon" }));
    EXPECT_EQ(
        menuTitles(commands->menus()[3]), (QStringList { "Next Change", "Previous Change", "-", "Show File History" }));
    EXPECT_EQ(menuTitles(commands->menus()[5]),
        (QStringList {
            "Tavlon Help", "Welcome to Tavlon", "-", "What's New…", "Check for Updates…", "-", "About Tavlon" }));
    EXPECT_EQ(commands->action(C::nextChange)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Down));
}

TEST_F(TavlonCommandsTest, statesFollowTheFrontWindowsRecordsAndChosenItemsReadThemAfresh)
{
    // Nothing in front (the Settings window, say): the record items are off.
    EXPECT_FALSE(commands->action(C::find)->isEnabled());
    EXPECT_FALSE(commands->action(C::reloadFromDisk)->isEnabled());
    EXPECT_EQ(commands->action(C::reloadFromDisk)->text(), QStringLiteral("Reload from Disk"));
    EXPECT_TRUE(commands->action(C::compareFiles)->isEnabled());

    // Each closure adds its name here, so the list compared at the end shows both which ones ran
    // and in what order.
    QStringList ran;
    FocusedActionRecords records;
    records.reloadFromDisk = ReloadFromDiskAction { QStringLiteral("Reload Left from Disk"), [&] { ran << "reload"; } };
    records.diffNavigation = DiffNavigationActions { [&] { ran << "next"; }, [&] { ran << "previous"; } };
    publish(records);
    EXPECT_EQ(commands->action(C::reloadFromDisk)->text(), QStringLiteral("Reload Left from Disk"));
    EXPECT_TRUE(commands->action(C::reloadFromDisk)->isEnabled());
    commands->action(C::reloadFromDisk)->trigger();
    commands->action(C::nextChange)->trigger();

    // A new publication is followed without an explicit refresh.
    records.blame = BlameAction { true, [&] { ran << "blame"; } };
    FocusedActions::of(&frontWindow).publish(&publisher, records);
    EXPECT_EQ(commands->action(C::toggleBlame)->text(), QStringLiteral("Hide Blame"));

    // A merge in front takes over the steps.
    merge = MergeActions { [&] { ran << "mergeNext"; }, {} };
    // The merge hook now answers differently but nothing was signalled, so the item's text is
    // brought up to date by hand.
    commands->refresh();
    EXPECT_EQ(commands->action(C::nextChange)->text(), QStringLiteral("Next Conflict"));
    commands->action(C::nextChange)->trigger();

    // Another window came in front after the menu was built: the item still shows enabled, but
    // choosing it finds no record and runs nothing.
    merge.reset();
    front = nullptr;
    // Qt ignores trigger() on a disabled action, so the item must still be enabled here, or the
    // next line would not show that the record is looked up again when the item is chosen.
    ASSERT_TRUE(commands->action(C::reloadFromDisk)->isEnabled());
    commands->action(C::reloadFromDisk)->trigger();
    commands->refresh();
    EXPECT_FALSE(commands->action(C::reloadFromDisk)->isEnabled());

    // Withdrawing the records is followed at once.
    front = &frontWindow;
    commands->refresh();
    EXPECT_TRUE(commands->action(C::reloadFromDisk)->isEnabled());
    FocusedActions::of(&frontWindow).withdraw(&publisher);
    EXPECT_FALSE(commands->action(C::reloadFromDisk)->isEnabled());
    // One "reload" only: the trigger with no window in front added nothing, and the second step
    // went to the merge instead of the diff.
    EXPECT_EQ(ran, (QStringList { "reload", "next", "mergeNext" }));
}

// F1 with no browser to take the address says so, and names the address, instead of doing
// nothing visible: with the opener failing, and with the desktop's own lookup finding no browser.
TEST_F(TavlonCommandsTest, HelpWithoutABrowserSaysSoWithTheAddress)
{
    QMainWindow window;
    commands->install(window.menuBar());
    window.show();
    window.activateWindow();
    // Qt matches a shortcut only in the active window, so F1 sent any earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    front = &window;

    browserFound = false;
    QTest::keyClick(&window, Qt::Key_F1);
    EXPECT_EQ(opened.size(), 1);
    // This line is reached only if the key press returns while the box is open. A box that blocked
    // in its own event loop would hang the test here.
    ASSERT_TRUE(testing::waitUntil([&] { return visibleMessageBoxes().size() == 1; }));
    QMessageBox* box = visibleMessageBoxes().front();
    EXPECT_EQ(box->text(), QStringLiteral("No web browser was found to open Tavlon Help."));
    EXPECT_EQ(box->informativeText(), QStringLiteral("The help is at https://example.invalid/help."));
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("OK"));
    QTest::keyClick(box, Qt::Key_Return);
    // The second half waits for exactly one visible box again, so this one has to be gone first.
    ASSERT_TRUE(testing::waitUntil([&] { return visibleMessageBoxes().isEmpty(); }));

    // The desktop's browser lookup: no BROWSER and nothing on the PATH to start one.
    const QByteArray path = qgetenv("PATH");
    // An unset variable reads as empty, which is why it is put back below only when it had a
    // value.
    const QByteArray browser = qgetenv("BROWSER");
    qputenv("PATH", "");
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    TavlonCommands::Hooks hooks;
    hooks.frontWindow = [&window] { return &window; };
    hooks.helpAddress = QUrl(QStringLiteral("https://example.invalid/help"));
    // Built without an openURL hook, so choosing Help goes through the desktop's own lookup
    // instead of the fixture's recorder.
    TavlonCommands desktop(registry, hooks);
    desktop.action(C::help)->trigger();
    // The environment belongs to the whole process, so it is restored before any assertion can
    // leave the test early. The lookup must therefore be finished when trigger() returns.
    qputenv("PATH", path);
    if (!browser.isEmpty())
        qputenv("BROWSER", browser);
    ASSERT_TRUE(testing::waitUntil([&] { return visibleMessageBoxes().size() == 1; }));
    EXPECT_EQ(visibleMessageBoxes().front()->informativeText(), QStringLiteral("The help is at https://example.invalid/help."));
    // The lookup of boxes covers the whole process, so one left open could be counted by a later
    // test.
    visibleMessageBoxes().front()->close();
}

TEST_F(TavlonCommandsTest, helpOpensTheProductPageAndCheckForUpdatesFollowsTheUpdater)
{
    // Without onboarding and a changelog their items are not offered.
    EXPECT_FALSE(commands->action(C::welcome)->isVisible());
    EXPECT_FALSE(commands->whatsNewAction()->isVisible());
    int welcomed = 0;
    TavlonCommands::Hooks withWelcome;
    withWelcome.welcome = [&] { ++welcomed; };
    // A second set of commands on the same registry: giving the welcome hook is what makes the
    // item visible.
    TavlonCommands welcoming(registry, withWelcome);
    EXPECT_TRUE(welcoming.action(C::welcome)->isVisible());
    welcoming.action(C::welcome)->trigger();
    EXPECT_EQ(welcomed, 1);

    commands->action(C::help)->trigger();
    EXPECT_EQ(opened, (QList<QUrl> { QUrl(QStringLiteral("https://example.invalid/help")) }));
    // F1 asks for help too, in a window with the menus, and is the key the item shows.
    EXPECT_EQ(commands->action(C::help)->shortcut(), QKeySequence(Qt::Key_F1));
    // shortcut() returns the first of the list and is the key a menu shows, so F1 has to stay
    // ahead of the second key.
    EXPECT_EQ(commands->action(C::help)->shortcuts().size(), 2);
    QMainWindow window;
    commands->install(window.menuBar());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
    // One address from the trigger above and one from the key.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_TRUE(visibleMessageBoxes().isEmpty()) << "a browser took the address: nothing more to say";
    EXPECT_FALSE(commands->checkForUpdatesAction()->isEnabled()); // no updater at all

    auto owned = std::make_unique<FakeUpdater>();
    // The controller takes ownership below. This pointer stays valid as long as the controller
    // lives, and the controller is declared before the commands that use it, so it outlives them.
    FakeUpdater* updater = owned.get();
    UpdaterController controller(std::move(owned), false);
    TavlonCommands::Hooks hooks;
    hooks.updater = &controller;
    TavlonCommands withUpdater(registry, hooks);
    EXPECT_FALSE(withUpdater.checkForUpdatesAction()->isEnabled());
    // No refresh follows: the change signal alone has to reach the item through the controller.
    updater->set(true);
    EXPECT_TRUE(withUpdater.checkForUpdatesAction()->isEnabled());
    withUpdater.checkForUpdatesAction()->trigger();
    EXPECT_EQ(updater->userChecks, 1);
    updater->set(false);
    EXPECT_FALSE(withUpdater.checkForUpdatesAction()->isEnabled());
}

TEST_F(TavlonCommandsTest, moveTabFollowsTheActiveTabOfTheActiveWindow)
{
    EXPECT_FALSE(commands->action(C::moveTabToNewWindow)->isEnabled());
    moveActiveTabToNewWindow(registry); // no tab: nothing
    EXPECT_EQ(registry.workspaces().size(), 1);

    store->open(testing::files(1));
    // Opening a tab is enough to enable the item, again without a refresh.
    EXPECT_TRUE(commands->action(C::moveTabToNewWindow)->isEnabled());
    commands->action(C::moveTabToNewWindow)->trigger();
    ASSERT_EQ(registry.workspaces().size(), 2);
    // The first window stays in the registry with no tabs, and its session is now found in the
    // second one.
    EXPECT_TRUE(store->tabs().isEmpty());
    EXPECT_EQ(registry.workspaces()[1]->store().sessions().size(), 1);
}

TEST_F(TavlonCommandsTest, recentSubmenuOpensExistingEntriesWithTheirLabelsAndDropsMissingOnes)
{
    // Emitted by hand, as Qt does just before a menu opens, so the list is filled without a popup
    // on screen.
    commands->recentMenu()->aboutToShow();
    EXPECT_EQ(menuTitles(commands->recentMenu()), (QStringList { "No Recent Comparisons" }));
    EXPECT_FALSE(commands->recentMenu()->actions()[0]->isEnabled());

    const QString left = fixture.folder.write(QStringLiteral("a.txt"), "a\n");
    const QString right = fixture.folder.write(QStringLiteral("b.txt"), "b\n");
    // Only a path, with no file written. One missing side is enough for the entry to be dropped.
    const QString gone = fixture.folder.filePath(QStringLiteral("gone.txt"));
    const auto present = ComparisonRequest::fileDiff(left, right);
    const auto missing = ComparisonRequest::fileDiff(gone, right);
    const ComparisonLabels labels = ComparisonLabels::make(QStringLiteral("Mine"), QStringLiteral("Theirs"));
    fixture.recents->recordRecent(present, labels, false);
    fixture.recents->recordRecent(missing, {}, false);
    // Newest first: the missing pair was recorded last and so stands at index 0. The menu has
    // followed the recents without another aboutToShow().
    EXPECT_EQ(
        menuTitles(commands->recentMenu()), (QStringList { missing.title(), present.title(), "-", "Clear Menu" }));

    // The missing one: removed, nothing opens.
    commands->recentMenu()->actions()[0]->trigger();
    EXPECT_TRUE(store->tabs().isEmpty());
    ASSERT_EQ(fixture.recents->items().size(), 1);
    EXPECT_EQ(fixture.recents->items()[0].request, present);

    // With the missing entry gone, index 0 is now the pair that exists.
    commands->recentMenu()->actions()[0]->trigger();
    ASSERT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->sessions()[0].request, present);
    EXPECT_EQ(store->sessions()[0].labels, labels);
}

TEST_F(TavlonCommandsTest, clearMenuEmptiesTheRecentsAndTheHistorySnapshots)
{
    const QString history = fixture.folder.filePath(QStringLiteral("History"));
    fixture.folder.write(QStringLiteral("History/snapshot/a.txt"), "kept\n");
    fixture.recents->recordRecent(testing::files(1), {}, false);
    QList<QAction*> entries = commands->recentMenu()->actions();
    // Checked before triggering, because in an empty menu the last entry would be the disabled "No
    // Recent Comparisons".
    ASSERT_EQ(entries.last()->text(), QStringLiteral("Clear Menu"));
    entries.last()->trigger();
    EXPECT_TRUE(fixture.recents->items().isEmpty());
    // entryList() is also empty for a folder that does not exist, so this holds whether the folder
    // was emptied or removed.
    EXPECT_TRUE(QDir(history).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_EQ(menuTitles(commands->recentMenu()), (QStringList { "No Recent Comparisons" }));
}

} // namespace
} // namespace tavlon
