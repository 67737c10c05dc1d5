// What a window's height change costs the main thread when the window paints nothing but one
// opaque fill: the platform's own part of a resize (the backing store made anew at the new size,
// its fresh pages faulted in by the first paint, and the flush), to set against
// `show_comparison_view --timings --resize-height H`, which measures the same window size and
// heartbeat with a comparison in it:
//
//   window_resize_floor [--width W --height H] --resize-height H [--resize-repeat N]
//
// Prints, from the resize to the first half second without a main-thread turn over 5 ms: the
// longest turn, the time to that quiet half second (wall and CPU), and the minor page faults taken.
// --resize-repeat N makes N resizes, back and forth between the two heights, each reported.
// The allocator is set up as the application sets it up.

#include <QtCore/QCommandLineParser>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <utility>

#include "Support/MemoryRelease.h"

namespace {

rusage usageNow()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

double cpuMilliseconds(const rusage& usage)
{
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Paints every pixel of what is asked, with one colour.
class Fill : public QWidget {
public:
    Fill()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(250, 250, 250));
    }
};

} // namespace

int main(int argc, char** argv)
{
    tavlon::configureMemoryRelease();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("pixels"),
        QStringLiteral("1100"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("window height"),
        QStringLiteral("pixels"), QStringLiteral("700"));
    const QCommandLineOption resizeHeight(QStringLiteral("resize-height"),
        QStringLiteral("the height the window takes once idle"), QStringLiteral("pixels"), QStringLiteral("900"));
    const QCommandLineOption resizeRepeat(QStringLiteral("resize-repeat"),
        QStringLiteral("this many resizes, back and forth between the two heights, each reported"),
        QStringLiteral("count"), QStringLiteral("1"));
    parser.addOptions({ width, height, resizeHeight, resizeRepeat });
    parser.addHelpOption();
    parser.process(app);

    QMainWindow window;
    window.setCentralWidget(new Fill);
    window.resize(parser.value(width).toInt(), parser.value(height).toInt());
    window.show();

    int nextHeight = parser.value(resizeHeight).toInt();
    int otherHeight = parser.value(height).toInt();
    int resizesLeft = std::max(1, parser.value(resizeRepeat).toInt());

    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0;
    qint64 quietSince = 0;
    qint64 longest = 0;
    qint64 resizedAt = -1;
    rusage atResize {};
    rusage atQuiet {};
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 gap = now - lastBeat;
        lastBeat = now;
        if (resizedAt >= 0)
            longest = std::max(longest, gap);
        if (gap > 5'000'000 || quietSince == 0) {
            quietSince = now;
            atQuiet = usageNow();
            return;
        }
        if (now - quietSince < 500'000'000)
            return;
        if (resizedAt < 0) {
            // Idle at the first size: resize, timed from here.
            quietSince = 0;
            atResize = usageNow();
            resizedAt = clock.nsecsElapsed();
            std::fprintf(stderr, "resizing the window to a height of %d\n", nextHeight);
            window.resize(window.width(), nextHeight);
            std::swap(nextHeight, otherHeight);
            return;
        }
        std::fprintf(stderr, "%-40s %8.1f ms\n", "longest stretch during the resize", double(longest) / 1e6);
        std::fprintf(stderr, "%-40s %8.1f ms wall %8.1f ms CPU\n", "resize, to idle",
            double(quietSince - resizedAt) / 1e6, cpuMilliseconds(atQuiet) - cpuMilliseconds(atResize));
        std::fprintf(stderr, "%-40s %8ld\n", "minor page faults during the resize", atQuiet.ru_minflt - atResize.ru_minflt);
        if (--resizesLeft > 0) {
            // The next resize starts from idle, as the first did.
            resizedAt = -1;
            longest = 0;
            return;
        }
        QApplication::exit(0);
    });
    heartbeat.start();
    return app.exec();
}
