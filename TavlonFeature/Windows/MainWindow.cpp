/*
 * Builds the window of one workspace and keeps its content in step with the workspace's store.
 * Signals of the store lead to refreshContent, which compares a key of the active tab with the one
 * last shown and replaces the view through makeContent only when they differ or no view is left. A
 * changed list of sessions also makes the registry prune the shared models. The registry drives
 * the window through Handle, while the show, activation and close events report back to the
 * registry.
 */
#include "Windows/MainWindow.h"

#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/WindowPlacement.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Settings/SettingChoices.h"
#include "Syntax/SyntaxThemeStore.h"
#include "Windows/DiffViewModelStore.h"
#include "Windows/MainWindowClosing.h"
#include "Windows/TabStrip.h"
#include "Windows/WindowChrome.h"
#include "Windows/WindowCloseInterceptor.h"

namespace tavlon {

// What the registry drives of the window.
class MainWindow::Handle : public ComparisonWindow {
public:
    explicit Handle(MainWindow& window)
        : ComparisonWindow(&window)
        , window_(window)
    {
    }
    bool isVisible() const override { return window_.isVisible(); }
    bool isKeyWindow() const override { return window_.isActiveWindow(); }
    // Clears the minimized flag alone, so a window that was also maximized comes back maximized.
    void deminiaturize() override { window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized); }
    void makeKeyAndOrderFront() override
    {
        window_.show();
        window_.raise();
        window_.activateWindow();
    }
    // The registry closes a window whose tabs have gone elsewhere: nothing to ask.
    void close() override { window_.closeInterceptor().closeWithoutAsking(); }
    void setFrameTopLeftPoint(const QPointF& point) override
    {
        window_.move(point.toPoint());
        // Wherever the point is, the whole window stays on its screen.
        if (const QScreen* screen = window_.screen()) {
            // geometry() leaves out the window frame, so the frame's margins are passed along to
            // keep the title bar and borders on the screen too.
            window_.setGeometry(WindowPlacement::keptInside(
                window_.geometry(), screen->availableGeometry(), WindowPlacement::frameMargins(&window_)));
        }
    }

private:
    MainWindow& window_;
};

QList<MainWindow::AppearHook>& MainWindow::appearHooks()
{
    // Created on the first call, so hooks can be added whatever the order in which other static
    // objects are set up.
    static QList<AppearHook> hooks;
    return hooks;
}

MainWindow::MainWindow(ComparisonWindows& registry, ComparisonWindows::Workspace workspace,
    const ComparisonViewFactories& views, QSettings* defaults, QWidget* parent)
    : QMainWindow(parent)
    , registry_(registry)
    , workspace_(std::move(workspace))
    , views_(views)
    , handle_(new Handle(*this))
{
    setObjectName(QStringLiteral("tavlon.window.main"));
    setWindowTitle(QStringLiteral("Tavlon"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(startWidth, startHeight);

    SessionStore& sessions = store();
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("tavlon.window.content"));
    layout_ = new QVBoxLayout(central);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    strip_ = new TabStrip(sessions, registry_, central);
    strip_->setFixedHeight(TabStrip::stripHeight);
    if (defaults)
        strip_->setDefaults(defaults);
    layout_->addWidget(strip_);
    setCentralWidget(central);

    closing_ = new MainWindowClosing(sessions, registry_.models(), this, this);
    interceptor_ = new WindowCloseInterceptor(
        *this, [this](CloseRequestSource source) { return closing_->handleWindowCloseRequest(source); }, defaults);
    strip_->onClose = [this](const QUuid& tabID) { closing_->closeTab(tabID); };
    strip_->onCloseMany = [this](const QList<QUuid>& tabIDs) { closing_->requestCloseTabs(tabIDs); };
    strip_->onNewTab = [this] { store().openBlankTab(); };

    chrome_ = new WindowChrome(*this, colorScheme());
    connect(chrome_, &WindowChrome::applied, this,
        [this](const QPalette& palette) { strip_->setColors(TabStripColors::fromPalette(palette)); });
    // The connection above only catches later changes, so the strip gets its first colours here.
    strip_->setColors(TabStripColors::fromPalette(palette()));
    connect(&registry_.settings(), &DiffSettings::appearanceChanged, this,
        [this] { chrome_->setColorScheme(colorScheme()); });
    // The window's surfaces follow the active themes.
    chrome_->setThemeGeneration(SyntaxThemeStore::shared().generation());
    // The theme store is shared and not owned by the window. With the chrome as context, the
    // connection ends when the chrome is destroyed.
    connect(&SyntaxThemeStore::shared(), &SyntaxThemeStore::generationChanged, chrome_,
        [chrome = chrome_](qint64 generation) { chrome->setThemeGeneration(generation); });

    addShortcuts();

    // Content first, then pruning: when the models of a closed session are dropped, the window has
    // already turned to the view of the new active tab.
    connect(&sessions, &SessionStore::tabsChanged, this, [this] {
        refreshContent();
        sessionsChanged();
    });
    connect(&sessions, &SessionStore::activeTabChanged, this, &MainWindow::refreshContent);
    // The active comparison waited for its files' headers: its view can be made now.
    connect(&registry_.models(), &DiffViewModelStore::imagePairDecided, this, [this](const QUuid& sessionID) {
        // The flag alone is not enough. It stays set when a welcome page replaces the waiting one,
        // so the key must also name the session that was answered.
        if (awaitsImageAnswer_ && contentKey_ && contentKey_->kind == ContentKey::Kind::session
            && contentKey_->id == sessionID) {
            // The active tab still gives the same key, and refreshContent would return early.
            // Clearing the stored key forces the empty page to be replaced.
            contentKey_.reset();
            refreshContent();
        }
    });
    // Sessions already in the store are the starting point, so building a window for them prunes
    // nothing.
    lastSessionIDs_ = sessionIDs();
    refreshContent();
}

MainWindow::~MainWindow() = default;

MainWindow* MainWindow::present(ComparisonWindows& registry, const QUuid& workspaceID, bool raise)
{
    auto* window = new MainWindow(registry, registry.workspace(workspaceID));
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Must be set before show(), which consults it to decide whether the new window takes the
    // focus.
    window->setAttribute(Qt::WA_ShowWithoutActivating, !raise);
    window->show();
    if (raise) {
        window->raise();
        window->activateWindow();
    }
    return window;
}

SessionStore& MainWindow::store() const
{
    return workspace_->store();
}

std::optional<Appearance> MainWindow::colorScheme() const
{
    // The namespace is spelled out because this method hides the free function of the same name.
    if (const std::optional<Appearance> chosen = tavlon::colorScheme(registry_.settings().appearance()))
        return chosen;
    return forcedAppearance();
}

// Shortcuts -----------------------------------------------------------------------------------

void MainWindow::addShortcut(const QString& name, const QList<QKeySequence>& keys, std::function<void()> action)
{
    auto* shortcut = new QAction(this);
    shortcut->setObjectName(name);
    shortcut->setShortcuts(keys);
    shortcut->setShortcutContext(Qt::WindowShortcut);
    connect(shortcut, &QAction::triggered, this, std::move(action));
    // The shortcut of an action works only once the action has been added to a widget.
    addAction(shortcut);
    shortcuts_.append(shortcut);
}

void MainWindow::addShortcuts()
{
    for (int number = 1; number <= 9; ++number) {
        // Tabs count from one here: for 3 the key is Qt::Key_0 + 3, which is Qt::Key_3, and the
        // store is asked for tab 3.
        addShortcut(QStringLiteral("tavlon.shortcut.tab%1").arg(number),
            { QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + number)) }, [this, number] { store().activateTab(number); });
    }
    addShortcut(QStringLiteral("tavlon.shortcut.newTab"), { QKeySequence(Qt::CTRL | Qt::Key_T) },
        [this] { store().openBlankTab(); });
    // With Shift held the bracket keys may arrive as braces, depending on the keyboard layout.
    // Linux desktops switch tabs with Ctrl+Tab and Ctrl+Page Down too (Shift+Tab arrives as Backtab).
    addShortcut(QStringLiteral("tavlon.shortcut.previousTab"),
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft), QKeySequence(Qt::CTRL | Qt::Key_BraceLeft),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BraceLeft), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp) },
        [this] { store().activateAdjacentTab(false); });
    addShortcut(QStringLiteral("tavlon.shortcut.nextTab"),
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight), QKeySequence(Qt::CTRL | Qt::Key_BraceRight),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BraceRight), QKeySequence(Qt::CTRL | Qt::Key_Tab),
            QKeySequence(Qt::CTRL | Qt::Key_PageDown) },
        [this] { store().activateAdjacentTab(true); });
}

// Content -------------------------------------------------------------------------------------

MainWindow::ContentKey MainWindow::contentKey() const
{
    const SessionStore& sessions = store();
    if (sessions.tabs().isEmpty())
        return { ContentKey::Kind::noTabs, {} };
    const std::optional<SessionTab> active = sessions.activeTab();
    if (!active)
        return { ContentKey::Kind::noActiveTab, {} };
    // A blank tab is keyed by the tab's id, a comparison by its session's id. Two blank tabs
    // therefore get separate welcome views, and replacing the session within one tab changes the
    // key and makes a new view.
    if (!active->session)
        return { ContentKey::Kind::blankTab, active->id };
    return { ContentKey::Kind::session, active->session->id };
}

QWidget* MainWindow::makeContent(const ContentKey& key)
{
    QWidget* parent = centralWidget();
    // All kinds without a session share the welcome view; its flag is true only when there are no
    // tabs at all.
    if (key.kind != ContentKey::Kind::session)
        return views_.makeWelcome(store(), key.kind == ContentKey::Kind::noTabs, parent);

    // Relies on the active tab having a session, which holds because refreshContent takes the key
    // from the same store just before.
    const ComparisonSession session = *store().activeSession();
    DiffViewModelStore& models = registry_.models();
    DiffSettings& settings = registry_.settings();
    awaitsImageAnswer_ = false;
    // Three states: true, false, or no value while the answer is unknown. Requests other than a
    // FileDiff keep this false and never wait.
    std::optional<bool> isImagePair = false;
    if (session.request.as<ComparisonRequest::FileDiff>())
        isImagePair = models.imagePairAnswer(session, imageAnswerWait);
    // Tests for a missing answer, not for an answer of false.
    if (!isImagePair) {
        // The files' headers are still being read (a slow mount): an empty page until they are.
        awaitsImageAnswer_ = true;
        auto* waiting = new QWidget(parent);
        waiting->setObjectName(QStringLiteral("tavlon.window.awaitingFiles"));
        return waiting;
    }
    ComparisonViewContext context { session, viewKind(session.request, *isImagePair), store(), models, settings, {}, {},
        {}, {}, {} };
    // Only the model of the chosen kind is asked for, since asking makes one when none is cached.
    // The other model fields stay empty.
    switch (context.kind) {
    case ComparisonViewKind::merge:
        context.mergeModel = models.mergeModel(session);
        break;
    case ComparisonViewKind::folder:
        context.folderModel = models.folderModel(session);
        break;
    case ComparisonViewKind::review:
        context.reviewModel = models.reviewModel(session, settings);
        break;
    case ComparisonViewKind::image:
        context.imageModel = models.imageModel(session, settings);
        break;
    case ComparisonViewKind::file:
        context.fileModel = models.fileModel(session, settings);
        break;
    }
    return views_.makeView(context, parent);
}

void MainWindow::refreshContent()
{
    const std::optional<ComparisonSession> active = store().activeSession();
    // Title and strip are updated before the early return below, so they stay current even when
    // the view is kept.
    setWindowTitle(active ? active->title() : QStringLiteral("Tavlon"));
    strip_->setVisible(!store().tabs().isEmpty());

    const ContentKey key = contentKey();
    // content_ is a QPointer and turns null if the view is destroyed elsewhere; an unchanged key
    // then still makes a new view.
    if (content_ && contentKey_ == key)
        return;
    // The old view may be the one whose action changed the tabs: it goes after this event.
    if (content_) {
        // Deletion comes later, so until then the old view must neither take room in the layout
        // nor show beside the new one.
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    contentKey_ = key;
    content_ = makeContent(key);
    // When the factory gives no view, content_ stays null and the next refresh tries again, even
    // with the same key.
    if (content_) {
        layout_->addWidget(content_, 1);
        content_->show();
    }
}

QList<QUuid> MainWindow::sessionIDs() const
{
    QList<QUuid> ids;
    for (const ComparisonSession& session : store().sessions())
        ids.append(session.id);
    return ids;
}

void MainWindow::sessionsChanged()
{
    QList<QUuid> ids = sessionIDs();
    // Order counts: going from sessions A, B to B, A is a change and prunes, while a change of
    // tabs that leaves this list equal does not.
    if (ids == lastSessionIDs_)
        return;
    lastSessionIDs_ = std::move(ids);
    registry_.pruneViewModels();
}

// Window events -------------------------------------------------------------------------------

void MainWindow::placeOnScreen()
{
    // A window placed already (moved to where a tab was dropped) stays on that point's screen.
    QScreen* screen = testAttribute(Qt::WA_Moved) ? QGuiApplication::screenAt(geometry().center()) : nullptr;
    // Also reached by a moved window whose centre lies on no screen.
    if (!screen)
        screen = WindowPlacement::openingScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = WindowPlacement::frameMargins(this);
    const QSize room = WindowPlacement::room(available, frame);
    // The smaller value wins in each direction: with room for 800 by 600, the minimum of 900 by
    // 520 becomes 800 by 520. This has to come before setGeometry, which would otherwise enlarge
    // the window to the old minimum.
    setMinimumSize(QSize(minimumWidth, minimumHeight).boundedTo(room));
    QRect placed = WindowPlacement::place(size().expandedTo(minimumSize()), available, frame);
    if (testAttribute(Qt::WA_Moved)) {
        // Only the size of the computed placement is used. The corner stays where the window was
        // moved, and is then shifted if the window would not fit there.
        placed.moveTopLeft(geometry().topLeft());
        placed = WindowPlacement::keptInside(placed, available, frame);
    } else {
        // Not exactly over another comparison window, where it would look like none opened.
        const auto taken = [this](const QPoint& corner) {
            for (QWidget* other : QApplication::topLevelWidgets()) {
                if (other != this && other->isVisible() && qobject_cast<MainWindow*>(other)
                    && other->geometry().topLeft() == corner)
                    return true;
            }
            return false;
        };
        // Each step goes 28 pixels right and down: with windows at (100, 100) and (128, 128), a
        // third meant for (100, 100) lands at (156, 156) if the screen has the room. After 20
        // steps an overlap is accepted.
        for (int step = 0; step < 20 && taken(placed.topLeft()); ++step) {
            const QRect next = WindowPlacement::keptInside(placed.translated(28, 28), available, frame);
            // The screen's edge pushed the window back to the same corner, so further steps would
            // give the same result.
            if (next.topLeft() == placed.topLeft())
                break;
            placed = next;
        }
    }
    setGeometry(placed);
    WindowPlacement::keepOnScreen(this, frame);
}

void MainWindow::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, such as when a minimized window is
    // restored. Placing happens on the first show by the application only, so that later shows
    // keep the position the user chose.
    if (!event->spontaneous() && !placed_) {
        placed_ = true;
        placeOnScreen();
    }
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    if (!attached_) {
        // The window attaches once, however often it is hidden and shown, and before the hooks
        // run, so they find it known to the registry.
        attached_ = true;
        registry_.windowDidAttach(*workspace_, *handle_);
    }
    // Iterates over a copy, so a hook that adds or removes hooks does not disturb the loop.
    const QList<AppearHook> hooks = appearHooks();
    for (const AppearHook& hook : hooks) {
        if (hook)
            hook(store());
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // This event comes both when the window gains and when it loses activation; isActiveWindow()
    // picks out the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        registry_.windowDidBecomeKey(*workspace_, *handle_);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // A refused close leaves the window open, so the registry must not be told that it has gone.
    if (event->isAccepted())
        registry_.windowDidClose(*workspace_, handle_);
}

} // namespace tavlon
