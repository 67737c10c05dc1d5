/*
 * Holds a window's tabs as a list plus an optional active id, and finds tabs and sessions by
 * searching that list, so no stored index can go stale. Opening runs from open() through
 * openUnrecorded(), which picks the store, to present(), which reuses, fills or appends a tab.
 * Operations that change tabs finish the list and the active id first, through takeTab() or
 * assignActive(), then emit through notify(), and only then call a closed or replaced hook. Marks
 * are kept beside the tabs, keyed by session id, and travel by hand when a tab changes store. A
 * process-wide registry lets the static lookups reach the other stores.
 */
#include "Sessions/SessionStore.h"

#include <QtCore/QDateTime>

#include <algorithm>

#include "Sessions/DifftoolTemporary.h"
#include "Sessions/FileURL.h"
#include "Settings/UserDefaults.h"
#include "Support/Log.h"

namespace tavlon {

namespace {

// Built on the first call, so it exists before any store needs it, whatever the order of static
// initialisation.
QList<QPointer<SessionStore>>& registryList()
{
    static QList<QPointer<SessionStore>> stores;
    return stores;
}

// "  Draft\n" gives "Draft", while "   " gives no name, so a custom name set through here is never
// an empty string.
std::optional<QString> trimmedName(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    QString trimmed = name->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

SessionStore::SessionStore(std::shared_ptr<RecentComparisons> recents, HistoryStore history, QObject* parent)
    : QObject(parent)
    , recents_(std::move(recents))
    , history_(std::move(history))
{
    auto& stores = registryList();
    // Dead entries are swept only here, so a loop over the registry must expect null boxes.
    stores.removeIf([](const QPointer<SessionStore>& box) { return box.isNull(); });
    stores.append(QPointer<SessionStore>(this));
}

// Needs no unregistering: the QPointer in the registry turns null by itself when the object goes.
SessionStore::~SessionStore() = default;

SessionStore& SessionStore::shared()
{
    // Deliberately never destroyed: windows and view models may still ask for it while the
    // application shuts down.
    static SessionStore* store = new SessionStore(
        std::make_shared<RecentComparisons>(UserDefaults::standard()), HistoryStore(HistoryStore::defaultDirectory()));
    return *store;
}

const QList<QPointer<SessionStore>>& SessionStore::registry()
{
    return registryList();
}

// The result is a borrowed pointer, valid only as long as that store lives.
SessionStore* SessionStore::storeHoldingTab(const QUuid& tabID)
{
    for (const QPointer<SessionStore>& box : registryList()) {
        if (box && box->indexOfTab(tabID) >= 0)
            return box.data();
    }
    return nullptr;
}

SessionStore* SessionStore::storeHoldingSession(const QUuid& sessionID)
{
    for (const QPointer<SessionStore>& box : registryList()) {
        if (box && box->indexOfSession(sessionID) >= 0)
            return box.data();
    }
    return nullptr;
}

// Inputs of one job stay together in their order, but the order of the jobs follows the hash and
// is unspecified. Duplicates are kept.
QStringList SessionStore::allJobMergeToolInputs()
{
    QStringList inputs;
    for (const QPointer<SessionStore>& box : registryList()) {
        if (box) {
            for (const QStringList& job : std::as_const(box->jobMergeSessions_))
                inputs += job;
        }
    }
    return inputs;
}

// Returns a copy, so changing the result does not touch the store.
std::optional<SessionTab> SessionStore::activeTab() const
{
    const qsizetype index = indexOfActiveTab();
    if (index < 0)
        return std::nullopt;
    return tabs_[index];
}

std::optional<ComparisonSession> SessionStore::activeSession() const
{
    const qsizetype index = indexOfActiveTab();
    if (index < 0)
        return std::nullopt;
    return tabs_[index].session;
}

// Absent also when a blank tab is active, although activeTabID() has a value then.
std::optional<QUuid> SessionStore::activeSessionID() const
{
    const auto session = activeSession();
    if (!session)
        return std::nullopt;
    return session->id;
}

// Passing no id does not deactivate anything; the current tab stays active.
void SessionStore::setActiveSessionID(const std::optional<QUuid>& sessionID)
{
    if (sessionID)
        activateSession(*sessionID);
}

QList<ComparisonSession> SessionStore::sessions() const
{
    QList<ComparisonSession> result;
    for (const SessionTab& tab : tabs_) {
        if (tab.session)
            result.append(*tab.session);
    }
    return result;
}

QUuid SessionStore::open(const ComparisonRequest& request, const ComparisonLabels& labels, bool startsWatching)
{
    // Recorded before a store is chosen, and also when present() then merely activates a tab
    // already showing the request.
    recents_->recordRecent(request, labels, false);
    return openUnrecorded(request, labels, startsWatching, SideOrigins::userNamed());
}

QUuid SessionStore::openUnrecorded(
    const ComparisonRequest& request, const ComparisonLabels& labels, bool startsWatching, const SideOrigins& origins)
{
    SessionStore* target = destinationForRequest_ ? destinationForRequest_(request) : nullptr;
    if (!target)
        target = this;
    // Calls present() and not openUnrecorded() on the target, so the target's own destination hook
    // is not asked and a request cannot bounce between stores.
    return target->present(request, labels, startsWatching, origins);
}

QUuid SessionStore::present(
    const ComparisonRequest& request, const ComparisonLabels& labels, bool startsWatching, const SideOrigins& origins)
{
    for (const SessionTab& tab : tabs_) {
        if (tab.session && tab.session->request == request) {
            const QUuid existing = tab.session->id;
            // Emits nothing when the matching tab is already active.
            notify(false, assignActive(tab.id));
            return existing;
        }
    }

    const ComparisonSession session { QUuid::createUuid(), request, labels, startsWatching, origins, std::nullopt,
        std::nullopt };
    const qsizetype active = indexOfActiveTab();
    // The blank tab keeps its id, so only tabsChanged() is emitted although the active session is
    // a new one. Whoever follows the active session must listen to both signals.
    if (active >= 0 && tabs_[active].isEmpty()) {
        tabs_[active].session = session;
        notify(true, false);
        return session.id;
    }

    const SessionTab tab { QUuid::createUuid(), session };
    tabs_.append(tab);
    // assignActive() runs while the arguments are evaluated, so both signals already see the new
    // active id.
    notify(true, assignActive(tab.id));
    return session.id;
}

void SessionStore::rememberExternal(const ComparisonRequest& request, const ComparisonLabels& labels)
{
    // A pair with a side in a temporary location is copied first, off the main thread; when the
    // copy is not made the request itself is recorded.
    const auto recordPair = [&](const QString& left, const QString& right, bool folders) {
        if (!isDifftoolTemporary(left) && !isDifftoolTemporary(right)) {
            recents_->recordRecent(request, labels, false);
            return;
        }
        // The entry comes once the copy is done: it is dated and placed as of now, below what is
        // opened meanwhile, and a clear of the list in the meantime drops it with its copy.
        const QDateTime opened = QDateTime::currentDateTimeUtc();
        // Compared again when the copy is done. If the count was 3 here and is 4 then, the list
        // was cleared in between: the copies are removed and nothing is recorded.
        const quint64 clears = recents_->clearCount();
        // The callback may run after this method has returned, so it holds the request, labels,
        // recents and history by value. The enclosing lambda can capture by reference because it
        // is only called below, before the method returns.
        history_.snapshotInBackground(left, right, folders, this,
            [recents = recents_, history = history_, request, labels, folders, opened, clears](
                const std::optional<HistoryStore::Pair>& copies) {
                if (recents->clearCount() != clears) {
                    if (copies)
                        history.remove(*copies);
                    return;
                }
                if (!copies) {
                    // Still dated with the time of opening, so a failed copy does not move the
                    // entry up the list.
                    recents->recordRecentMadeAt(request, labels, false, opened);
                    return;
                }
                // Folder copies are named like every other folder URL, with a trailing "/".
                const QString copyLeft = fileURLPath(copies->first);
                const QString copyRight = fileURLPath(copies->second);
                recents->recordRecentMadeAt(folders ? ComparisonRequest::folderDiff(copyLeft, copyRight)
                                                    : ComparisonRequest::fileDiff(copyLeft, copyRight),
                    labels, true, opened);
            });
    };

    if (const auto* files = request.as<ComparisonRequest::FileDiff>())
        recordPair(files->left, files->right, false);
    else if (const auto* folders = request.as<ComparisonRequest::FolderDiff>())
        recordPair(folders->left, folders->right, true);
    else if (request.as<ComparisonRequest::Merge>() || request.as<ComparisonRequest::GitChanges>())
        recents_->recordRecent(request, labels, false);
    // A pairs review is not remembered.
}

// When the active tab is already blank its id is returned and no signal is emitted. A blank tab
// that is not active is not reused.
QUuid SessionStore::openBlankTab()
{
    const qsizetype active = indexOfActiveTab();
    if (active >= 0 && tabs_[active].isEmpty())
        return tabs_[active].id;
    const SessionTab tab { QUuid::createUuid(), std::nullopt };
    tabs_.append(tab);
    notify(true, assignActive(tab.id));
    return tab.id;
}

QUuid SessionStore::replace(const QUuid& oldSessionID, const ComparisonRequest& request, const ComparisonLabels& labels,
    const SideOrigins& origins, DroppedEdits edits)
{
    // The question may run an event loop: the tab is looked for once it is answered.
    if (edits == DroppedEdits::ask && mayReplaceSession_ && indexOfSession(oldSessionID) >= 0
        && !mayReplaceSession_(oldSessionID))
        return {};
    ComparisonSession session { QUuid::createUuid(), request, labels, false, origins, std::nullopt, std::nullopt };
    // Searched afresh, because the tab may have moved or closed while the question was open. If it
    // is gone, the session gets a new tab.
    const qsizetype index = indexOfSession(oldSessionID);
    bool activeChanged = false;
    if (index >= 0) {
        // Name and accent live in the session, not the tab, so they must be copied before the old
        // session is overwritten.
        session.customName = tabs_[index].session->customName;
        session.accent = tabs_[index].session->accent;
        tabs_[index].session = session;
        activeChanged = assignActive(tabs_[index].id);
    } else {
        const SessionTab tab { QUuid::createUuid(), session };
        tabs_.append(tab);
        activeChanged = assignActive(tab.id);
    }
    // The new session starts without this mark; a caller that wants it has to set it under the new
    // id.
    externalFolderSessionIDs_.remove(oldSessionID);
    notify(true, activeChanged);
    // Runs also when no tab showed the old session and a new one was appended.
    if (onSessionReplaced_)
        onSessionReplaced_(oldSessionID, session.id);
    return session.id;
}

void SessionStore::closeTab(const QUuid& tabID)
{
    const qsizetype index = indexOfTab(tabID);
    if (index < 0)
        return;
    // Copied before takeTab(), which may choose a successor; comparing the two afterwards tells
    // whether activeTabChanged() is due.
    const std::optional<QUuid> previousActive = activeTabID_;
    const SessionTab closed = takeTab(index);
    notify(true, activeTabID_ != previousActive);
    // A blank tab has no session to report and no marks to drop.
    if (!closed.session)
        return;
    // The hook may still ask whether the session's merge was saved.
    if (onSessionClosed_)
        onSessionClosed_(*closed.session);
    savedMergeSessionIDs_.remove(closed.session->id);
    externalFolderSessionIDs_.remove(closed.session->id);
    jobMergeSessions_.remove(closed.session->id);
}

void SessionStore::closeSession(const QUuid& sessionID)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index >= 0)
        closeTab(tabs_[index].id);
}

// Both stores are brought to their final state before either emits, so a listener finds the tab in
// exactly one of them. The session-closed hook does not run, since the session lives on.
void SessionStore::moveTab(const QUuid& tabID, SessionStore* destination)
{
    if (!destination || destination == this)
        return;
    const qsizetype index = indexOfTab(tabID);
    if (index < 0)
        return;
    const std::optional<QUuid> previousActive = activeTabID_;
    const SessionTab tab = takeTab(index);
    if (tab.session) {
        const QUuid id = tab.session->id;
        // remove() reports whether the id was present, so a mark is passed on only if it was set.
        if (savedMergeSessionIDs_.remove(id))
            destination->savedMergeSessionIDs_.insert(id);
        if (externalFolderSessionIDs_.remove(id))
            destination->externalFolderSessionIDs_.insert(id);
        if (const auto job = jobMergeSessions_.constFind(id); job != jobMergeSessions_.cend()) {
            // Inserted before the erase, which invalidates the iterator the value is read through.
            destination->jobMergeSessions_.insert(id, job.value());
            jobMergeSessions_.erase(job);
        }
    }
    destination->tabs_.append(tab);
    const bool destinationActiveChanged = destination->assignActive(tab.id);
    notify(true, activeTabID_ != previousActive);
    destination->notify(true, destinationActiveChanged);
}

void SessionStore::moveTab(qsizetype from, qsizetype to)
{
    const qsizetype count = tabs_.size();
    if (from < 0 || from >= count)
        return;
    const qsizetype destination = std::min(count, std::max<qsizetype>(0, to));
    // `to` names a gap between tabs, and the gaps on both sides of the moved tab leave it where it
    // is.
    if (destination == from || destination == from + 1)
        return;
    // Taking the tab out shifts later ones down by one. With A B C D, from 0 to 3 becomes move(0,
    // 2) and gives B C A D; from 3 to 1 stays move(3, 1) and gives A D B C.
    tabs_.move(from, from < destination ? destination - 1 : destination);
    notify(true, false);
}

void SessionStore::activateTab(const QUuid& tabID)
{
    const qsizetype count = tabs_.size();
    if (indexOfTab(tabID) < 0) {
        qCInfo(TAVLON_LOG("Tabs"), "activateTab: no tab with that id (%lld open)", static_cast<long long>(count));
        return;
    }
    const bool changed = assignActive(tabID);
    qCInfo(TAVLON_LOG("Tabs"), "activateTab: %s, %lld tabs open", changed ? "switched" : "already active",
        static_cast<long long>(count));
    // Selecting the tab that is already active is logged but emits nothing.
    notify(false, changed);
}

void SessionStore::activateTab(int number)
{
    if (number < 1 || number > tabs_.size())
        return;
    activateTab(tabs_[number - 1].id);
}

void SessionStore::activateAdjacentTab(bool forward)
{
    const qsizetype count = tabs_.size();
    if (count == 0)
        return;
    const qsizetype active = indexOfActiveTab();
    if (active < 0) {
        activateTab(tabs_.front().id);
        return;
    }
    // Adding count keeps the left operand from going negative, as C++ would give -1 % 3 = -1. With
    // 3 tabs, going back from index 0 gives (0 - 1 + 3) % 3 = 2, the last tab.
    const qsizetype next = forward ? (active + 1) % count : (active - 1 + count) % count;
    activateTab(tabs_[next].id);
}

void SessionStore::activateSession(const QUuid& sessionID)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index >= 0)
        activateTab(tabs_[index].id);
}

// Works through the session, so a blank tab cannot be named. tabsChanged() is emitted even if the
// name stays the same.
void SessionStore::renameTab(const QUuid& sessionID, const std::optional<QString>& name)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return;
    tabs_[index].session->customName = trimmedName(name);
    notify(true, false);
}

// An absent accent clears the current one.
void SessionStore::setAccent(const std::optional<TabAccent>& accent, const QUuid& sessionID)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return;
    tabs_[index].session->accent = accent;
    notify(true, false);
}

void SessionStore::markExternalFolderSession(const QUuid& sessionID)
{
    // The destination hook may have put the session in another window's store, so the caller need
    // not know which one holds it.
    SessionStore* holder = storeHoldingSession(sessionID);
    (holder ? holder : this)->externalFolderSessionIDs_.insert(sessionID);
}

// Marking the same session again replaces its inputs rather than adding to them.
void SessionStore::markJobMergeSession(const QUuid& sessionID, const QStringList& toolInputs)
{
    SessionStore* holder = storeHoldingSession(sessionID);
    (holder ? holder : this)->jobMergeSessions_.insert(sessionID, toolInputs);
}

void SessionStore::clearRecents()
{
    // The list goes first, so its entries do not outlast the copies they point to.
    recents_->clear();
    history_.clear();
}

qsizetype SessionStore::indexOfTab(const QUuid& tabID) const
{
    for (qsizetype i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].id == tabID)
            return i;
    }
    return -1;
}

// Blank tabs are passed over, so callers may dereference the session at a returned index.
qsizetype SessionStore::indexOfSession(const QUuid& sessionID) const
{
    for (qsizetype i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].session && tabs_[i].session->id == sessionID)
            return i;
    }
    return -1;
}

qsizetype SessionStore::indexOfActiveTab() const
{
    return activeTabID_ ? indexOfTab(*activeTabID_) : -1;
}

SessionTab SessionStore::takeTab(qsizetype index)
{
    const SessionTab tab = tabs_.takeAt(index);
    // An empty active id equals no tab id, so this holds only for the active tab.
    if (activeTabID_ == tab.id) {
        if (tabs_.isEmpty())
            activeTabID_.reset();
        else
            activeTabID_ = tabs_[std::min(index, tabs_.size() - 1)].id;
    }
    return tab;
}

bool SessionStore::assignActive(const std::optional<QUuid>& tabID)
{
    if (activeTabID_ == tabID)
        return false;
    activeTabID_ = tabID;
    return true;
}

// tabsChanged() comes first, so listeners can learn of a new tab before hearing that it is active.
void SessionStore::notify(bool tabs, bool active)
{
    if (tabs)
        emit tabsChanged();
    if (active)
        emit activeTabChanged();
}

} // namespace tavlon
