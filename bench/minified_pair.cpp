// The window on a minified pair: one line of megabytes a side (`bench/make_minified_pair.py`
// writes one), as minified bundles and API dumps are:
//
//   minified_pair LEFT RIGHT [--width W --height H] [--no-wrap] [--scrolls N] [--keys N] [--after-seconds S]
//                 [--save] [--screenshot FILE]
//
// From the creation of the comparison: its first paint of a pane with the diff, the moment the main
// thread is idle (half a second without a turn of the event loop that took 5 ms of its CPU), the longest
// turn until then, peak RSS and RSS at idle. Then per action, from the action to the end of the
// window repaint that shows it, the wall time and the main thread's CPU time (median and longest),
// and the longest turn of the loop meanwhile: page downs in the right pane, a click on each spot of
// the change map (then whether a changed record is in view), keys typed into the line in the middle
// of the view. Last the main thread's and the process's CPU in each second after the keys.
// With --save, Ctrl+S then saves the typed line (over the right file): from the key to the written
// file and to the main thread's idle, the wall time, the main thread's CPU, its longest turn, and the
// peak memory before and after; then whether the file holds the pane's text.
// The files must not be in a temporary folder: the window takes no edits of files there.

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Panes/ChangeMapView.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"
#include "Support/MemoryRelease.h"

#include "support/BenchProcess.h"

using namespace tavlon;
using tavlon::bench::processCpuMilliseconds;
using tavlon::bench::threadCpuMilliseconds;

namespace {

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double residentMegabytes()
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
class App : public QApplication {
public:
    using QApplication::QApplication;
    QWidget* watched = nullptr;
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
    bool notify(QObject* receiver, QEvent* event) override
    {
        const auto type = event->type();
        const QString name = counting && (depth == 0 || type == QEvent::Paint)
            ? QString::fromLatin1(receiver->metaObject()->className()) + u'(' + receiver->objectName() + u')'
                + (receiver->parent() ? QStringLiteral(" in ") + QString::fromLatin1(receiver->parent()->metaObject()->className()) : QString())
                + QStringLiteral(" event ") + QString::number(int(type))
            : QString();
        const bool paintsWatched = receiver == watched && type == QEvent::Paint;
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
                repaintDoneAt = double(clock.nsecsElapsed()) / 1e6;
                repaintDoneCpu = threadCpuMilliseconds();
            }
        }
        return result;
    }
};

App& application()
{
    return static_cast<App&>(*qApp);
}

// Runs the event loop as the application does when idle (QTest::qWait wakes every 10 ms, which
// a virtual machine charges to the process); returns once `milliseconds` have passed.
void runLoopFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& done, int milliseconds)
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
double waitForIdle(int limit)
{
    App& app = application();
    const double start = double(app.clock.nsecsElapsed()) / 1e6;
    double lastCpu = threadCpuMilliseconds();
    double quietSince = start;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    bool idle = false;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = double(app.clock.nsecsElapsed()) / 1e6;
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

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double largest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// One action's figures: from the action to the repaint that shows it.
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
bool timeAction(Timed& timed, const std::function<void()>& act)
{
    App& app = application();
    const int paintsBefore = app.watchedPaints;
    app.longestTurn = 0;
    const double wall = double(app.clock.nsecsElapsed()) / 1e6;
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

// Whether a changed character of the pane's changed rows is on screen: an inline change's line
// inside the visible part.
bool changeInView(DiffTextView& text)
{
    const double top = text.verticalOffset();
    const double bottom = top + text.viewport()->height();
    const RowGeometry& geometry = text.rowGeometry();
    for (std::int64_t row = geometry.rowAtY(top); row <= geometry.rowAtY(bottom); ++row)
        for (const auto& [from, to] : text.inlineChangeStretches(row)) {
            const double y = geometry.top(row) + text.textInsetHeight();
            if (y + to > top && y + from < bottom)
                return true;
        }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    configureMemoryRelease();
    App app(argc, argv);
    app.clock.start();
    QCommandLineParser parser;
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("px"), QStringLiteral("1100"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("window height"), QStringLiteral("px"), QStringLiteral("700"));
    const QCommandLineOption noWrap(QStringLiteral("no-wrap"), QStringLiteral("lines are not wrapped (soft wrap off)"));
    const QCommandLineOption scrolls(QStringLiteral("scrolls"), QStringLiteral("page downs"), QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption keys(QStringLiteral("keys"), QStringLiteral("keys typed"), QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption afterSeconds(QStringLiteral("after-seconds"), QStringLiteral("seconds watched after the keys"),
        QStringLiteral("s"), QStringLiteral("5"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("PNG of the window at the end"), QStringLiteral("file"));
    const QCommandLineOption save(QStringLiteral("save"), QStringLiteral("save the typed line with Ctrl+S (writes RIGHT)"));
    parser.addOptions({ width, height, noWrap, scrolls, keys, afterSeconds, save, screenshot });
    parser.addHelpOption();
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: minified_pair LEFT RIGHT\n");
        return 2;
    }

    QTemporaryDir preferences;
    DiffSettings settings(preferences.filePath(QStringLiteral("preferences.json")), std::nullopt);
    if (parser.isSet(noWrap))
        settings.setWrapDefault(WrapDefault::never);
    const double opened = double(app.clock.nsecsElapsed()) / 1e6;
    const double openedCpu = processCpuMilliseconds();
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(
        QDir::current().absoluteFilePath(files[0]), QDir::current().absoluteFilePath(files[1]));
    FileDiffViewModel model(session, settings);
    QMainWindow window;
    auto* view = new FileDiffView(model, settings);
    window.setCentralWidget(view);
    window.resize(parser.value(width).toInt(), parser.value(height).toInt());
    window.show();
    window.activateWindow();

    // The first paint of the right pane once the comparison is ready.
    if (!waitFor([&] { return !model.isLoading() && model.state().kind() == ComparisonState::Kind::ready; }, 600000)) {
        std::fprintf(stderr, "the comparison did not load\n");
        return 1;
    }
    auto* text = window.findChild<DiffTextView*>(QStringLiteral("tavlon.diff.rightPane"));
    auto* map = window.findChild<ChangeMapView*>(QStringLiteral("tavlon.diff.changeMap"));
    if (!text || !map) {
        std::fprintf(stderr, "no right pane or change map\n");
        return 1;
    }
    app.watched = text->viewport();
    app.longestTurn = 0;
    waitFor([&] { return app.watchedPaints > 0; }, 600000);
    const double painted = double(app.clock.nsecsElapsed()) / 1e6;
    const double idle = waitForIdle(600000);
    std::printf("%-34s %8.0f ms wall\n", "open to first paint of the diff", painted - opened);
    std::printf("%-34s %8.0f ms wall %8.0f ms process CPU\n", "open to idle", idle - opened, processCpuMilliseconds() - openedCpu);
    std::printf("%-34s %8.1f ms\n", "longest turn until idle", app.longestTurn);
    std::printf("%-34s %8.0f MB peak %8.0f MB at idle\n", "memory", peakMegabytes(), residentMegabytes());
    std::printf("%-34s %8lld lines of %.0f px in the right pane's first row\n", "wrapped",
        static_cast<long long>(text->rowGeometry().top(1) / std::max(1.0, text->lineHeight())), text->lineHeight());
    std::fflush(stdout);

    text->setFocus();
    Timed pages;
    for (int i = 0; i < parser.value(scrolls).toInt(); ++i)
        if (!timeAction(pages, [&] { QTest::keyClick(text, Qt::Key_PageDown); }))
            break;
    pages.print("page down");

    // The change map's spots: a click on each, then is a change in view?
    Timed spots;
    int shown = 0;
    int clicked = 0;
    map->update();
    QTest::qWait(50);
    const auto scale = ChangeMapView::scaleFor(map->rowGeometry, map->height());
    const std::vector<ChangeMapView::Spot> found = map->spots();
    for (const ChangeMapView::Spot& spot : found) {
        if (!scale || !map->rowGeometry)
            break;
        const QRectF box = ChangeMapView::spotRect(spot, *map->rowGeometry, *scale, map->width());
        if (!timeAction(spots, [&] { QTest::mouseClick(map, Qt::LeftButton, {}, box.center().toPoint()); }))
            break;
        ++clicked;
        shown += changeInView(*text) ? 1 : 0;
    }
    spots.print("change map spot click");
    std::printf("%-34s %d spots, %d clicked, a change in view after %d\n", "change map", int(found.size()), clicked, shown);

    // Keys into the line, in the middle of the view.
    const QPoint middle(text->viewport()->width() / 2, text->viewport()->height() / 2);
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, middle);
    QTest::qWait(600);
    const auto lengthBefore = text->buffer().length();
    Timed typed;
    const QString letters = QStringLiteral("abcdefghij klmnopqrst");
    for (int i = 0; i < parser.value(keys).toInt(); ++i)
        if (!timeAction(typed, [&] { QTest::keyClick(text, letters[i % letters.size()].toLatin1()); }))
            break;
    typed.print("key typed into the line");
    if (text->buffer().length() != lengthBefore + std::int64_t(typed.wall.size()))
        std::printf("the keys did not reach the line (is the folder a temporary one?)\n");
    std::printf("%-34s", "after the keys, CPU ms per second");
    app.counting = true;
    for (int second = 0; second < parser.value(afterSeconds).toInt(); ++second) {
        const double mainBefore = threadCpuMilliseconds();
        const double processBefore = processCpuMilliseconds();
        runLoopFor(1000);
        std::printf(" %.1f/%.1f", threadCpuMilliseconds() - mainBefore, processCpuMilliseconds() - processBefore);
    }
    std::printf("  (main thread/process)\n");
    app.counting = false;
    // What the main thread handled meanwhile, most frequent first.
    std::vector<std::pair<QString, std::pair<int, double>>> handled(app.counted.begin(), app.counted.end());
    std::sort(handled.begin(), handled.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    for (std::size_t i = 0; i < handled.size() && i < 8; ++i)
        std::printf("%-34s %6d times %8.1f ms  %s\n", i == 0 ? "  events handled after the keys" : "", handled[i].second.first,
            handled[i].second.second, qPrintable(handled[i].first));
    std::printf("%-34s %8.0f MB peak %8.0f MB now\n", "memory at the end", peakMegabytes(), residentMegabytes());
    if (parser.isSet(save)) {
        const double peakBefore = peakMegabytes();
        const QString path = QDir::current().absoluteFilePath(files[1]);
        const bool dirtyBefore = model.isDirty(DiffPane::right);
        app.longestTurn = 0;
        const double wall = double(app.clock.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMilliseconds();
        const double processCpu = processCpuMilliseconds();
        QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
        const bool written = waitFor([&] { return !model.isSaving(DiffPane::right) && !model.isDirty(DiffPane::right); }, 600000);
        const double writtenAt = double(app.clock.nsecsElapsed()) / 1e6;
        const double writtenCpu = threadCpuMilliseconds();
        const double quiet = waitForIdle(600000);
        std::printf("%-34s %s%s\n", "save with Ctrl+S", written ? "written" : "NOT WRITTEN",
            dirtyBefore ? "" : " (the pane held no edits)");
        std::printf("%-34s %8.0f ms wall %8.1f ms main-thread CPU\n", "  from the key to the written file", writtenAt - wall,
            writtenCpu - cpu);
        std::printf("%-34s %8.0f ms wall %8.1f ms main-thread CPU %8.0f ms process CPU\n", "  from the key to idle",
            quiet - wall, threadCpuMilliseconds() - cpu, processCpuMilliseconds() - processCpu);
        std::printf("%-34s %8.1f ms\n", "  longest turn", app.longestTurn);
        std::printf("%-34s %8.0f MB before %8.0f MB after\n", "  peak memory", peakBefore, peakMegabytes());
        QFile saved(path);
        const bool same = saved.open(QIODevice::ReadOnly) && saved.readAll() == text->buffer().text().toUtf8();
        std::printf("%-34s %s\n", "  the file holds the pane's text", same ? "yes" : "NO");
    }
    if (parser.isSet(screenshot))
        window.screen()->grabWindow(window.winId()).save(parser.value(screenshot));
    app.watched = nullptr;
    return 0;
}
