#pragma once

// Holds the saves of one file at one of their steps, on the thread that saves, until the test lets
// them go: the test acts while a save is held there (types, closes, quits, writes the file as
// another program), then releases it and looks at the disk and the screen. Header only: the test
// programs link the save's library themselves.

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "Support/AtomicFile.h"

namespace tavlon::testing {

class SaveHold {
public:
    // Every save of `path` that reaches `step` waits there until `release`.
    SaveHold(const QString& path, SaveStep step)
        : path_(QFileInfo(path).absoluteFilePath())
        , step_(step)
    {
        setSaveStepObserver([this](SaveStep reached, const QString& saved) {
            if (reached != step_ || QFileInfo(saved).absoluteFilePath() != path_)
                return;
            std::unique_lock lock(mutex_);
            ++heldCount_;
            thread_ = std::this_thread::get_id();
            released_.wait(lock, [this] { return isReleased_; });
        });
    }
    ~SaveHold()
    {
        release();
        setSaveStepObserver({});
    }
    SaveHold(const SaveHold&) = delete;
    SaveHold& operator=(const SaveHold&) = delete;

    // Until `count` saves reached the step (or ten seconds passed), events delivered meanwhile.
    bool reached(int count = 1) const
    {
        QElapsedTimer clock;
        clock.start();
        while (held() < count) {
            if (clock.elapsed() > 10000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    int held() const
    {
        const std::lock_guard lock(mutex_);
        return heldCount_;
    }
    // The thread the last held save waited on.
    std::thread::id thread() const
    {
        const std::lock_guard lock(mutex_);
        return thread_;
    }
    // Does `act` while the saves are held, letting them go once the main thread is on its way into
    // it: a close or a quit waits there, on the main thread, for the save held on the save thread.
    void releaseDuring(const std::function<void()>& act)
    {
        std::atomic<bool> acting = false;
        std::thread releaser([&] {
            while (!acting)
                std::this_thread::yield();
            release();
        });
        acting = true;
        act();
        releaser.join();
    }
    // Lets the held saves go on, and every later one pass.
    void release()
    {
        {
            const std::lock_guard lock(mutex_);
            isReleased_ = true;
        }
        released_.notify_all();
    }

private:
    const QString path_;
    const SaveStep step_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    int heldCount_ = 0;
    bool isReleased_ = false;
    std::thread::id thread_;
};

} // namespace tavlon::testing
