// Writing the merged result, the saved-merge record that answers git's merge tool, and the
// leftovers the tool leaves beside the output.

#include "Merge/MergeViewModel.h"

#include "Support/AtomicFile.h"
#include "Jobs/MergeLeftoverCleaner.h"
#include "Merge/MergeResultSerializer.h"
#include "Sessions/FileChangeMonitor.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Support/Log.h"
#include "Support/WorkPool.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>

namespace tavlon {

void MergeViewModel::startSave(ChangedFileSave changed, std::function<void(bool)> finished)
{
    startSave(SaveRequest { false, changed, std::nullopt, std::move(finished) });
}

void MergeViewModel::startSaveAsUTF8(ChangedFileSave changed, std::function<void(bool)> finished)
{
    startSave(SaveRequest { true, changed, std::nullopt, std::move(finished) });
}

bool MergeViewModel::save(ChangedFileSave changed)
{
    std::optional<bool> saved;
    startSave(changed, [&saved](bool written) { saved = written; });
    finishSaving();
    return saved.value_or(false);
}

bool MergeViewModel::saveAsUTF8(ChangedFileSave changed)
{
    std::optional<bool> saved;
    startSaveAsUTF8(changed, [&saved](bool written) { saved = written; });
    finishSaving();
    return saved.value_or(false);
}

void MergeViewModel::finishSaving()
{
    saving_.finish();
}

FileSnapshot MergeViewModel::outputOnDisk() const
{
    return FileSnapshot(QUrl::fromLocalFile(outputPath_));
}

void MergeViewModel::startSave(SaveRequest request)
{
    // Replacing means replacing the file the user was asked about, as it was when asked (or, without
    // a question, as it is now): a later change is refused like any other.
    if (request.changed.replaces() && !request.agreed)
        request.agreed = request.changed.asked().value_or(outputOnDisk());
    saving_.ask([this, request = std::move(request)]() mutable { return beginSave(std::move(request)); });
}

std::optional<StartedSave> MergeViewModel::beginSave(SaveRequest request)
{
    const auto answer = [&request](bool saved) {
        if (request.finished)
            request.finished(saved);
    };
    // Only a shown merge is written: after a failed or running reload the model may still hold
    // a result the window does not show.
    if (!canSave()) {
        answer(false);
        return std::nullopt;
    }
    if (!request.changed.replaces() && outputChangedOnDisk()) {
        refuseSave(QStringLiteral("Refusing to save %1: it changed on disk since the merge read it").arg(outputFileName()),
            QStringLiteral("\u201C%1\u201D wasn\u2019t saved: it changed on disk since this merge opened. Save again to "
                           "choose whether to replace it.")
                .arg(outputFileName()));
        answer(false);
        return std::nullopt;
    }
    // The user chose to replace the output as it was when asked; another program wrote it again since
    // (while the question was up, or while an earlier save ran). Nobody agreed to lose that write:
    // the next save asks about it.
    if (request.changed.asked() && changedSinceAsked(outputPath_, *request.changed.asked())) {
        refuseSave(QStringLiteral("Refusing to save %1: it changed on disk again since replacing it was asked")
                       .arg(outputFileName()),
            QStringLiteral("\u201C%1\u201D wasn\u2019t saved: it changed on disk again since you were asked whether to "
                           "replace it. Save again to choose whether to replace it.")
                .arg(outputFileName()));
        answer(false);
        return std::nullopt;
    }

    // What the save thread reads is frozen here: the segments and their places in the text, and the
    // text itself, which the result pane shares until its next edit (only a key typed while the save
    // runs makes it copy the text; the key is kept, and the merge stays unsaved). The inputs stay
    // with the controller, which goes only after the save ended (a load and a close finish it first).
    const MergeResultController& controller = *controller_;
    std::shared_ptr<const PaneDocument> document;
    if (DiffTextView* view = controller.textView())
        document = view->document();
    else
        document = std::make_shared<const PaneDocument>(controller.document());
    const TextEncoding encoding = request.inUTF8 ? TextEncoding::utf8 : controller.encoding();
    const bool byteOrderMark = request.inUTF8 ? false : controller.hadBOM();
    SaveWork work;
    work.path = outputPath_;
    work.expected = request.changed.replaces() ? request.agreed : std::optional(outputSnapshot_);
    work.bytes = [segments = controller.segments(), spans = controller.spans(), document, texts = controller.texts(),
                     labels = controller.labels(), ending = controller.defaultEnding(), encoding, byteOrderMark] {
        const MergeResultSerializer::Input input { segments, texts, labels, ending,
            [&](std::size_t index) {
                const TextRange& range = spans.range(index);
                return document->text.mid(range.location, range.length);
            } };
        std::expected<std::string, TextEncodeError> bytes = MergeResultSerializer::serialize(input, encoding, byteOrderMark);
        if (!bytes)
            return std::expected<SaveBytes, TextEncodeError>(std::unexpect, std::move(bytes.error()));
        return std::expected<SaveBytes, TextEncodeError>(std::move(*bytes));
    };
    document.reset();
    changedWhileSaving_ = false;
    const std::int64_t unresolved = unresolvedCount_;
    Q_EMIT changed();
    return StartedSave { std::move(work), [this, request = std::move(request), unresolved](SaveOutcome outcome) {
                            saveEnded(request, outcome, unresolved);
                        } };
}

void MergeViewModel::saveEnded(const SaveRequest& request, const SaveOutcome& outcome, std::int64_t unresolved)
{
    bool saved = false;
    switch (outcome.kind) {
    case SaveOutcome::Kind::written:
        qCInfo(TAVLON_LOG("MergeViewModel")).noquote()
            << QStringLiteral("Saved merge to %1 (%2 bytes)").arg(outputFileName()).arg(outcome.byteCount);
        lookForInterruptedSaves();
        markSaved(unresolved, outcome.written);
        saved = true;
        break;
    case SaveOutcome::Kind::notEncodable:
        // The output's encoding cannot hold the result: nothing is written, the window offers UTF-8.
        qCWarning(TAVLON_LOG("MergeViewModel")).noquote()
            << QStringLiteral("Save failed: %1").arg(QString::fromStdString(outcome.encodeError->description()));
        encodingRefusal_ = outcome.encodeError;
        QApplication::beep();
        break;
    case SaveOutcome::Kind::changedOnDisk:
        refuseSave(QStringLiteral("Refusing to save %1: it changed on disk while it was being saved").arg(outputFileName()),
            QStringLiteral("\u201C%1\u201D wasn\u2019t saved: it changed on disk while it was being saved. Save again "
                           "to choose whether to replace it.")
                .arg(outputFileName()));
        break;
    case SaveOutcome::Kind::failed:
        // The output keeps its bytes and the merge stays unsaved; the window says why.
        qCCritical(TAVLON_LOG("MergeViewModel")).noquote() << QStringLiteral("Save failed: %1").arg(outcome.error);
        QApplication::beep();
        Q_EMIT saveFailed(
            QStringLiteral("\u201C%1\u201D couldn\u2019t be saved: %2").arg(outputFileName(), outcome.error));
        break;
    }
    Q_EMIT changed();
    if (request.finished)
        request.finished(saved);
}

void MergeViewModel::refuseSave(const QString& logLine, const QString& message)
{
    qCCritical(TAVLON_LOG("MergeViewModel")).noquote() << logLine;
    QApplication::beep();
    Q_EMIT saveFailed(message);
}

void MergeViewModel::lookForInterruptedSaves()
{
    if (std::optional<QString> message = backupNotices_.newNotice(outputPath_))
        Q_EMIT interruptedSaveFound(*message);
}

void MergeViewModel::markSaved(std::int64_t unresolved, const FileSnapshot& written)
{
    encodingRefusal_.reset();
    // A change made while the save was writing is not in the file.
    if (!changedWhileSaving_) {
        assign(isDirty_, false);
        assign(isCleanSaved_, true);
    }
    hasWrittenOutput_ = true;
    // The output as the save left it: another program's write since is a change a save asks about.
    outputSnapshot_ = written;
    // A merge counts as finished only when what was written holds no conflict markers: git
    // trusts the tool's answer and would stage the markers as resolved.
    if (unresolved == 0)
        savedMergeStore().markMergeSaved(session_.id);
    else
        savedMergeStore().unmarkMergeSaved(session_.id);
    cleanUpLeftovers();
    // Our write is no change of an input (the output may be one of them); a change another program
    // made to an input while the save ran still is, and the merge hears of it.
    if (monitor_)
        monitor_->rebaseline(QUrl::fromLocalFile(outputPath_), written);
    Q_EMIT changed();
}

SessionStore& MergeViewModel::savedMergeStore() const
{
    SessionStore* store = environment_.storeForSession ? environment_.storeForSession(session_.id) : nullptr;
    if (!store)
        store = SessionStore::storeHoldingSession(session_.id);
    return store ? *store : SessionStore::shared();
}

bool MergeViewModel::outputChangedOnDisk() const
{
    return outputOnDisk() != outputSnapshot_;
}

void MergeViewModel::cleanUpLeftovers()
{
    const bool fromJob = environment_.isJobMerge ? environment_.isJobMerge(session_.id) : false;
    QStringList toolInputs
        = environment_.waitingToolInputs ? environment_.waitingToolInputs(session_.id) : QStringList();
    if (environment_.allWaitingToolInputs)
        toolInputs += environment_.allWaitingToolInputs();
    MergeLeftoverCleaner::Sweep sweep = MergeLeftoverCleaner::prepareSweep(
        outputPath_, fromJob, settings_.cleanupMergeLeftovers(), toolInputs, environment_.gitProgram);
    if (sweep.found.isEmpty())
        return;
    // The files were found now, before a closing tab answers git's merge tool and git moves its own
    // files again; git's index is read off the main thread. The work ends even when the model goes.
    QPointer<MergeViewModel> self(this);
    workPool()->start([sweep = std::move(sweep), self] {
        const QStringList moved = MergeLeftoverCleaner::finishSweep(sweep);
        if (moved.isEmpty())
            return;
        // Inputs of an earlier run of git's merge tool may just have gone to the Trash: those are
        // taken as they are now, and only those (another program's change of another input since
        // the watcher last looked is still heard).
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, moved] {
                if (!self || !self->monitor_)
                    return;
                for (const QString& path : moved) {
                    const QUrl url = QUrl::fromLocalFile(path);
                    if (self->monitor_->snapshot(url))
                        self->monitor_->rebaseline(url, FileSnapshot(url));
                }
            },
            Qt::QueuedConnection);
    });
}

bool MergeViewModel::closingRestoresGitsCopy() const
{
    if (!hasWrittenOutput_ || savedMergeStore().isSavedMerge(session_.id))
        return false;
    if (!environment_.isJobMerge || !environment_.isJobMerge(session_.id) || !environment_.waitingToolInputs)
        return false;
    // git's merge tool names its copies of the merged file after it ("notes_LOCAL_4242.txt"); a
    // launcher run by anything else leaves the output alone when told the merge failed.
    const QString outputName = outputFileName();
    for (const QString& input : environment_.waitingToolInputs(session_.id)) {
        if (MergeLeftoverCleaner::isLeftoverName(QFileInfo(input).fileName(), outputName))
            return true;
    }
    return false;
}

} // namespace tavlon
