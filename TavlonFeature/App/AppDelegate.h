#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtCore/QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Jobs/ExternalJobRouter.h"
#include "Jobs/JobIntake.h"
#include "Jobs/JobTicket.h"
#include "Windows/PendingClose.h"

namespace tavlon {

class ComparisonWindows;
struct ComparisonViewFactories;
class MergeInputStore;
class ServicesProvider;
class SessionStore;
struct ComparisonSession;

// The application's delegate: everything that comes in from outside ends here. It owns the job
// intake through which the `tavlon` launcher's tickets arrive, routes matched tickets, opens
// pairs of files that no ticket claims and the compare link, and keeps every ticket whose answer
// waits for its comparison to end, so that no launcher is left waiting: a parked ticket is
// answered when its tab closes, or at the latest when the application quits.
//
// Launch runs once, in a fixed order: the changelog check, the scratch sweep, the Services entry,
// the notifications hook, the job folder's housekeeping, the merge-input sweep, the intake's two
// handlers, the window registry's two hooks, and only then the intake is activated, so that files
// opened while the application was starting are matched after every handler is in place.
//
// Main thread only. Every closure installed on the intake and the registry holds the delegate
// weakly: once it is gone they do nothing, except that a ticket is answered "aborted" and a closed
// merge still discards its staged inputs.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // What the delegate works with. The application passes the shared instances; tests pass their
    // own registry, folders and a short parking window.
    struct Environment {
        ComparisonWindows* windows = nullptr; // null: ComparisonWindows::shared()
        const MergeInputStore* mergeInputs = nullptr; // null: MergeInputStore::shared()
        std::optional<QString> scratchDirectory; // absent: the default scratch folder
        std::optional<QString> supportDirectoryOverride; // replaces Application Support for the jobs folder
        std::chrono::milliseconds parkingWindow = JobIntake::defaultParkingWindow;
        // Where merge views come from; null: ComparisonViewFactories::shared(). Without a merge view
        // maker a merge ticket is answered "aborted" at once instead of opening a merge no one can do.
        const ComparisonViewFactories* viewFactories = nullptr;
    };

    // How often the job folder is cleaned after the pass at launch.
    static constexpr std::chrono::milliseconds housekeepingInterval { 600'000 };

    // Over the application's shared registry and stores.
    AppDelegate();
    explicit AppDelegate(Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    JobIntake& intake() { return intake_; }
    ComparisonWindows& windows() const { return *windows_; }
    const ServicesProvider* servicesProvider() const { return servicesProvider_.get(); }
    // Tickets waiting for their session to end, by session id, each list in routing order.
    const QMap<QUuid, QList<JobTicket>>& pendingJobs() const { return pendingJobs_; }

    // Hooks for parts the application adds around the delegate.
    // Shows "What's New" after an update (launch step 1); none: nothing.
    std::function<void()> showChangelogIfNeeded;
    // Registers the delegate for responses to its desktop notifications (launch step 4); none: nothing.
    std::function<void(AppDelegate&)> registerNotifications;
    // Brings the application to the front, ahead of other applications. None: the active
    // workspace's window is made the active window.
    std::function<void()> activateApplication;
    // Tells the review of a session that the user opened its notification (session id text, file
    // path); none: nothing.
    std::function<void(const QString& session, const QString& path)> notificationOpened;
    // The two confirmations asked when the application is to quit; none: the shared unsaved-edits
    // and merge guards, which ask the user.
    ConfirmUnsavedEdits confirmUnsavedEdits;
    ConfirmMergeClose confirmMergeClose;
    // Turns a patch into a review (supplied by the review layer). None, or no review view to show
    // it in: patch tickets are refused at the hand-off, so that the launcher says why and exits 2.
    ExternalJobRouter::PatchMaterializer materializePatch;

    // Launch: runs the launch steps once; later calls do nothing.
    void launch();
    bool hasLaunched() const { return launched_; }

    // Files and links opened with the application, in the order given: compare links open at
    // once, and so does one file given twice (compared with itself); everything else is parked
    // with the intake in one batch. An existing local item that is neither a regular file nor a
    // folder (a FIFO, a device, a socket) is refused with a log line: reading it could block or
    // never end; so is a file URL whose path is not plain (see plainLocalPath).
    void openURLs(const QList<QUrl>& urls);
    // The two paths a "tavlon://compare?a=…&b=…" link names: both absolute and plain (UTF-8, no
    // NUL, no ".."), existing, and each a regular file or a folder.
    static std::optional<std::pair<QUrl, QUrl>> parseCompareLink(const QUrl& url);

    // The single-instance check of a launcher's job: why this application cannot serve it (its ticket
    // is in another jobs folder, unknown, unreadable, or of a kind not available here), or nothing.
    std::optional<QString> handOffRefusal(const QString& ticketID, const QString& jobsFolder) const;
    // Whether a merge ticket can be shown: a merge view maker is installed.
    bool canShowMerges() const;
    bool canShowPatchReviews() const;

    // The intake's job handler: a status to answer with at once, or none when the ticket now
    // waits for its session.
    std::optional<JobResult::Status> routeTicket(const JobTicket& ticket);
    // The intake's handler for files no ticket names, and the compare link's: compares the first
    // two local files (two folders as folders) in the active window; fewer than two are ignored,
    // and URLs that name no local file do not count.
    void openPair(const QList<QUrl>& urls);
    // The registry's hooks.
    void sessionClosed(const ComparisonSession& session, SessionStore& store);
    void sessionReplaced(const QUuid& oldSession, const QUuid& newSession);

    // The user opened one of the application's desktop notifications, whose user info may carry
    // "tavlon.session" and "tavlon.path": that session's tab is revealed (when the id is valid and
    // some window holds it), the active window is brought forward in any case, and the review is
    // told. The user info is taken as given; anything missing or not text counts as empty.
    void notificationResponse(const QVariantMap& userInfo);

    // The application was started again without files (or its icon clicked): when no window is
    // visible, the active window comes back. Returns whether the default handling should run.
    bool shouldHandleReopen(bool hasVisibleWindows);
    // Asked to quit: the confirmations over every window; true when the application may end.
    bool shouldTerminate();
    // The last visible window closed. Linux has no dock to bring a windowless application back
    // (and a terminal that started it would stay blocked), so the application then ends, through
    // the same confirmations as Quit; the closed windows' tabs answered their waiting launchers as
    // they closed. Decided after the current event, so that a window that takes another's place
    // (a tab torn off into a new window) counts; when a confirmation is cancelled the active
    // window comes back instead.
    void lastWindowClosed();
    // Ends the application (none: QCoreApplication::quit()).
    std::function<void()> quitApplication;
    // Whether a window of the application is shown: comparison, About and Settings windows and
    // dialogs count; menus, tooltips and windows that belong to another window do not.
    static bool hasVisibleWindow();
    // About to end: answers every parked ticket and forgets them; tickets whose files arrived but
    // that were never shown are answered "aborted".
    void answerParkedTickets();

    // The two ways of bringing the comparison window forward.
    void showMainWindow();
    void showMainWindowAndActivate();

private:
    void activate();

    Environment environment_;
    ComparisonWindows* windows_;
    const MergeInputStore* mergeInputs_;
    JobIntake intake_;
    std::unique_ptr<ServicesProvider> servicesProvider_;
    QMap<QUuid, QList<JobTicket>> pendingJobs_;
    bool launched_ = false;
};

} // namespace tavlon
