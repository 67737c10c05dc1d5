// The side of the two-file model that keeps a comparison true to the files on disk: the first
// start, watching the original files, reloading after outside changes, the reload notice, the
// language override and refresh, the delayed re-compare of scratch comparisons, and teardown.

#include "Comparison/FileDiffViewModel.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include "Sessions/FileURL.h"
#include "Sessions/ScratchComparison.h"
#include "Support/Log.h"

namespace tavlon {

namespace {

const QLoggingCategory& log()
{
    return TAVLON_LOG("FileDiffViewModel");
}

bool sameLanguage(const std::optional<SyntaxLanguage>& a, const std::optional<SyntaxLanguage>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->identifier == b->identifier;
}

} // namespace

void FileDiffViewModel::connectTimers()
{
    if (timersConnected_)
        return;
    timersConnected_ = true;
    reloadNoticeTimer_.setSingleShot(true);
    connect(&reloadNoticeTimer_, &QTimer::timeout, this,
        [this] { assign(showsReloadNotice_, false, Field::showsReloadNotice); });
    liveCompareTimer_.setSingleShot(true);
    liveCompareTimer_.setTimerType(Qt::PreciseTimer);
    connect(&liveCompareTimer_, &QTimer::timeout, this, &FileDiffViewModel::runLiveCompare);
}

void FileDiffViewModel::startIfNeeded()
{
    if (didStartLoading_ || isTornDown_)
        return;
    setDidStartLoading(true);
    startMonitoring();
    load();
}

void FileDiffViewModel::startMonitoring()
{
    if (monitor_ || isTornDown_)
        return;
    QPointer<FileDiffViewModel> model(this);
    auto monitor = std::make_unique<FileChangeMonitor>(
        QList<QUrl> { QUrl::fromLocalFile(originalLeftURL_), QUrl::fromLocalFile(originalRightURL_) },
        QList<FileChangeMonitor::PollNotification> { FileChangeMonitor::PollNotification::applicationDidBecomeActive },
        [model](const QList<QUrl>& changed) {
            if (model)
                model->handleExternalChange(changed);
        });
    monitor->start();
    monitor_ = std::move(monitor);
}

void FileDiffViewModel::handleExternalChange(const QList<QUrl>& urls)
{
    const QString left = standardizedPath(originalLeftURL_);
    const QString right = standardizedPath(originalRightURL_);
    // Only a side with unsaved edits is flagged (its notice offers to keep or drop them); a clean
    // side that changed just reads its new text.
    bool cleanSideChanged = false;
    for (const QUrl& url : urls) {
        const QString path = standardizedPath(url.toLocalFile());
        if (path == left) {
            if (isOriginalLeftDirty_)
                assign(leftChangedOnDisk_, true, Field::leftChangedOnDisk);
            else
                cleanSideChanged = true;
        }
        if (path == right) {
            if (isOriginalRightDirty_)
                assign(rightChangedOnDisk_, true, Field::rightChangedOnDisk);
            else
                cleanSideChanged = true;
        }
    }

    if (isOriginalLeftDirty_ || isOriginalRightDirty_) {
        if (!cleanSideChanged) {
            qCInfo(log()).noquote() << QStringLiteral(
                "A file changed on disk while a pane had unsaved edits \u2014 not reloading");
            return;
        }
        // The load keeps the edited side's text as it is in its pane.
        qCInfo(log()).noquote() << QStringLiteral("Reloading the side without edits after an external change");
        showReloadNotice();
        setBlockToRestoreAfterLoad(currentBlockIndex_);
        load();
        return;
    }
    assign(leftChangedOnDisk_, false, Field::leftChangedOnDisk);
    assign(rightChangedOnDisk_, false, Field::rightChangedOnDisk);
    qCInfo(log()).noquote() << QStringLiteral("Reloading after an external change");
    showReloadNotice();
    reloadFromDisk();
}

void FileDiffViewModel::showReloadNotice()
{
    assign(showsReloadNotice_, true, Field::showsReloadNotice);
    // The timer is the model's own, so it never outlives it; restarting it restarts the time.
    connectTimers();
    reloadNoticeTimer_.start(reloadNoticeDuration_);
}

void FileDiffViewModel::reloadFromDisk()
{
    if (isTornDown_)
        return;
    if (monitor_)
        monitor_->rebaseline();
    // A reload is also how the user discards unsaved edits: the sides become clean, so the load
    // captures nothing from the panes and reads both files, and the panes get the files' text.
    dropEdits(Side::left);
    dropEdits(Side::right);
    assign(isOriginalLeftDirty_, false, Field::isOriginalLeftDirty);
    assign(isOriginalRightDirty_, false, Field::isOriginalRightDirty);
    assign(leftChangedOnDisk_, false, Field::leftChangedOnDisk);
    assign(rightChangedOnDisk_, false, Field::rightChangedOnDisk);
    setBlockToRestoreAfterLoad(currentBlockIndex_);
    load();
}

void FileDiffViewModel::setLanguageOverride(std::optional<SyntaxLanguage> language)
{
    const std::optional<SyntaxLanguage> previous = languageOverride_;
    // SyntaxLanguage compares by identifier, which is what "differs" means here.
    assign(languageOverride_, std::move(language), Field::languageOverride);
    if (sameLanguage(previous, languageOverride_) || isTornDown_)
        return;
    load();
}

void FileDiffViewModel::refreshLanguage()
{
    if (state_.kind() != State::Kind::ready || isSyntaxSuppressedForSize_ || isOriginalLeftDirty_
        || isOriginalRightDirty_)
        return;
    const std::optional<SyntaxLanguage> current = documentLanguage_;

    // By file name only, the right pane's file first.
    std::optional<SyntaxLanguage> detected = languages_.language(QFileInfo(rightURL()).fileName(), std::nullopt);
    if (!detected)
        detected = languages_.language(QFileInfo(leftURL()).fileName(), std::nullopt);

    if (sameLanguage(detected, current))
        return;
    // Without a language by name, a file without an extension may still have had one from its
    // first line; only a load can tell.
    if (!detected && QFileInfo(originalLeftURL_).suffix().isEmpty() && QFileInfo(originalRightURL_).suffix().isEmpty())
        return;
    reloadFromDisk();
}

void FileDiffViewModel::tearDown()
{
    loadSlot_.cancel();
    assign(isLoading_, false, Field::loadTask);
    liveCompareTimer_.stop();
    reloadNoticeTimer_.stop();
    cancelWrapNoticeTask();

    if (monitor_) {
        monitor_->stop();
        monitor_.reset();
    }

    // The closures hold the editor's panes.
    paneContentProvider_ = nullptr;
    paneContentOwner_ = nullptr;
    revertPane = nullptr;
    dropEdits(Side::left);
    dropEdits(Side::right);

    clearComparison();
    // Cancels a running blame too.
    clearBlame();
    assign(state_, State::loading(), Field::state);
    isTornDown_ = true;
}

// --- Live compare ---

bool FileDiffViewModel::isScratchComparison() const
{
    return ScratchComparison::involvesScratch(session_.request);
}

void FileDiffViewModel::scheduleLiveCompare()
{
    if (!isScratchComparison() || isTornDown_)
        return;
    connectTimers();
    liveCompareTimer_.start(liveCompareDelay);
}

void FileDiffViewModel::runLiveCompare()
{
    if (state_.kind() != State::Kind::ready || isTornDown_)
        return;
    setBlockToRestoreAfterLoad(currentBlockIndex_);
    load();
}

} // namespace tavlon
