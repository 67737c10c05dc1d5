#include "App/AppDelegate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include "App/MainWindowOpener.h"
#include "App/ServicesProvider.h"
#include "Jobs/ExternalJobRouter.h"
#include "Jobs/MergeInputStore.h"
#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonRequest.h"
#include "Sessions/ComparisonSession.h"
#include "Sessions/FileURL.h"
#include "Sessions/ScratchComparison.h"
#include "Sessions/SessionStore.h"
#include "Support/Log.h"
#include "Windows/ComparisonViews.h"
#include "Windows/ComparisonWindows.h"
#include "Windows/MergeSaveGuard.h"
#include "Windows/UnsavedEditsGuard.h"

#include <cerrno>
#include <sys/stat.h>

namespace tavlon {

namespace {

const char* const logName = "AppDelegate";

void logInfo(const QString& message)
{
    qCInfo(TAVLON_LOG(logName)).noquote() << message;
}

QString describe(const ExternalJobRouter::Outcome& outcome)
{
    if (const auto* waiting = std::get_if<ExternalJobRouter::Waiting>(&outcome))
        return QStringLiteral("waiting(%1)").arg(JobTicket::idString(waiting->sessionID));
    if (const auto* finished = std::get_if<ExternalJobRouter::Finished>(&outcome))
        return QStringLiteral("finished(%1)").arg(JobResult::toString(finished->status));
    return QStringLiteral("failed(%1)").arg(JobResult::toString(std::get<ExternalJobRouter::Failed>(outcome).status));
}

// The first value of the query item `name` when it is there and not empty, still percent-encoded:
// the path it names is read from its bytes (see plainAbsolutePath).
std::optional<QByteArray> firstValue(const QUrlQuery& query, const QString& name)
{
    for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded)) {
        if (QUrl::fromPercentEncoding(key.toUtf8()) == name)
            return value.isEmpty() ? std::nullopt : std::optional<QByteArray>(value.toUtf8());
    }
    return std::nullopt;
}

// Whether `path` may be opened: missing (a ticket may still name it), a regular file or a folder
// (links followed). A FIFO, a device or a socket would block a read, or never end one.
bool isOpenableItem(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

QString refusedPathMessage(const QUrl& url)
{
    return QStringLiteral("Refused %1: not an absolute path of this machine in UTF-8 without NUL or \"..\"")
        .arg(url.toString());
}

bool isRegularFileOrFolder(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

} // namespace

AppDelegate::AppDelegate()
    : AppDelegate(Environment {})
{
}

AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , windows_(environment_.windows ? environment_.windows : &ComparisonWindows::shared())
    , mergeInputs_(environment_.mergeInputs ? environment_.mergeInputs : &MergeInputStore::shared())
    , intake_(environment_.parkingWindow, environment_.supportDirectoryOverride)
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::launch()
{
    if (launched_)
        return;
    launched_ = true;
    QPointer<AppDelegate> weak(this);

    // 1. What's New after an update.
    if (showChangelogIfNeeded)
        showChangelogIfNeeded();

    // 2. Scratch comparisons older than a week. A compare link given with the start opens before
    // launch: the folders of what is already shown stay.
    QSet<QString> shown;
    for (const ComparisonWindows::Workspace& workspace : windows_->workspaces()) {
        for (const ComparisonSession& session : workspace->store().sessions()) {
            const auto [left, right] = session.request.sideURLs();
            shown << left << right;
        }
    }
    ScratchComparison::purge(environment_.scratchDirectory, QDateTime::currentDateTimeUtc(), shown,
        ScratchComparison::launchSweepAgeSeconds);

    // 3. The Services entry parks its two items with the intake.
    servicesProvider_ = std::make_unique<ServicesProvider>([weak](const QList<QUrl>& urls) {
        if (weak)
            weak->intake_.parkURLs(urls);
    });

    // 4. Responses to desktop notifications.
    if (registerNotifications)
        registerNotifications(*this);

    // 5–7. Housekeeping: stale job files now and every ten minutes, stale merge inputs.
    intake_.collectGarbage(JobIntake::staleAgeSeconds, JobIntake::orphanAgeSeconds);
    intake_.scheduleGarbageCollection(housekeepingInterval, JobIntake::staleAgeSeconds);
    mergeInputs_->sweepStale(MergeInputStore::staleAgeSeconds);

    // 8–9. The intake's handlers.
    intake_.setJobHandler([weak](const JobTicket& ticket, const QList<QUrl>&) -> std::optional<JobResult::Status> {
        if (!weak)
            return JobResult::Status::aborted;
        return weak->routeTicket(ticket);
    });
    intake_.setUnmatchedHandler([weak](const QList<QUrl>& urls) {
        if (weak)
            weak->openPair(urls);
    });

    // 10–11. The registry's hooks. A closed merge discards its staged inputs even without us.
    const MergeInputStore* mergeInputs = mergeInputs_;
    windows_->setOnSessionClosed([weak, mergeInputs](const ComparisonSession& session, SessionStore& store) {
        if (weak)
            weak->sessionClosed(session, store);
        else if (const auto* merge = session.request.as<ComparisonRequest::Merge>())
            mergeInputs->discard(merge->jobID);
    });
    windows_->setOnSessionReplaced([weak](const QUuid& oldSession, const QUuid& newSession) {
        if (weak)
            weak->sessionReplaced(oldSession, newSession);
    });

    // 12. Files opened while launching are matched only now.
    intake_.activate();

    // 13.
    logInfo(QStringLiteral("JobIntake jobs directory: %1").arg(intake_.jobsDirectory()));
}

void AppDelegate::openURLs(const QList<QUrl>& urls)
{
    QList<QUrl> collected;
    for (const QUrl& url : urls) {
        if (const auto pair = parseCompareLink(url)) {
            logInfo(QStringLiteral("Compare deep link for 2 paths"));
            openPair({ pair->first, pair->second });
            continue;
        }
        logInfo(QStringLiteral("Received open request for: %1").arg(url.path()));
        if (!url.isLocalFile()) {
            collected.append(url);
            continue;
        }
        const std::optional<QString> path = plainLocalPath(url);
        if (!path) {
            qCWarning(TAVLON_LOG(logName)).noquote() << refusedPathMessage(url);
            continue;
        }
        if (!isOpenableItem(*path)) {
            qCWarning(TAVLON_LOG(logName)).noquote()
                << QStringLiteral("Refused %1: not a regular file or folder").arg(*path);
            continue;
        }
        // "file://localhost/x" is /x: parked in the form the intake and the tickets use.
        collected.append(QUrl::fromLocalFile(*path));
    }
    // One file given twice ("Tavlon f f") is the user comparing it with itself. No ticket names one
    // path twice, and the intake matches sets of paths, so it would see a single file and ignore it.
    if (collected.size() == 2 && collected[0].isLocalFile() && collected[1].isLocalFile()
        && QFileInfo(collected[0].toLocalFile()) == QFileInfo(collected[1].toLocalFile())) {
        openPair(collected);
        return;
    }
    if (!collected.isEmpty())
        intake_.parkURLs(collected);
}

std::optional<std::pair<QUrl, QUrl>> AppDelegate::parseCompareLink(const QUrl& url)
{
    // Only ever opened for viewing: the paths must name existing local items, and nothing else in
    // the link is used.
    if (url.scheme() != QLatin1String("tavlon") || url.host() != QLatin1String("compare") || !url.hasQuery())
        return std::nullopt;
    const QUrlQuery query(url);
    const std::optional<QByteArray> leftValue = firstValue(query, QStringLiteral("a"));
    const std::optional<QByteArray> rightValue = firstValue(query, QStringLiteral("b"));
    if (!leftValue || !rightValue)
        return std::nullopt;
    // Absolute, and naming exactly the file the link spells: no NUL, no bytes that are not UTF-8,
    // no "..".
    const std::optional<QString> left = plainAbsolutePath(*leftValue);
    const std::optional<QString> right = plainAbsolutePath(*rightValue);
    if (!left || !right)
        return std::nullopt;
    const QUrl leftURL = QUrl::fromLocalFile(*left);
    const QUrl rightURL = QUrl::fromLocalFile(*right);
    if (!isRegularFileOrFolder(*left) || !isRegularFileOrFolder(*right))
        return std::nullopt;
    return std::pair { leftURL, rightURL };
}

std::optional<QString> AppDelegate::handOffRefusal(const QString& ticketID, const QString& jobsFolder) const
{
    const auto ticket = intake_.ticketNamedByLauncher(ticketID, jobsFolder);
    if (!ticket)
        return ticket.error();
    // A job already shown is only asked after (the launcher's check that it is still known): its
    // files were checked when it came, and what they became since is its comparison's business.
    if (intake_.inFlight().contains(ticket->id))
        return std::nullopt;
    if (ticket->mode == JobTicket::Mode::patch && !canShowPatchReviews())
        return QStringLiteral("Tavlon cannot open patches yet: patch review is not available in this version.");
    for (auto role = ticket->roles.cbegin(); role != ticket->roles.cend(); ++role) {
        if (!isOpenableItem(role.key()))
            return QStringLiteral("%1 is not a regular file or folder.").arg(role.key());
    }
    return std::nullopt;
}

bool AppDelegate::canShowMerges() const
{
    const ComparisonViewFactories& factories
        = environment_.viewFactories ? *environment_.viewFactories : ComparisonViewFactories::shared();
    return static_cast<bool>(factories.merge);
}

bool AppDelegate::canShowPatchReviews() const
{
    // A patch becomes a review of file pairs: it needs both the materializer and the review view.
    const ComparisonViewFactories& factories
        = environment_.viewFactories ? *environment_.viewFactories : ComparisonViewFactories::shared();
    return materializePatch && static_cast<bool>(factories.review);
}

std::optional<JobResult::Status> AppDelegate::routeTicket(const JobTicket& ticket)
{
    if (ticket.mode == JobTicket::Mode::merge && !canShowMerges()) {
        // git then reports that the merge failed, and the user's file is left as it was.
        qCWarning(TAVLON_LOG(logName)).noquote()
            << QStringLiteral("Merge ticket %1 answered aborted: merging is not available in this version")
                   .arg(JobTicket::idString(ticket.id));
        return JobResult::Status::aborted;
    }

    const bool raise = !ticket.background.value_or(false);
    windows_->setRaisesNewComparisons(raise);
    const ExternalJobRouter::Outcome outcome
        = ExternalJobRouter::route(ticket, windows_->activeWorkspace()->store(), *mergeInputs_,
            canShowPatchReviews() ? materializePatch : ExternalJobRouter::PatchMaterializer {});
    windows_->setRaisesNewComparisons(true);

    qsizetype openSessions = 0;
    for (const ComparisonWindows::Workspace& workspace : windows_->workspaces())
        openSessions += workspace->store().sessions().size();
    logInfo(QStringLiteral("Routed ticket %1 mode=%2 wait=%3 → %4; open sessions=%5")
                .arg(JobTicket::idString(ticket.id), JobTicket::toString(ticket.mode),
                    ticket.wait ? QStringLiteral("true") : QStringLiteral("false"), describe(outcome))
                .arg(openSessions));

    if (const auto* waiting = std::get_if<ExternalJobRouter::Waiting>(&outcome)) {
        pendingJobs_[waiting->sessionID].append(ticket);
        windows_->presentLastDestination(raise);
        if (raise)
            activate();
        return std::nullopt;
    }
    if (const auto* finished = std::get_if<ExternalJobRouter::Finished>(&outcome)) {
        windows_->presentLastDestination(raise);
        if (raise)
            activate();
        return finished->status;
    }
    const JobResult::Status status = std::get<ExternalJobRouter::Failed>(outcome).status;
    qCCritical(TAVLON_LOG(logName)).noquote()
        << QStringLiteral("Ticket %1 could not be routed (missing role); reporting %2")
               .arg(JobTicket::idString(ticket.id), JobResult::toString(status));
    return status;
}

void AppDelegate::openPair(const QList<QUrl>& given)
{
    // Only local files make a pair: anything else parked with the intake (a link that is not a
    // compare link, a web address) has no file to compare and is left out, never read as an empty
    // path.
    QList<QUrl> urls;
    for (const QUrl& url : given) {
        if (plainLocalPath(url))
            urls.append(url);
        else
            logInfo(QStringLiteral("Ignored %1: not a local file").arg(url.toString()));
    }
    if (urls.size() < 2) {
        logInfo(QStringLiteral("Unmatched open with %1 file(s); ignoring").arg(urls.size()));
        return;
    }
    const ComparisonRequest request = ComparisonRequest::forItems(urls[0].toLocalFile(), urls[1].toLocalFile());
    windows_->activeWorkspace()->store().open(request, ComparisonLabels::make(), false);
    showMainWindowAndActivate();
}

void AppDelegate::sessionClosed(const ComparisonSession& session, SessionStore& store)
{
    const bool saved = store.isSavedMerge(session.id);
    const auto entry = pendingJobs_.constFind(session.id);
    if (entry != pendingJobs_.cend()) {
        const QList<JobTicket> tickets = entry.value();
        pendingJobs_.erase(entry);
        for (const JobTicket& ticket : tickets) {
            const bool aborted = ticket.mode == JobTicket::Mode::merge && !saved;
            intake_.writeResult(ticket, aborted ? JobResult::Status::aborted : JobResult::Status::merged);
        }
    }
    if (const auto* merge = session.request.as<ComparisonRequest::Merge>())
        mergeInputs_->discard(merge->jobID);
}

void AppDelegate::sessionReplaced(const QUuid& oldSession, const QUuid& newSession)
{
    const auto entry = pendingJobs_.constFind(oldSession);
    if (entry == pendingJobs_.cend())
        return;
    const QList<JobTicket> tickets = entry.value();
    pendingJobs_.erase(entry);
    pendingJobs_[newSession].append(tickets);
}

void AppDelegate::notificationResponse(const QVariantMap& userInfo)
{
    const auto text = [&userInfo](const char* key) {
        const QVariant value = userInfo.value(QString::fromLatin1(key));
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    const QString session = text("tavlon.session");
    const QString path = text("tavlon.path");
    // The platform is answered at once; the work follows on the main thread.
    QPointer<AppDelegate> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak, session, path] {
            if (!weak)
                return;
            const QUuid id = QUuid::fromString(session);
            if (!id.isNull())
                weak->windows_->reveal(id);
            weak->showMainWindowAndActivate();
            bool anyVisible = false;
            for (const ComparisonWindows::Workspace& workspace : weak->windows_->workspaces())
                anyVisible = anyVisible || (workspace->window() && workspace->window()->isVisible());
            if (!anyVisible)
                weak->showMainWindow();
            if (weak->notificationOpened)
                weak->notificationOpened(session, path);
        },
        Qt::QueuedConnection);
}

bool AppDelegate::shouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows)
        return true;
    showMainWindow();
    return false;
}

bool AppDelegate::shouldTerminate()
{
    return windows_->shouldTerminate(
        confirmUnsavedEdits ? confirmUnsavedEdits : UnsavedEditsGuard::shared().confirmation(),
        confirmMergeClose ? confirmMergeClose : MergeSaveGuard::shared().confirmation());
}

void AppDelegate::lastWindowClosed()
{
    QTimer::singleShot(0, this, [this] {
        if (hasVisibleWindow())
            return;
        if (!shouldTerminate()) {
            showMainWindow();
            return;
        }
        logInfo(QStringLiteral("Last window closed; quitting"));
        if (quitApplication)
            quitApplication();
        else
            QCoreApplication::quit();
    });
}

bool AppDelegate::hasVisibleWindow()
{
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        const Qt::WindowType type = window->type();
        if (window->isVisible() && !window->transientParent() && (type == Qt::Window || type == Qt::Dialog))
            return true;
    }
    return false;
}

void AppDelegate::answerParkedTickets()
{
    // Taken first: answering must not see entries that the answers themselves would change.
    const QMap<QUuid, QList<JobTicket>> parked = std::exchange(pendingJobs_, {});
    for (auto entry = parked.cbegin(); entry != parked.cend(); ++entry) {
        for (const JobTicket& ticket : entry.value()) {
            JobResult::Status status = JobResult::Status::merged;
            if (ticket.mode == JobTicket::Mode::merge) {
                const SessionStore* store = SessionStore::storeHoldingSession(entry.key());
                status = store && store->isSavedMerge(entry.key()) ? JobResult::Status::merged
                                                                   : JobResult::Status::aborted;
            }
            intake_.writeResult(ticket, status);
        }
    }
    intake_.answerUnroutedTickets(JobResult::Status::aborted);
}

void AppDelegate::showMainWindow()
{
    MainWindowOpener(*windows_, activateApplication).show();
}

void AppDelegate::showMainWindowAndActivate()
{
    MainWindowOpener(*windows_, activateApplication).showAndActivate();
}

void AppDelegate::activate()
{
    MainWindowOpener(*windows_, activateApplication).activate();
}

} // namespace tavlon
