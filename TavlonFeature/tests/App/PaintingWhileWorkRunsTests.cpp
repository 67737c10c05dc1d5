// The window paints while the application's work holds every thread it runs on. Qt's raster
// painting cuts large fills into pieces that it runs on Qt's global pool and waits for on the main
// thread; the application's long work (loads, scans, copies) runs on a pool of its own, so that a
// load filling its pool never holds a paint until it ends.

#include <gtest/gtest.h>

#include <QtCore/QThreadPool>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "AppWindowFixture.h"
#include "Support/WorkPool.h"

namespace tavlon::testing {
namespace {

// Every thread of a pool taken by a task that waits until `release`, as long loads would take
// them. A watchdog releases them after a minute, so that a paint held by them fails the test
// instead of hanging it; `releasedByWatchdog` tells that it did.
class HeldPool {
public:
    explicit HeldPool(QThreadPool& pool)
        : pool_(pool)
    {
        const int threads = pool.maxThreadCount();
        for (int i = 0; i < threads; ++i)
            pool.start([this] {
                std::unique_lock lock(mutex_);
                ++holding_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return holding_ == threads; });
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; })) {
                releasedByWatchdog = true;
                released_ = true;
                changed_.notify_all();
            }
        });
    }
    ~HeldPool()
    {
        release();
        watchdog_.join();
        pool_.waitForDone();
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    std::atomic<bool> releasedByWatchdog = false;

private:
    QThreadPool& pool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int holding_ = 0;
    bool released_ = false;
    std::thread watchdog_;
};

class PaintingWhileWorkRuns : public AppWindowTest {};

TEST_F(PaintingWhileWorkRuns, TheWindowPaintsWhileLoadsHoldEveryWorkThread)
{
    QByteArray left;
    QByteArray right;
    for (int i = 0; i < 400; ++i) {
        left += "line " + QByteArray::number(i) + '\n';
        right += (i % 7 == 3 ? "changed " : "") + QByteArray("line ") + QByteArray::number(i) + '\n';
    }
    showWindow();
    window->resize(1280, 800);
    FileDiffView* view = open(write(QStringLiteral("a.txt"), left), write(QStringLiteral("b.txt"), right));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->model().state().kind(), ComparisonState::Kind::ready);
    const QString c = write(QStringLiteral("c.txt"), left);
    const QString d = write(QStringLiteral("d.txt"), right + "more\n");

    std::optional<HeldPool> held(std::in_place, *workPool());
    // Another comparison asked for now waits for a thread of the pool: its tab shows it loading.
    store->open(ComparisonRequest::fileDiff(c, d), {}, false);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    // The window as it paints itself, and a band of the translucent colour the panes mark changes
    // with, as tall as the window: both are cut into pieces on Qt's global pool.
    const QPixmap shot = window->grab();
    QImage band(1280, 800, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&band);
        painter.fillRect(band.rect(), QColor(40, 160, 60, 60));
    }
    EXPECT_FALSE(held->releasedByWatchdog) << "the window waited for the work to end before it painted";
    EXPECT_FALSE(shot.isNull());

    // Released, the load that waited runs and its comparison comes up.
    held.reset();
    FileDiffView* later = open(c, d);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->model().state().kind(), ComparisonState::Kind::ready);
}

} // namespace
} // namespace tavlon::testing
