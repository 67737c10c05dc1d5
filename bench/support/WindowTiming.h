#pragma once

// What the benchmarks that time a window action by action share: an application that times every
// turn of its event loop and notes when a repaint of one watched widget ends, the wait for the
// main thread to go idle, and the figures of one kind of action from the action to the repaint that
// shows it.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

#include "BenchProcess.h"

namespace tavlon::bench {

// The process's peak resident memory so far, in MB.
inline double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The process's resident memory now, in MB.
inline double residentMegabytes()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    long size = 0;
    long resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &size, &resident);
    std::fclose(statm);
    return read == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Times every turn of the event loop (the outermost events the main thread handles) and notes when
// a window repaint that painted the watched widget ends.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    QWidget* watched = nullptr;
    // Or, for a widget made later (its first paint may come before it is known), a test of the
    // receiver.
    std::function<bool(QObject*)> isWatched;
    int watchedPaints = 0;
    QElapsedTimer clock;
    // The longest outermost event since the last reset, wall milliseconds.
    double longestTurn = 0;
    // When (clock ms and thread CPU ms) the last window repaint that painted the watched widget ended.
    double repaintDoneAt = 0;
    double repaintDoneCpu = 0;
    int depth = 0;
    // While counting: the outermost events by receiver and type, with how often and how long.
    bool counting = false;
    std::map<QString, std::pair<int, double>> counted;

    double now() const { return double(clock.nsecsElapsed()) / 1e6; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        const auto type = event->type();
        const QString name = counting && (depth == 0 || type == QEvent::Paint)
            ? QString::fromLatin1(receiver->metaObject()->className()) + u'(' + receiver->objectName() + u')'
                + (receiver->parent() ? QStringLiteral(" in ") + QString::fromLatin1(receiver->parent()->metaObject()->className()) : QString())
                + QStringLiteral(" event ") + QString::number(int(type))
            : QString();
        const bool paintsWatched = type == QEvent::Paint && (receiver == watched || (isWatched && isWatched(receiver)));
        const int paintsBefore = watchedPaints;
        const qint64 before = clock.nsecsElapsed();
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        if (paintsWatched)
            ++watchedPaints;
        if (counting && type == QEvent::Paint && depth > 0)
            ++counted[name].first;
        if (depth == 0) {
            const double spent = double(clock.nsecsElapsed() - before) / 1e6;
            longestTurn = std::max(longestTurn, spent);
            if (counting) {
                auto& [count, time] = counted[name];
                ++count;
                time += spent;
            }
            if (type == QEvent::UpdateRequest && watchedPaints > paintsBefore) {
                repaintDoneAt = now();
                repaintDoneCpu = threadCpuMilliseconds();
            }
        }
        return result;
    }

    // Prints the events counted, most frequent first.
    void printCounted(const char* title, std::size_t most = 8) const
    {
        std::vector<std::pair<QString, std::pair<int, double>>> handled(counted.begin(), counted.end());
        std::sort(handled.begin(), handled.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
        for (std::size_t i = 0; i < handled.size() && i < most; ++i)
            std::printf("%-34s %6d times %8.1f ms  %s\n", i == 0 ? title : "", handled[i].second.first,
                handled[i].second.second, qPrintable(handled[i].first));
    }
};

inline TimedApplication& timedApplication()
{
    return static_cast<TimedApplication&>(*qApp);
}

// Runs the event loop as the application does when idle (QTest::qWait wakes every 10 ms, which
// a virtual machine charges to the process); returns once `milliseconds` have passed.
inline void runLoopFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(1);
    }
    return true;
}

// Runs the loop until half a second passes in which no gap between the beats of a 1 ms timer
// held more than 5 ms of the main thread's CPU (its CPU, not the wall clock: on a loaded machine
// the thread also waits for a processor); answers when the quiet half second began (clock ms), or a
// negative value after `limit` ms.
inline double waitForIdle(int limit)
{
    TimedApplication& app = timedApplication();
    const double start = app.now();
    double lastCpu = threadCpuMilliseconds();
    double quietSince = start;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    bool idle = false;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = app.now();
        const double cpu = threadCpuMilliseconds();
        if (cpu - lastCpu > 5)
            quietSince = now;
        lastCpu = cpu;
        if (now - quietSince >= 500)
            idle = true;
    });
    beat.start();
    QElapsedTimer limitClock;
    limitClock.start();
    while (!idle && limitClock.elapsed() < limit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return idle ? quietSince : -1;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double largest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// One kind of action's figures: from the action to the repaint that shows it.
struct Timed {
    std::vector<double> wall;
    std::vector<double> cpu;
    double longestTurn = 0;
    void print(const char* what) const
    {
        std::printf("%-34s %4zu  wall %7.2f ms median %8.2f max   main-thread CPU %7.2f median %8.2f max   longest turn %7.2f ms\n",
            what, wall.size(), median(wall), largest(wall), median(cpu), largest(cpu), longestTurn);
        // The actions over a frame (16 ms), by their place in the sequence.
        for (std::size_t i = 0; i < wall.size(); ++i)
            if (wall[i] > 16)
                std::printf("%-34s #%zu took %.1f ms wall, %.1f ms main-thread CPU\n", "", i + 1, wall[i], cpu[i]);
    }
};

// Does `act`, then waits for the watched widget's repaint; notes both times.
inline bool timeAction(Timed& timed, const std::function<void()>& act)
{
    TimedApplication& app = timedApplication();
    const int paintsBefore = app.watchedPaints;
    app.longestTurn = 0;
    const double wall = app.now();
    const double cpu = threadCpuMilliseconds();
    act();
    if (!waitFor([&] { return app.watchedPaints > paintsBefore && app.repaintDoneAt > wall; }, 5000))
        return false;
    timed.wall.push_back(app.repaintDoneAt - wall);
    timed.cpu.push_back(app.repaintDoneCpu - cpu);
    // What the loop did meanwhile, before the next action.
    QTest::qWait(40);
    timed.longestTurn = std::max(timed.longestTurn, app.longestTurn);
    return true;
}

// Types `keys` letters (and blanks) into `text`, each timed to the repaint that shows it.
inline Timed typeKeys(QWidget* text, int keys)
{
    Timed typed;
    const QString letters = QStringLiteral("abcdefghij klmnopqrst");
    for (int i = 0; i < keys; ++i)
        if (!timeAction(typed, [&] { QTest::keyClick(text, letters[i % letters.size()].toLatin1()); }))
            break;
    return typed;
}

// The main thread's and the process's CPU in each of `seconds` seconds of running the loop, then
// what the main thread handled meanwhile, most frequent first.
inline void printQuietSeconds(int seconds)
{
    TimedApplication& app = timedApplication();
    std::printf("%-34s", "after the keys, CPU ms per second");
    app.counting = true;
    for (int second = 0; second < seconds; ++second) {
        const double mainBefore = threadCpuMilliseconds();
        const double processBefore = processCpuMilliseconds();
        runLoopFor(1000);
        std::printf(" %.1f/%.1f", threadCpuMilliseconds() - mainBefore, processCpuMilliseconds() - processBefore);
    }
    std::printf("  (main thread/process)\n");
    app.counting = false;
    app.printCounted("  events handled after the keys");
}

} // namespace tavlon::bench
