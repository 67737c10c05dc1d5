/*
 * Keeps a list of shared workspaces, each pairing a session store with at most one bound window,
 * and routes requests, tab moves and window events between them. A store reaches the registry
 * through the hooks that wire installs: a request goes to destination, which picks a workspace and
 * hands it to present, while a closed or replaced session ends in pruneViewModels. Windows report
 * back through windowDidAttach, windowDidBecomeKey and windowDidClose, which settle the pending
 * state that present leaves in presentationRaises. The constructor registers the first workspace
 * and windowDidClose keeps it, so workspaces_.front() is used without an emptiness check.
 */
#include "Windows/ComparisonWindows.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <utility>

#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

// ComparisonWorkspace

void ComparisonWorkspace::DeleteLater::operator()(SessionStore* store) const
{
    // unique_ptr skips its deleter for a null pointer, so the check matters only when the deleter
    // is called directly.
    if (store)
        store->deleteLater();
}

// `store` is the one in use either way; `owned` is null or holds that same store. A borrowed store
// must therefore outlive the workspace.
ComparisonWorkspace::ComparisonWorkspace(
    const QUuid& id, SessionStore& store, std::unique_ptr<SessionStore, DeleteLater> owned)
    : id_(id)
    , ownedStore_(std::move(owned))
    , store_(&store)
{
}

ComparisonWorkspace::~ComparisonWorkspace() = default;

// ComparisonWindows

namespace {

// Fills all three functions, so tabClosing_ can be called without null checks as long as
// setTabClosing keeps falling back to these.
ComparisonWindows::TabClosing closingWithoutConfirmation()
{
    return {
        [](const QList<QUuid>&, SessionStore&, const ConfirmUnsavedEdits&, const ConfirmMergeClose&,
            DiffViewModelStore&) { return true; },
        [](const QList<QUuid>& tabIDs, SessionStore& store, DiffViewModelStore&) {
            // Walks ids gathered beforehand rather than the store's own tab list, which closing
            // changes.
            for (const QUuid& id : tabIDs)
                store.closeTab(id);
        },
        [](const QUuid&, DiffViewModelStore&) { return true; },
    };
}

bool holdsEqualRequest(const SessionStore& store, const ComparisonRequest& request)
{
    for (const ComparisonSession& session : store.sessions()) {
        if (session.request == request)
            return true;
    }
    return false;
}

bool holdsSession(const SessionStore& store, const QUuid& sessionID)
{
    for (const ComparisonSession& session : store.sessions()) {
        if (session.id == sessionID)
            return true;
    }
    return false;
}

// Gives the tab's position or -1, so moveTab can use it both as a membership test and as the index
// to move from.
qsizetype indexOfTab(const SessionStore& store, const QUuid& tabID)
{
    const QList<SessionTab>& tabs = store.tabs();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs[i].id == tabID)
            return i;
    }
    return -1;
}

} // namespace

ComparisonWindows::ComparisonWindows(SessionStore& store, DiffSettings& settings, QObject* parent)
    : QObject(parent)
    , models_(std::make_unique<DiffViewModelStore>(settings))
    , settings_(settings)
    , tabClosing_(closingWithoutConfirmation())
{
    // Passing a store avoids the branch of makeWorkspace that reads workspaces_.front(), which
    // needs a non-empty list. The workspacesChanged emitted here reaches nobody, as nothing can be
    // connected yet.
    makeWorkspace(QUuid::createUuid(), &store);
}

ComparisonWindows::~ComparisonWindows() = default;

ComparisonWindows& ComparisonWindows::shared()
{
    // Never destroyed: windows and stores may still call into it while the application quits.
    static auto* registry = new ComparisonWindows(SessionStore::shared(), DiffSettings::shared());
    return *registry;
}

// Each function falls back on its own, so a caller may install just one. Stores wired earlier
// follow the change, because their hooks read tabClosing_ at the time of the call.
void ComparisonWindows::setTabClosing(TabClosing closing)
{
    const TabClosing fallback = closingWithoutConfirmation();
    tabClosing_.confirmClose = closing.confirmClose ? std::move(closing.confirmClose) : fallback.confirmClose;
    tabClosing_.closeTabs = closing.closeTabs ? std::move(closing.closeTabs) : fallback.closeTabs;
    tabClosing_.confirmReplace = closing.confirmReplace ? std::move(closing.confirmReplace) : fallback.confirmReplace;
}

// Does not check whether the id is already listed: workspace() searches first, and the other
// callers here pass a fresh random id.
ComparisonWindows::Workspace ComparisonWindows::makeWorkspace(const QUuid& id, SessionStore* store)
{
    std::unique_ptr<SessionStore, ComparisonWorkspace::DeleteLater> owned;
    if (!store) {
        // Every window records into the application-wide recents and history.
        const SessionStore& first = workspaces_.front()->store();
        owned.reset(new SessionStore(first.sharedRecents(), first.history()));
        store = owned.get();
    }
    // The constructor is private, which rules out make_shared. The shared_ptr must exist before
    // anything calls shared_from_this on the workspace, as destination and the window reports do.
    Workspace workspace(new ComparisonWorkspace(id, *store, std::move(owned)));
    workspaces_.append(workspace);
    wire(workspace);
    // Emitted after the append and the wiring, so a listener finds the new workspace listed and
    // its store already routed.
    emit workspacesChanged();
    return workspace;
}

void ComparisonWindows::wire(const Workspace& workspace)
{
    // The hooks hold the registry, the workspace and the store weakly: a store that outlives
    // them answers its own requests.
    QPointer<ComparisonWindows> registry(this);
    // A strong pointer in a hook would close a cycle for an owned store: the workspace owns the
    // store, the store holds the hook, and the hook would hold the workspace.
    std::weak_ptr<ComparisonWorkspace> weakWorkspace(workspace);
    QPointer<SessionStore> store(&workspace->store());

    store->setDestinationForRequest([registry, weakWorkspace, store](const ComparisonRequest& request) {
        // The lock also keeps the requesting workspace alive while destination runs present and
        // whatever that calls.
        const Workspace requesting = weakWorkspace.lock();
        if (!registry || !requesting)
            return store ? store.data() : &SessionStore::shared();
        return &registry->destination(request, *requesting);
    });
    store->setOnSessionClosed([registry, store](const ComparisonSession& session) {
        if (!registry || !store)
            return;
        // The handler runs before the prune, while the cache may still hold the closed session's
        // models.
        if (registry->onSessionClosed_)
            registry->onSessionClosed_(session, *store);
        registry->pruneViewModels();
    });
    // A comparison replaced in its tab goes as a closed one does: its unsaved edits are asked about.
    store->setMayReplaceSession([registry](const QUuid& oldSession) {
        // Without a registry nobody can be asked, and the replacement goes ahead.
        return !registry || registry->tabClosing_.confirmReplace(oldSession, *registry->models_);
    });
    store->setOnSessionReplaced([registry](const QUuid& oldSession, const QUuid& newSession) {
        if (!registry)
            return;
        if (registry->onSessionReplaced_)
            registry->onSessionReplaced_(oldSession, newSession);
        registry->pruneViewModels();
    });
}

ComparisonWindows::Workspace ComparisonWindows::workspace(const std::optional<QUuid>& id)
{
    if (!id)
        return workspaces_.front();
    for (const Workspace& workspace : workspaces_) {
        if (workspace->id() == *id)
            return workspace;
    }
    // Looking up an unknown id thus changes the list and emits workspacesChanged.
    return makeWorkspace(*id);
}

ComparisonWindows::Workspace ComparisonWindows::activeWorkspace() const
{
    for (const Workspace& workspace : workspaces_) {
        if (workspace->window() && workspace->window()->isKeyWindow())
            return workspace;
    }
    // While windowDidClose emits workspacesChanged, currentID_ can still name the workspace just
    // removed. The search then finds nothing and the first workspace is returned.
    if (currentID_) {
        for (const Workspace& workspace : workspaces_) {
            if (workspace->id() == *currentID_)
                return workspace;
        }
    }
    return workspaces_.front();
}

SessionStore& ComparisonWindows::destination(const ComparisonRequest& request, ComparisonWorkspace& requesting)
{
    Workspace chosen;
    // A window that already shows the request wins, the earliest in the list.
    for (const Workspace& workspace : workspaces_) {
        if (holdsEqualRequest(workspace->store(), request)) {
            chosen = workspace;
            break;
        }
    }
    if (!chosen) {
        bool keep = true;
        if (settings_.opensComparisonsInWindows()) {
            // Only an empty window or one showing its welcome tab takes the request in.
            const SessionStore& store = requesting.store();
            const std::optional<SessionTab> active = store.activeTab();
            // Tabs without an active one count as occupied: `active` is empty, `keep` becomes
            // false and the request gets a new workspace.
            keep = store.tabs().isEmpty() || (active && active->isEmpty());
        }
        chosen = keep ? requesting.shared_from_this() : makeWorkspace(QUuid::createUuid());
    }
    // Set before present, whose handlers may already ask for the last destination. `chosen` holds
    // the workspace until its store is returned.
    lastDestination_ = chosen;
    present(*chosen, raisesNewComparisons_);
    return chosen->store();
}

// With no window, presentationRaises is the state: absent means nobody was asked. For example, a
// quiet call stores false and runs the action; a raising call before the window appears only turns
// false into true, and the queued step of windowDidAttach then skips onPresentedWithoutFocus.
void ComparisonWindows::present(ComparisonWorkspace& workspace, bool raise)
{
    if (raise)
        setCurrentID(workspace.id());
    if (ComparisonWindow* window = workspace.window()) {
        if (raise) {
            window->deminiaturize();
            window->makeKeyAndOrderFront();
        }
        return;
    }
    // Leaves before presentationRaises is set, so a presentation after an action is installed
    // still asks for a window.
    if (!presentAction_)
        return;
    if (!workspace.presentationRaises) {
        // Recorded before the action runs, because the action may create the window within the
        // call and come back through windowDidAttach or present.
        workspace.presentationRaises = raise;
        // Copied: the action may replace itself.
        const PresentAction action = presentAction_;
        action(workspace.id(), raise);
    } else if (raise) {
        workspace.presentationRaises = true;
    }
}

void ComparisonWindows::presentActive(bool raise)
{
    present(*activeWorkspace(), raise);
}

void ComparisonWindows::presentLastDestination(bool raise)
{
    // A copy, since handlers run by present may reassign or reset lastDestination_.
    const Workspace target = lastDestination_ ? lastDestination_ : activeWorkspace();
    present(*target, raise);
}

void ComparisonWindows::reveal(const QUuid& sessionID)
{
    for (const Workspace& workspace : workspaces_) {
        if (holdsSession(workspace->store(), sessionID)) {
            // Holds the workspace on its own: activating or presenting can change workspaces_,
            // which would leave the loop's reference dangling. The return ends the walk for the
            // same reason.
            const Workspace keep = workspace;
            keep->store().activateSession(sessionID);
            present(*keep, true);
            return;
        }
    }
}

// Leaves lastDestination_ alone; only destination assigns a workspace to it.
ComparisonWindows::Workspace ComparisonWindows::openNewWindow()
{
    Workspace workspace = makeWorkspace(QUuid::createUuid());
    present(*workspace, true);
    return workspace;
}

ComparisonWindows::Workspace ComparisonWindows::moveTabToNewWindow(
    const QUuid& tabID, SessionStore& source, std::optional<QPointF> topLeft)
{
    // Checked first, so an unknown tab does not leave an empty workspace registered.
    if (indexOfTab(source, tabID) < 0)
        return nullptr;
    Workspace workspace = makeWorkspace(QUuid::createUuid());
    // Must be set before present, since the window may attach during that call and windowDidAttach
    // consumes the point.
    workspace->pendingTopLeft = topLeft;
    source.moveTab(tabID, &workspace->store());
    present(*workspace, true);
    return workspace;
}

void ComparisonWindows::moveTab(const QUuid& tabID, SessionStore& source, ComparisonWorkspace& target, qsizetype index)
{
    SessionStore& destinationStore = target.store();
    // A move within one store is ignored here, so reordering a window's own tabs needs the store's
    // moveTab.
    if (&destinationStore == &source || indexOfTab(source, tabID) < 0)
        return;
    const Workspace keepTarget = target.shared_from_this();
    // Weak, because the moves and the presentation run handlers that may end the source store; it
    // is tested again before use.
    QPointer<SessionStore> sourceStore(&source);

    sourceStore->moveTab(tabID, &destinationStore);
    // The transfer between stores takes no position, so the tab is looked up in its new store and
    // moved to the requested index as a second step.
    destinationStore.moveTab(indexOfTab(destinationStore, tabID), index);
    destinationStore.activateTab(tabID);
    present(*keepTarget, true);

    if (!sourceStore || !sourceStore->tabs().isEmpty())
        return;
    for (const Workspace& workspace : workspaces_) {
        // An emptied source without a window stays listed, as only windowDidClose removes
        // workspaces.
        if (&workspace->store() == sourceStore.data()) {
            // The window reports its closing through windowDidClose, which drops the workspace.
            if (ComparisonWindow* window = workspace->window())
                window->close();
            // Closing may already have changed workspaces_, so the loop must not go on.
            return;
        }
    }
}

void ComparisonWindows::windowDidAttach(ComparisonWorkspace& workspace, ComparisonWindow& window)
{
    // An earlier, visible window keeps the workspace unless this one is visible too.
    ComparisonWindow* bound = workspace.window();
    // Example: with a visible window bound, a hidden one reporting in is not bound, but a visible
    // one takes over. A hidden bound window yields to either.
    if (!bound || !bound->isVisible() || window.isVisible())
        workspace.window_ = &window;

    if (workspace.pendingTopLeft) {
        const QPointF point = *workspace.pendingTopLeft;
        // Cleared before the window moves, so a report arriving during the move does not apply the
        // point again.
        workspace.pendingTopLeft.reset();
        window.setFrameTopLeftPoint(point);
    }

    // After the current event, when the window has really appeared.
    std::weak_ptr<ComparisonWorkspace> weakWorkspace = workspace.shared_from_this();
    QPointer<ComparisonWindow> weakWindow(&window);
    QMetaObject::invokeMethod(
        this,
        [weakWorkspace, weakWindow] {
            const Workspace workspace = weakWorkspace.lock();
            // The window may have closed or been superseded by now; the pending state is then left
            // for the newer window's own queued step.
            if (!workspace || !weakWindow || workspace->window() != weakWindow.data())
                return;
            // Taken out before the call so it runs at most once, and dropped unused when the
            // presentation was raised. A moved-from std::function has an unspecified value, hence
            // the explicit nullptr.
            auto onPresented = std::move(workspace->onPresentedWithoutFocus);
            workspace->onPresentedWithoutFocus = nullptr;
            // True only for a stored false: an absent optional does not compare equal to false.
            const bool quiet = workspace->presentationRaises == false;
            workspace->presentationRaises.reset();
            if (quiet && onPresented)
                onPresented(*weakWindow);
        },
        Qt::QueuedConnection);
}

void ComparisonWindows::windowDidBecomeKey(ComparisonWorkspace& workspace, ComparisonWindow& window)
{
    // A window that comes up while its quiet presentation is pending is on its way behind the
    // others and must not become current.
    if (workspace.presentationRaises == false)
        return;
    // Rebinds without the visibility test of windowDidAttach: the active window wins over an
    // earlier one.
    workspace.window_ = &window;
    setCurrentID(workspace.id());
}

void ComparisonWindows::windowDidClose(ComparisonWorkspace& workspace, ComparisonWindow* window)
{
    // A stale window's close never unbinds a newer one.
    if (window && workspace.window() != window)
        return;
    // Removal from workspaces_ can drop the last other reference, while `workspace` is still read
    // below.
    const Workspace keep = workspace.shared_from_this();
    workspace.window_ = nullptr;
    // Left set, this would make a later present believe a window is on its way and never ask the
    // action.
    workspace.presentationRaises.reset();
    workspace.onPresentedWithoutFocus = nullptr;

    // A workspace with tabs stays registered; a later presentation asks for a new window.
    if (!workspace.store().tabs().isEmpty())
        return;
    if (workspaces_.front() != keep) {
        workspaces_.removeOne(keep);
        emit workspacesChanged();
    }
    // Applies to the first workspace too, which stays listed but stops being current. With A, B
    // and C listed, C closing and B hidden, the backward walk skips both and settles on A; with no
    // visible window the current id becomes empty.
    if (currentID_ == workspace.id()) {
        std::optional<QUuid> next;
        for (auto it = workspaces_.crbegin(); it != workspaces_.crend(); ++it) {
            const ComparisonWindow* candidate = (*it)->window();
            if (candidate && candidate->isVisible()) {
                next = (*it)->id();
                break;
            }
        }
        setCurrentID(next);
    }
    // Ends the registry's own hold, so a removed workspace and the store it owns can go once other
    // holders release it.
    if (lastDestination_ == keep)
        lastDestination_.reset();
    pruneViewModels();
}

void ComparisonWindows::pruneViewModels()
{
    // Collected across all listed workspaces because they share one cache: a session moved to
    // another window keeps its models.
    QSet<QUuid> held;
    for (const Workspace& workspace : workspaces_) {
        for (const ComparisonSession& session : workspace->store().sessions())
            held.insert(session.id);
    }
    models_->prune(held);
}

bool ComparisonWindows::shouldTerminate(const ConfirmUnsavedEdits& confirmEdits, const ConfirmMergeClose& confirmMerge)
{
    // A snapshot, since questions and closings can change the workspaces and their tabs. Tabs
    // opened after it are neither asked about nor closed.
    struct Closing {
        QPointer<SessionStore> store;
        QList<QUuid> tabIDs;
    };
    QList<Closing> closings;
    for (const Workspace& workspace : workspaces_) {
        Closing closing { &workspace->store(), {} };
        for (const SessionTab& tab : workspace->store().tabs())
            closing.tabIDs.append(tab.id);
        closings.append(closing);
    }
    if (closings.isEmpty())
        return true;

    // Nothing closes until every window agreed.
    for (const Closing& closing : closings) {
        // A store that vanished during an earlier question counts as agreeing.
        if (closing.store
            && !tabClosing_.confirmClose(closing.tabIDs, *closing.store, confirmEdits, confirmMerge, *models_))
            return false;
    }
    for (const Closing& closing : closings) {
        if (closing.store)
            tabClosing_.closeTabs(closing.tabIDs, *closing.store, *models_);
    }
    return true;
}

void ComparisonWindows::setCurrentID(const std::optional<QUuid>& id)
{
    if (currentID_ == id)
        return;
    // Stored before the signal, so handlers read the new id and a nested call with the same id
    // stops at the check above.
    currentID_ = id;
    emit currentIDChanged();
}

} // namespace tavlon
