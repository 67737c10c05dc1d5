/*
 * Drives a main window through its session store, the tab strip's callbacks, synthetic key events
 * and the application palette, then checks the page, title, colours and tabs that result. The
 * fixture joins one store to a registry whose models come from fakes, and the windows get view
 * makers that record each call. A test usually changes the store, lets the window ask for a model
 * and a view, and compares the record with the window's content. Work that the window puts off
 * shows only after posted events have run, so several tests run them by hand. Palettes,
 * environment variables and appear hooks are shared by the whole process, so the tests that change
 * them put them back.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <QtCore/QThread>

#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <list>
#include <memory>
#include <vector>

#include "Support/Appearance.h"
#include "Syntax/LanguageChangeNotifier.h"
#include "Syntax/SyntaxThemeStore.h"
#include "Syntax/ThemePalette.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"
#include "Chrome/WindowPlacement.h"
#include "Windows/MainWindow.h"
#include "Windows/MainWindowClosing.h"
#include "Windows/TabStrip.h"
#include "Windows/WindowChrome.h"
#include "Windows/WindowCloseInterceptor.h"
#include "WindowsTestSupport.h"

// The platform key path that QtTest uses too: shortcuts first, then the key event.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
    const QString& text, bool autorep, ushort count);

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// One view made by the window, as the makers saw it.
struct MadeView {
    QUuid sessionID;
    ComparisonViewKind kind;
    // Belongs to the parent given to the maker, not to this record. The tests compare the pointer
    // with the window's content and do not look inside it.
    QWidget* widget;
    // Type-erased so that one record fits every kind. Only its address matters: null means no
    // model, and equal addresses mean the model was reused.
    const void* model; // the model of the kind
};

// The members depend on their order. The store is made from the fixture, the registry takes the
// store, and the windows come last so that they go before everything they refer to.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest()
    {
        ModelFactories factories;
        // Counts the calls, so that a test can tell a model that was kept from one that was made
        // again.
        factories.file = [this](const ComparisonSession& session, DiffSettings&) {
            ++fileModelsMade;
            return std::make_shared<FakeFileModel>(log, session.title());
        };
        factories.merge = [this](const ComparisonSession& session) {
            return std::make_shared<FakeMergeModel>(log, session.title());
        };
        factories.folder = [this](const ComparisonSession& session, SessionStore& initial) {
            return std::make_shared<FakeFolderModel>(log, session.title(), &initial);
        };
        factories.review = [this](const ComparisonSession& session, DiffSettings&, SessionStore&) {
            return std::make_shared<FakeReviewModel>(log, session.title());
        };
        factories.image = [](const ComparisonSession&, DiffSettings&) { return std::make_shared<FakeImageModel>(); };
        // Decides by the name alone, so the paths in the tests need not exist on disk.
        factories.isImage = [](const QString& path) { return path.endsWith(QLatin1String(".png")); };
        // Installed before a test body runs, so that windows made there get fake models.
        registry.models().setFactories(factories);
    }
    ~MainWindowTest() override
    {
        // The windows must go while the registry, the store and the kept view makers still exist.
        // Deletions they put off are then delivered by hand, since no event loop runs between here
        // and the end of the members.
        windows.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Makers that record what they were given and make a label named after the kind. Kept by the
    // fixture, since a window holds its factories by reference.
    const ComparisonViewFactories& recordingViews(bool withImage = true)
    {
        // Returns a maker bound to its label text. The name is kept as a bare pointer, which is
        // sound only because the callers pass string literals.
        const auto record = [this](const char* name) {
            return [this, name](const ComparisonViewContext& context, QWidget* parent) -> QWidget* {
                // The context has one model pointer per kind, and only the one that matches the
                // kind is read. A context with its model in the wrong place is therefore recorded
                // with null, which the tests check for.
                const void* model = nullptr;
                switch (context.kind) {
                case ComparisonViewKind::merge:
                    model = context.mergeModel.get();
                    break;
                case ComparisonViewKind::folder:
                    model = context.folderModel.get();
                    break;
                case ComparisonViewKind::review:
                    model = context.reviewModel.get();
                    break;
                case ComparisonViewKind::image:
                    model = context.imageModel.get();
                    break;
                case ComparisonViewKind::file:
                    model = context.fileModel.get();
                    break;
                }
                auto* label = new QLabel(QString::fromLatin1(name), parent);
                made.push_back({ context.session.id, context.kind, label, model });
                return label;
            };
        };
        ComparisonViewFactories views;
        views.merge = record("merge");
        views.folder = record("folder");
        views.review = record("review");
        // Left unset on request, to make the window fall back to the file view for images.
        if (withImage)
            views.image = record("image");
        views.file = record("file");
        return keptViews.emplace_back(std::move(views));
    }

    // The reference stays good while more windows are added, since the vector moves the owning
    // pointers and not the windows. It ends when the fixture clears the list.
    MainWindow& makeWindow(const ComparisonWindows::Workspace& workspace, const ComparisonViewFactories& views)
    {
        windows.push_back(std::make_unique<MainWindow>(registry, workspace, views, fixture.defaults.get()));
        return *windows.back();
    }
    // Uses the workspace that the tests drive through `store`. The placeholders hold no makers, so
    // the window has to fill in its own placeholder pages.
    MainWindow& makeWindow() { return makeWindow(registry.workspaces().first(), placeholders); }

    // Gives an empty string for a window without content, so a comparison fails instead of
    // crashing.
    static QString contentName(const MainWindow& window)
    {
        return window.content() ? window.content()->objectName() : QString();
    }

    // The ids in the store's tab order, so a position in this list is the tab's index counted from
    // 0.
    QList<QUuid> tabIDs() const
    {
        QList<QUuid> ids;
        for (const SessionTab& tab : store->tabs())
            ids.append(tab.id);
        return ids;
    }

    // A list, because adding to it leaves references to earlier elements valid, and windows hold
    // such references. Declared first so that it is destroyed last.
    std::list<ComparisonViewFactories> keptViews;
    WindowsFixture fixture;
    std::unique_ptr<SessionStore> store = fixture.makeStore();
    LanguageChangeNotifier languages;
    ComparisonWindows registry { *store, fixture.settings };
    ComparisonViewFactories placeholders;
    CallLog log = std::make_shared<QStringList>();
    int fileModelsMade = 0;
    std::vector<MadeView> made;
    std::vector<std::unique_ptr<MainWindow>> windows;
};

// Content ---------------------------------------------------------------------------------------

TEST_F(MainWindowTest, WithoutTabsTheWelcomeScreenStandsAloneAndReachesTheTitlebar)
{
    MainWindow& window = makeWindow();
    window.show();

    // Smaller only on a screen without the room (the test screen is 800 wide).
    const QSize room = WindowPlacement::room(window.screen()->availableGeometry(), WindowPlacement::frameMargins(&window));
    // The bound applies to each side separately: with room for 780 by 560, the expected minimum is
    // 780 by 520.
    EXPECT_EQ(window.minimumSize(), QSize(900, 520).boundedTo(room));
    EXPECT_FALSE(window.tabStrip()->isVisible());
    EXPECT_EQ(contentName(window), "tavlon.welcome.placeholder");
    EXPECT_TRUE(window.content()->property("reachesTitlebar").toBool());
    EXPECT_EQ(window.windowTitle(), "Tavlon");
}

TEST_F(MainWindowTest, ABlankTabShowsTheWelcomeScreenUnderTheStrip)
{
    MainWindow& window = makeWindow();
    window.show();
    store->openBlankTab();

    EXPECT_TRUE(window.tabStrip()->isVisible());
    // The page has the same name as without tabs. The property and the position below tell the two
    // cases apart.
    EXPECT_EQ(contentName(window), "tavlon.welcome.placeholder");
    EXPECT_FALSE(window.content()->property("reachesTitlebar").toBool());
    EXPECT_GT(window.content()->geometry().top(), window.tabStrip()->geometry().top());
}

TEST_F(MainWindowTest, AFileComparisonWithoutItsViewShowsBothPaths)
{
    MainWindow& window = makeWindow();
    store->open(ComparisonRequest::fileDiff("/work/left.txt", "/work/right.txt"));

    // Has to stop the test on failure, because the cast below relies on the content being this
    // label.
    ASSERT_EQ(contentName(window), "tavlon.comparison.placeholder");
    const QString text = static_cast<QLabel*>(window.content())->text();
    EXPECT_TRUE(text.contains("/work/left.txt") && text.contains("/work/right.txt")) << text.toStdString();
    EXPECT_EQ(window.windowTitle(), store->activeSession()->title());
}

TEST_F(MainWindowTest, EachRequestKindGetsItsViewWithTheModelOfItsKind)
{
    MainWindow& window = makeWindow(registry.workspaces().first(), recordingViews());
    // The mixed pair of a .png and a .txt expects the image view: one image side is enough. Both
    // review requests share a kind although they come from different sources.
    const QList<std::pair<ComparisonRequest, ComparisonViewKind>> cases = {
        { ComparisonRequest::merge("/w/b", "/w/l", "/w/r", "/w/o", QUuid::createUuid()), ComparisonViewKind::merge },
        { ComparisonRequest::folderDiff("/w/l", "/w/r"), ComparisonViewKind::folder },
        { ComparisonRequest::gitChanges("/w/repo", GitDiffScope::staged()), ComparisonViewKind::review },
        { ComparisonRequest::pairsReview("/w/pairs.json"), ComparisonViewKind::review },
        { ComparisonRequest::fileDiff("/w/a.png", "/w/b.txt"), ComparisonViewKind::image },
        { ComparisonRequest::fileDiff("/w/a.txt", "/w/b.txt"), ComparisonViewKind::file },
    };
    for (const auto& [request, kind] : cases) {
        // Cleared for each request, so a size of 1 shows that opening made exactly one view and
        // that no earlier tab's view was rebuilt.
        made.clear();
        store->open(request);
        // Checked straight after opening, with no events run: when the image question is answered
        // quickly, the view must already be there.
        ASSERT_EQ(made.size(), 1u) << request.title().toStdString();
        EXPECT_EQ(made.front().kind, kind) << request.title().toStdString();
        EXPECT_EQ(made.front().sessionID, *store->activeSessionID());
        EXPECT_NE(made.front().model, nullptr) << request.title().toStdString();
        EXPECT_EQ(window.content(), made.front().widget);
    }
}

TEST_F(MainWindowTest, AnImagePairWithoutAnImageViewIsShownByTheFileView)
{
    makeWindow(registry.workspaces().first(), recordingViews(false));
    store->open(ComparisonRequest::fileDiff("/w/a.png", "/w/b.png"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front().kind, ComparisonViewKind::file);
    // The recorder reads the file model for this kind, so this also shows that the fallback brings
    // the right model and not just the other view.
    EXPECT_NE(made.front().model, nullptr);
}

// The files' headers are read off the main thread: while a read takes long (a slow mount) the
// window shows an empty page, then the view the answer picks.
TEST_F(MainWindowTest, AComparisonWhoseHeadersAreSlowToReadShowsItsViewOnceRead)
{
    // Set on the test's thread and read on another, hence atomic. Shared ownership keeps the flag
    // alive for as long as the factories hold the function.
    auto released = std::make_shared<std::atomic<bool>>(false);
    // Starts from the fixture's factories, so that only the image question changes and the models
    // stay fakes.
    ModelFactories factories = registry.models().factories();
    factories.isImage = [released](const QString& path) {
        // Blocks until the test releases it. Were it called on the main thread, the call to open
        // below would never return.
        while (!released->load())
            QThread::msleep(2);
        return path.endsWith(QLatin1String(".png"));
    };
    registry.models().setFactories(factories);
    MainWindow& window = makeWindow(registry.workspaces().first(), recordingViews());
    store->open(ComparisonRequest::fileDiff("/w/a.png", "/w/b.txt"));
    // Opening has returned while the read is still blocked, so no maker may have been called yet.
    EXPECT_TRUE(made.empty());
    ASSERT_NE(window.content(), nullptr);
    EXPECT_EQ(window.content()->objectName(), "tavlon.window.awaitingFiles");
    released->store(true);
    // The answer comes from another thread, so the view cannot be expected at once; the wait ends
    // early when it arrives and gives up after 5000 ms.
    ASSERT_TRUE(waitUntil([&] { return !made.empty(); }, 5000));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front().kind, ComparisonViewKind::image);
    EXPECT_EQ(window.content(), made.front().widget);
}

TEST_F(MainWindowTest, SwitchingTabsKeepsModelsButMakesViewsAfresh)
{
    MainWindow& window = makeWindow(registry.workspaces().first(), recordingViews());
    store->open(files(1));
    store->open(files(2));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0].model, made[1].model);

    // Tabs are numbered from 1 here, so this returns to the first session. It adds a third view
    // that shares its model with the first, while the count of models stays at 2.
    store->activateTab(1);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[2].sessionID, made[0].sessionID);
    EXPECT_EQ(made[2].model, made[0].model);
    EXPECT_EQ(window.content(), made[2].widget);
    EXPECT_EQ(fileModelsMade, 2);

    // A rename changes the tabs but not what the active tab shows.
    store->renameTab(made[0].sessionID, QStringLiteral("Renamed"));
    // Still 3: the rename reached the title without a new view being made.
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(window.windowTitle(), "Renamed");
}

TEST_F(MainWindowTest, TheImageDecisionIsMadeOncePerSession)
{
    int asked = 0;
    ModelFactories factories = registry.models().factories();
    factories.isImage = [&asked](const QString&) {
        ++asked;
        return false;
    };
    registry.models().setFactories(factories);
    makeWindow(registry.workspaces().first(), recordingViews());
    store->open(files(1));
    store->openBlankTab();
    store->activateTab(1);
    // Coming back to the tab must reuse the decision; asking again would bring the count to 4.
    EXPECT_EQ(asked, 2); // both sides, once
    // The first tab gets one view when opened and one on the return. The blank tab in between adds
    // nothing, as the welcome page does not come from these makers.
    EXPECT_EQ(made.size(), 2u);
}

// Shortcuts ---------------------------------------------------------------------------------------

class MainWindowShortcutTest : public MainWindowTest {
protected:
    // Shortcuts of a window are matched only while it is active, and activation may arrive late,
    // so this waits for it before any key is pressed.
    MainWindow& activeWindowWithTabs(int count)
    {
        MainWindow& window = makeWindow();
        for (int n = 1; n <= count; ++n)
            store->open(files(n));
        window.show();
        window.activateWindow();
        // A fatal assertion cannot be used here, since it returns without a value and this method
        // returns a reference.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }, 1000));
        return window;
    }
    // The window must have been shown, because its native handle is null before that. The keys
    // enter at the platform level; an event sent straight to a widget would bypass the shortcuts.
    void press(MainWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        qt_handleKeyEvent(window.windowHandle(), QEvent::KeyPress, key, modifiers, QString(), false, 1);
        qt_handleKeyEvent(window.windowHandle(), QEvent::KeyRelease, key, modifiers, QString(), false, 1);
    }
    // Counts from 0, unlike activateTab, which counts from 1. There must be an active tab, as its
    // id is dereferenced unchecked.
    qsizetype activeIndex() const { return tabIDs().indexOf(*store->activeTabID()); }
};

TEST_F(MainWindowShortcutTest, NumbersPickTabsAndANumberBeyondTheLastDoesNothing)
{
    MainWindow& window = activeWindowWithTabs(3);
    press(window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(activeIndex(), 0);
    press(window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(activeIndex(), 1);
    // There are three tabs, so 5 has no target: the second tab stays active and no tab is added.
    press(window, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(activeIndex(), 1);
    EXPECT_EQ(store->tabs().size(), 3);
}

TEST_F(MainWindowShortcutTest, PreviousAndNextTabWrapAround)
{
    MainWindow& window = activeWindowWithTabs(3);
    // Each pair of keys: next, then previous (Ctrl+Shift+Tab arrives as Backtab).
    const std::pair<std::pair<Qt::Key, Qt::KeyboardModifiers>, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys[] = {
        { { Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier },
            { Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier } },
        { { Qt::Key_Tab, Qt::ControlModifier }, { Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier } },
        { { Qt::Key_PageDown, Qt::ControlModifier }, { Qt::Key_PageUp, Qt::ControlModifier } },
    };
    for (const auto& [next, previous] : keys) {
        // Each round starts on the last tab, so the first step has to wrap. The index goes from 2
        // to 0 with next, back to 2 with previous, then to 1 by a plain step.
        store->activateTab(3);
        ASSERT_EQ(activeIndex(), 2);
        press(window, next.first, next.second);
        EXPECT_EQ(activeIndex(), 0) << next.first;
        press(window, previous.first, previous.second);
        EXPECT_EQ(activeIndex(), 2) << previous.first;
        press(window, previous.first, previous.second);
        EXPECT_EQ(activeIndex(), 1) << previous.first;
    }
}

TEST_F(MainWindowShortcutTest, NewTabOpensOneBlankTabAndTheShortcutsShowNowhere)
{
    MainWindow& window = activeWindowWithTabs(1);
    press(window, Qt::Key_T, Qt::ControlModifier);
    press(window, Qt::Key_T, Qt::ControlModifier);
    // One file tab and one blank tab: the second key press must not add another blank one.
    ASSERT_EQ(store->tabs().size(), 2);
    EXPECT_TRUE(store->activeTab()->isEmpty());
    EXPECT_EQ(contentName(window), "tavlon.welcome.placeholder");

    EXPECT_EQ(window.tabShortcuts().size(), 12);
    // Failures print the object name, because the text is expected to be empty and could not
    // identify the action.
    for (const QAction* shortcut : window.tabShortcuts())
        EXPECT_TRUE(shortcut->text().isEmpty()) << shortcut->objectName().toStdString();
}

// Pruning -----------------------------------------------------------------------------------------

TEST_F(MainWindowTest, ThePruningWaitsForAChangeOfTheSessionList)
{
    // A model whose session no window holds.
    const ComparisonSession orphan { QUuid::createUuid(), files(9) };
    // Asking for the model is what creates it. The fake writes the session's title and "tearDown"
    // to the log when it is dropped, which is the sign of pruning used below.
    registry.models().fileModel(orphan, fixture.settings);
    MainWindow& window = makeWindow();
    window.show();
    runPostedEvents();
    // Making and showing a window is not a change of the list, so the orphan must survive even
    // after the posted events have run.
    EXPECT_FALSE(log->contains(orphan.title() + " tearDown"));

    store->open(files(1));
    // The pruning is looked for only after the posted events, so it need not happen inside the
    // call to open.
    runPostedEvents();
    EXPECT_TRUE(log->contains(orphan.title() + " tearDown"));
}

// Here the sessions stay the same and only their order changes. The orphan again serves as the
// marker: its tearDown entry shows that the models were gone through.
TEST_F(MainWindowTest, ReorderingTabsPrunesToo)
{
    MainWindow& window = makeWindow();
    store->open(files(1));
    store->open(files(2));
    const ComparisonSession orphan { QUuid::createUuid(), files(9) };
    registry.models().fileModel(orphan, fixture.settings);
    window.show();

    store->moveTab(0, 2);
    runPostedEvents();
    EXPECT_TRUE(log->contains(orphan.title() + " tearDown"));
}

// Appearance and chrome --------------------------------------------------------------------------

TEST_F(MainWindowTest, TheAppearanceSettingPicksTheSchemeAndTheBackgroundIsShaded)
{
    MainWindow& window = makeWindow();
    store->open(files(1));
    for (const auto& [setting, appearance] : { std::pair { AppAppearance::dark, Appearance::dark },
             std::pair { AppAppearance::light, Appearance::light } }) {
        // The checks follow without running events, so the window has to take up the new setting
        // at once.
        fixture.settings.setAppearance(setting);
        EXPECT_EQ(window.colorScheme(), appearance);
        EXPECT_EQ(appearanceFor(window.palette()), appearance);
        EXPECT_EQ(window.palette().color(QPalette::Window), WindowChrome::shadedBackground(appearance));
        EXPECT_EQ(window.tabStrip()->palette().color(QPalette::Window), WindowChrome::shadedBackground(appearance));
    }
    fixture.settings.setAppearance(AppAppearance::system);
    // No scheme of its own: the window follows the desktop. Its text colour is then the desktop's,
    // while the background still gets the window's shade.
    EXPECT_EQ(window.colorScheme(), std::nullopt);
    // Worked out from the current palette, so the test holds on a light desktop and on a dark one.
    const Appearance desktop = appearanceFor(QApplication::palette());
    EXPECT_EQ(window.palette().color(QPalette::Window), WindowChrome::shadedBackground(desktop));
    EXPECT_EQ(window.palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
}

TEST_F(MainWindowTest, OnlyLightOrDarkAreForced)
{
    // With a light or dark setting the variable would have no say, as the end of this test shows.
    fixture.settings.setAppearance(AppAppearance::system);
    MainWindow& window = makeWindow();
    const struct {
        const char* value;
        std::optional<Appearance> scheme;
    } cases[] = { { "dark", Appearance::dark }, { "light", Appearance::light }, { "sepia", std::nullopt },
        { "Dark", std::nullopt }, { " dark", std::nullopt } };
    for (const auto& test : cases) {
        // Nothing tells the window about the change, so the variable has to be read again on each
        // query. The value must match exactly: a capital letter or a leading space makes it count
        // as unset.
        qputenv("TAVLON_FORCE_APPEARANCE", test.value);
        EXPECT_EQ(window.colorScheme(), test.scheme) << test.value;
    }
    qunsetenv("TAVLON_FORCE_APPEARANCE");
    // The setting wins over the forced appearance.
    qputenv("TAVLON_FORCE_APPEARANCE", "dark");
    fixture.settings.setAppearance(AppAppearance::light);
    EXPECT_EQ(window.colorScheme(), Appearance::light);
    // The environment belongs to the process, so a value left behind would reach later tests.
    qunsetenv("TAVLON_FORCE_APPEARANCE");
}

TEST_F(MainWindowTest, TheChromeFollowsTheDesktopAndTheTheme)
{
    MainWindow& window = makeWindow();
    // This palette and the pane background below are global, so both are saved here and restored
    // at the end.
    const QPalette desktop = QApplication::palette();
    const DynamicColor pane = ThemePalette::shared().paneBackground;

    // A theme change: new pane backgrounds, then a new generation (the window already has the
    // theme store's).
    ThemePalette::shared().paneBackground = DynamicColor(QColor(250, 240, 220), QColor(20, 30, 40));
    // The new colours must be in place before this call, because it is what makes the window take
    // them up. One above the store's generation is sure to differ from the one the window has.
    window.chrome().setThemeGeneration(SyntaxThemeStore::shared().generation() + 1);
    const Appearance appearance = appearanceFor(window.palette());
    EXPECT_EQ(window.palette().color(QPalette::Window), WindowChrome::shadedBackground(appearance));
    // Keeps the check above from passing for nothing: the shade made from the old pane colours
    // must differ from the current one.
    EXPECT_NE(
        WindowChrome::shadedBackground(appearance), DiffPalette::shadedBackground(pane, pane).resolved(appearance));

    // The desktop turns dark: the window follows with its own shade.
    QPalette dark = WindowChrome::palette(desktop, Appearance::dark);
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    QApplication::setPalette(dark);
    // The running application tells every widget; the test's application is not running.
    QEvent changed(QEvent::ApplicationPaletteChange);
    // This search leaves out the window itself, so only its descendants are sent the event here.
    for (QWidget* widget : window.findChildren<QWidget*>())
        QCoreApplication::sendEvent(widget, &changed);
    EXPECT_EQ(window.palette().color(QPalette::Window), WindowChrome::shadedBackground(Appearance::dark));

    QApplication::setPalette(desktop);
    ThemePalette::shared().paneBackground = pane;
}

// The window in the registry ----------------------------------------------------------------------

TEST_F(MainWindowTest, PresentingMakesAWindowThatBindsToItsWorkspaceAndRunsTheAppearHooks)
{
    QList<SessionStore*> hookStores;
    // Replaces the whole list of hooks, so that only this one runs. It refers to a local list and
    // must not stay installed once that is gone.
    MainWindow::appearHooks() = { [&hookStores](SessionStore& hooked) { hookStores.append(&hooked); } };
    const auto workspace = registry.makeWorkspace(QUuid::createUuid());

    // This window is not in the fixture's list. The guarded pointer turns null when the window is
    // deleted, which lets the test watch it go.
    QPointer<MainWindow> window = MainWindow::present(registry, workspace->id(), true);
    runPostedEvents();

    ASSERT_TRUE(window);
    // The binding is checked from both sides: the workspace knows this window's handle, and the
    // window uses this workspace's store.
    EXPECT_EQ(workspace->window(), &window->handle());
    EXPECT_EQ(&window->store(), &workspace->store());
    // Exactly one entry: the hook ran once, and with the store of the new workspace and not the
    // fixture's.
    EXPECT_EQ(hookStores, QList<SessionStore*> { &workspace->store() });
    MainWindow::appearHooks().clear();

    // The registry closes it without asking; the window goes and so does its empty workspace.
    window->handle().close();
    // Closing only schedules the deletion, and without a running event loop it has to be delivered
    // by hand before the pointer can be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(registry.workspaces().contains(workspace));
}

TEST_F(MainWindowTest, TheStripsCloseCommandsGoThroughTheWindowsClosing)
{
    // A workspace of its own, since the test ends with it gone from the registry.
    const auto workspace = registry.makeWorkspace(QUuid::createUuid());
    MainWindow& window = makeWindow(workspace, placeholders);
    window.show();
    workspace->store().open(files(1));
    workspace->store().open(files(2));
    workspace->store().open(files(3));
    // A copy, so that the ids can still be used after their tabs have been closed.
    const QList<SessionTab> tabs = workspace->store().tabs();

    // Calls the strip's callback directly, as a click on a tab's close button would. Two of the
    // three tabs remain, so the window stays open.
    window.tabStrip()->onClose(tabs[0].id);
    EXPECT_EQ(workspace->store().tabs().size(), 2);
    EXPECT_TRUE(window.isVisible());

    // These are the last two tabs, so closing them together also closes the window and takes its
    // workspace out of the registry.
    window.tabStrip()->onCloseMany({ tabs[1].id, tabs[2].id });
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(workspace->store().tabs().isEmpty());
    EXPECT_FALSE(registry.workspaces().contains(workspace));
}

TEST_F(MainWindowTest, TheNewTabButtonOpensABlankTab)
{
    MainWindow& window = makeWindow();
    store->open(files(1));
    window.tabStrip()->onNewTab();
    ASSERT_EQ(store->tabs().size(), 2);
    EXPECT_TRUE(store->activeTab()->isEmpty());
}

} // namespace
