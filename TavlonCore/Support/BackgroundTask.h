#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "Support/MemoryRelease.h"
#include "Support/WorkPool.h"

namespace tavlon {

// Shared between the task that polls it and the owner that sets it.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// A new flag, not set; once cancelAllBackgroundWork() has run, a new flag is set from the start.
CancelFlag makeCancelFlag();

// Sets every flag makeCancelFlag has handed out that is still in use, and every later one: the
// application is ending and no background work is to go on. Any thread.
void cancelAllBackgroundWork();

// One slot per kind of background work (loading, a scan, a search…). Starting a task cancels
// the one before it; a cancelled task's result is never delivered. Work runs on a thread pool
// and receives the task's cancel flag to poll; its result is delivered on the main thread, where
// the context object must live, and dropped if the context is gone by then.
class BackgroundTaskSlot {
public:
    explicit BackgroundTaskSlot(QObject* context, QThreadPool* pool = nullptr)
        : context_(context), pool_(pool ? pool : workPool()) {}
    ~BackgroundTaskSlot() { cancel(); }
    BackgroundTaskSlot(const BackgroundTaskSlot&) = delete;
    BackgroundTaskSlot& operator=(const BackgroundTaskSlot&) = delete;

    // work: R(const CancelFlag&), run on the pool. deliver: void(R), run on the context's thread.
    template <class Work, class Deliver>
    void start(Work work, Deliver deliver)
    {
        cancel();
        CancelFlag flag = makeCancelFlag();
        current_ = flag;
        auto running = running_;
        running->fetch_add(1);
        QPointer<QObject> context = context_;
        pool_->start([flag, running, context, work = std::move(work), deliver = std::move(deliver)]() mutable {
            // First in, last out: a cancelled task's result and the work's own captures are freed
            // before it ends, so that memory released meanwhile (a comparison closed) includes them.
            const FreeingWork freeing;
            auto ownWork = std::move(work);
            auto ownDeliver = std::move(deliver);
            using Result = std::invoke_result_t<Work&, const CancelFlag&>;
            if constexpr (std::is_void_v<Result>) {
                ownWork(flag);
                finish(flag, running, context, [deliver = std::move(ownDeliver)]() mutable { deliver(); });
            } else {
                Result result = ownWork(flag);
                finish(flag, running, context,
                       [deliver = std::move(ownDeliver), result = std::move(result)]() mutable { deliver(std::move(result)); });
            }
        });
    }

    // Cancels the current task, if any; its result will not be delivered.
    void cancel()
    {
        if (current_)
            current_->store(true);
        current_.reset();
    }

    // True while a task started from this slot has not yet finished on its worker thread.
    bool isRunning() const { return running_->load() > 0; }

private:
    template <class Delivery>
    static void finish(const CancelFlag& flag, const std::shared_ptr<std::atomic<int>>& running,
                       const QPointer<QObject>& context, Delivery delivery)
    {
        // The delivery is queued before the task stops counting as running, so once isRunning()
        // answers false its result is either queued or dropped, never still on its way.
        // It is posted to the application object, which outlives every context: whether the
        // context still lives is decided on the main thread only, since it may be destroyed there
        // at any moment while this worker runs.
        QObject* application = QCoreApplication::instance();
        if (!flag->load() && application) {
            QMetaObject::invokeMethod(
                application,
                [flag, context, delivery = std::move(delivery)]() mutable {
                    // A cancel may come after the work ended, and the context may have died since.
                    if (!flag->load() && context)
                        delivery();
                },
                Qt::QueuedConnection);
        }
        running->fetch_sub(1);
    }

    QPointer<QObject> context_;
    QThreadPool* pool_;
    CancelFlag current_;
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace tavlon
