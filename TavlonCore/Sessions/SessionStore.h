#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonRequest.h"
#include "Sessions/ComparisonSession.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionTab.h"
#include "Sessions/SideOrigin.h"
#include "Sessions/TabAccent.h"

namespace tavlon {

// The tabs of one comparison window: the tabs in strip order, the active tab and the session
// each tab shows. Every comparison the application opens goes through a store. All stores
// share one list of recent comparisons and one history folder.
//
// The window layer owns the stores and installs four hooks on each right after creating it:
// where a request should appear, what happens to a closed session, whether a session may be
// replaced (its comparison may hold unsaved edits) and what happens when it is. Without hooks a
// store shows its own requests, replaces without asking and tells nobody.
//
// Main thread only. No operation fails: an id that matches nothing makes it do nothing.
// Observers hear tabsChanged() after every change of the tabs (including a session's name or
// accent) and activeTabChanged() only when the active tab id really changes; both are emitted
// once the operation's state is complete, before any hook runs.
class SessionStore : public QObject {
    Q_OBJECT
public:
    // Returns the store of the window where a request should appear (and shows that window).
    // A null result is taken as the asking store.
    using DestinationHook = std::function<SessionStore*(const ComparisonRequest&)>;
    // Gets each session whose tab closes.
    using SessionClosedHook = std::function<void(const ComparisonSession&)>;
    // Gets the old and the new session id of each replacement.
    using SessionReplacedHook = std::function<void(const QUuid& oldSession, const QUuid& newSession)>;
    // Asked before a session is replaced: whether what its comparison holds may go (the window
    // layer asks the user about unsaved edits). False keeps the session.
    using ReplaceCheck = std::function<bool(const QUuid& oldSession)>;

    // What replace() does about the unsaved edits of the comparison it drops.
    enum class DroppedEdits {
        // The replace check is asked first.
        ask,
        // The caller has put them where the new session shows them (a copy saved under the name
        // that replaces the side): nothing is asked.
        keptElsewhere,
    };

    // An empty store; it joins the registry of stores, which first forgets destroyed stores.
    SessionStore(std::shared_ptr<RecentComparisons> recents, HistoryStore history, QObject* parent = nullptr);
    ~SessionStore() override;

    // The application-wide store, created on first use over the standard user defaults and the
    // default history folder; it lives for the whole process.
    static SessionStore& shared();

    // Every store created so far, in creation order; a destroyed store reads as null until the
    // next store is created.
    static const QList<QPointer<SessionStore>>& registry();
    // The first living store with a tab of that id, or with a tab showing a session of that id.
    static SessionStore* storeHoldingTab(const QUuid& tabID);
    static SessionStore* storeHoldingSession(const QUuid& sessionID);

    // Hooks.
    void setDestinationForRequest(DestinationHook hook) { destinationForRequest_ = std::move(hook); }
    void setOnSessionClosed(SessionClosedHook hook) { onSessionClosed_ = std::move(hook); }
    void setOnSessionReplaced(SessionReplacedHook hook) { onSessionReplaced_ = std::move(hook); }
    void setMayReplaceSession(ReplaceCheck hook) { mayReplaceSession_ = std::move(hook); }

    // State.
    const QList<SessionTab>& tabs() const { return tabs_; }
    std::optional<QUuid> activeTabID() const { return activeTabID_; }
    RecentComparisons& recents() const { return *recents_; }
    const std::shared_ptr<RecentComparisons>& sharedRecents() const { return recents_; }
    const HistoryStore& history() const { return history_; }

    // The tab activeTabID names, if any.
    std::optional<SessionTab> activeTab() const;
    // The session of the active tab; none when it is blank or there is none.
    std::optional<ComparisonSession> activeSession() const;
    std::optional<QUuid> activeSessionID() const;
    // Activates the first tab showing that session; an absent or unknown id changes nothing.
    void setActiveSessionID(const std::optional<QUuid>& sessionID);
    // The sessions of all non-blank tabs, in tab order.
    QList<ComparisonSession> sessions() const;

    // Opening. Each returns the id of the session that shows the request.
    // Records the request in the recents, asks the destination hook for the store and
    // presents it there with both sides named by the user.
    QUuid open(const ComparisonRequest& request, const ComparisonLabels& labels = {}, bool startsWatching = false);
    // Like open() without a recents entry and with the given origins.
    QUuid openUnrecorded(const ComparisonRequest& request, const ComparisonLabels& labels, bool startsWatching,
        const SideOrigins& origins);
    // Shows the request here: a tab already showing an equal request is activated and kept as
    // it is (the given labels, flag and origins are dropped); else the session fills the active
    // tab when that is blank, or a new tab appended at the end and made active.
    QUuid present(const ComparisonRequest& request, const ComparisonLabels& labels = {}, bool startsWatching = false,
        const SideOrigins& origins = SideOrigins::userNamed());
    // Records a request an outside tool opened. A file or folder pair with a side in a temporary
    // location is copied into the history first and the copies are recorded as a snapshot, so
    // the recent entry still works once the tool has deleted its files; the copy (up to 200 MiB)
    // runs in the background and the entry is recorded when it is done, as the request itself
    // when no copy could be made. A pairs review records nothing. Opens nothing.
    void rememberExternal(const ComparisonRequest& request, const ComparisonLabels& labels = {});
    // The active tab when it is blank, else a new blank tab appended and made active.
    QUuid openBlankTab();

    // Changing tabs.
    // Puts a new session for the request into the tab that shows the old session (keeping the
    // tab's name and accent, with live updating off) and activates it, or appends a new tab
    // when no tab shows it. Returns the new session's id. A tab's session is replaced only once
    // the replace check lets it go (unless `edits` says they are kept elsewhere); when it
    // refuses, nothing changes and the result is a null id.
    QUuid replace(const QUuid& oldSessionID, const ComparisonRequest& request, const ComparisonLabels& labels,
        const SideOrigins& origins, DroppedEdits edits = DroppedEdits::ask);
    // Removes the tab; when it was active the tab that moves into its place (or the new last
    // one) becomes active. The closed session goes to the session-closed hook while its marks
    // still stand, and only then leaves the id sets.
    void closeTab(const QUuid& tabID);
    void closeSession(const QUuid& sessionID);
    // Moves a tab, id and session unchanged, to the end of another store's tabs and makes it
    // active there; the session's saved-merge and external-folder marks go with it.
    void moveTab(const QUuid& tabID, SessionStore* destination);
    // Moves the tab at `from` so that it stands before the tab that was at `to` before the
    // move; `to` is clamped to 0 … count. The active tab stays.
    void moveTab(qsizetype from, qsizetype to);

    // Activation.
    // Logs "activateTab: switched|already active, N tabs open" or, for an unknown id,
    // "activateTab: no tab with that id (N open)" under the "Tabs" category.
    void activateTab(const QUuid& tabID);
    // Position counted from 1; anything outside 1 … count is ignored.
    void activateTab(int number);
    // The next or previous tab, wrapping around; the first tab when none is active.
    void activateAdjacentTab(bool forward);
    void activateSession(const QUuid& sessionID);

    // Decoration, by session id.
    // Trims white space and line breaks; an absent or blank name removes the custom name.
    void renameTab(const QUuid& sessionID, const std::optional<QString>& name);
    void setAccent(const std::optional<TabAccent>& accent, const QUuid& sessionID);

    // Identifier sets.
    void markMergeSaved(const QUuid& sessionID) { savedMergeSessionIDs_.insert(sessionID); }
    // A later save that still held conflicts takes the mark back.
    void unmarkMergeSaved(const QUuid& sessionID) { savedMergeSessionIDs_.remove(sessionID); }
    bool isSavedMerge(const QUuid& sessionID) const { return savedMergeSessionIDs_.contains(sessionID); }
    // Merges opened from a job ticket of git's merge tool (their leftovers may be swept), with the
    // inputs the ticket named: while the session is open its launcher waits, and those files are
    // still git's. Marks the id in the store holding that session, or in this one when none holds it.
    void markJobMergeSession(const QUuid& sessionID, const QStringList& toolInputs = {});
    bool isJobMergeSession(const QUuid& sessionID) const { return jobMergeSessions_.contains(sessionID); }
    QStringList jobMergeToolInputs(const QUuid& sessionID) const { return jobMergeSessions_.value(sessionID); }
    // The inputs of every job merge open in any store: a second run of git's merge tool on the same
    // file (from another terminal) has files of its own beside the output, git's until it is answered.
    static QStringList allJobMergeToolInputs();
    // Marks the id in the store holding that session, or in this one when none holds it.
    void markExternalFolderSession(const QUuid& sessionID);
    bool isExternalFolderSession(const QUuid& sessionID) const { return externalFolderSessionIDs_.contains(sessionID); }

    // Empties the recent comparisons and then the history snapshots.
    void clearRecents();

signals:
    void tabsChanged();
    void activeTabChanged();

private:
    qsizetype indexOfTab(const QUuid& tabID) const;
    qsizetype indexOfSession(const QUuid& sessionID) const;
    qsizetype indexOfActiveTab() const;
    // Removes the tab at `index` and, when it was active, activates its successor by the
    // closing rule. Returns the removed tab. Emits nothing.
    SessionTab takeTab(qsizetype index);
    // Sets the active tab id and reports whether it changed. Emits nothing.
    bool assignActive(const std::optional<QUuid>& tabID);
    void notify(bool tabsChanged, bool activeChanged);

    DestinationHook destinationForRequest_;
    QList<SessionTab> tabs_;
    std::optional<QUuid> activeTabID_;
    std::shared_ptr<RecentComparisons> recents_;
    HistoryStore history_;
    SessionClosedHook onSessionClosed_;
    SessionReplacedHook onSessionReplaced_;
    ReplaceCheck mayReplaceSession_;
    QSet<QUuid> externalFolderSessionIDs_;
    QSet<QUuid> savedMergeSessionIDs_;
    QHash<QUuid, QStringList> jobMergeSessions_;
};

} // namespace tavlon
