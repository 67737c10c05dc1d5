#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#include "Jobs/JobTicket.h"

namespace tavlon {

// The application's end of the exchange with the `tavlon` launcher. The launcher writes a ticket into the
// jobs directory and then opens the ticket's paths with the application; the application passes the
// opened URLs here. The intake parks them, matches them against the role paths of the tickets on disk,
// hands each matched ticket to the job handler and the URLs that no ticket names to the unmatched
// handler. It writes the result of a waiting ticket and removes old job files.
//
// Matching: a ticket all of whose paths are parked is taken at once. When some ticket names only part of
// the parked URLs, the intake waits `parkingWindow` after the last parking, then gives each ticket, largest
// overlap first, the URLs it names. URLs that no ticket names go to the unmatched handler without waiting.
// Tickets are read afresh from disk on every pass, so a ticket written just before its paths arrive is seen.
//
// Main thread only. Handlers are called synchronously from parkURLs, activate or the parking timer.
class JobIntake : public QObject {
public:
    // Receives a matched ticket and the parked URLs that matched it. A returned status is written as the
    // ticket's answer at once; none means the job goes on and the application answers it later with
    // writeResult (when its comparison closes or the application quits).
    using JobHandler = std::function<std::optional<JobResult::Status>(const JobTicket&, const QList<QUrl>&)>;
    using UnmatchedHandler = std::function<void(const QList<QUrl>&)>;

    // The values the application runs with.
    static constexpr std::chrono::milliseconds defaultParkingWindow { 2000 };
    static constexpr std::chrono::milliseconds garbageCollectionInterval { 600'000 };
    static constexpr qint64 staleAgeSeconds = 3600;
    // Results whose ticket is gone are kept this long, so the launcher has time to read them.
    static constexpr qint64 orphanAgeSeconds = 60;

    // `supportDirectoryOverride` replaces the Application Support folder: the jobs directory is then
    // "<override>/Tavlon/Jobs". Without it the jobs directory is ApplicationFolders' "Jobs" folder.
    explicit JobIntake(std::chrono::milliseconds parkingWindow = defaultParkingWindow,
        std::optional<QString> supportDirectoryOverride = std::nullopt, QObject* parent = nullptr);

    JobIntake(const JobIntake&) = delete;
    JobIntake& operator=(const JobIntake&) = delete;

    void setJobHandler(JobHandler handler) { jobHandler_ = std::move(handler); }
    void setUnmatchedHandler(UnmatchedHandler handler) { unmatchedHandler_ = std::move(handler); }

    // The jobs directory, made private to the user (ensureJobsFolder) each time it is asked for. A
    // folder that cannot be used (another user's, a link) is logged; no ticket is read from it.
    QString jobsDirectory() const;

    // The ticket a launcher names in its hand-off, or why the application cannot serve it: the
    // launcher wrote it to another jobs folder (HOME or XDG_DATA_HOME differ between the two), or no
    // such ticket is there (it was answered, removed, or never written), or it cannot be read.
    std::expected<JobTicket, QString> ticketNamedByLauncher(const QString& id, const QString& jobsFolder) const;

    // Takes URLs opened with the application, at any time. They are standardised and parked without
    // duplicates; before activate() they are only buffered.
    void parkURLs(const QList<QUrl>& urls);
    // Marks the intake ready and processes what was parked before. Only the first call does anything.
    void activate();

    // Answers a ticket: a waiting ticket gets "<ID>.result.json" (mode 0600, written under a temporary
    // name, then renamed; tried three times) and loses its ticket file; a ticket that does not wait only
    // loses its ticket file. When the result cannot be written the ticket is removed all the same, so
    // that its launcher reports the failure instead of waiting; the failure is logged.
    void writeResult(const JobTicket& ticket, JobResult::Status status);
    // Answers with `status` every ticket on disk whose files are parked but that was never handed to
    // the job handler (the application ends before it showed them), and forgets those files.
    void answerUnroutedTickets(JobResult::Status status);

    // One pass over the jobs directory: removes ".json" and ".tmp" files modified more than `staleAge`
    // seconds ago, and results whose ticket is not in the folder once older than `orphanAge` seconds.
    // The tickets of jobs in flight are kept, however old.
    // Returns how many files were due for removal.
    int collectGarbage(qint64 staleAgeSeconds, qint64 orphanAgeSeconds);
    // Runs collectGarbage(staleAge, orphanAgeSeconds) every `interval`, the first pass one interval from
    // now. A later call replaces the schedule.
    void scheduleGarbageCollection(std::chrono::milliseconds interval, qint64 staleAgeSeconds);

    bool isReady() const { return isReady_; }
    const QList<QUrl>& parked() const { return parked_; }
    const QSet<QUuid>& inFlight() const { return inFlight_; }
    bool isParkingWindowPending() const { return parkingTimer_.isActive(); }
    // Time left before the pending parking window flushes; negative when none is pending.
    std::chrono::milliseconds parkingWindowRemaining() const
    {
        return std::chrono::milliseconds(parkingTimer_.isActive() ? parkingTimer_.remainingTime() : -1);
    }
    bool isGarbageCollectionScheduled() const { return gcTimer_.isActive(); }
    std::chrono::milliseconds parkingWindow() const { return parkingWindow_; }

private:
    void processParked();
    void dispatchCompleteMatches();
    bool hasPartialMatch() const;
    void flushParked();
    QList<JobTicket> loadTickets() const;
    bool isUsableJobsDirectory(const QString& path) const;
    // A ticket file: a regular file of at most JobTicket::maximumFileSize bytes, read without blocking,
    // that decodes as a ticket of the current version.
    std::expected<JobTicket, QString> readTicket(const QString& path) const;
    void park(const QUrl& url);
    // Takes the parked URLs that are in `urls`, in parking order.
    QList<QUrl> takeParked(const QSet<QUrl>& urls);
    // Returns false when the URLs were parked again because no job handler is set.
    bool dispatchTicket(const JobTicket& ticket, const QList<QUrl>& urls);

    std::chrono::milliseconds parkingWindow_;
    std::optional<QString> supportDirectoryOverride_;
    QList<QUrl> parked_; // in parking order
    QSet<QUrl> parkedSet_; // the same, for membership
    QTimer parkingTimer_;
    QTimer gcTimer_;
    qint64 gcStaleAgeSeconds_ = 0;
    bool isReady_ = false;
    QSet<QUuid> inFlight_;
    JobHandler jobHandler_;
    UnmatchedHandler unmatchedHandler_;
};

} // namespace tavlon
