// The order in which the review applies a scan's outcome or failure across its parts, forcing a
// rescan, and the marks of recently changed files. The scan itself is ReviewScan.
#include "Review/GitReviewViewModel.h"

#include "Comparison/FileDiffViewModel.h"
#include "Review/HunkStagingContext.h"
#include "Sessions/SessionStore.h"
#include "Support/Log.h"

namespace tavlon {

void GitReviewViewModel::forceRescan()
{
    if (isTornDown_)
        return;
    scan_->abandon();
    detail_->forgetSearchTexts();
    if (refreshSearch)
        refreshSearch();
    rescan();
}

void GitReviewViewModel::applyScan(const ScanResult& outcome)
{
    if (!outcome) {
        setChanges({});
        // Comparisons holding unsaved edits stay: closing the tab still asks about them.
        detail_->dropDetailModelsExcept([](const QString&) { return false; });
        detail_->forgetSearchTexts();
        setSelection(std::nullopt);
        writes_->dropHunkStaging();
        setState(State::failed(scanErrorMessage(outcome.error())));
        qCCritical(TAVLON_LOG("GitReviewViewModel")).noquote()
            << "git review scan failed:" << outcome.error().description();
        // An open that never worked (not a repository, a bad ref) is not something to reopen.
        if (!hasScanned())
            sessionStore().recents().remove(session_.request);
        return;
    }

    const ScanOutcome& result = *outcome;
    const std::optional<QString> remembered = selectedID();
    // 1. A folder that the new result no longer uses goes. 2.–4. The result, fingerprints, title
    // and subtitle are stored.
    scan_->storeOutcome(result);
    // 5. New captions: every comparison is made again with them.
    if (scan_->storeLabels(result.labels)) {
        detail_->dropDetailModelsExcept([](const QString&) { return false; });
        detail_->forgetSearchTexts();
    }
    // 6.
    const bool listChanged = changes() != result.result.changes;
    setChanges(result.result.changes);
    // A change listed again with other sides (its files moved, or its status changed) gets a
    // comparison of the sides it has now.
    detail_->dropDetailModelsWithOtherSides(changes());
    // 7. Revised changes read their files again, unless the comparison holds unsaved edits: its
    // changed-on-disk notice offers the reload instead.
    detail_->reloadRevised(result.result.revisedIDs);
    // 8. Only the changes still listed keep their comparison and texts.
    QSet<QString> listed;
    listed.reserve(changes().size());
    for (const GitFileChange& change : changes())
        listed.insert(change.id());
    detail_->dropDetailModelsExcept([&listed](const QString& id) { return listed.contains(id); });
    detail_->keepSearchTextsOf(listed);
    // A shown search runs again over the new list and the files read again.
    if ((listChanged || !result.result.revisedIDs.isEmpty()) && refreshSearch)
        refreshSearch();
    // 9.
    if (remembered && listed.contains(*remembered))
        setSelection(remembered);
    else
        setSelection(changes().isEmpty() ? std::nullopt : std::optional(changes().front().id()));
    // 10.–14. The first scan of a scope is its baseline: its files are not "changed in the last rescan".
    commits_->scanDidFinish(); // a successful scan ends a running commit read
    scan_->markScanned(result.result.revisedIDs);
    resolveFileRepository();
    if (!trackedPaths_.isEmpty() || sidebarMode_ == SidebarMode::repository)
        loadTrackedPaths(true);
    scan_->setHasScanned();
    setState(changes().isEmpty() ? State::empty() : State::ready());
    // 15.
    refreshWriteRefusalReason();
    updateHunkStaging();
    // The selected file changed on disk: its hunks are those of the new text.
    if (HunkStagingContext* staging = hunkStaging(); selectedID() && result.result.revisedIDs.contains(*selectedID()) && staging)
        staging->load();
}

void GitReviewViewModel::markRecentlyChanged(const QSet<QString>& ids)
{
    // A successful scan ends a running commit read; reads that still matter start again.
    commits_->scanDidFinish();
    scan_->markRecentlyChanged(ids);
}

} // namespace tavlon
