#pragma once

// The longest the main thread kept its event loop from answering, seen from outside the work: a
// timer on the main thread that beats every few milliseconds and notes how late each beat fires.
// What a turn spent anywhere (painting, layout, the window's own handlers, timers of the window)
// delays the next beat by, so it counts what timing one function or one event alone misses.
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <algorithm>

namespace tavlon::bench {

class LateBeat {
public:
    explicit LateBeat(int intervalMilliseconds = 2)
        : interval_(intervalMilliseconds)
    {
        beat_.setTimerType(Qt::PreciseTimer);
        beat_.setInterval(interval_);
        QObject::connect(&beat_, &QTimer::timeout, [this] {
            const double now = double(clock_.nsecsElapsed()) / 1e6;
            longest_ = std::max(longest_, now - last_ - interval_);
            last_ = now;
        });
        clock_.start();
        beat_.start();
    }

    // Starts a new span: the longest lateness from now on.
    void reset()
    {
        last_ = double(clock_.nsecsElapsed()) / 1e6;
        longest_ = 0;
    }

    // The longest a beat came late since the last reset, in milliseconds (the turn that held it,
    // give or take the beat's own interval).
    double longest() const { return std::max(0.0, longest_); }

private:
    int interval_;
    QTimer beat_;
    QElapsedTimer clock_;
    double last_ = 0;
    double longest_ = 0;
};

} // namespace tavlon::bench
