// The side of the two-file model that holds the user's edits: whether a pane may be edited,
// which sides are dirty, saving a pane to its own file or a copy, the Save command, reverting,
// pasting an image into a scratch pane, and applying the current change to the other side.
//
// Nothing of the user's is lost here: a save that cannot be done keeps the edits, the dirty flag
// and the pending bytes, and says why.

#include "Comparison/FileDiffViewModel.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>

#include <span>
#include <string>
#include <vector>

#include "Image/PastedImage.h"
#include "Sessions/FileIdentity.h"
#include "Sessions/FileURL.h"
#include "Sessions/ScratchComparison.h"
#include "Sessions/SessionStore.h"
#include "Support/AtomicFile.h"
#include "Support/Log.h"

namespace tavlon {

namespace {

const QLoggingCategory& log()
{
    return TAVLON_LOG("FileDiffViewModel");
}

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString describe(const TextEncodeError& error)
{
    return QString::fromStdString(error.description() + " " + error.recoverySuggestion());
}

QByteArray toByteArray(const std::string& bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void beep()
{
    QApplication::beep();
}

} // namespace

// --- Sides ---

bool FileDiffViewModel::isDirty(DiffPane pane) const
{
    return isSideDirty(sideOf(pane));
}

bool FileDiffViewModel::changedOnDisk(DiffPane pane) const
{
    return sideOf(pane) == Side::left ? leftChangedOnDisk_ : rightChangedOnDisk_;
}

void FileDiffViewModel::clearChangedOnDisk(DiffPane pane)
{
    setSideChangedOnDisk(sideOf(pane), false);
}

bool FileDiffViewModel::changedOnDiskSinceRead(DiffPane pane) const
{
    return sideChangedOnDisk(sideOf(pane));
}

const std::optional<QString>& FileDiffViewModel::editError(DiffPane pane) const
{
    return edits(sideOf(pane)).editError;
}

QStringList FileDiffViewModel::dirtyFileNames() const
{
    QStringList names;
    if (isOriginalLeftDirty_)
        names.append(lastPathComponent(originalLeftURL_));
    if (isOriginalRightDirty_)
        names.append(lastPathComponent(originalRightURL_));
    return names;
}

FileDiffViewModel::PaneEditState FileDiffViewModel::editState(DiffPane pane) const
{
    PaneEditState edit;
    edit.isDirty = isDirty(pane);
    edit.changedOnDisk = changedOnDisk(pane);
    const auto& file = pane == DiffPane::left ? leftFile_ : rightFile_;
    if (state_.kind() == State::Kind::ready && file) {
        edit.refusal = EditableFile::check(fileURL(pane), sideOrigin(sideOf(pane)));
        edit.isEditable = !edit.refusal;
    }
    return edit;
}

// --- Editing ---

void FileDiffViewModel::paneTextDidChange(DiffPane pane, bool atSavePoint)
{
    // The first edit since a load or a save asks whether the file may be edited (a walk of the
    // file system); the keys typed after it into the unsaved side are kept track of as it was.
    if (!isDirty(pane) && (atSavePoint || !editState(pane).isEditable))
        return;
    changedWhileSaving_ = changedWhileSaving_ || isSaving(pane);
    // Keys typed into a pane that does not show the change applied to its side yet go into the text
    // before it: that text, as the pane holds it, is the side's from now on.
    edits(sideOf(pane)).appliedNotShown = false;
    didCaptureSinceLoad_ = false;
    assign(editedSinceLastCompare_, true, Field::editedSinceLastCompare);
    // Back at the save point while the side is written (an undo of what the save writes): the file
    // will hold the saved text, not this one, so the side stays unsaved; the save's end says where
    // the save point is then.
    if (atSavePoint && !isSaving(pane))
        settleAtSavePoint(pane);
    else
        setDirty(true, pane);
    scheduleLiveCompare();
}

void FileDiffViewModel::settleAtSavePoint(DiffPane pane)
{
    // Changes the watcher has not reported yet count as flags while edits are still there.
    holdChangedSides();
    const Side side = sideOf(pane);
    setSideDirty(side, false);
    dropEdits(side);
    if (hasUnsavedEdits()) {
        // The other side still holds edits: this side is now a clean side beside them, which
        // keeps the text it shows (the file as it was read) while its file changed.
        if (sideChangedOnDisk(side)) {
            setSideChangedOnDisk(side, true);
            edits(side).heldBytes = encodedPaneText(pane, edits(side).form);
        }
        return;
    }
    // Nothing is unsaved any more: a clean comparison follows the files on disk.
    if (sideChangedOnDisk(Side::left) || sideChangedOnDisk(Side::right) || hasReleasableHeldSide()) {
        qCInfo(log()).noquote() << QStringLiteral("Reloading after an external change");
        showReloadNotice();
        followFilesOnDisk();
    }
}

void FileDiffViewModel::refuseSave(DiffPane pane, const QString& logLine, const QString& message)
{
    qCCritical(log()).noquote() << logLine;
    edits(sideOf(pane)).editError = message;
    beep();
    emit editFailed(pane, message);
}

bool FileDiffViewModel::fitsFileEncoding(DiffPane pane)
{
    captureEditedText();
    return !edits(sideOf(pane)).captureError;
}

bool FileDiffViewModel::save(DiffPane pane, ChangedFileSave changed)
{
    std::optional<bool> saved;
    startSave(pane, changed, [&saved](bool written) { saved = written; });
    finishSaving();
    return saved.value_or(false);
}

void FileDiffViewModel::finishSaving()
{
    saving_.finish();
}

bool FileDiffViewModel::isSaving(DiffPane pane) const
{
    return savingSide_ == sideOf(pane);
}

PaneEditing::FoldTextProvider FileDiffViewModel::frozenFoldText(DiffPane pane, bool fluid)
{
    // Read from the layout's rows and the files, so that no layout's documents need to be built:
    // the fluid rows are its unfolded documents' where they are built (no map is kept beside them).
    // What is read is this load's, shared and never changed once made: any thread may read it.
    const std::shared_ptr<const PaneDocument>& fluidDocument
        = pane == DiffPane::left ? rawFluidLeftDocument_ : rawFluidRightDocument_;
    if (fluid && !fluidDocument)
        buildLayoutMap(DiffViewMode::fluid);
    std::shared_ptr<const std::vector<DisplayRow>> rows;
    if (fluid && fluidDocument)
        rows = std::shared_ptr<const std::vector<DisplayRow>>(fluidDocument, &fluidDocument->rows);
    else if (fluid && fluidMap_)
        rows = std::shared_ptr<const std::vector<DisplayRow>>(
            fluidMap_, pane == DiffPane::left ? &fluidMap_->leftRows : &fluidMap_->rightRows);
    else if (!fluid && alignment_)
        rows = std::shared_ptr<const std::vector<DisplayRow>>(
            alignment_, pane == DiffPane::left ? &alignment_->leftRows : &alignment_->rightRows);
    const std::shared_ptr<const TextFile> file = pane == DiffPane::left ? leftFile_ : rightFile_;
    if (!rows || !file)
        return [](const FoldRow&) { return QStringList(); };
    return [rows, file](const FoldRow& fold) { return foldedLines(*rows, *file, fold); };
}

std::function<std::expected<SaveBytes, TextEncodeError>()> FileDiffViewModel::savedBytes(DiffPane pane)
{
    const Side side = sideOf(pane);
    const QString name = fileName(fileURL(pane));
    const std::shared_ptr<const TextFile> file = pane == DiffPane::left ? leftFile_ : rightFile_;
    // The pane's text as its editor holds it, read where it is on the save thread: the main thread
    // neither copies nor encodes it.
    // A pane that does not show the change applied to its side yet holds the text before it: the
    // pending bytes are the side's text then.
    std::optional<PaneSnapshot> snapshot;
    if (paneSnapshotProvider_ && file && state_.kind() == State::Kind::ready && !edits(side).appliedNotShown)
        snapshot = paneSnapshotProvider_(pane);
    if (snapshot && snapshot->document) {
        // The pane edits a document it shares only after copying it: this one stays as it is.
        savingDocument_ = snapshot->document;
        return [document = snapshot->document, foldText = frozenFoldText(pane, snapshot->fluid),
                   file]() -> std::expected<SaveBytes, TextEncodeError> {
            std::expected<std::string, TextEncodeError> bytes
                = file->encode(PaneEditing::editedUTF8Lines(*document, foldText));
            if (!bytes)
                return std::unexpected(std::move(bytes.error()));
            return SaveBytes(std::move(*bytes));
        };
    }
    captureEditedText();
    // Text the side's encoding cannot hold is never written, not even with replacements: the
    // save is refused and the edits stay as they are.
    if (const std::optional<TextEncodeError>& captureError = edits(side).captureError) {
        refuseSave(pane, QStringLiteral("Saving %1 failed: %2").arg(name, describe(*captureError)),
            QStringLiteral("\u201C%1\u201D can\u2019t be saved. %2").arg(name, describe(*captureError)));
        return {};
    }
    const std::optional<QByteArray>& pending = edits(side).pendingData;
    if (!pending)
        return {};
    return [bytes = *pending]() -> std::expected<SaveBytes, TextEncodeError> { return SaveBytes(bytes); };
}

void FileDiffViewModel::startSave(DiffPane pane, ChangedFileSave changed, std::function<void(bool)> finished)
{
    SaveRequest request { sideOf(pane), changed, std::nullopt, std::move(finished) };
    // Replacing means replacing the file the user was asked about, as it was when asked (or, without
    // a question, as it is now): a change after that is refused like any other, also while an
    // earlier save keeps this one waiting.
    if (changed.replaces())
        request.agreed = changed.asked().value_or(FileSnapshot(QUrl::fromLocalFile(fileURL(pane))));
    saving_.ask([this, request = std::move(request)]() mutable { return beginSave(std::move(request)); });
}

std::optional<StartedSave> FileDiffViewModel::beginSave(SaveRequest request)
{
    // The pane that shows the side now: a swap may have been applied since the save was asked for.
    const DiffPane pane = paneOf(request.side);
    const auto answer = [&request](bool saved) {
        if (request.finished)
            request.finished(saved);
    };
    if (!isDirty(pane)) {
        answer(false);
        return std::nullopt;
    }
    // The rebaseline after the write would swallow a change of the other file that the watcher
    // has not reported yet.
    holdChangedSides();

    // Whatever asked for this save, a file that changed on disk since the comparison read it is
    // replaced only when the user chose to. (A file that is gone has nothing to write over: the
    // write itself says why it cannot.)
    const Side side = request.side;
    const QString path = fileURL(pane);
    const QString name = fileName(path);
    if (!request.changed.replaces() && sideChangedOnDisk(side) && QFileInfo::exists(path)) {
        refuseSave(pane, QStringLiteral("Refusing to save %1: it changed on disk since it was read").arg(name),
            QStringLiteral("\u201C%1\u201D wasn\u2019t saved: it changed on disk since this comparison read it. "
                           "Save again to choose whether to replace it.")
                .arg(name));
        answer(false);
        return std::nullopt;
    }
    // The user chose to replace the file as it was when asked; another program wrote it again since
    // (while the question was up, or while an earlier save kept this one waiting). Nobody agreed to
    // lose that write: the next save asks about it.
    if (request.changed.asked() && changedSinceAsked(path, *request.changed.asked())) {
        setSideChangedOnDisk(side, true);
        refuseSave(pane, QStringLiteral("Refusing to save %1: it changed on disk again since replacing it was asked").arg(name),
            QStringLiteral("\u201C%1\u201D wasn\u2019t saved: it changed on disk again since you were asked whether to "
                           "replace it. Save again to choose whether to replace it.")
                .arg(name));
        answer(false);
        return std::nullopt;
    }
    if (const std::optional<EditableFile::Refusal> refusal = EditableFile::check(path, sideOrigin(side))) {
        refuseSave(pane, QStringLiteral("Refusing to save %1: no longer editable").arg(name),
            QStringLiteral("\u201C%1\u201D can\u2019t be saved. %2").arg(name, refusal->message()));
        answer(false);
        return std::nullopt;
    }
    savingDocument_.reset();
    SaveWork work;
    work.path = path;
    work.bytes = savedBytes(pane);
    if (!work.bytes) {
        answer(false);
        return std::nullopt;
    }
    // Checked again right before the write: against the file as the comparison read it (or as the
    // save before this one left it), or, when the user chose to replace it, as it was then.
    if (request.changed.replaces())
        work.expected = request.agreed;
    else if (monitor_)
        work.expected = monitor_->snapshot(QUrl::fromLocalFile(path));
    work.writesMissingFile = true;

    savingSide_ = side;
    changedWhileSaving_ = false;
    emit changed(Field::isSaving);
    return StartedSave { std::move(work),
        [this, request = std::move(request), side, path](
            SaveOutcome outcome) { saveEnded(request, side, path, outcome); } };
}

void FileDiffViewModel::saveEnded(const SaveRequest& request, Side side, const QString& path, const SaveOutcome& outcome)
{
    savingSide_.reset();
    const std::shared_ptr<const PaneDocument> written = std::exchange(savingDocument_, nullptr);
    // The pane shows the same side unless a swap was applied meanwhile.
    const DiffPane pane = paneOf(side);
    const QString name = fileName(path);
    bool saved = false;
    switch (outcome.kind) {
    case SaveOutcome::Kind::written:
        saved = true;
        break;
    case SaveOutcome::Kind::changedOnDisk:
        // Another program wrote the file while the text was being saved: the next save asks.
        setSideChangedOnDisk(side, true);
        refuseSave(pane, QStringLiteral("Refusing to save %1: it changed on disk while it was being saved").arg(name),
            QStringLiteral("\u201C%1\u201D wasn\u2019t saved: it changed on disk while it was being saved. Save again "
                           "to choose whether to replace it.")
                .arg(name));
        break;
    case SaveOutcome::Kind::notEncodable:
        refuseSave(pane, QStringLiteral("Saving %1 failed: %2").arg(name, describe(*outcome.encodeError)),
            QStringLiteral("\u201C%1\u201D can\u2019t be saved. %2").arg(name, describe(*outcome.encodeError)));
        break;
    case SaveOutcome::Kind::failed:
        refuseSave(pane, QStringLiteral("Saving %1 failed: %2").arg(name, outcome.error),
            QStringLiteral("\u201C%1\u201D couldn\u2019t be saved: %2").arg(name, outcome.error));
        break;
    }
    // The file holds the text the save wrote: that is the pane's save point now, wherever edits made
    // meanwhile left the pane (an undo back to the text first read is then unsaved too).
    // (Bytes captured without the pane's document say nothing of where the pane stands.)
    const bool knowsSavePoint = !saved || written;
    const bool atSavePoint
        = paneSaved && knowsSavePoint && isSideDirty(side) && paneSaved(pane, saved ? written : nullptr);
    if (saved) {
        qCInfo(log()).noquote() << QStringLiteral("Saved %1 (%2 bytes)").arg(name).arg(outcome.byteCount);
        lookForInterruptedSaves(path, pane);
        // The other file may have changed while this one was written: held as at the start of a
        // save, before the rebaseline below takes it as read.
        holdChangedSides();
        if (changedWhileSaving_ && !atSavePoint) {
            // Edited while the save wrote the text before: that stays unsaved, read from the pane.
            didCaptureSinceLoad_ = false;
        } else {
            setSideDirty(side, false);
            dropEdits(side);
        }
        setSideChangedOnDisk(side, false);
        // The other side may show the same file under another name (a hard link) or the same path:
        // for its edits this write is a change they were not made on, as any other program's.
        const Side other = side == Side::left ? Side::right : Side::left;
        if (isSideDirty(other) && isSameFile(sideURL(other), path))
            setSideChangedOnDisk(other, true);
        // With no edits left, the comparison reads every file as it is on disk again.
        releaseHeldSides();
        // The saved file as the save left it, not as it is now: another program's write since is a
        // change the watcher reports and the next save asks about.
        if (monitor_) {
            monitor_->rebaseline();
            monitor_->rebaseline(QUrl::fromLocalFile(path), outcome.written);
        }
        setBlockToRestoreAfterLoad(currentBlockIndex_);
    } else if (changedWhileSaving_ && atSavePoint && isSideDirty(side)) {
        // Nothing was written, and the edits made meanwhile went back to what the file holds.
        settleAtSavePoint(pane);
    }
    emit changed(Field::isSaving);
    if (request.finished)
        request.finished(saved);
    if (saved && !isTornDown_) {
        load();
        // The file holds other text now: its blame is read again.
        reloadBlame();
    }
}

bool FileDiffViewModel::saveCopy(DiffPane pane, const QString& destination)
{
    captureEditedText();
    const QString name = fileName(destination);
    const SideEdits& held = edits(sideOf(pane));
    QByteArray bytes;
    if (held.pendingText && held.pendingTextFile) {
        // The file's encoding cannot hold the text; the copy keeps every character in UTF-8
        // (without a byte-order mark), with the line endings the file would have given it.
        const TextFile text = ComparisonLoad::pendingText({ *held.pendingText, held.pendingTextFile });
        bytes = QByteArray::fromStdString(text.bytes);
        qCInfo(log()).noquote() << QStringLiteral("Writing the copy %1 as UTF-8").arg(name);
    } else if (held.pendingData) {
        bytes = *held.pendingData;
    } else {
        QFile source(fileURL(pane));
        if (!source.open(QIODevice::ReadOnly))
            return false;
        bytes = source.readAll();
        if (source.error() != QFileDevice::NoError)
            return false;
    }

    if (const std::expected<void, QString> written = writeUserFileAtomically(destination, bytes); !written) {
        refuseSave(pane, QStringLiteral("Saving a copy to %1 failed: %2").arg(name, written.error()),
            QStringLiteral("The copy \u201C%1\u201D couldn\u2019t be saved: %2").arg(name, written.error()));
        return false;
    }
    qCInfo(log()).noquote() << QStringLiteral("Wrote %1 (%2 bytes)").arg(name).arg(bytes.size());
    lookForInterruptedSaves(destination, pane);

    // A copy written over the pane's own file is our own write, not an outside change. Written over
    // a file another side shows, it is a change for that side as any other program's, and the
    // watcher reports it so.
    const Side side = sideOf(pane);
    const Side other = side == Side::left ? Side::right : Side::left;
    if (monitor_ && isSameFile(destination, sideURL(side)) && !isSameFile(destination, sideURL(other))) {
        // The rebaseline must not swallow a change of the other file not reported yet.
        holdChangedSides();
        monitor_->rebaseline();
    }
    return true;
}

std::vector<DiffPane> FileDiffViewModel::panesSavedByCommand() const
{
    const bool left = isDirty(DiffPane::left);
    const bool right = isDirty(DiffPane::right);
    if (left != right)
        return { left ? DiffPane::left : DiffPane::right };
    if (focusedPane && isDirty(*focusedPane))
        return { *focusedPane };
    std::vector<DiffPane> panes;
    if (left)
        panes.push_back(DiffPane::left);
    if (right)
        panes.push_back(DiffPane::right);
    return panes;
}

std::optional<DiffPane> FileDiffViewModel::paneToSave() const
{
    if (focusedPane && (isDirty(*focusedPane) || editState(*focusedPane).isEditable))
        return focusedPane;
    const bool leftDirty = isDirty(DiffPane::left);
    const bool rightDirty = isDirty(DiffPane::right);
    if (leftDirty != rightDirty)
        return leftDirty ? DiffPane::left : DiffPane::right;
    if (leftDirty)
        return std::nullopt;
    const bool left = editState(DiffPane::left).isEditable;
    const bool right = editState(DiffPane::right).isEditable;
    if (left != right)
        return left ? DiffPane::left : DiffPane::right;
    return std::nullopt;
}

QString FileDiffViewModel::suggestedCopyName(DiffPane pane) const
{
    const QString path = fileURL(pane);
    if (!ScratchComparison::isScratchFile(path))
        return lastPathComponent(path);
    // By position on screen, not by side.
    const std::optional<QString>& label = pane == DiffPane::left ? session_.labels.left : session_.labels.right;
    const QString caption = label.value_or(pane == DiffPane::left ? QStringLiteral("Left") : QStringLiteral("Right"));
    return caption + QStringLiteral(".txt");
}

bool FileDiffViewModel::saveDirtyPanes()
{
    const std::vector<DiffPane> panes = panesSavedByCommand();
    if (panes.size() == 1)
        return save(panes.front());
    return saveAllDirtyPanes();
}

bool FileDiffViewModel::saveAllDirtyPanes()
{
    captureEditedText();
    bool succeeded = true;
    // Both are attempted: a failed left save does not keep the right one from being written.
    if (isDirty(DiffPane::left))
        succeeded = save(DiffPane::left) && succeeded;
    if (isDirty(DiffPane::right))
        succeeded = save(DiffPane::right) && succeeded;
    return succeeded;
}

void FileDiffViewModel::revert(DiffPane pane)
{
    if (!isDirty(pane))
        return;
    // A change of the pane's file that the watcher has not reported yet counts: the side is read
    // from disk again then.
    holdChangedSides();
    const bool wasChangedOnDisk = changedOnDisk(pane);
    const Side side = sideOf(pane);
    // A change applied to the side that the pane does not show yet: the pane has nothing to take
    // back, and the comparison on its way would show the change again. The side is read anew.
    const bool paneShowsSide = !edits(side).appliedNotShown;
    setSideDirty(side, false);
    dropEdits(side);
    setSideChangedOnDisk(side, false);
    didCaptureSinceLoad_ = false;

    // The pane restores what it last loaded, undoably. When it declines, the side would count as
    // clean while the pane still shows the edits; reading the side from disk again puts the
    // pane's text back in line with the flag. With the last edits gone, a side kept in place of
    // its changed file is read from disk too.
    const bool releasesHeldSide = !hasUnsavedEdits() && hasReleasableHeldSide();
    if (state_.kind() == State::Kind::ready && !wasChangedOnDisk && !releasesHeldSide && paneShowsSide && revertPane
        && revertPane(pane))
        return;
    releaseHeldSides();
    if (monitor_)
        monitor_->rebaseline();
    setBlockToRestoreAfterLoad(currentBlockIndex_);
    load();
}

bool FileDiffViewModel::pasteImage(const QMimeData* pasted, DiffPane pane)
{
    if (!ScratchComparison::isScratchFile(fileURL(pane)))
        return false;
    const std::expected<std::optional<QString>, QString> pastedImage = pastedImageFile(pasted, fileURL(pane));
    if (!pastedImage) {
        // It was an image, and it could not be written: say so instead of pasting it as text.
        const QString name = fileName(fileURL(pane));
        refuseSave(pane, QStringLiteral("Saving the pasted image for %1 failed: %2").arg(name, pastedImage.error()),
            QStringLiteral("The pasted image couldn\u2019t be saved: %1").arg(pastedImage.error()));
        return true;
    }
    const std::optional<QString>& image = *pastedImage;
    if (!image)
        return false;

    // The other scratch pane's edits would go with the comparison this one replaces: they are
    // saved first (its file stays in the new comparison), and the paste waits while they cannot
    // be. Edits of a file of the user's are the store's to ask about before it replaces the
    // comparison.
    const DiffPane other = pane == DiffPane::left ? DiffPane::right : DiffPane::left;
    if (isDirty(other) && ScratchComparison::isScratchFile(fileURL(other)) && !save(other))
        return true;

    const QString leftPane = pane == DiffPane::left ? *image : fileURL(DiffPane::left);
    const QString rightPane = pane == DiffPane::right ? *image : fileURL(DiffPane::right);
    const ComparisonRequest request = panesSwapped_ ? ComparisonRequest::fileDiff(rightPane, leftPane)
                                                    : ComparisonRequest::fileDiff(leftPane, rightPane);
    const auto& files = *request.as<ComparisonRequest::FileDiff>();
    const bool leftScratch = ScratchComparison::isScratchFile(files.left);
    const bool rightScratch = ScratchComparison::isScratchFile(files.right);
    const ComparisonLabels labels
        = ComparisonLabels::make(leftScratch ? std::optional<QString>(QStringLiteral("Left")) : std::nullopt,
            rightScratch ? std::optional<QString>(QStringLiteral("Right")) : std::nullopt,
            leftScratch && rightScratch ? ScratchComparison::labels().title : std::nullopt);

    sessionStore().replace(session_.id, request, labels, SideOrigins::userNamed());
    return true;
}

// --- Applying a change ---

bool FileDiffViewModel::canApplyChange(DiffPane toward) const
{
    // A comparison being replaced stays `ready` (its panes stay editable), but its blocks and texts
    // are those of the text before the change that started the new one: none is applied from them.
    return state_.kind() == State::Kind::ready && !isLoading_ && currentBlockIndex_ && !editedSinceLastCompare_
        && editState(toward).isEditable;
}

bool FileDiffViewModel::applyChange(DiffPane toward)
{
    if (!canApplyChange(toward) || !alignment_ || !leftFile_ || !rightFile_)
        return false;
    const std::int64_t index = *currentBlockIndex_;
    if (index < 0 || index >= changeBlockCount())
        return false;
    const DiffHunk hunk = alignment_->blocks[static_cast<std::size_t>(index)].hunk;

    const bool towardRight = toward == DiffPane::right;
    const TextFile& source = towardRight ? *leftFile_ : *rightFile_;
    const TextFile& target = towardRight ? *rightFile_ : *leftFile_;
    const DiffHunk::Range from = towardRight ? hunk.beforeRange() : hunk.afterRange();
    const DiffHunk::Range into = towardRight ? hunk.afterRange() : hunk.beforeRange();
    const auto sourceCount = static_cast<std::int64_t>(source.lines.size());
    const auto targetCount = static_cast<std::int64_t>(target.lines.size());
    if (from.lowerBound < 0 || from.upperBound > sourceCount || into.lowerBound < 0 || into.upperBound > targetCount)
        return false;

    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(
        targetCount - (into.upperBound - into.lowerBound) + (from.upperBound - from.lowerBound)));
    for (std::int64_t line = 0; line < into.lowerBound; ++line)
        lines.push_back(target.line(line).value_or(std::string()));
    for (std::int64_t line = from.lowerBound; line < from.upperBound; ++line)
        lines.push_back(source.line(line).value_or(std::string()));
    for (std::int64_t line = into.upperBound; line < targetCount; ++line)
        lines.push_back(target.line(line).value_or(std::string()));

    std::expected<std::string, TextEncodeError> bytes = target.encode(std::span<const std::string>(lines));
    if (!bytes) {
        // The other side holds characters this side's encoding cannot store.
        const QString message = QStringLiteral("The change can\u2019t be copied to \u201C%1\u201D. %2")
                                    .arg(fileName(fileURL(toward)), describe(bytes.error()));
        qCWarning(log()).noquote() << message;
        edits(sideOf(toward)).editError = message;
        beep();
        emit editFailed(toward, message);
        return false;
    }

    setPendingData(toByteArray(*bytes), toward, target.form());
    edits(sideOf(toward)).appliedNotShown = true;
    setDirty(true, toward);
    didCaptureSinceLoad_ = true;
    setBlockToRestoreAfterLoad(index);
    load();
    return true;
}

std::optional<DiffHunk::Range> FileDiffViewModel::currentChangeAfterLines() const
{
    if (!alignment_ || !currentBlockIndex_ || *currentBlockIndex_ < 0 || *currentBlockIndex_ >= changeBlockCount())
        return std::nullopt;
    return alignment_->blocks[static_cast<std::size_t>(*currentBlockIndex_)].hunk.afterRange();
}

} // namespace tavlon
