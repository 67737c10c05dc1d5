// The side of the two-file model that keeps a comparison true to the files on disk: the first
// start, watching the original files, reloading after outside changes, the reload notice, the
// language override and refresh, the delayed re-compare of scratch comparisons, and teardown.

#include "Comparison/FileDiffViewModel.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <span>
#include <string>
#include <vector>

#include "Sessions/FileSnapshot.h"
#include "Sessions/FileURL.h"
#include "Sessions/ScratchComparison.h"
#include "Syntax/BuiltInLanguage.h"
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
    // A side already flagged is announced again: its file may have gone or become read-only.
    const auto report = [this](Side side) {
        const bool wasFlagged = side == Side::left ? leftChangedOnDisk_ : rightChangedOnDisk_;
        setSideChangedOnDisk(side, true);
        if (wasFlagged)
            emit changed(side == Side::left ? Field::leftChangedOnDisk : Field::rightChangedOnDisk);
    };
    for (const QUrl& url : urls) {
        const QString path = standardizedPath(url.toLocalFile());
        if (path == left)
            report(Side::left);
        if (path == right)
            report(Side::right);
    }

    if (!hasUnsavedEdits()) {
        qCInfo(log()).noquote() << QStringLiteral("Reloading after an external change");
        showReloadNotice();
        followFilesOnDisk();
        return;
    }
    // Any side with edits blocks the reload, also when only the other side's file changed: that
    // side keeps the text its pane shows (a deleted file included) and says that its file changed,
    // until the edits are saved or discarded.
    qCInfo(log()).noquote() << QStringLiteral(
        "A file changed on disk while a pane had unsaved edits \u2014 not reloading");
    holdChangedSides();
}

bool FileDiffViewModel::sideChangedOnDisk(Side side) const
{
    if (side == Side::left ? leftChangedOnDisk_ : rightChangedOnDisk_)
        return true;
    if (!monitor_)
        return false;
    const QUrl url = QUrl::fromLocalFile(sideURL(side));
    const std::optional<FileSnapshot> read = monitor_->snapshot(url);
    return read && *read != FileSnapshot(url);
}

void FileDiffViewModel::holdChangedSides()
{
    // Without edits a change is simply read (the watcher's report reloads).
    if (isTornDown_ || !hasUnsavedEdits())
        return;
    for (const Side side : { Side::left, Side::right }) {
        if (!sideChangedOnDisk(side))
            continue;
        setSideChangedOnDisk(side, true);
        SideEdits& held = edits(side);
        if (isSideDirty(side) || held.heldBytes)
            continue;
        // What the pane that shows the side now holds is the text as it was read.
        const bool inLeftPane = (side == Side::left) != panesSwapped_;
        held.heldBytes = encodedPaneText(inLeftPane ? DiffPane::left : DiffPane::right, held.form);
    }
}

std::optional<QByteArray> FileDiffViewModel::encodedPaneText(DiffPane pane, std::optional<TextFile::Form>& form) const
{
    const std::shared_ptr<const TextFile>& file = pane == DiffPane::left ? leftFile_ : rightFile_;
    if (!file)
        return std::nullopt;
    form = file->form();
    // The last load's file is what the pane shows unless the pane changed since without a new
    // comparison (a revert, edits undone): the pane's own lines say it then.
    std::expected<std::string, TextEncodeError> bytes = file->encoded();
    if (paneContentProvider_ && state_.kind() == State::Kind::ready) {
        std::vector<std::string> lines;
        for (const QString& line : paneContentProvider_(pane))
            lines.push_back(line.toStdString());
        bytes = file->encode(std::span<const std::string>(lines));
    }
    if (!bytes)
        return std::nullopt;
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

bool FileDiffViewModel::hasReleasableHeldSide() const
{
    // A side whose file is gone stays as it is: reading it would turn the comparison into an error.
    for (const Side side : { Side::left, Side::right }) {
        if (edits(side).heldBytes && QFileInfo::exists(sideURL(side)))
            return true;
    }
    return false;
}

void FileDiffViewModel::releaseHeldSides()
{
    if (hasUnsavedEdits())
        return;
    for (const Side side : { Side::left, Side::right }) {
        if (!edits(side).heldBytes || !QFileInfo::exists(sideURL(side)))
            continue;
        edits(side).heldBytes.reset();
        setSideChangedOnDisk(side, false);
    }
}

void FileDiffViewModel::followFilesOnDisk()
{
    if (isTornDown_)
        return;
    if (monitor_)
        monitor_->rebaseline();
    // A side kept in place of its file while the other side held edits goes on showing that text,
    // with its mark, when the file is gone, until the user reloads the comparison or closes it;
    // every other side is read as it is now.
    for (const Side side : { Side::left, Side::right }) {
        edits(side).editError.reset();
        if (edits(side).heldBytes && !QFileInfo::exists(sideURL(side)))
            continue;
        edits(side).heldBytes.reset();
        setSideChangedOnDisk(side, false);
    }
    setBlockToRestoreAfterLoad(currentBlockIndex_);
    load();
    reloadBlame();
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
    reloadBlame();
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
    // first line; only a load can tell. The extension is read as detection reads it: the leading
    // dot of a hidden file such as ".envrc" begins its name, not an extension.
    if (!detected && BuiltInLanguages::pathExtension(originalLeftURL_).isEmpty()
        && BuiltInLanguages::pathExtension(originalRightURL_).isEmpty())
        return;
    followFilesOnDisk();
}

void FileDiffViewModel::tearDown()
{
    // A save in progress ends first: it reads the files this comparison holds, and whoever asked
    // for it hears how it ended.
    finishSaving();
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
    paneSnapshotProvider_ = nullptr;
    paneContentOwner_ = nullptr;
    revertPane = nullptr;
    paneSaved = nullptr;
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
    const QString directory = ScratchComparison::directory();
    if (!scratchAnswer_ || scratchAnswer_->request != session_.request || scratchAnswer_->directory != directory)
        scratchAnswer_ = ScratchAnswer { session_.request, directory,
            ScratchComparison::involvesScratch(session_.request, directory) };
    return scratchAnswer_->isScratch;
}

void FileDiffViewModel::scheduleLiveCompare()
{
    // A compare already waiting for a pause in the typing waits longer (and asks no more of the
    // file system than the key that started it did).
    if (liveCompareTimer_.isActive() && !isTornDown_) {
        liveCompareTimer_.start(liveCompareDelay);
        return;
    }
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
