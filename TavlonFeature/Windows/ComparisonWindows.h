#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "Sessions/ComparisonRequest.h"
#include "Sessions/ComparisonSession.h"
#include "Windows/ComparisonWorkspace.h"
#include "Windows/DiffViewModelStore.h"
#include "Windows/PendingClose.h"

namespace tavlon {

class ComparisonWindow;
class DiffSettings;
class SessionStore;

// The registry of comparison windows. Every comparison opened anywhere goes through some
// window's session store, and that store asks the registry where the request belongs: a window
// that already shows an equal request, the requesting window, or a new window. The registry
// also presents windows (raised, or quietly behind the others), reveals sessions, opens new
// windows, moves tabs between windows, follows which window is current, forgets closed windows,
// prunes the view-model cache all windows share and runs the quit check over all windows.
//
// Main thread only. Observers hear workspacesChanged() when the list of workspaces changes and
// currentIDChanged() when the current id really changes; nothing else notifies.
class ComparisonWindows : public QObject {
    Q_OBJECT
public:
    using Workspace = std::shared_ptr<ComparisonWorkspace>;
    // Makes a window appear for a workspace that has none, raised or not. Installed by the
    // application shell; the new window must report itself through windowDidAttach.
    using PresentAction = std::function<void(const QUuid& workspaceID, bool raise)>;
    using SessionClosedAction = std::function<void(const ComparisonSession&, SessionStore&)>;
    using SessionReplacedAction = std::function<void(const QUuid& oldSession, const QUuid& newSession)>;

    // How the tabs of a store are closed at quit: first every store is asked (closing nothing;
    // false when the closing must not happen), then every store's tabs are closed without
    // asking. And what is asked before a tab's session is replaced by another (its comparison
    // goes as at a close): false keeps it. The window host installs the real confirmations; by
    // default nothing is asked and the tabs are closed in the store.
    struct TabClosing {
        std::function<bool(const QList<QUuid>& tabIDs, SessionStore&, const ConfirmUnsavedEdits&,
            const ConfirmMergeClose&, DiffViewModelStore&)>
            confirmClose;
        std::function<void(const QList<QUuid>& tabIDs, SessionStore&, DiffViewModelStore&)> closeTabs;
        std::function<bool(const QUuid& sessionID, DiffViewModelStore&)> confirmReplace;
    };

    // A registry whose first workspace, under a new random id, wraps `store` (not owned). Later
    // workspaces get stores of their own that share the first store's recents and history.
    ComparisonWindows(SessionStore& store, DiffSettings& settings, QObject* parent = nullptr);
    ~ComparisonWindows() override;

    // The application's registry over SessionStore::shared() and DiffSettings::shared(), made
    // on first use and never destroyed.
    static ComparisonWindows& shared();

    // State.
    // In order of creation; never empty, and the first one is never removed.
    const QList<Workspace>& workspaces() const { return workspaces_; }
    // The workspace last raised or whose window last became the active window.
    const std::optional<QUuid>& currentID() const { return currentID_; }
    // Whether the workspace chosen for a request is raised; true unless the shell routes a job
    // ticket that asked to stay in the background.
    bool raisesNewComparisons() const { return raisesNewComparisons_; }
    void setRaisesNewComparisons(bool raises) { raisesNewComparisons_ = raises; }
    // The workspace most recently chosen for a request (held even after it left the list, until
    // its window closes).
    const Workspace& lastDestination() const { return lastDestination_; }
    DiffViewModelStore& models() { return *models_; }
    DiffSettings& settings() const { return settings_; }

    // Hooks of the application shell.
    void setPresentAction(PresentAction action) { presentAction_ = std::move(action); }
    void setOnSessionClosed(SessionClosedAction action) { onSessionClosed_ = std::move(action); }
    void setOnSessionReplaced(SessionReplacedAction action) { onSessionReplaced_ = std::move(action); }
    void setTabClosing(TabClosing closing);
    const TabClosing& tabClosing() const { return tabClosing_; }

    // Workspaces.
    // Registers a workspace; without a store it gets a new one that shares the first store's
    // recents and history. The store's four hooks are replaced by the registry's.
    Workspace makeWorkspace(const QUuid& id, SessionStore* store = nullptr);
    // The workspace of a window's value: the first one for none, else the one with that id,
    // else a new empty workspace registered under it.
    Workspace workspace(const std::optional<QUuid>& id);
    // The one that menu commands, opened files and tickets act on: the workspace of the active
    // window, else the current one, else the first.
    Workspace activeWorkspace() const;

    // The rule that places every request (the body of each store's destination hook): a
    // workspace already showing an equal request, else the requesting one in tab mode; in window
    // mode the requesting one only when it has no tabs or its active tab is blank, else a new
    // workspace. The chosen workspace becomes lastDestination and is presented.
    SessionStore& destination(const ComparisonRequest& request, ComparisonWorkspace& requesting);

    // Presenting.
    // Raises the workspace's window, or asks the present action for a window when it has none.
    // While that window is pending, a later raise upgrades the pending presentation and a later
    // quiet one never downgrades it; the action is not asked twice.
    void present(ComparisonWorkspace& workspace, bool raise);
    void presentActive(bool raise);
    void presentLastDestination(bool raise);
    // Activates the tab showing the session in the first workspace that has it and raises it.
    void reveal(const QUuid& sessionID);
    // A new empty workspace, presented raised.
    Workspace openNewWindow();

    // Moving tabs.
    // Moves the tab into a new workspace (whose window appears with its top-left corner at the
    // point, when given) and presents it raised; null for a tab the source does not have. The
    // source window stays open, even without tabs.
    Workspace moveTabToNewWindow(const QUuid& tabID, SessionStore& source, std::optional<QPointF> topLeft = {});
    // Moves the tab into the target's tabs at the insertion index (at or past the end: last),
    // activates it and raises the target. A source window left without tabs is closed without
    // asking.
    void moveTab(const QUuid& tabID, SessionStore& source, ComparisonWorkspace& target, qsizetype index);

    // Reports of the windows.
    // The window shows the workspace: it is bound unless the workspace keeps an earlier, visible
    // window and this one is not visible; a pending top-left point is applied; after the current
    // event a quiet presentation runs onPresentedWithoutFocus, and the pending presentation ends.
    void windowDidAttach(ComparisonWorkspace& workspace, ComparisonWindow& window);
    // The window became the active window: unless a quiet presentation is still pending, it is
    // bound to the workspace, which becomes current.
    void windowDidBecomeKey(ComparisonWorkspace& workspace, ComparisonWindow& window);
    // The workspace's window closed (a window that is not the workspace's bound one is ignored).
    // A workspace without tabs leaves the list unless it is the first; the current id moves to
    // the last visible window; the cache is pruned.
    void windowDidClose(ComparisonWorkspace& workspace, ComparisonWindow* window = nullptr);

    // Keeps the cached models of every session of every workspace and drops the rest.
    void pruneViewModels();

    // The quit check: asks every workspace's store, in order, about closing all of its tabs;
    // the first refusal answers false with nothing closed. Only when all agreed are the tabs
    // closed, store by store, and the answer is true.
    bool shouldTerminate(const ConfirmUnsavedEdits& confirmEdits, const ConfirmMergeClose& confirmMerge);

signals:
    void workspacesChanged();
    void currentIDChanged();

private:
    void setCurrentID(const std::optional<QUuid>& id);
    void wire(const Workspace& workspace);

    QList<Workspace> workspaces_;
    std::optional<QUuid> currentID_;
    PresentAction presentAction_;
    SessionClosedAction onSessionClosed_;
    SessionReplacedAction onSessionReplaced_;
    bool raisesNewComparisons_ = true;
    Workspace lastDestination_;
    std::unique_ptr<DiffViewModelStore> models_;
    DiffSettings& settings_;
    TabClosing tabClosing_;
};

} // namespace tavlon
