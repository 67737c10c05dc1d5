#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

#include "Chrome/MenuState.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace tavlon {

class ComparisonWindows;
class FocusedActions;
class SessionStore;
class UpdaterController;
struct RecentComparison;

// The application's menus: File, Edit, View, Navigate, Merge and Help, shared by every window's
// menu bar. Items that act on a comparison read the records that the front window publishes
// (FocusedActions) and are disabled while the record is missing; items that act on a window act
// on the store of the registry's active workspace. Titles and enabled states are recomputed
// whenever the front window, its records, the active tab or the recents change, and again just
// before a menu opens; a chosen item reads its record afresh and does nothing when it has gone.
// Main thread.
class TavlonCommands : public QObject {
    Q_OBJECT
public:
    // What the menus do beyond the registry and the records. A missing hook leaves its item
    // doing nothing, except "Welcome to Tavlon" and "What's New…", which are not shown without
    // theirs; the update item is disabled without an updater.
    struct Hooks {
        std::function<void(SessionStore&)> compareFiles;
        std::function<void(SessionStore&)> reviewGitRepository;
        std::function<void(SessionStore&)> newEmptyComparison;
        std::function<void()> welcome;
        std::function<void()> about;
        std::function<void()> whatsNew;
        std::function<void()> settings;
        std::function<void()> quit;
        UpdaterController* updater = nullptr;
        // The product's web page for "Tavlon Help"; an invalid address opens nothing.
        QUrl helpAddress;
        // Opens a web address and answers whether a browser took it (none: the desktop's browser).
        std::function<bool(const QUrl&)> openURL;
        // The window whose records the menus read (none: the application's active window).
        std::function<QWidget*()> frontWindow;
        // The merge steps the front window publishes (none: never any).
        std::function<std::optional<MergeActions>(QWidget* window)> mergeActions;
    };

    TavlonCommands(ComparisonWindows& registry, Hooks hooks, QObject* parent = nullptr);
    ~TavlonCommands() override;

    // Adds the menus to a window's menu bar.
    void install(QMenuBar* menuBar);

    const QList<QMenu*>& menus() const { return menus_; }
    QAction* action(MenuCommand command) const { return actions_.value(command); }
    QMenu* recentMenu() const { return recentMenu_; }
    // Empty until the merge window adds its items.
    QMenu* mergeMenu() const { return mergeMenu_; }
    QAction* aboutAction() const { return about_; }
    QAction* whatsNewAction() const { return whatsNew_; }
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* settingsAction() const { return settings_; }

    // What the front window publishes now.
    FrontRecords frontRecords() const;
    // Recomputes every title and enabled state.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run(MenuCommand command);
    void rebuildRecents();
    void openRecent(const RecentComparison& recent);
    void follow();

    ComparisonWindows& registry_;
    Hooks hooks_;
    QList<QMenu*> menus_;
    QMap<MenuCommand, QAction*> actions_;
    QMenu* recentMenu_ = nullptr;
    QMenu* mergeMenu_ = nullptr;
    QList<QAction*> mergeItems_;
    QAction* about_ = nullptr;
    QAction* whatsNew_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* settings_ = nullptr;
    // What the states follow besides the application: the front window's records and the active store.
    QPointer<FocusedActions> followedRecords_;
    QPointer<SessionStore> followedStore_;
    QList<QMetaObject::Connection> following_;
};

// "Open Recent Comparison": a recent whose inputs no longer all exist is removed and nothing
// opens (false); otherwise its request opens in the store with its saved labels (or none), not
// watching. Returns whether something opened.
bool openRecentComparison(SessionStore& store, const RecentComparison& recent);

// "Move Tab to New Window": the active store's active tab into a new window; nothing without one.
void moveActiveTabToNewWindow(ComparisonWindows& registry);

} // namespace tavlon
