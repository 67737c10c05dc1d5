/*
 * Carries events from a scan's thread to a consumer through one Channel that both ends share, so
 * it lives until the last of them lets go. push and end change it under the mutex and queue a call
 * to the ready handler, where the consumer can drain the queue with take and then ask isEnded.
 */
#include "Folder/ScanEventStream.h"

#include <QtCore/QMetaObject>

namespace tavlon {

struct ScanEventStream::Sink::Channel {
    std::mutex mutex;
    std::deque<ScanEvent> events;
    bool ended = false;
    bool wakeQueued = false;
    QPointer<QObject> context;
    std::function<void()> ready;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

    // Called with the mutex held: queues one wake-up unless one is on its way.
    void wakeLocked(const std::shared_ptr<Channel>& self)
    {
        if (wakeQueued || !context || !ready)
            return;
        wakeQueued = true;
        QMetaObject::invokeMethod(context.data(), [self]() {
            std::function<void()> handler;
            {
                // The flag is cleared before the handler runs, so an event pushed meanwhile queues
                // a new call. The handler is copied out and run unlocked because take locks the
                // same non-recursive mutex.
                std::lock_guard lock(self->mutex);
                self->wakeQueued = false;
                handler = self->ready;
            }
            if (handler)
                handler();
        }, Qt::QueuedConnection);
    }
};

std::pair<std::unique_ptr<ScanEventStream>, ScanEventStream::Sink> ScanEventStream::make()
{
    auto channel = std::make_shared<Sink::Channel>();
    return {std::unique_ptr<ScanEventStream>(new ScanEventStream(channel)), Sink(channel)};
}

void ScanEventStream::Sink::push(ScanEvent event)
{
    std::lock_guard lock(channel_->mutex);
    if (channel_->ended || channel_->cancelled->load())
        return; // nobody reads any more
    channel_->events.push_back(std::move(event));
    channel_->wakeLocked(channel_);
}

void ScanEventStream::Sink::end()
{
    std::lock_guard lock(channel_->mutex);
    channel_->ended = true;
    channel_->wakeLocked(channel_);
}

bool ScanEventStream::Sink::isCancelled() const { return channel_->cancelled->load(); }

const std::shared_ptr<std::atomic<bool>>& ScanEventStream::Sink::cancelFlag() const { return channel_->cancelled; }

ScanEventStream::~ScanEventStream() { cancel(); }

void ScanEventStream::cancel()
{
    // Set before the lock, so a scan polling the flag sees it at once, and a push that gets the
    // lock after the clear below finds it set and adds nothing.
    channel_->cancelled->store(true);
    std::lock_guard lock(channel_->mutex);
    channel_->ready = nullptr;
    channel_->context = nullptr;
    channel_->events.clear();
}

void ScanEventStream::setReadyHandler(QObject* context, std::function<void()> ready)
{
    std::lock_guard lock(channel_->mutex);
    channel_->context = context;
    channel_->ready = std::move(ready);
    // A scan that ended without events must still wake the consumer.
    if (!channel_->events.empty() || channel_->ended)
        channel_->wakeLocked(channel_);
}

std::deque<ScanEvent> ScanEventStream::take()
{
    std::lock_guard lock(channel_->mutex);
    return std::exchange(channel_->events, {});
}

bool ScanEventStream::isEnded() const
{
    std::lock_guard lock(channel_->mutex);
    return channel_->ended && channel_->events.empty();
}

} // namespace tavlon
