// Writes of a working-tree review: staging, unstaging and discarding whole files, why the index
// can't be written now, the failure of the last write, and the hunk staging of the selected file.
#include "Review/ReviewWrites.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include "Git/GitWriter.h"
#include "Review/HunkStagingContext.h"
#include "Support/Log.h"
#include "Support/WorkPool.h"

namespace tavlon {

ReviewWrites::ReviewWrites(Host host, QObject* parent)
    : QObject(parent)
    , host_(std::move(host))
{
}

ReviewWrites::~ReviewWrites() = default;

void ReviewWrites::setWriteError(const std::optional<QString>& message)
{
    assign(writeError_, message, Field::writeError);
}

void ReviewWrites::setPendingDiscard(const std::optional<GitFileChange>& change)
{
    askAboutDiscard(change, false);
}

void ReviewWrites::askAboutDiscard(const std::optional<GitFileChange>& change, bool again)
{
    askingAgainAfterChange_ = again && change;
    discardAskedAbout_.reset();
    if (change)
        discardAskedAbout_
            = GitWriter(host_.repository)
                  .workTreeSnapshot(change->path, change->status == GitChangeStatus::untracked, change->oldPath);
    assign(pendingDiscard_, change, Field::pendingDiscard);
}

void ReviewWrites::refreshWriteRefusalReason()
{
    if (!canWriteChanges()) {
        assign(writeRefusalReason_, std::optional<QString>(), Field::writeRefusalReason);
        return;
    }
    // Only the newest check sets the reason: one started before the repository changed (a merge
    // begun meanwhile) may finish after it and must not bring the old answer back.
    const quint64 check = ++writeRefusalCheck_;
    QPointer<ReviewWrites> self(this);
    workPool()->start([self, check, repository = host_.repository] {
        const std::optional<QString> reason = GitWriter(repository).stagingBlocker();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, check, reason] {
                if (self && !self->host_.isTornDown() && check == self->writeRefusalCheck_)
                    self->assign(self->writeRefusalReason_, reason, Field::writeRefusalReason);
            },
            Qt::QueuedConnection);
    });
}

void ReviewWrites::performWrite(const std::function<std::expected<void, QString>()>& body)
{
    // The writer checks the repository, the path and any operation in progress itself before
    // every command.
    const std::expected<void, QString> written = body();
    if (written) {
        host_.forceRescan();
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

void ReviewWrites::stage(const GitFileChange& change)
{
    performWrite([repository = host_.repository, path = change.path] {
        return messageOf(GitWriter(repository).stage(path));
    });
}

void ReviewWrites::unstage(const GitFileChange& change)
{
    // A staged rename unstages both of its paths.
    performWrite([repository = host_.repository, change] {
        return messageOf(GitWriter(repository).unstage(change.path, change.oldPath));
    });
}

void ReviewWrites::confirmDiscard(const GitFileChange& change)
{
    // What the work tree held when the user was asked about this change.
    const std::optional<GitWriter::WorkTreeSnapshot> asked
        = pendingDiscard_ == change ? discardAskedAbout_ : std::nullopt;
    setPendingDiscard(std::nullopt);
    // A discarded rename restores its old path too.
    const std::expected<void, GitWriteError> discarded
        = GitWriter(host_.repository)
              .discard(change.path, change.status == GitChangeStatus::untracked, change.oldPath, asked);
    if (!discarded && discarded.error().kind == GitWriteError::Kind::changedSinceAsked) {
        // The answer was about text that is no longer there: the user is asked about what is there
        // now, and the list shows it.
        qCInfo(TAVLON_LOG("GitReviewViewModel")).noquote() << discarded.error().message();
        askAboutDiscard(change, true);
        host_.forceRescan();
        return;
    }
    performWrite([&discarded] { return messageOf(discarded); });
}

void ReviewWrites::updateHunkStaging()
{
    const std::optional<GitFileChange> change = canWriteChanges() ? host_.selectedChange() : std::nullopt;
    if (!change) {
        hunkStaging_.reset();
        emit changed(Field::hunkStaging);
        return;
    }
    const bool typeChange = change->status == GitChangeStatus::typeChanged;
    if (hunkStaging_ && hunkStaging_->path() == change->path && hunkStaging_->staging() == change->staging
        && hunkStaging_->isTypeChange() == typeChange)
        return;
    QPointer<ReviewWrites> self(this);
    hunkStaging_ = std::make_shared<HunkStagingContext>(
        host_.repository, change->path, change->staging,
        [self] {
            if (self)
                self->host_.forceRescan();
        },
        [self](const QString& message) {
            if (self)
                self->setWriteError(message);
        });
    hunkStaging_->setTypeChange(typeChange);
    emit changed(Field::hunkStaging);
    hunkStaging_->load();
}

void ReviewWrites::dropHunkStaging()
{
    if (!hunkStaging_)
        return;
    hunkStaging_.reset();
    emit changed(Field::hunkStaging);
}

} // namespace tavlon
