#pragma once

#include "RowModel/RowMeasurer.h"

#include <QtCore/QThreadPool>

#include <condition_variable>
#include <mutex>

namespace tavlon::testing {

// Holds every thread of the measure pool (or of the pool given) until released (or destroyed):
// work started meanwhile waits in its queue; measures leave the panes' rows at guessed heights.
class HeldMeasurePool {
public:
    explicit HeldMeasurePool(QThreadPool* pool = RowMeasurer::pool())
    {
        const int threads = pool->maxThreadCount();
        for (int thread = 0; thread < threads; ++thread) {
            pool->start([this] {
                std::unique_lock lock(mutex_);
                ++holding_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return isReleased_; });
                --holding_;
                changed_.notify_all();
            });
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return holding_ == threads; });
    }
    // The held threads use this object until they have left it: it goes only after them.
    ~HeldMeasurePool()
    {
        release();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return holding_ == 0; });
    }
    HeldMeasurePool(const HeldMeasurePool&) = delete;
    HeldMeasurePool& operator=(const HeldMeasurePool&) = delete;
    void release()
    {
        {
            const std::lock_guard lock(mutex_);
            isReleased_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int holding_ = 0;
    bool isReleased_ = false;
};

} // namespace tavlon::testing
