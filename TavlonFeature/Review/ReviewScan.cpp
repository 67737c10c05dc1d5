// The review's scan: starting it, running the scanner off the main thread, the steps that store
// an outcome, the failure texts and the marks of recently changed files.
#include "Review/ReviewScan.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include "Review/PairsReviewScanner.h"
#include "Review/PatchReadings.h"
#include "Support/WorkPool.h"

namespace tavlon {

QString ReviewScan::Error::description() const
{
    // std::visit needs a call for every alternative of reason, so a type added to the variant
    // needs its own overload here.
    struct Describe {
        QString operator()(const GitChangeScanError& error) const { return GitChangeScanFailure { error }.description(); }
        QString operator()(const GitScanFileError& error) const { return GitChangeScanFailure { error }.description(); }
        QString operator()(const PairsManifestError& error) const
        {
            QString text = error.errorDescription();
            if (const auto suggestion = error.recoverySuggestion())
                text += QLatin1Char(' ') + *suggestion;
            return text;
        }
        QString operator()(const PatchReviewError& error) const { return error.description(); }
        QString operator()(const QString& text) const { return text; }
    };
    return std::visit(Describe {}, reason);
}

ReviewScan::ReviewScan(Host host, QObject* parent)
    : QObject(parent)
    , host_(std::move(host))
    , scope_(host_.scope)
    , scanner_(&ReviewScan::scanSource)
{
    // One timeout clears the whole set of marks; the timer then rests until markRecentlyChanged()
    // starts it again.
    recentChangeTimer_.setSingleShot(true);
    recentChangeTimer_.setInterval(std::chrono::milliseconds(6000));
    connect(&recentChangeTimer_, &QTimer::timeout, this,
        [this] { assign(recentlyChangedIDs_, QSet<QString>(), Field::recentlyChangedIDs); });
    // The readings are shared between reviews, so both handlers first check that the signal is
    // about this review's manifest.
    if (host_.manifest) {
        PatchReadings& readings = PatchReadings::shared();
        connect(&readings, &PatchReadings::progressed, this, [this, &readings](const QString& manifest) {
            if (readingProgress_ && isReadingMine(manifest))
                assign(readingProgress_, readings.progress(manifest), Field::readingProgress);
        });
        // The patch is read: its review is there to scan, or the reason it is not.
        connect(&readings, &PatchReadings::finished, this, [this](const QString& manifest) {
            // Progress is held only after a rescan() that found the patch still being read.
            // Without it no scan was put off, so the end of a reading starts none.
            if (!readingProgress_ || !isReadingMine(manifest))
                return;
            assign(readingProgress_, std::optional<double>(), Field::readingProgress);
            rescan();
        });
    }
}

bool ReviewScan::isReadingMine(const QString& manifest) const
{
    // Only the host's path is cleaned here, so the argument has to arrive clean: a host path
    // "/a/./b.json" matches "/a/b.json".
    return host_.manifest && QDir::cleanPath(*host_.manifest) == manifest;
}

ReviewScan::~ReviewScan()
{
    // This raises the flag without waiting for the worker. A scan that ends later finds the
    // QPointer null and removes its own folder.
    ReviewTask::cancel(task_);
}

// Runs on a pool thread, hence static and fed by its inputs alone. A manifest decides the kind of
// scan: with one, the repository, scope and cancel flag are not used.
ReviewScan::Result ReviewScan::scanSource(const Inputs& inputs)
{
    if (inputs.manifest) {
        auto scanned = PairsReviewScanner(*inputs.manifest).scan(inputs.previousFingerprints);
        if (!scanned)
            return std::unexpected(Error { scanned.error() });
        Outcome outcome;
        outcome.result = scanned->result;
        outcome.fingerprints = scanned->fingerprints;
        outcome.title = scanned->manifest.displayTitle(*inputs.manifest);
        outcome.subtitle = scanned->manifest.subtitle;
        outcome.labels = ComparisonLabels::make(scanned->manifest.labelA, scanned->manifest.labelB);
        return outcome;
    }
    auto scanned = GitChangeScanner(inputs.repository).scan(inputs.scope, inputs.previousRoot, inputs.cancel);
    if (!scanned) {
        if (const GitChangeScanError* git = scanned.error().gitError())
            return std::unexpected(Error { *git });
        // A failure without a git error must carry a file error, because the pointer is
        // dereferenced unchecked.
        return std::unexpected(Error { *scanned.error().fileError() });
    }
    Outcome outcome;
    outcome.result = ReviewScanResult::fromChangeSet(*scanned);
    return outcome;
}

// --- The scan task ---------------------------------------------------------------------------------

void ReviewScan::rescan()
{
    // A request made during a scan is dropped, not queued. A caller that needs fresh data at once
    // has to call abandon() first.
    if (task_ || host_.isTornDown())
        return;
    // Later scans leave the state alone, so what is on show stays until the new outcome is
    // applied.
    if (!hasScanned_)
        setState(State::loading());
    // A patch still being read has no review to scan yet; one whose reading failed has its reason.
    Scanner scanner = scanner_;
    if (host_.manifest) {
        const PatchReadings& readings = PatchReadings::shared();
        if (const std::optional<double> read = readings.progress(*host_.manifest)) {
            // No task is taken while waiting, so the slot stays free for the rescan() that the
            // finished signal triggers.
            assign(readingProgress_, read, Field::readingProgress);
            return;
        }
        // The failure stands in for the scanner, so it passes through the same task, deliver() and
        // host step as the failure of a real scan.
        if (const std::optional<PatchReviewError> failure = readings.failure(*host_.manifest))
            scanner = [failure = *failure](const Inputs&) -> Result { return std::unexpected(Error { failure }); };
    }
    Inputs inputs;
    inputs.repository = host_.repository;
    inputs.scope = scope_;
    inputs.manifest = host_.manifest;
    inputs.previousFingerprints = pairFingerprints_;
    if (scanResult_)
        inputs.previousRoot = scanResult_->materializationRoot;

    const ReviewTask task = ReviewTask::next(nextTaskID_);
    // The scanner and the slot hold the same flag, so cancelling the slot's task reaches the scan
    // already running.
    inputs.cancel = task.flag;
    task_ = task;
    emit changed(Field::scanTask);
    QPointer<ReviewScan> self(this);
    // Scanner and inputs are captured by value, so the worker touches no member of the review
    // while the main thread changes them.
    workPool()->start([self, id = task.id, scanner, inputs] {
        Result result = scanner(inputs);
        // The call is posted to the application, not to this object: Qt would discard it along
        // with a destroyed receiver, and the folder would never be removed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, result] {
                if (self) {
                    self->deliver(id, result);
                    return;
                }
                // Nobody wants this outcome any more: its folder goes with it.
                if (result)
                    result->result.removeMaterialization();
            },
            Qt::QueuedConnection);
    });
}

void ReviewScan::deliver(quint64 id, Result result)
{
    // Only the scan held in the handle clears it: a scan abandoned for a newer one never touches
    // its successor's handle.
    if (!ReviewTask::isCurrent(task_, id)) {
        // An abandoned scan was given the previous root and may hand it back. With "A" on show, a
        // late result in "A" is left alone and one in "B" is removed.
        const std::optional<QString> current = scanResult_ ? scanResult_->materializationRoot : std::nullopt;
        if (result && result->result.materializationRoot && result->result.materializationRoot != current)
            result->result.removeMaterialization();
        return;
    }
    // The slot is emptied before the outcome is applied, so the host's step can start another
    // scan; with the slot still full, rescan() would return at once.
    task_.reset();
    emit changed(Field::scanTask);
    host_.apply(result);
}

void ReviewScan::abandon()
{
    if (!task_)
        return;
    // The slot is free right away, so a new scan may start while the old worker is still winding
    // down.
    ReviewTask::cancel(task_);
    emit changed(Field::scanTask);
}

bool ReviewScan::switchScope(const GitDiffScope& scope)
{
    if (scope == scope_)
        return false;
    // The running scan holds a copy of the old scope, so its result can't serve the new one. No
    // scan starts here, and the old changes stay until the next outcome is applied.
    ReviewTask::cancel(task_);
    emit changed(Field::scanTask);
    assign(scope_, scope, Field::scope);
    scopeIsNew_ = true;
    return true;
}

void ReviewScan::stop()
{
    // Unlike abandon(), this announces nothing.
    ReviewTask::cancel(task_);
    recentChangeTimer_.stop();
}

void ReviewScan::dropResult()
{
    if (!scanResult_)
        return;
    scanResult_->removeMaterialization();
    scanResult_.reset();
    emit changed(Field::scanResult);
}

// --- Storing an outcome ------------------------------------------------------------------------------

void ReviewScan::storeOutcome(const Outcome& outcome)
{
    // The old folder has to go before the result naming it is overwritten. Old "A" and new "A"
    // keeps it; old "A" and new "B", or no root at all, removes it.
    if (scanResult_ && scanResult_->materializationRoot
        && scanResult_->materializationRoot != outcome.result.materializationRoot)
        scanResult_->removeMaterialization();
    scanResult_ = outcome.result;
    emit changed(Field::scanResult);
    pairFingerprints_ = outcome.fingerprints;
    // A missing title keeps the one held, while a missing subtitle clears the old one.
    if (outcome.title)
        assign(manifestTitle_, outcome.title, Field::manifestTitle);
    assign(manifestSubtitle_, outcome.subtitle, Field::manifestSubtitle);
}

bool ReviewScan::storeLabels(const ComparisonLabels& labels)
{
    if (manifestLabels_ == labels)
        return false;
    manifestLabels_ = labels;
    emit changed(Field::manifestLabels);
    return true;
}

void ReviewScan::setChanges(QList<GitFileChange> changes)
{
    if (changes_ == changes)
        return;
    changes_ = std::move(changes);
    // The host's step runs between the replacement and the signal, so listeners find its work on
    // the new list done.
    host_.changesDidChange();
    emit changed(Field::changes);
}

void ReviewScan::setState(const State& state)
{
    assign(state_, state, Field::state);
}

void ReviewScan::markScanned(const QSet<QString>& revisedIDs)
{
    // An empty set also clears marks left from the old scope. For the first scan of all to mark
    // nothing, setHasScanned() must come after this call.
    markRecentlyChanged(scopeIsNew_ ? QSet<QString>() : revisedIDs);
    scopeIsNew_ = false;
}

void ReviewScan::markRecentlyChanged(const QSet<QString>& ids)
{
    // New marks replace the old ones and get a full period: {a}, then {b} two seconds later,
    // leaves only b, for six seconds by default.
    recentChangeTimer_.stop();
    if (hasScanned_ && !ids.isEmpty()) {
        assign(recentlyChangedIDs_, ids, Field::recentlyChangedIDs);
        recentChangeTimer_.start();
    } else {
        assign(recentlyChangedIDs_, QSet<QString>(), Field::recentlyChangedIDs);
    }
}

QString ReviewScan::errorMessage(const Error& error)
{
    if (const auto* git = std::get_if<GitChangeScanError>(&error.reason)) {
        switch (git->kind) {
        case GitChangeScanError::Kind::gitUnavailable: return QStringLiteral("Couldn't find git on this system.");
        case GitChangeScanError::Kind::notARepository: return QStringLiteral("This folder isn't a git repository.");
        case GitChangeScanError::Kind::gitFailed: {
            const QString trimmed = git->standardError.trimmed();
            // Git's own words come first; if they are blank, the command is named instead.
            return trimmed.isEmpty() ? QStringLiteral("git failed: ") + git->command : trimmed;
        }
        }
    }
    if (const auto* patch = std::get_if<PatchReviewError>(&error.reason))
        return patch->description();
    if (const auto* manifest = std::get_if<PairsManifestError>(&error.reason)) {
        QString text = manifest->errorDescription();
        if (text.isEmpty())
            text = QStringLiteral("That manifest couldn't be read.");
        if (const auto suggestion = manifest->recoverySuggestion())
            text += QLatin1Char(' ') + *suggestion;
        return text;
    }
    // File errors and plain texts end up here.
    return QStringLiteral("Couldn't read changes: ") + error.description();
}

} // namespace tavlon
