#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Folder/ScanEvent.h"

namespace tavlon {

// The channel between a folder scan and the main thread: the scan pushes events from its own
// thread into an unbounded queue; the consumer is woken once per batch (one queued call when the
// queue turns non-empty, never one per event) and takes everything waiting. Dropping the
// consumer's stream cancels the scan.
class ScanEventStream {
public:
    // The producer's end, held by the scan (or by a test standing in for one).
    class Sink {
    public:
        void push(ScanEvent event);
        // No more events; the consumer sees isEnded() once it took the rest.
        void end();
        bool isCancelled() const;
        const std::shared_ptr<std::atomic<bool>>& cancelFlag() const;

    private:
        friend class ScanEventStream;
        struct Channel;
        explicit Sink(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
        std::shared_ptr<Channel> channel_;
    };

    // A stream and the sink that feeds it.
    static std::pair<std::unique_ptr<ScanEventStream>, Sink> make();
    ~ScanEventStream(); // cancels

    // `ready` runs on the context's thread whenever events wait to be taken (also for events
    // that arrived before this call); nothing runs once the context is gone.
    void setReadyHandler(QObject* context, std::function<void()> ready);
    std::deque<ScanEvent> take();
    // The producer ended and every event was taken.
    bool isEnded() const;
    void cancel();

private:
    explicit ScanEventStream(std::shared_ptr<Sink::Channel> channel) : channel_(std::move(channel)) {}
    std::shared_ptr<Sink::Channel> channel_;
};

} // namespace tavlon
