/*
 * Matches file URLs handed to the application with the job tickets in the jobs folder, passes each
 * matched ticket to the job handler and writes the answer its launcher waits for. URLs are parked
 * until activate(); from then on each parking dispatches complete matches, and a timer gives
 * partial ones time to fill up before flushParked settles them. A ticket is in inFlight_ from its
 * dispatch until writeResult, which keeps it from being handled twice or collected as garbage.
 * parked_ holds the order of arrival and parkedSet_ the same URLs for lookup, so the two must
 * change together.
 */
#include "Jobs/JobIntake.h"

#include "Jobs/JobsFolder.h"
#include "Support/Log.h"
#include "Support/AtomicFile.h"
#include "Support/PrivateFiles.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace tavlon {

namespace {

const char* const logName = "JobIntake";

void logInfo(const QString& message)
{
    qCInfo(TAVLON_LOG(logName)).noquote() << message;
}
void logError(const QString& message)
{
    qCCritical(TAVLON_LOG(logName)).noquote() << message;
}

const QString resultSuffix = QStringLiteral(".result.json");

// Files, hidden ones included, in the order the file system lists them. FIFOs, sockets and devices
// are not listed; a link to one is refused when it is read.
constexpr QDir::Filters listingFilter = QDir::Files | QDir::Hidden;

// How often an answer that cannot be written is tried.
constexpr int resultWriteAttempts = 3;

} // namespace

JobIntake::JobIntake(
    std::chrono::milliseconds parkingWindow, std::optional<QString> supportDirectoryOverride, QObject* parent)
    : QObject(parent)
    , parkingWindow_(parkingWindow)
    , supportDirectoryOverride_(std::move(supportDirectoryOverride))
{
    parkingTimer_.setSingleShot(true);
    // Precise: the window is counted from the last parking, and a coarse timer may shift it by 5%.
    parkingTimer_.setTimerType(Qt::PreciseTimer);
    connect(&parkingTimer_, &QTimer::timeout, this, [this] { flushParked(); });
    connect(&gcTimer_, &QTimer::timeout, this, [this] { collectGarbage(gcStaleAgeSeconds_, orphanAgeSeconds); });
}

QString JobIntake::jobsDirectory() const
{
    const QString path = supportDirectoryOverride_ ? *supportDirectoryOverride_ + QStringLiteral("/Tavlon/Jobs")
                                                   : defaultJobsFolder();
    // A failure is logged and the path returned all the same, so code that reads tickets checks
    // the folder again with isUsableJobsDirectory.
    if (auto ensured = ensureJobsFolder(path); !ensured)
        logError(ensured.error());
    return path;
}

bool JobIntake::isUsableJobsDirectory(const QString& path) const
{
    if (auto ensured = ensureJobsFolder(path); !ensured) {
        logError(QStringLiteral("%1; no ticket is read from it").arg(ensured.error()));
        return false;
    }
    return true;
}

// Failures are returned and not logged: loadTickets logs them and goes on, while
// ticketNamedByLauncher passes them to its caller. The size limit applies before anything is
// decoded.
std::expected<JobTicket, QString> JobIntake::readTicket(const QString& path) const
{
    const QString name = QFileInfo(path).fileName();
    const auto bytes = readRegularFile(path, JobTicket::maximumFileSize);
    if (!bytes)
        return std::unexpected(QStringLiteral("Skipping ticket %1: %2").arg(name, bytes.error()));
    auto ticket = JobTicket::decode(*bytes);
    if (!ticket)
        return std::unexpected(QStringLiteral("Skipping malformed ticket %1: %2").arg(name, ticket.error().description()));
    if (ticket->version != JobTicket::currentVersion)
        return std::unexpected(QStringLiteral("Skipping ticket %1: version %2 != %3")
                                   .arg(name)
                                   .arg(ticket->version)
                                   .arg(JobTicket::currentVersion));
    return std::move(*ticket);
}

std::expected<JobTicket, QString> JobIntake::ticketNamedByLauncher(const QString& id, const QString& jobsFolder) const
{
    const QString mine = jobsDirectory();
    // Canonical paths make a folder and a link to it the same. They are empty for a path that does
    // not exist, and then the cleaned spellings are compared.
    const auto sameFolder = [](const QString& a, const QString& b) {
        const QString canonicalA = QFileInfo(a).canonicalFilePath();
        return !canonicalA.isEmpty() ? canonicalA == QFileInfo(b).canonicalFilePath()
                                     : QDir::cleanPath(a) == QDir::cleanPath(b);
    };
    if (!sameFolder(mine, jobsFolder))
        return std::unexpected(
            QStringLiteral("The running Tavlon reads its jobs from %1, not from %2 (the two were started with a "
                           "different HOME or XDG_DATA_HOME); quit Tavlon and start it again from here.")
                .arg(mine, jobsFolder));
    const QUuid uuid = QUuid::fromString(id);
    // QUuid also reads other spellings, such as one in braces. Comparing with idString accepts
    // just the one form, and the file name below is built from the parsed id, not from the text
    // given.
    if (uuid.isNull() || JobTicket::idString(uuid) != id)
        return std::unexpected(QStringLiteral("\"%1\" is not the id of a job.").arg(id));
    const QString path = QDir(mine).filePath(JobTicket::ticketFileName(uuid));
    if (!QFileInfo::exists(path))
        return std::unexpected(QStringLiteral("The running Tavlon has no job %1 (it was answered or removed).").arg(id));
    return readTicket(path);
}

void JobIntake::parkURLs(const QList<QUrl>& urls)
{
    // Matching compares whole URLs, so each is brought to the standard form before it is parked.
    for (const QUrl& url : urls)
        park(standardizedJobURL(url));
    logInfo(QStringLiteral("Parked %1 URL(s); %2 total pending").arg(urls.size()).arg(parked_.size()));
    if (isReady_) {
        processParked();
        return;
    }
    logInfo(QStringLiteral("Intake not yet activated; buffering %1 URL(s) until activate()").arg(parked_.size()));
}

void JobIntake::activate()
{
    // A second call must not replay anything; later URLs are processed by parkURLs itself.
    if (isReady_)
        return;
    isReady_ = true;
    if (parked_.isEmpty()) {
        logInfo(QStringLiteral("Intake activated with no buffered URLs"));
        return;
    }
    logInfo(QStringLiteral("Intake activated; replaying %1 buffered URL(s)").arg(parked_.size()));
    processParked();
}

void JobIntake::processParked()
{
    // Complete matches go first, so that a ticket with all its files waits for no timer. Say a
    // ticket names A and B: A alone starts the window, and B arriving within it completes the
    // match. A URL that no ticket names is flushed at once, as waiting would gain nothing.
    dispatchCompleteMatches();
    parkingTimer_.stop();
    if (parked_.isEmpty())
        return;
    if (!hasPartialMatch()) {
        flushParked();
        return;
    }
    // Restarted by every parking, so the window counts from the last one.
    parkingTimer_.start(parkingWindow_);
}

void JobIntake::dispatchCompleteMatches()
{
    const QList<JobTicket> tickets = loadTickets();
    for (const JobTicket& ticket : tickets) {
        const QList<QUrl> roleList = ticket.roleURLs();
        const QSet<QUrl> roleURLs(roleList.begin(), roleList.end());
        // An empty set is contained in any other, so a ticket without URLs would match here
        // whatever is parked.
        if (roleURLs.isEmpty())
            continue;
        // Checked against what is parked now, not at the start: of two tickets naming the same
        // pair, the first takes the URLs and the second no longer matches.
        if (parkedSet_.size() < roleURLs.size() || !parkedSet_.contains(roleURLs))
            continue;
        const QList<QUrl> matched = takeParked(roleURLs);
        dispatchTicket(ticket, matched);
    }
}

// Tickets in flight count as well, since loadTickets lists them too.
bool JobIntake::hasPartialMatch() const
{
    const QList<JobTicket> tickets = loadTickets();
    for (const JobTicket& ticket : tickets) {
        for (const QUrl& url : ticket.roleURLs()) {
            if (parkedSet_.contains(url))
                return true;
        }
    }
    return false;
}

void JobIntake::flushParked()
{
    // URLs parked again for lack of a job handler are not offered again in this flush: the same ticket
    // would take them over and over.
    QSet<QUrl> held;
    // Each round gives the ticket with the largest overlap its URLs, then looks again. With A, B
    // and C parked, a ticket naming A and X and another naming B and C, the second ticket wins
    // with two URLs; the next round gives A to the first. A round either removes URLs from the
    // parked ones or adds them to held, so what is offered shrinks until no ticket overlaps it.
    for (;;) {
        QSet<QUrl> offered = parkedSet_;
        offered.subtract(held);
        const QList<JobTicket> tickets = loadTickets();
        const JobTicket* chosen = nullptr;
        QSet<QUrl> chosenOverlap;
        for (const JobTicket& ticket : tickets) {
            const QList<QUrl> roleList = ticket.roleURLs();
            QSet<QUrl> overlap(roleList.begin(), roleList.end());
            overlap.intersect(offered);
            // Strictly larger only: the first ticket in listing order wins a tie.
            if (overlap.size() > chosenOverlap.size()) {
                // Points into this round's list, which must stay unchanged until the ticket is
                // dispatched.
                chosen = &ticket;
                chosenOverlap = std::move(overlap);
            }
        }
        if (chosen == nullptr)
            break;
        const QList<QUrl> matched = takeParked(chosenOverlap);
        if (!dispatchTicket(*chosen, matched))
            held.unite(chosenOverlap);
    }

    QList<QUrl> unclaimed;
    QList<QUrl> kept;
    for (const QUrl& url : std::as_const(parked_))
        (held.contains(url) ? kept : unclaimed).append(url);
    // Both containers are settled before the handler runs, so URLs it parks in turn are added to
    // them and not overwritten.
    parked_ = kept;
    parkedSet_ = QSet<QUrl>(kept.begin(), kept.end());
    if (unclaimed.isEmpty())
        return;
    logInfo(QStringLiteral("No ticket for %1 URL(s); handing to unmatched handler").arg(unclaimed.size()));
    if (unmatchedHandler_) {
        // Copied so that the handler can be replaced while it runs. With no handler set, the
        // unclaimed URLs are dropped.
        const UnmatchedHandler handler = unmatchedHandler_;
        handler(unclaimed);
    }
}

QList<JobTicket> JobIntake::loadTickets() const
{
    const QString directory = jobsDirectory();
    if (!isUsableJobsDirectory(directory))
        return {};
    const QDir folder(directory);
    const QStringList names = folder.entryList(listingFilter, QDir::Unsorted);
    QList<JobTicket> tickets;
    for (const QString& name : names) {
        if (!JobTicket::isTicketFile(name))
            continue;
        auto ticket = readTicket(folder.filePath(name));
        // One unreadable ticket does not hold up the others; it is logged and its file stays.
        if (!ticket) {
            logError(ticket.error());
            continue;
        }
        tickets.append(std::move(*ticket));
    }
    // Tickets still being handled come last: a new ticket naming the same files (the same pair compared
    // again while the first comparison is open) must get them, and not the in-flight one, which ignores them.
    std::stable_partition(
        tickets.begin(), tickets.end(), [this](const JobTicket& ticket) { return !inFlight_.contains(ticket.id); });
    return tickets;
}

void JobIntake::park(const QUrl& url)
{
    if (parkedSet_.contains(url))
        return;
    parkedSet_.insert(url);
    parked_.append(url);
}

// Returns the given URLs that are in fact parked, in their order of arrival and not in that of the
// set.
QList<QUrl> JobIntake::takeParked(const QSet<QUrl>& urls)
{
    QList<QUrl> taken;
    QList<QUrl> rest;
    for (const QUrl& url : std::as_const(parked_))
        (urls.contains(url) ? taken : rest).append(url);
    parked_ = rest;
    parkedSet_.subtract(urls);
    return taken;
}

// False means that the URLs were parked again for lack of a handler, which flushParked needs to
// know to avoid offering them forever. A duplicate of a ticket in flight returns true: its URLs
// are used up without a second comparison.
bool JobIntake::dispatchTicket(const JobTicket& ticket, const QList<QUrl>& urls)
{
    const QString id = JobTicket::idString(ticket.id);
    if (!jobHandler_) {
        logError(
            QStringLiteral("No jobHandler installed; re-parking %1 URL(s) for ticket %2").arg(urls.size()).arg(id));
        for (const QUrl& url : urls)
            park(url);
        return false;
    }
    if (inFlight_.contains(ticket.id)) {
        logInfo(QStringLiteral("Ignoring duplicate delivery of in-flight ticket %1").arg(id));
        return true;
    }
    logInfo(QStringLiteral("Matched ticket %1 mode=%2").arg(id, JobTicket::toString(ticket.mode)));
    // Entered before the handler is called, so that a delivery arriving while it runs is seen as a
    // duplicate.
    inFlight_.insert(ticket.id);
    // A copy: the handler may replace the handlers while it runs.
    const JobHandler handler = jobHandler_;
    // A status answers the ticket at once. Without one it stays in flight until writeResult is
    // called for it, for instance when its comparison ends.
    if (const auto status = handler(ticket, urls))
        writeResult(ticket, *status);
    return true;
}

void JobIntake::writeResult(const JobTicket& ticket, JobResult::Status status)
{
    inFlight_.remove(ticket.id);
    const QDir folder(jobsDirectory());
    const QString ticketPath = folder.filePath(JobTicket::ticketFileName(ticket.id));
    // No launcher waits for this ticket, so the status is not written anywhere and removing the
    // ticket finishes the job.
    if (!ticket.wait) {
        QFile::remove(ticketPath);
        return;
    }

    const QString id = JobTicket::idString(ticket.id);
    const QString resultPath = folder.filePath(JobTicket::resultFileName(ticket.id));
    QFile::remove(folder.filePath(JobTicket::temporaryResultFileName(ticket.id)));
    // A launcher that gave up on its job took the ticket with it: no one would read the answer.
    if (!QFileInfo::exists(ticketPath)) {
        logInfo(QStringLiteral("Ticket %1 was withdrawn by its launcher; no result written").arg(id));
        return;
    }
    // Written under a temporary name and renamed over the result, so the launcher never reads half a file.
    std::expected<void, QString> written;
    // The attempts follow each other without a pause. The result has to be in place before the
    // ticket is removed, because a missing ticket without a result tells the launcher that
    // delivery failed.
    for (int attempt = 0; attempt < resultWriteAttempts; ++attempt) {
        written = writeFileAtomically(resultPath, JobResult { status }.encode());
        if (written)
            break;
    }
    // Either way the ticket goes: a launcher whose ticket vanished without a result reports that the
    // answer could not be delivered, instead of waiting for it.
    QFile::remove(ticketPath);
    if (!written) {
        logError(QStringLiteral("Failed to write result for %1: %2; removed its ticket").arg(id, written.error()));
        return;
    }
    logInfo(QStringLiteral("Wrote result %1 for %2").arg(JobResult::toString(status), id));
}

void JobIntake::answerUnroutedTickets(JobResult::Status status)
{
    for (const JobTicket& ticket : loadTickets()) {
        // A ticket in flight has reached the handler, and its answer comes from there.
        if (inFlight_.contains(ticket.id))
            continue;
        const QList<QUrl> roleURLs = ticket.roleURLs();
        const bool parked = std::any_of(
            roleURLs.begin(), roleURLs.end(), [this](const QUrl& url) { return parkedSet_.contains(url); });
        // None of its files have arrived, so they may still be on their way and the ticket is left
        // alone.
        if (!parked)
            continue;
        logInfo(QStringLiteral("Answering ticket %1 that was never shown").arg(JobTicket::idString(ticket.id)));
        takeParked(QSet<QUrl>(roleURLs.begin(), roleURLs.end()));
        writeResult(ticket, status);
    }
}

int JobIntake::collectGarbage(qint64 staleAgeSeconds, qint64 orphanAgeSeconds)
{
    const QDir folder(jobsDirectory());
    const QFileInfoList files = folder.entryInfoList(listingFilter, QDir::Unsorted);

    // Taken before anything is removed: a ticket removed in this pass still covers its result until the next.
    QSet<QString> ticketNames;
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        // Drops the extension and its dot, which leaves the same name that a result file has
        // without its longer suffix: X.json and X.result.json both give X.
        if (JobTicket::isTicketFile(name))
            ticketNames.insert(name.chopped(JobTicket::extension(name).size() + 1));
    }

    QSet<QString> inFlightNames;
    for (const QUuid& id : std::as_const(inFlight_))
        inFlightNames.insert(JobTicket::ticketFileName(id));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime staleCutoff = now.addSecs(-staleAgeSeconds);
    const QDateTime orphanCutoff = now.addSecs(-orphanAgeSeconds);
    int count = 0;
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        const QStringView suffix = JobTicket::extension(name);
        if (suffix != QLatin1StringView("json") && suffix != QLatin1StringView("tmp"))
            continue;
        const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
        // Without a modification time the age is unknown, and the file is kept.
        if (!modified.isValid())
            continue;
        // A ticket still being handled (a comparison open for hours) stays, with its launcher waiting.
        if (JobTicket::isTicketFile(name) && inFlightNames.contains(name))
            continue;
        bool due = modified < staleCutoff;
        // writeResult removes the ticket right after writing the result, so a delivered result is
        // soon an orphan, and the orphan age is the time its launcher has to read it. With limits
        // of 3600 and 60 seconds, a result 300 seconds old goes if its ticket is gone and stays if
        // the ticket is there.
        if (!due && name.endsWith(resultSuffix)) {
            const bool orphan = !ticketNames.contains(name.chopped(resultSuffix.size()));
            due = orphan && modified < orphanCutoff;
        }
        if (!due)
            continue;
        QFile::remove(file.filePath());
        ++count;
    }
    if (count > 0)
        logInfo(QStringLiteral("Collected %1 stale/orphan job file(s)").arg(count));
    return count;
}

void JobIntake::scheduleGarbageCollection(std::chrono::milliseconds interval, qint64 staleAgeSeconds)
{
    gcTimer_.stop();
    // Kept in a field because the timer's handler reads it at each pass. The first pass comes
    // after one full interval, and a new call replaces the earlier schedule.
    gcStaleAgeSeconds_ = staleAgeSeconds;
    gcTimer_.start(interval);
}

} // namespace tavlon
