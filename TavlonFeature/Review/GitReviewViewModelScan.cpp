// The review's scan: starting it, running the scanner off the main thread, applying its outcome
// or failure, the failure texts and the marks of recently changed files.
#include "Review/GitReviewViewModel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>

#include "Comparison/FileDiffViewModel.h"
#include "Review/HunkStagingContext.h"
#include "Review/PairsReviewScanner.h"
#include "Sessions/SessionStore.h"
#include "Support/Log.h"

namespace tavlon {

QString GitReviewViewModel::ScanError::description() const
{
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
        QString operator()(const QString& text) const { return text; }
    };
    return std::visit(Describe {}, reason);
}

GitReviewViewModel::ScanResult GitReviewViewModel::scanSource(const ScanInputs& inputs)
{
    if (inputs.manifest) {
        auto scanned = PairsReviewScanner(*inputs.manifest).scan(inputs.previousFingerprints);
        if (!scanned)
            return std::unexpected(ScanError { scanned.error() });
        ScanOutcome outcome;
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
            return std::unexpected(ScanError { *git });
        return std::unexpected(ScanError { *scanned.error().fileError() });
    }
    ScanOutcome outcome;
    outcome.result = ReviewScanResult::fromChangeSet(*scanned);
    return outcome;
}

void GitReviewViewModel::setRecentChangeDuration(std::chrono::milliseconds duration)
{
    recentChangeTimer_.setInterval(duration);
}

void GitReviewViewModel::rescan()
{
    if (scanTask_ || isTornDown_)
        return;
    if (!hasScanned_)
        setState(State::loading());
    ScanInputs inputs;
    inputs.repository = repo_;
    inputs.scope = scope_;
    inputs.manifest = manifestURL_;
    inputs.previousFingerprints = pairFingerprints_;
    if (scanResult_)
        inputs.previousRoot = scanResult_->materializationRoot;

    const Task task = startTask();
    inputs.cancel = task.flag;
    scanTask_ = task;
    emit changed(Field::scanTask);
    QPointer<GitReviewViewModel> self(this);
    QThreadPool::globalInstance()->start([self, id = task.id, scanner = scanner_, inputs] {
        ScanResult result = scanner(inputs);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, result] {
                if (self) {
                    self->deliverScan(id, result);
                    return;
                }
                // Nobody wants this outcome any more: its folder goes with it.
                if (result)
                    result->result.removeMaterialization();
            },
            Qt::QueuedConnection);
    });
}

void GitReviewViewModel::deliverScan(quint64 id, ScanResult result)
{
    // Only the scan held in the handle clears it: a scan abandoned for a newer one never touches
    // its successor's handle.
    const bool isCurrent = scanTask_ && scanTask_->id == id && !scanTask_->flag->load();
    if (!isCurrent) {
        const std::optional<QString> current = scanResult_ ? scanResult_->materializationRoot : std::nullopt;
        if (result && result->result.materializationRoot && result->result.materializationRoot != current)
            result->result.removeMaterialization();
        return;
    }
    scanTask_.reset();
    emit changed(Field::scanTask);
    applyScan(result);
}

void GitReviewViewModel::forceRescan()
{
    if (isTornDown_)
        return;
    if (scanTask_) {
        cancel(scanTask_);
        emit changed(Field::scanTask);
    }
    searchFileText_.clear();
    if (refreshSearch)
        refreshSearch();
    rescan();
}

void GitReviewViewModel::setChanges(QList<GitFileChange> changes)
{
    if (changes_ == changes)
        return;
    changes_ = std::move(changes);
    invalidateRows();
    invalidateRepositoryRows();
    emit changed(Field::changes);
}

void GitReviewViewModel::applyScan(const ScanResult& outcome)
{
    if (!outcome) {
        setChanges({});
        // Comparisons holding unsaved edits stay: closing the tab still asks about them.
        dropDetailModelsExcept([](const QString&) { return false; });
        searchFileText_.clear();
        setSelection(std::nullopt);
        writes_->dropHunkStaging();
        setState(State::failed(scanErrorMessage(outcome.error())));
        qCCritical(TAVLON_LOG("GitReviewViewModel")).noquote()
            << "git review scan failed:" << outcome.error().description();
        // An open that never worked (not a repository, a bad ref) is not something to reopen.
        if (!hasScanned_)
            sessionStore().recents().remove(session_.request);
        return;
    }

    const ScanOutcome& result = *outcome;
    // 1. A folder that the new result no longer uses goes.
    if (scanResult_ && scanResult_->materializationRoot
        && scanResult_->materializationRoot != result.result.materializationRoot)
        scanResult_->removeMaterialization();
    // 2.–4.
    const std::optional<QString> remembered = selectedID_;
    scanResult_ = result.result;
    emit changed(Field::scanResult);
    pairFingerprints_ = result.fingerprints;
    if (result.title)
        assign(manifestTitle_, result.title, Field::manifestTitle);
    assign(manifestSubtitle_, result.subtitle, Field::manifestSubtitle);
    // 5. New captions: every comparison is made again with them.
    if (!(manifestLabels_ == result.labels)) {
        manifestLabels_ = result.labels;
        emit changed(Field::manifestLabels);
        dropDetailModelsExcept([](const QString&) { return false; });
        searchFileText_.clear();
    }
    // 6.
    const bool listChanged = changes_ != result.result.changes;
    setChanges(result.result.changes);
    // 7. Revised changes read their files again, unless the comparison holds unsaved edits: its
    // changed-on-disk notice offers the reload instead.
    for (const QString& id : result.result.revisedIDs) {
        if (const auto model = detailModels_.value(id); model && !model->hasUnsavedEdits())
            model->reloadFromDisk();
        searchFileText_.remove(id);
    }
    // 8. Only the changes still listed keep their comparison and texts.
    QSet<QString> listed;
    listed.reserve(changes_.size());
    for (const GitFileChange& change : std::as_const(changes_))
        listed.insert(change.id());
    dropDetailModelsExcept([&listed](const QString& id) { return listed.contains(id); });
    searchFileText_.removeIf([&listed](const auto& entry) { return !listed.contains(entry.key()); });
    // A shown search runs again over the new list and the files read again.
    if ((listChanged || !result.result.revisedIDs.isEmpty()) && refreshSearch)
        refreshSearch();
    // 9.
    if (remembered && listed.contains(*remembered))
        setSelection(remembered);
    else
        setSelection(changes_.isEmpty() ? std::nullopt : std::optional(changes_.front().id()));
    // 10.–14. The first scan of a scope is its baseline: its files are not "changed in the last rescan".
    markRecentlyChanged(scopeIsNew_ ? QSet<QString>() : result.result.revisedIDs);
    scopeIsNew_ = false;
    resolveFileRepository();
    if (!trackedPaths_.isEmpty() || sidebarMode_ == SidebarMode::repository)
        loadTrackedPaths(true);
    hasScanned_ = true;
    setState(changes_.isEmpty() ? State::empty() : State::ready());
    // 15.
    refreshWriteRefusalReason();
    updateHunkStaging();
    // The selected file changed on disk: its hunks are those of the new text.
    if (HunkStagingContext* staging = hunkStaging(); selectedID_ && result.result.revisedIDs.contains(*selectedID_) && staging)
        staging->load();
}

QString GitReviewViewModel::scanErrorMessage(const ScanError& error)
{
    if (const auto* git = std::get_if<GitChangeScanError>(&error.reason)) {
        switch (git->kind) {
        case GitChangeScanError::Kind::gitUnavailable: return QStringLiteral("Couldn't find git on this system.");
        case GitChangeScanError::Kind::notARepository: return QStringLiteral("This folder isn't a git repository.");
        case GitChangeScanError::Kind::gitFailed: {
            const QString trimmed = git->standardError.trimmed();
            return trimmed.isEmpty() ? QStringLiteral("git failed: ") + git->command : trimmed;
        }
        }
    }
    if (const auto* manifest = std::get_if<PairsManifestError>(&error.reason)) {
        QString text = manifest->errorDescription();
        if (text.isEmpty())
            text = QStringLiteral("That manifest couldn't be read.");
        if (const auto suggestion = manifest->recoverySuggestion())
            text += QLatin1Char(' ') + *suggestion;
        return text;
    }
    return QStringLiteral("Couldn't read changes: ") + error.description();
}

void GitReviewViewModel::markRecentlyChanged(const QSet<QString>& ids)
{
    recentChangeTimer_.stop();
    // A successful scan ends a running commit read; reads that still matter start again.
    const bool wasLoadingCommits = commitsLoadTask_.has_value();
    cancel(commitsLoadTask_);
    if (wasLoadingCommits)
        assign(isLoadingCommits_, false, Field::isLoadingCommits);
    const bool wasListingFiles = commitFilesTask_.has_value();
    cancel(commitFilesTask_);
    if (wasListingFiles && selectedCommitSHA_ && !commitFiles_)
        selectCommit(selectedCommitSHA_);

    if (hasScanned_ && !ids.isEmpty()) {
        assign(recentlyChangedIDs_, ids, Field::recentlyChangedIDs);
        recentChangeTimer_.start();
    } else {
        assign(recentlyChangedIDs_, QSet<QString>(), Field::recentlyChangedIDs);
    }
}

} // namespace tavlon
