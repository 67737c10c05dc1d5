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

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>

namespace tavlon {

bool MergeViewModel::save()
{
    // Only a shown merge is written: after a failed or running reload the model may still hold
    // a result the window does not show.
    if (!canSave())
        return false;
    auto bytes = controller_->outputData();
    if (!bytes) {
        // The output's encoding cannot hold the result: nothing is written, the window offers UTF-8.
        qCWarning(TAVLON_LOG("MergeViewModel")).noquote()
            << QStringLiteral("Save failed: %1").arg(QString::fromStdString(bytes.error().description()));
        encodingRefusal_ = bytes.error();
        Q_EMIT changed();
        QApplication::beep();
        return false;
    }
    if (!writeOutput(*bytes))
        return false;
    markSaved();
    return true;
}

bool MergeViewModel::saveAsUTF8()
{
    if (!canSave())
        return false;
    // Re-encode: the same result in UTF-8 without a byte-order mark.
    const MergeResultSerializer::Input input { controller_->segments(),
        { controller_->base(), controller_->local(), controller_->remote() }, controller_->labels(),
        controller_->defaultEnding(), [this](std::size_t index) {
            const TextRange& range = controller_->spans().range(index);
            return controller_->text().mid(range.location, range.length);
        } };
    auto bytes = MergeResultSerializer::serialize(input, TextEncoding::utf8, false);
    if (!bytes || !writeOutput(*bytes))
        return false;
    markSaved();
    return true;
}

bool MergeViewModel::writeOutput(const std::string& bytes)
{
    const auto written = writeUserFileAtomically(outputPath_, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!written) {
        // The output keeps its bytes and the merge stays unsaved; the window says why.
        qCCritical(TAVLON_LOG("MergeViewModel")).noquote() << QStringLiteral("Save failed: %1").arg(written.error());
        QApplication::beep();
        Q_EMIT saveFailed(
            QStringLiteral("\u201C%1\u201D couldn\u2019t be saved: %2").arg(outputFileName(), written.error()));
        return false;
    }
    qCInfo(TAVLON_LOG("MergeViewModel")).noquote()
        << QStringLiteral("Saved merge to %1 (%2 bytes)").arg(outputFileName()).arg(bytes.size());
    lookForInterruptedSaves();
    return true;
}

void MergeViewModel::lookForInterruptedSaves()
{
    if (std::optional<QString> message = backupNotices_.newNotice(outputPath_))
        Q_EMIT interruptedSaveFound(*message);
}

void MergeViewModel::markSaved()
{
    encodingRefusal_.reset();
    assign(isDirty_, false);
    assign(isCleanSaved_, true);
    hasWrittenOutput_ = true;
    outputSnapshot_ = FileSnapshot(QUrl::fromLocalFile(outputPath_));
    // A merge counts as finished only when what was written holds no conflict markers: git
    // trusts the tool's answer and would stage the markers as resolved.
    if (unresolvedCount_ == 0)
        savedMergeStore().markMergeSaved(session_.id);
    else
        savedMergeStore().unmarkMergeSaved(session_.id);
    cleanUpLeftovers();
    if (monitor_)
        monitor_->rebaseline();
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
    return FileSnapshot(QUrl::fromLocalFile(outputPath_)) != outputSnapshot_;
}

void MergeViewModel::cleanUpLeftovers()
{
    const bool fromJob = environment_.isJobMerge ? environment_.isJobMerge(session_.id) : false;
    const QStringList toolInputs
        = environment_.waitingToolInputs ? environment_.waitingToolInputs(session_.id) : QStringList();
    MergeLeftoverCleaner::Sweep sweep = MergeLeftoverCleaner::prepareSweep(
        outputPath_, fromJob, settings_.cleanupMergeLeftovers(), toolInputs, environment_.gitProgram);
    if (sweep.found.isEmpty())
        return;
    // The files were found now, before a closing tab answers git's merge tool and git moves its own
    // files again; git's index is read off the main thread. The work ends even when the model goes.
    QPointer<MergeViewModel> self(this);
    QThreadPool::globalInstance()->start([sweep = std::move(sweep), self] {
        if (MergeLeftoverCleaner::finishSweep(sweep).isEmpty())
            return;
        // Inputs of an earlier run of git's merge tool may just have gone to the Trash.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self && self->monitor_)
                    self->monitor_->rebaseline();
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
