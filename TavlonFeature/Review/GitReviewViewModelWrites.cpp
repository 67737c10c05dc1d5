// Writes of a working-tree review: staging, unstaging and discarding whole files, why the index
// can't be written now, the failure of the last write, and the hunk staging of the selected file.
#include "Review/GitReviewViewModel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>

#include "Git/GitWriter.h"
#include "Review/HunkStagingContext.h"
#include "Support/Log.h"

namespace tavlon {

bool GitReviewViewModel::canWriteChanges() const
{
    return !isPairsReview() && scope_.kind == GitDiffScope::Kind::workingTree;
}

void GitReviewViewModel::setWriteError(const std::optional<QString>& message)
{
    assign(writeError_, message, Field::writeError);
}

void GitReviewViewModel::setPendingDiscard(const std::optional<GitFileChange>& change)
{
    assign(pendingDiscard_, change, Field::pendingDiscard);
}

void GitReviewViewModel::refreshWriteRefusalReason()
{
    if (!canWriteChanges()) {
        assign(writeRefusalReason_, std::optional<QString>(), Field::writeRefusalReason);
        return;
    }
    // Only the newest check sets the reason: one started before the repository changed (a merge
    // begun meanwhile) may finish after it and must not bring the old answer back.
    const quint64 check = ++writeRefusalCheck_;
    QPointer<GitReviewViewModel> self(this);
    QThreadPool::globalInstance()->start([self, check, repository = repo_] {
        const std::optional<QString> reason = GitWriter(repository).stagingBlocker();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, check, reason] {
                if (self && !self->isTornDown_ && check == self->writeRefusalCheck_)
                    self->assign(self->writeRefusalReason_, reason, Field::writeRefusalReason);
            },
            Qt::QueuedConnection);
    });
}

void GitReviewViewModel::performWrite(const std::function<std::expected<void, QString>()>& body)
{
    // The writer checks the repository, the path and any operation in progress itself before
    // every command.
    const std::expected<void, QString> written = body();
    if (written) {
        forceRescan();
        return;
    }
    qCCritical(TAVLON_LOG("GitReviewViewModel")).noquote() << "Write failed:" << written.error();
    setWriteError(written.error());
}

namespace {

std::expected<void, QString> messageOf(const std::expected<void, GitWriteError>& result)
{
    if (result)
        return {};
    return std::unexpected(result.error().message());
}

} // namespace

void GitReviewViewModel::stage(const GitFileChange& change)
{
    performWrite([repository = repo_, path = change.path] { return messageOf(GitWriter(repository).stage(path)); });
}

void GitReviewViewModel::unstage(const GitFileChange& change)
{
    // A staged rename unstages both of its paths.
    performWrite([repository = repo_, change] { return messageOf(GitWriter(repository).unstage(change.path, change.oldPath)); });
}

void GitReviewViewModel::confirmDiscard(const GitFileChange& change)
{
    setPendingDiscard(std::nullopt);
    // A discarded rename restores its old path too.
    performWrite([repository = repo_, change] {
        return messageOf(
            GitWriter(repository).discard(change.path, change.status == GitChangeStatus::untracked, change.oldPath));
    });
}

void GitReviewViewModel::updateHunkStaging()
{
    const std::optional<GitFileChange> change = canWriteChanges() ? selectedChange() : std::nullopt;
    if (!change) {
        hunkStaging_.reset();
        emit changed(Field::hunkStaging);
        return;
    }
    const bool typeChange = change->status == GitChangeStatus::typeChanged;
    if (hunkStaging_ && hunkStaging_->path() == change->path && hunkStaging_->staging() == change->staging
        && hunkStaging_->isTypeChange() == typeChange)
        return;
    QPointer<GitReviewViewModel> self(this);
    hunkStaging_ = std::make_shared<HunkStagingContext>(
        repo_, change->path, change->staging,
        [self] {
            if (self)
                self->forceRescan();
        },
        [self](const QString& message) {
            if (self)
                self->setWriteError(message);
        });
    hunkStaging_->setTypeChange(typeChange);
    emit changed(Field::hunkStaging);
    hunkStaging_->load();
}

} // namespace tavlon
