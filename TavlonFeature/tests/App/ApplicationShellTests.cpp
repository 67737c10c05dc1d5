/*
 * Tests the settings window and the application's start-up with real Qt widgets and a registry of
 * comparison windows. The settings tests drive one navigator from both ends: selecting through it
 * and clicking tabs. The shell tests share a fixture whose factories log each start-up step and
 * whose fake opener records the windows it is asked for. The registry calls that opener with a
 * workspace id, and the opener must attach a window in return. The last test uses real widgets
 * instead, because it checks which one is active.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabWidget>

#include "App/AppDelegate.h"
#include "App/ApplicationShell.h"
#include "Preferences/SettingsWindow.h"
#include "App/UpdaterController.h"
#include "App/WindowBridges.h"
#include "Jobs/MergeInputStore.h"
#include "Windows/WindowsTestSupport.h"

namespace tavlon {
namespace {

using namespace std::chrono_literals;

TEST(SettingsWindowTest, tabsInOrderBoundBothWaysToTheNavigator)
{
    SettingsNavigator navigator;
    navigator.setSelection(SettingsNavigator::Tab::syntax);
    // The callback supplies content for the Folders tab only and answers null for the others; all
    // six labels must appear regardless.
    SettingsWindow window(navigator, [](SettingsNavigator::Tab tab) -> QWidget* {
        return tab == SettingsNavigator::Tab::folders ? new QWidget : nullptr;
    });
    QStringList labels;
    for (int i = 0; i < window.tabs()->count(); ++i)
        labels.append(window.tabs()->tabText(i));
    EXPECT_EQ(labels, (QStringList { "General", "Syntax", "Notifications", "Folders", "Integration", "Our Apps" }));
    EXPECT_EQ(window.tabs()->currentIndex(), 1); // opened on the navigator's tab

    // Navigator to window first, then window to navigator: apps is the sixth tab, index 5, and
    // index 2 must come back as notifications.
    navigator.setSelection(SettingsNavigator::Tab::apps);
    EXPECT_EQ(window.tabs()->currentIndex(), 5);
    window.tabs()->setCurrentIndex(2);
    EXPECT_EQ(navigator.selection(), SettingsNavigator::Tab::notifications);
}

TEST(SettingsWindowTest, theOpenActionShowsOneWindowOnTheChosenTabAndDoesNothingBeforeItIsInstalled)
{
    SettingsNavigator navigator;
    navigator.setSelection(SettingsNavigator::Tab::folders);
    navigator.open(); // nothing installed yet
    int made = 0;
    // A QPointer turns null when its widget is destroyed, so the assertion after the second open
    // covers both that a window was made and that it still exists.
    QPointer<SettingsWindow> window;
    SettingsOpenerBridge::install(navigator, [&] {
        ++made;
        window = new SettingsWindow(navigator);
        return window.data();
    });
    // The open made before installing is dropped rather than queued, so installing must not create
    // a window by itself.
    EXPECT_EQ(made, 0);
    navigator.open();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->tabs()->tabText(window->tabs()->currentIndex()), QStringLiteral("Folders"));
    // The selection changes while the window is up, so the second open must reuse it: the count
    // stays 1 and the tab moves from Folders to index 0.
    navigator.setSelection(SettingsNavigator::Tab::general);
    navigator.open();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    // The window was made without a parent, so the test deletes it here, while the navigator it
    // was built with still exists.
    delete window;
}

class NeverUpdater : public Updater {
public:
    void start() override { }
    void setAutomaticallyChecksForUpdates(bool) override { }
    void checkForUpdatesInBackground() override { }
    void checkForUpdates() override { }
    bool canCheckForUpdates() const override { return false; }
};

class ApplicationShellTest : public ::testing::Test {
protected:
    // The body runs before any member is destroyed, so deletions that the shell and windows
    // deferred are carried out while the registry, store and fixture they may refer to are still
    // alive.
    ~ApplicationShellTest() override
    {
        shell.reset();
        windows.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The shell runs these callbacks while it is being constructed: the first test finds all four
    // steps logged before it calls launch.
    void makeShell()
    {
        shell = std::make_unique<ApplicationShell>(registry,
            ApplicationShell::Components {
                .makeDelegate =
                    [this] {
                        steps << "delegate";
                        AppDelegate::Environment environment;
                        environment.windows = &registry;
                        environment.mergeInputs = &mergeInputs;
                        environment.scratchDirectory = fixture.folder.filePath(QStringLiteral("Scratch"));
                        environment.supportDirectoryOverride = fixture.folder.filePath(QStringLiteral("Support"));
                        return std::make_unique<AppDelegate>(environment);
                    },
                .makeUpdater =
                    [this] {
                        steps << "updater";
                        return std::make_unique<UpdaterController>(std::make_unique<NeverUpdater>(), false);
                    },
                .loadLanguages = [this] { steps << "languages"; },
                .startCatalogTask = [this] { steps << "catalog"; },
            });
    }

    // Windows the fake factory made, by workspace.
    void openWindow(const QUuid& id, bool)
    {
        // An id the registry doesn't know yields a new workspace with that id, which the
        // restored-window test relies on.
        const ComparisonWindows::Workspace workspace = registry.workspace(id);
        auto window = std::make_unique<testing::FakeWindow>(registry, *workspace);
        registry.windowDidAttach(*workspace, *window);
        opened.append(id);
        windows.push_back(std::move(window));
    }

    // Declaration order matters: the store, registry and merge inputs are each built from members
    // above them, and destruction runs in reverse.
    testing::WindowsFixture fixture;
    std::unique_ptr<SessionStore> store = fixture.makeStore();
    ComparisonWindows registry { *store, fixture.settings };
    MergeInputStore mergeInputs { fixture.folder.filePath(QStringLiteral("MergeInputs")) };
    QStringList steps;
    QList<QUuid> opened;
    std::vector<std::unique_ptr<testing::FakeWindow>> windows;
    std::unique_ptr<ApplicationShell> shell;
};

TEST_F(ApplicationShellTest, startsInOrderAndTheFirstLaunchShowsOneWindowOnTheFirstWorkspace)
{
    makeShell();
    EXPECT_EQ(steps, (QStringList { "delegate", "updater", "languages", "catalog" }));
    EXPECT_FALSE(shell->updater().canCheckForUpdates());
    EXPECT_TRUE(opened.isEmpty());

    shell->launch([this](const QUuid& id, bool raise) { openWindow(id, raise); });
    EXPECT_TRUE(shell->delegate().hasLaunched());
    EXPECT_EQ(opened, (QList<QUuid> { registry.workspaces()[0]->id() }));
    EXPECT_EQ(registry.workspaces().size(), 1);

    // The bridge serves later requests: a new window for a new workspace, none for a shown one.
    registry.presentActive(true);
    // Just one id is added to the list, so presenting the already shown workspace before this
    // asked for no window.
    const ComparisonWindows::Workspace added = registry.openNewWindow();
    EXPECT_EQ(opened, (QList<QUuid> { registry.workspaces()[0]->id(), added->id() }));
}

TEST_F(ApplicationShellTest, aWindowRestoredWithAnUnknownIdentifierGetsANewEmptyWorkspace)
{
    makeShell();
    // Filling the first store beforehand makes the empty tab list below meaningful: the restored
    // workspace took nothing over from it.
    store->open(testing::files(1));
    const QUuid restored = QUuid::createUuid();
    openWindow(restored, true);
    ASSERT_EQ(registry.workspaces().size(), 2);
    EXPECT_EQ(registry.workspaces()[1]->id(), restored);
    EXPECT_TRUE(registry.workspaces()[1]->store().tabs().isEmpty());
}

// A shown widget with the registry's handle as its child, as comparison windows have.
class WidgetWindow : public ComparisonWindow {
public:
    explicit WidgetWindow(QWidget& widget)
        : ComparisonWindow(&widget)
        , widget_(widget)
    {
    }
    bool isVisible() const override { return widget_.isVisible(); }
    bool isKeyWindow() const override { return widget_.isActiveWindow(); }
    void deminiaturize() override { }
    void makeKeyAndOrderFront() override
    {
        // Raising changes only the stacking order; activating is what makes isKeyWindow true.
        widget_.raise();
        widget_.activateWindow();
    }
    void close() override { widget_.close(); }
    void setFrameTopLeftPoint(const QPointF&) override { }

private:
    QWidget& widget_;
};

TEST_F(ApplicationShellTest, aQuietPresentationGivesTheFocusBackToTheWindowThatHadIt)
{
    QWidget previous;
    previous.show();
    QApplication::setActiveWindow(&previous);
    ASSERT_EQ(QApplication::activeWindow(), &previous);

    std::unique_ptr<QWidget> made;
    WindowOpenerBridge::install(registry, [&](const QUuid& id, bool) {
        made = std::make_unique<QWidget>();
        // The handle becomes a child of the widget, which deletes it, so it needs no owner here.
        auto* handle = new WidgetWindow(*made);
        made->show();
        // A window manager may hand the new window the focus anyway.
        QApplication::setActiveWindow(made.get());
        registry.windowDidAttach(*registry.workspace(id), *handle);
    });
    const QUuid id = QUuid::createUuid();
    // False asks for a presentation without focus. The opener takes the focus before attaching its
    // window, so the registry has to hand it back.
    registry.present(*registry.workspace(id), false);
    ASSERT_TRUE(made);
    // Polled because the focus may return only after further events are processed; the workspace's
    // hook must be empty by then.
    EXPECT_TRUE(testing::waitUntil([&] { return QApplication::activeWindow() == &previous; }, 1000));
    EXPECT_FALSE(registry.workspace(id)->onPresentedWithoutFocus);
}

} // namespace
} // namespace tavlon
