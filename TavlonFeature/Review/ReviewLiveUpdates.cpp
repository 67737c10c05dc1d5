// Live updates: watching the repository or the manifest, rescanning on every change they report
// and handing repository changes to the notifier.
#include "Review/ReviewLiveUpdates.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include "Git/GitRepositoryWatcher.h"
#include "Review/ReviewNotifying.h"
#include "Sessions/FileChangeMonitor.h"

namespace tavlon {

ReviewLiveUpdates::ReviewLiveUpdates(Host host, QObject* parent)
    : QObject(parent)
    , host_(std::move(host))
{
}

ReviewLiveUpdates::~ReviewLiveUpdates() = default;

bool ReviewLiveUpdates::canWatch() const
{
    return host_.manifest.has_value() || host_.scope().kind != GitDiffScope::Kind::range;
}

void ReviewLiveUpdates::setIsWatching(bool on)
{
    if (isWatching_ == on)
        return;
    isWatching_ = on;
    emit changed(Field::isWatching);
}

void ReviewLiveUpdates::setWatching(bool on)
{
    if (on == isWatching_ || host_.isTornDown())
        return;
    if (on) {
        if (!canWatch())
            return;
        setIsWatching(true);
        QPointer<ReviewLiveUpdates> self(this);
        if (host_.manifest) {
            manifestMonitor_ = new FileChangeMonitor({ QUrl::fromLocalFile(*host_.manifest) },
                { FileChangeMonitor::PollNotification::applicationDidBecomeActive },
                [self](const QList<QUrl>&) {
                    if (self)
                        self->manifestDidChange();
                },
                this);
            manifestMonitor_->start();
        } else {
            watcher_ = new GitRepositoryWatcher(
                host_.repository, host_.scope(),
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
        host_.rescan();
        return;
    }
    setIsWatching(false);
    dropWatchers();
    if (notifier_)
        notifier_->reset();
}

void ReviewLiveUpdates::dropWatchers()
{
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
}

void ReviewLiveUpdates::startWatchingIfRequested(bool requested)
{
    if (didHonourWatchRequest_)
        return;
    didHonourWatchRequest_ = true;
    if (requested && !isWatching_)
        setWatching(true);
}

void ReviewLiveUpdates::scopeDidChange()
{
    if (!isWatching_)
        return;
    if (!canWatch()) {
        setWatching(false);
        return;
    }
    if (watcher_)
        watcher_->setScope(host_.scope());
}

void ReviewLiveUpdates::stop()
{
    dropWatchers();
    setIsWatching(false);
    if (notifier_)
        notifier_->reset();
}

ReviewNotifying* ReviewLiveUpdates::notifier()
{
    if (!notifier_) {
        if (std::optional<std::unique_ptr<ReviewNotifying>> made = host_.makeNotifier()) {
            notifier_ = std::move(*made);
            emit changed(Field::notifier);
        }
    }
    return notifier_.get();
}

void ReviewLiveUpdates::handleRepositoryChange(const RepositoryChange& change)
{
    host_.forceRescan();
    if (isWatching_) {
        if (ReviewNotifying* made = notifier())
            made->record(change);
    }
}

void ReviewLiveUpdates::manifestDidChange()
{
    QPointer<ReviewLiveUpdates> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->host_.forceRescan();
        },
        Qt::QueuedConnection);
}

} // namespace tavlon
