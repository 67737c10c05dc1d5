/*
 * Runs patch readings on a small thread pool and reports their progress and results on the main
 * thread. start records a reading under its manifest path and queues the work; the worker touches
 * only shared atomic counters and the cancel flag, while a timer turns the counters into signals.
 * The outcome returns as a queued call to end, which alone moves a reading out of the running
 * table and records a failure.
 */
#include "Review/PatchReadings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QPointer>

#include "Support/Log.h"

namespace tavlon {

PatchReadings& PatchReadings::shared()
{
    static PatchReadings readings;
    return readings;
}

PatchReadings::PatchReadings(QObject* parent)
    : QObject(parent)
{
    // Two patches at once at most; a third waits its turn.
    pool_.setMaxThreadCount(2);
    pool_.setObjectName(QStringLiteral("PatchReadings"));
    progressTimer_.setInterval(100);
    connect(&progressTimer_, &QTimer::timeout, this, &PatchReadings::announceProgress);
}

PatchReadings::~PatchReadings()
{
    // Cancelling comes before waiting, or the wait would last until every patch was read in full.
    for (const Running& running : std::as_const(running_))
        running.cancel->store(true);
    pool_.waitForDone();
}

QString PatchReadings::start(const QString& patchPath, const std::optional<QString>& source, const QUuid& reviewID,
    const std::optional<QString>& root, Finished finished)
{
    // progress and failure clean the path they are given, so the key must be cleaned too.
    const QString manifest = QDir::cleanPath(PatchReview::manifestPath(reviewID, root));
    Running running { std::make_shared<std::atomic<qint64>>(0), std::make_shared<std::atomic<qint64>>(0),
        makeCancelFlag(), 0 };
    running_.insert(manifest, running);
    // A new try for the same manifest clears the earlier failure.
    failed_.remove(manifest);
    if (!progressTimer_.isActive())
        progressTimer_.start();

    QPointer<PatchReadings> self(this);
    pool_.start([self, manifest, running, patchPath, source, reviewID, root, finished = std::move(finished)] {
        PatchReview::Reading reading;
        reading.cancel = running.cancel.get();
        reading.progress = [read = running.read, total = running.total](qint64 done, qint64 all) {
            total->store(all);
            read->store(done);
        };
        const auto outcome = PatchReview::materializePatchFile(patchPath, source, reviewID, root, reading);
        QObject* application = QCoreApplication::instance();
        if (!application)
            return;
        // The call is posted to the application object because the registry may be gone by then;
        // self is looked at only once the call runs there.
        QMetaObject::invokeMethod(
            application,
            [self, manifest, outcome, finished] {
                if (self)
                    self->end(manifest, outcome, finished);
            },
            Qt::QueuedConnection);
    });
    return manifest;
}

void PatchReadings::end(
    const QString& manifest, const std::expected<QString, PatchReviewError>& outcome, const Finished& finished)
{
    // The tables are updated before anyone is told, so the callback and the signal's receivers
    // already find no progress and, after a failure, its reason.
    running_.remove(manifest);
    if (running_.isEmpty())
        progressTimer_.stop();
    if (!outcome) {
        failed_.insert(manifest, outcome.error());
        qCWarning(TAVLON_LOG("PatchReview")).noquote()
            << QStringLiteral("Could not open the patch as %1: %2").arg(manifest, outcome.error().description());
    }
    if (finished)
        finished(outcome);
    emit this->finished(manifest);
}

void PatchReadings::announceProgress()
{
    // Signals wait until the loop is over: a receiver may start a reading, and inserting into the
    // hash would upset the iteration.
    QStringList moved;
    for (auto running = running_.begin(); running != running_.end(); ++running) {
        const double now = progress(running.key()).value_or(0);
        if (now != running->shown) {
            running->shown = now;
            moved.append(running.key());
        }
    }
    for (const QString& manifest : std::as_const(moved))
        emit progressed(manifest);
}

std::optional<double> PatchReadings::progress(const QString& manifest) const
{
    const auto running = running_.constFind(QDir::cleanPath(manifest));
    if (running == running_.cend())
        return std::nullopt;
    const qint64 total = running->total->load();
    // The total stays 0 until the first slice is reported, which reads as 0.0; 50 of 200 bytes
    // gives 0.25.
    return total > 0 ? double(running->read->load()) / double(total) : 0.0;
}

std::optional<PatchReviewError> PatchReadings::failure(const QString& manifest) const
{
    const auto failed = failed_.constFind(QDir::cleanPath(manifest));
    if (failed == failed_.cend())
        return std::nullopt;
    return *failed;
}

// This covers the pool's work only. Results are delivered by queued calls, so they may still be
// pending when it returns true.
bool PatchReadings::waitForDone(int milliseconds)
{
    return pool_.waitForDone(milliseconds);
}

} // namespace tavlon
