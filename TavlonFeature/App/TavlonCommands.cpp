#include "App/TavlonCommands.h"

#include "Merge/MergeCommands.h"

#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include "App/FocusedTextEditing.h"
#include "App/UpdaterController.h"
#include "Chrome/AlertPresenter.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Support/TypedKeys.h"
#include "Windows/ComparisonWindows.h"
#include "Windows/MainWindow.h"
#include "Windows/WindowCloseInterceptor.h"

namespace tavlon {

bool openRecentComparison(SessionStore& store, const RecentComparison& recent)
{
    if (!recent.request.filesExist()) {
        store.recents().remove(recent.request);
        return false;
    }
    store.open(recent.request, recent.labels.value_or(ComparisonLabels::make()), false);
    return true;
}

void moveActiveTabToNewWindow(ComparisonWindows& registry)
{
    SessionStore& store = registry.activeWorkspace()->store();
    if (const std::optional<QUuid> tab = store.activeTabID())
        registry.moveTabToNewWindow(*tab, store);
}

TavlonCommands::TavlonCommands(ComparisonWindows& registry, Hooks hooks, QObject* parent)
    : QObject(parent)
    , registry_(registry)
    , hooks_(std::move(hooks))
{
    // Every title opens with Alt and its first letter (Alt+F for File), as on every Linux desktop.
    const auto addMenu = [this](const QString& title) {
        auto* menu = new QMenu(withMnemonic(title, title.at(0)));
        menu->setObjectName(QStringLiteral("tavlon.menu.") + title);
        connect(menu, &QMenu::aboutToShow, this, &TavlonCommands::refresh);
        menus_.append(menu);
        return menu;
    };
    const auto addItem = [this](QMenu* menu, const QString& name, const QString& title, std::function<void()> run,
                             const QKeySequence& shortcut = {}) {
        QAction* item = menu->addAction(title);
        item->setObjectName(name);
        item->setShortcut(shortcut);
        connect(item, &QAction::triggered, this, [run = std::move(run)] {
            if (run)
                run();
        });
        return item;
    };

    for (const MenuLayout& layout : menuLayout()) {
        QMenu* menu = addMenu(layout.title);
        const bool isHelp = layout.title == QLatin1String("Help");
        for (const std::optional<MenuCommand>& item : layout.items) {
            if (!item) {
                menu->addSeparator();
                continue;
            }
            const MenuCommand command = *item;
            QAction* action = addItem(
                menu, menuItemObjectName(command), QString(), [this, command] { run(command); },
                menuItemShortcut(command));
            actions_.insert(command, action);
            // Help is on F1 too, as on every Linux desktop; Undo and Redo answer every key the
            // desktop's key theme gives them.
            action->setShortcuts(menuItemShortcuts(command));
            // The window's own close shortcut closes the tab; the item only shows the key, which
            // would otherwise be claimed twice in every window (and see eventFilter for the one
            // place where the item's key still meets the window's).
            if (command == MenuCommand::closeTab)
                action->setShortcutContext(Qt::WidgetShortcut);
            if (command == MenuCommand::newEmptyComparison) {
                recentMenu_ = menu->addMenu(QStringLiteral("&Open Recent Comparison"));
                recentMenu_->setObjectName(QStringLiteral("tavlon.menu.openRecent"));
                connect(recentMenu_, &QMenu::aboutToShow, this, &TavlonCommands::rebuildRecents);
            }
        }
        if (layout.title == QLatin1String("File")) {
            menu->addSeparator();
            addItem(menu, QStringLiteral("tavlon.menu.quit"), QStringLiteral("&Quit Tavlon"), hooks_.quit,
                QKeySequence::Quit)
                ->setMenuRole(QAction::QuitRole);
        } else if (layout.title == QLatin1String("Edit")) {
            menu->addSeparator();
            // The desktop's own Settings key where its key theme has one, else Ctrl+, as most
            // applications on Linux use (Qt's generic key theme has none).
            QKeySequence preferences(QKeySequence::Preferences);
            if (preferences.isEmpty())
                preferences = QKeySequence(Qt::CTRL | Qt::Key_Comma);
            settings_ = addItem(menu, QStringLiteral("tavlon.menu.settings"), QStringLiteral("S&ettings…"),
                hooks_.settings, preferences);
            settings_->setMenuRole(QAction::PreferencesRole);
        } else if (layout.title == QLatin1String("Navigate")) {
            mergeMenu_ = addMenu(QStringLiteral("Merge"));
            mergeMenu_->setObjectName(QStringLiteral("tavlon.menu.merge"));
            mergeItems_ = MergeCommands::fill(mergeMenu_, [this] { return frontRecords().merge; });
            connect(mergeMenu_, &QMenu::aboutToShow, this, &TavlonCommands::refresh);
        } else if (isHelp) {
            menu->addSeparator();
            whatsNew_
                = addItem(menu, QStringLiteral("tavlon.menu.whatsNew"), QStringLiteral("What's &New…"), hooks_.whatsNew);
            checkForUpdates_ = addItem(
                menu, QStringLiteral("tavlon.menu.checkForUpdates"), QStringLiteral("&Check for Updates…"), [this] {
                    if (hooks_.updater)
                        hooks_.updater->checkForUpdates();
                });
            menu->addSeparator();
            about_ = addItem(menu, QStringLiteral("tavlon.menu.about"), QStringLiteral("&About Tavlon"), hooks_.about);
            about_->setMenuRole(QAction::AboutRole);
        }
    }
    rebuildRecents();
    // Items whose part of the application is not there (onboarding, the changelog) are not shown
    // rather than doing nothing.
    actions_.value(MenuCommand::welcome)->setVisible(static_cast<bool>(hooks_.welcome));
    whatsNew_->setVisible(static_cast<bool>(hooks_.whatsNew));

    if (hooks_.updater)
        connect(hooks_.updater, &UpdaterController::canCheckForUpdatesChanged, this, &TavlonCommands::refresh);
    // Alt and a letter opens these menus; where no menu or shortcut takes it, it types nothing in
    // any editable text either.
    new AltKeysTypeNothing(this);
    connect(qApp, &QApplication::focusChanged, this, &TavlonCommands::refresh);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &TavlonCommands::refresh);
    connect(&registry_, &ComparisonWindows::currentIDChanged, this, &TavlonCommands::refresh);
    connect(&registry_, &ComparisonWindows::workspacesChanged, this, &TavlonCommands::refresh);
    connect(&MergeCommandsNotifier::shared(), &MergeCommandsNotifier::changed, this, &TavlonCommands::refresh);
    refresh();
}

TavlonCommands::~TavlonCommands()
{
    for (QMenu* menu : std::as_const(menus_))
        delete menu;
}

void TavlonCommands::install(QMenuBar* menuBar)
{
    for (QMenu* menu : menus_)
        menuBar->addMenu(menu);
    menuBar->installEventFilter(this);
}

bool TavlonCommands::eventFilter(QObject* watched, QEvent* event)
{
    // A menu bar holds the keyboard after Escape closes one of its menus. Its Close Tab item, which
    // only shows its key everywhere else, would then claim Ctrl+W beside the window's own close
    // shortcut, and the key would do nothing. The bar keeps the key from the shortcuts and closes
    // the tab once, as the key does anywhere else in the window.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* bar = qobject_cast<QMenuBar*>(watched);
    auto* window = bar ? qobject_cast<MainWindow*>(bar->window()) : nullptr;
    const QAction* closeTab = actions_.value(MenuCommand::closeTab);
    if (!window || !closeTab)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    if (!closeTab->shortcuts().contains(pressed))
        return QObject::eventFilter(watched, event);
    event->accept();
    if (event->type() == QEvent::KeyPress)
        window->closeInterceptor().requestClose(CloseRequestSource::closeShortcut);
    return true;
}

FrontRecords TavlonCommands::frontRecords() const
{
    QWidget* window = hooks_.frontWindow ? hooks_.frontWindow() : QApplication::activeWindow();
    FrontRecords front;
    if (!window)
        return front;
    if (const FocusedActions* published = FocusedActions::find(window))
        front.records = published->records();
    if (hooks_.mergeActions)
        front.merge = hooks_.mergeActions(window);
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == window)
        front.text = focusedTextEditing(focus);
    return front;
}

void TavlonCommands::follow()
{
    QWidget* window = hooks_.frontWindow ? hooks_.frontWindow() : QApplication::activeWindow();
    FocusedActions* records = window ? FocusedActions::find(window) : nullptr;
    SessionStore* store = &registry_.activeWorkspace()->store();
    if (records == followedRecords_.data() && store == followedStore_.data())
        return;
    for (const QMetaObject::Connection& connection : std::as_const(following_))
        disconnect(connection);
    following_.clear();
    followedRecords_ = records;
    followedStore_ = store;
    if (records)
        following_.append(connect(records, &FocusedActions::changed, this, &TavlonCommands::refresh));
    following_.append(connect(store, &SessionStore::activeTabChanged, this, &TavlonCommands::refresh));
    following_.append(connect(store, &SessionStore::tabsChanged, this, &TavlonCommands::refresh));
    following_.append(
        connect(&store->recents(), &RecentComparisons::itemsChanged, this, &TavlonCommands::rebuildRecents));
}

void TavlonCommands::refresh()
{
    follow();
    const FrontRecords front = frontRecords();
    const bool hasActiveTab = registry_.activeWorkspace()->store().activeTabID().has_value();
    for (auto it = actions_.cbegin(); it != actions_.cend(); ++it) {
        const MenuItemState state = menuItemState(it.key(), front, hasActiveTab);
        it.value()->setText(withMnemonic(state.title, menuItemMnemonic(it.key())));
        it.value()->setEnabled(state.enabled);
    }
    checkForUpdates_->setEnabled(hooks_.updater && hooks_.updater->canCheckForUpdates());
    MergeCommands::refresh(mergeItems_, front.merge);
    // The Merge menu stands only where a merge is in front; elsewhere it would only be greyed.
    mergeMenu_->menuAction()->setVisible(front.merge.has_value());
    mergeMenu_->menuAction()->setEnabled(!mergeMenu_->isEmpty());
}

void TavlonCommands::run(MenuCommand command)
{
    const auto store = [this]() -> SessionStore& { return registry_.activeWorkspace()->store(); };
    switch (command) {
    case MenuCommand::newWindow:
        registry_.openNewWindow();
        return;
    case MenuCommand::moveTabToNewWindow:
        moveActiveTabToNewWindow(registry_);
        return;
    case MenuCommand::compareFiles:
        if (hooks_.compareFiles)
            hooks_.compareFiles(store());
        return;
    case MenuCommand::reviewGitRepository:
        if (hooks_.reviewGitRepository)
            hooks_.reviewGitRepository(store());
        return;
    case MenuCommand::newEmptyComparison:
        if (hooks_.newEmptyComparison)
            hooks_.newEmptyComparison(store());
        return;
    case MenuCommand::closeTab:
        // As the close shortcut does: the active tab, or the window when it has one tab or none.
        if (auto* window
            = qobject_cast<MainWindow*>(hooks_.frontWindow ? hooks_.frontWindow() : QApplication::activeWindow()))
            window->closeInterceptor().requestClose(CloseRequestSource::closeShortcut);
        return;
    case MenuCommand::closeWindow:
        // As if the window's close button were pressed, whatever window it is.
        if (QWidget* window = QApplication::activeWindow())
            window->close();
        return;
    case MenuCommand::help:
        if (hooks_.helpAddress.isValid()) {
            const bool opened = hooks_.openURL ? hooks_.openURL(hooks_.helpAddress)
                                               : QDesktopServices::openUrl(hooks_.helpAddress);
            // Without a browser the key would seem to do nothing: say so, with the address.
            if (!opened) {
                const QString address = hooks_.helpAddress.toDisplayString();
                AlertPresenter::standard().open(
                    Alert { QStringLiteral("No web browser was found to open Tavlon Help."),
                        QStringLiteral("The help is at %1.").arg(address), { QStringLiteral("OK") }, 0 },
                    hooks_.frontWindow ? hooks_.frontWindow() : QApplication::activeWindow(), [](int) {});
            }
        }
        return;
    case MenuCommand::welcome:
        if (hooks_.welcome)
            hooks_.welcome();
        return;
    default:
        // Read afresh: a record that went away since the menu was built runs nothing.
        if (const MenuAction action = menuItemAction(command, frontRecords()))
            action();
        return;
    }
}

void TavlonCommands::rebuildRecents()
{
    recentMenu_->clear();
    const QList<RecentComparison> recents = registry_.activeWorkspace()->store().recents().items();
    for (const RecentMenuEntry& entry : recentMenuEntries(recents)) {
        switch (entry.kind) {
        case RecentMenuEntry::Kind::separator:
            recentMenu_->addSeparator();
            break;
        case RecentMenuEntry::Kind::placeholder:
            recentMenu_->addAction(entry.title)->setEnabled(false);
            break;
        case RecentMenuEntry::Kind::clear:
            connect(recentMenu_->addAction(withMnemonic(entry.title, u'C')), &QAction::triggered, this,
                [this] { registry_.activeWorkspace()->store().clearRecents(); });
            break;
        case RecentMenuEntry::Kind::recent: {
            // Plain text: "&" in a file name is not a mnemonic.
            QString title = entry.title;
            title.replace(QLatin1Char('&'), QStringLiteral("&&"));
            const RecentComparison recent = recents[entry.index];
            connect(recentMenu_->addAction(title), &QAction::triggered, this, [this, recent] { openRecent(recent); });
            break;
        }
        }
    }
}

void TavlonCommands::openRecent(const RecentComparison& recent)
{
    openRecentComparison(registry_.activeWorkspace()->store(), recent);
}

} // namespace tavlon
