// Live updates: watching the repository or the manifest, rescanning on every change they report,
// handing repository changes to the notifier, and answering an opened review notification.
#include "Review/GitReviewViewModel.h"

#include <QtCore/QUrl>

#include "Git/GitRepositoryWatcher.h"
#include "Review/ReviewNotificationBroadcast.h"
#include "Sessions/FileChangeMonitor.h"
#include "Sessions/SessionStore.h"

namespace tavlon {

bool GitReviewViewModel::canWatch() const
{
    return isPairsReview() || scope_.kind != GitDiffScope::Kind::range;
}

void GitReviewViewModel::setWatching(bool on)
{
    if (on == isWatching_ || isTornDown_)
        return;
    if (on) {
        if (!canWatch())
            return;
        assign(isWatching_, true, Field::isWatching);
        QPointer<GitReviewViewModel> self(this);
        if (manifestURL_) {
            manifestMonitor_ = new FileChangeMonitor({ QUrl::fromLocalFile(*manifestURL_) },
                { FileChangeMonitor::PollNotification::applicationDidBecomeActive },
                [self](const QList<QUrl>&) {
                    if (self)
                        self->manifestDidChange();
                },
                this);
            manifestMonitor_->start();
        } else {
            watcher_ = new GitRepositoryWatcher(
                repo_, scope_,
                [self](const RepositoryChange& change) {
                    if (self)
                        self->handleRepositoryChange(change);
                },
                watchInterval_, {}, this);
            watcher_->start();
        }
        // What changed while live updates were off shows now, not at the next change. The watcher's
        // first reading is its baseline, so that change is never notified. A scan already running
        // (the review's first, when it opens live) stands for this one.
        rescan();
        return;
    }
    assign(isWatching_, false, Field::isWatching);
    if (watcher_) {
        watcher_->stop();
        // The watcher may be the caller (a change it reported): it goes after this event.
        watcher_->deleteLater();
        watcher_ = nullptr;
    }
    if (manifestMonitor_) {
        manifestMonitor_->stop();
        manifestMonitor_->deleteLater();
        manifestMonitor_ = nullptr;
    }
    if (notifierStorage_)
        notifierStorage_->reset();
}

void GitReviewViewModel::startWatchingIfRequested()
{
    // Only the first appearance acts on the request: the user's own Off must survive the tab
    // being shown again.
    if (didHonourWatchRequest_)
        return;
    didHonourWatchRequest_ = true;
    if (session_.startsWatching && !isWatching_)
        setWatching(true);
}

ReviewNotifying* GitReviewViewModel::notifier()
{
    if (!notifierStorage_ && notifierFactory()) {
        notifierStorage_ = notifierFactory()(*this);
        emit changed(Field::notifier);
    }
    return notifierStorage_.get();
}

void GitReviewViewModel::handleRepositoryChange(const RepositoryChange& change)
{
    forceRescan();
    if (isWatching_) {
        if (ReviewNotifying* made = notifier())
            made->record(change);
    }
}

void GitReviewViewModel::manifestDidChange()
{
    QMetaObject::invokeMethod(this, &GitReviewViewModel::forceRescan, Qt::QueuedConnection);
}

void GitReviewViewModel::observeOpenedNotifications()
{
    QPointer<GitReviewViewModel> self(this);
    notificationObserver_ = connect(&ReviewNotificationBroadcast::shared(), &ReviewNotificationBroadcast::opened, this,
        [self](const std::optional<QUuid>& session, const std::optional<QString>& path) {
            if (self)
                self->revealOpenedNotification(session, path);
        });
}

void GitReviewViewModel::revealOpenedNotification(
    const std::optional<QUuid>& sessionID, const std::optional<QString>& path)
{
    if (!sessionID || *sessionID != session_.id)
        return;
    sessionStore().activateSession(session_.id);
    if (!path)
        return;
    for (const GitFileChange& change : std::as_const(changes_)) {
        if (change.path == *path) {
            reveal(change);
            return;
        }
    }
}

} // namespace tavlon
