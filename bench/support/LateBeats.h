#pragma once

// The longest the main thread kept the window from answering, seen from outside the work: a 1 ms
// timer on the main thread, each beat noting how long it came after the one before. Whatever held
// the thread (one event, a nested loop, a paint, a slice of work posted again and again), the
// beat after it comes late by that much; the CPU of one function or the length of one event
// would miss the work between them.
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <algorithm>

#include "BenchProcess.h"

namespace tavlon::bench {

class LateBeats : public QObject {
public:
    LateBeats()
    {
        clock_.start();
        last_ = clock_.nsecsElapsed();
        lastCpu_ = threadCpuMilliseconds();
        beat_.setTimerType(Qt::PreciseTimer);
        beat_.setInterval(1);
        connect(&beat_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const double cpu = threadCpuMilliseconds();
            const double gap = double(now - last_) / 1e6;
            if (gap > longest_) {
                longest_ = gap;
                longestCpu_ = cpu - lastCpu_;
                longestEnded_ = double(now) / 1e6;
            }
            mostCpu_ = std::max(mostCpu_, cpu - lastCpu_);
            last_ = now;
            lastCpu_ = cpu;
        });
        beat_.start();
    }

    // Starts a new stretch: the longest gap counts from now.
    void reset()
    {
        last_ = clock_.nsecsElapsed();
        lastCpu_ = threadCpuMilliseconds();
        longest_ = 0;
        longestCpu_ = 0;
        longestEnded_ = 0;
        mostCpu_ = 0;
    }

    // The longest gap between two beats in this stretch, in wall milliseconds (1 when the thread
    // was never held).
    double longest() const { return longest_; }
    // The main thread's CPU in that gap: on a loaded machine the thread also waits for a processor,
    // which the wall time counts and this does not.
    double longestCpu() const { return longestCpu_; }
    // When the longest gap ended, in ms since the beats began.
    double longestEnded() const { return longestEnded_; }
    // The most CPU the main thread spent between two beats in this stretch.
    double mostCpu() const { return mostCpu_; }
    // "<gap> ms (<its CPU> ms main-thread CPU; at most <most> ms between two beats)".
    QString described() const
    {
        return QStringLiteral("%1 ms (%2 ms main-thread CPU in it; at most %3 ms of CPU between two beats)")
            .arg(longest_, 0, 'f', 1)
            .arg(longestCpu_, 0, 'f', 1)
            .arg(mostCpu_, 0, 'f', 1);
    }

private:
    QElapsedTimer clock_;
    QTimer beat_;
    qint64 last_ = 0;
    double lastCpu_ = 0;
    double longest_ = 0;
    double longestCpu_ = 0;
    double longestEnded_ = 0;
    double mostCpu_ = 0;
};

} // namespace tavlon::bench
