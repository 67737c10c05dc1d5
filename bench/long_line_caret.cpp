// The window's own paint path on a pair whose third line is one long line (minified JSON): opens
// the two-file comparison in a window of its own, clicks into the long line of the left pane,
// lets the caret blink, then types keys into the line, and reports the main thread's CPU time
// (its thread CPU clock, so other processes on a shared machine do not count):
//
//   long_line_caret [--lengths 1000,10000,100000] [--idle-seconds S] [--keys N] [--folder DIR (default ./long-line-pairs)]
//                   [--no-wrap] [--width W --height H] [--screenshot FILE] [--after-seconds S]
//
// For each length: the time per repaint of the text view while the caret blinks (the repaints
// the caret's blink asks for, and everything else the main thread did between them), the
// main thread's CPU per second while idle with the caret in the line, and per keystroke the time
// from the key to its repaint done. Then, after the last key, the CPU of the main thread and of the
// whole process in each of --after-seconds seconds (10 unless told), and the second from which
// the main thread is back at its idle figure from before the keys (at most 1.5 times it plus 2 ms)
// for good. --screenshot saves the window as on screen after typing (of the last length).

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtGui/QPaintEvent>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numeric>
#include <vector>

#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"
#include "Support/MemoryRelease.h"
#include "Syntax/SyntaxLanguageStore.h"
#include "Syntax/SyntaxThemeStore.h"

#include "support/BenchProcess.h"
#include "support/ComparisonWindow.h"

using namespace tavlon;
using tavlon::bench::processCpuMilliseconds;
using tavlon::bench::threadCpuMilliseconds;

namespace {

QString longLine(int length, int variant)
{
    QString line;
    line.reserve(length + 80);
    for (int i = 0; line.size() < length; ++i)
        line += QStringLiteral("{\"id\":%1,\"name\":\"item %2\",\"tags\":[\"a\",\"b\"],\"ok\":true},")
                    .arg(i)
                    .arg(i % 97 == 0 ? i + variant : i);
    line.truncate(length);
    return line;
}

// A pair of small JSON-like files whose third line holds `length` characters; the long lines
// differ here and there, and a line near the end differs too.
void writePair(const QString& left, const QString& right, int length)
{
    for (const auto& [path, variant] : {std::pair {left, 0}, std::pair {right, 1}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QString text = QStringLiteral("[\n{\"first\": true},\n");
        text += longLine(length, variant) + u'\n';
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("{\"short\": %1},\n").arg(i == 30 ? i + variant : i);
        text += QStringLiteral("{\"last\": true}\n]\n");
        file.write(text.toUtf8());
    }
}

// Notes the main thread's CPU time spent in each paint event of one widget, and per repaint of the
// window (its update request: every widget's paint and the flush) that time and everything else
// the main thread handled since the last one (the caret's timer, say).
class App : public QApplication {
public:
    using QApplication::QApplication;
    QWidget* watched = nullptr;
    std::vector<double> paints;
    std::vector<double> windowRepaints;
    std::vector<int> windowRepaintsWatchedPaints;
    // The main thread's CPU clock when the last window repaint that painted the watched widget ended.
    double watchedRepaintDoneAt = 0;
    // --trace: every event the main thread handles at the outermost level, and every paint, with
    // its CPU time, while `tracing`.
    bool tracing = false;
    int depth = 0;
    double sinceRepaint = 0;
    double traceFloor = 0.15;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const double before = threadCpuMilliseconds();
        const auto type = event->type();
        QString rect;
        if (tracing && type == QEvent::Paint)
            rect = QStringLiteral(" %1x%2")
                       .arg(static_cast<QPaintEvent*>(event)->rect().width())
                       .arg(static_cast<QPaintEvent*>(event)->rect().height());
        // Named before the event: it may delete its receiver.
        const QString name = tracing ? QString::fromLatin1(receiver->metaObject()->className()) + u'(' + receiver->objectName()
                + (receiver->parent() ? QStringLiteral(" in ") + QString::fromLatin1(receiver->parent()->metaObject()->className())
                                      : QString())
                + u')'
                                     : QString();
        const std::size_t paintsBefore = paints.size();
        ++depth;
        const bool result = notifyTimed(receiver, event);
        --depth;
        const double spent = threadCpuMilliseconds() - before;
        if (depth == 0 && watched) {
            sinceRepaint += spent;
            if (type == QEvent::UpdateRequest) {
                windowRepaints.push_back(sinceRepaint);
                windowRepaintsWatchedPaints.push_back(int(paints.size() - paintsBefore));
                if (paints.size() > paintsBefore)
                    watchedRepaintDoneAt = before + spent;
                sinceRepaint = 0;
            }
        }
        if (tracing && ((depth == 0 && spent > traceFloor) || (type == QEvent::Paint && spent > 0.15)))
            std::fprintf(stderr, "  %*s%-6.3f %s event %d%s\n", depth * 2, "", spent, qPrintable(name), int(type), qPrintable(rect));
        return result;
    }
    bool notifyTimed(QObject* receiver, QEvent* event)
    {
        if (receiver != watched || event->type() != QEvent::Paint)
            return QApplication::notify(receiver, event);
        const double before = threadCpuMilliseconds();
        const bool result = QApplication::notify(receiver, event);
        paints.push_back(threadCpuMilliseconds() - before);
        return result;
    }
};

bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Runs the event loop as the application does when idle (QTest::qWait wakes every 10 ms, which
// a virtual machine charges to the process); returns once `milliseconds` have passed.
void runLoopFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop for a while; answers the main thread's CPU time spent.
double idleFor(int milliseconds)
{
    const double before = threadCpuMilliseconds();
    runLoopFor(milliseconds);
    return threadCpuMilliseconds() - before;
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

struct Figures {
    double blinkPaintMedian = 0;
    double blinkMedian = 0;
    double blinkMax = 0;
    double keyAllMedian = 0;
    double keyAllMax = 0;
    double blinkPaintMax = 0;
    int blinkPaints = 0;
    double idlePerSecond = 0;
    double keyMedian = 0;
    double keyMax = 0;
    // After the keys: main thread and process CPU per second, and the second the main thread
    // settled in (-1: not within the seconds watched).
    std::vector<double> afterMain;
    std::vector<double> afterProcess;
    int settledAfter = -1;
};

bool trace = false;

int run(int length, bool wraps, const QString& folder, int idleSeconds, int keys, int afterSeconds, const QSize& size,
    const QString& screenshot, Figures& figures)
{
    const QString left = QDir(folder).filePath(QStringLiteral("left-%1.json").arg(length));
    const QString right = QDir(folder).filePath(QStringLiteral("right-%1.json").arg(length));
    writePair(left, right, length);
    QTemporaryDir preferences;
    DiffSettings settings(preferences.filePath(QStringLiteral("preferences.json")), std::nullopt);
    if (!wraps)
        settings.setWrapDefault(WrapDefault::never);
    bench::ComparisonWindow compared(left, right, settings, size);
    FileDiffViewModel& model = compared.model;
    QMainWindow& window = compared.window;
    window.activateWindow();
    QTest::qWaitForWindowActive(&window);
    if (!waitFor([&] { return !model.isLoading() && model.state().kind() == ComparisonState::Kind::ready; }, 60000)) {
        std::fprintf(stderr, "the comparison did not load\n");
        return 1;
    }
    auto* text = window.findChild<DiffTextView*>(QStringLiteral("tavlon.diff.leftPane"));
    if (!text) {
        std::fprintf(stderr, "no left pane\n");
        return 1;
    }
    // Settle: layout ahead, syntax colours, the column estimate.
    QTest::qWait(1500);

    // A click into the long line (row 2), a little way in.
    const double rowTop = text->rowGeometry().top(2) + text->textInsetHeight() - text->verticalOffset();
    const QPoint inLine(int(text->textInsetWidth() + 200), int(rowTop + text->lineHeight() / 2));
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, inLine);
    if (text->row(text->selectionPosition()) != 2) {
        std::fprintf(stderr, "the click did not land in the long line (row %lld)\n",
            static_cast<long long>(text->row(text->selectionPosition())));
        return 1;
    }
    // The click may start the current block's flash (after a turn of the event loop): it ends
    // before the caret's blink is timed.
    QTest::qWait(300);
    auto* other = window.findChild<DiffTextView*>(QStringLiteral("tavlon.diff.rightPane"));
    waitFor([&] { return text->flashStrength() == 0 && (!other || other->flashStrength() == 0); }, 5000);
    QTest::qWait(100);

    // The caret blinks: every repaint of the view is timed, and the main thread's whole time.
    auto& app = static_cast<App&>(*qApp);
    app.paints.clear();
    app.windowRepaints.clear();
    app.windowRepaintsWatchedPaints.clear();
    app.sinceRepaint = 0;
    app.watched = text->viewport();
    app.tracing = trace;
    if (trace)
        std::fprintf(stderr, "idle\n");
    app.traceFloor = 0.0;
    const double idle = idleFor(idleSeconds * 1000);
    app.tracing = false;
    figures.blinkPaints = int(app.paints.size());
    figures.blinkPaintMedian = median(app.paints);
    figures.blinkPaintMax = largest(app.paints);
    // Each repaint of the window that drew the text view, with what led to it.
    std::vector<double> blinks;
    for (std::size_t i = 0; i < app.windowRepaints.size(); ++i)
        if (app.windowRepaintsWatchedPaints[i] > 0)
            blinks.push_back(app.windowRepaints[i]);
    figures.blinkMedian = median(blinks);
    figures.blinkMax = largest(blinks);
    figures.idlePerSecond = idle / idleSeconds;

    // Keys: from the key to its repaint done, the main thread's time.
    std::vector<double> perKey;
    std::vector<double> perKeyAll;
    const auto lengthBefore = text->text().size();
    const QString letters = QStringLiteral("abcdefghij klmnopqrst");
    for (int i = 0; i < keys; ++i) {
        app.tracing = trace;
        if (app.tracing)
            std::fprintf(stderr, "key %d\n", i);
        const std::size_t paintsBefore = app.paints.size();
        const double before = threadCpuMilliseconds();
        QTest::keyClick(text, letters[i % letters.size()].toLatin1());
        waitFor([&] { return app.paints.size() > paintsBefore; }, 2000);
        // Up to the end of the window's repaint with it (the flush included), not what the event
        // loop went on to handle while the wait looked again.
        perKey.push_back(app.watchedRepaintDoneAt - before);
        // A pause between keys, as a person types: counted apart, with everything the main thread
        // did until the next key (work the key left for later, animations).
        QTest::qWait(60);
        perKeyAll.push_back(threadCpuMilliseconds() - before);
        app.tracing = false;
    }
    // A pane that refuses edits (a file in a temporary folder, one not writable) would time keys
    // that change nothing.
    if (text->text().size() != lengthBefore + keys) {
        std::fprintf(stderr, "the keys did not reach the line (is the folder a temporary one?)\n");
        return 1;
    }
    figures.keyMedian = median(perKey);
    figures.keyAllMedian = median(perKeyAll);
    figures.keyAllMax = largest(perKeyAll);
    figures.keyMax = largest(perKey);
    // Once typing stops: each second's CPU, until the seconds watched are over.
    for (int second = 0; second < afterSeconds; ++second) {
        const double mainBefore = threadCpuMilliseconds();
        const double processBefore = processCpuMilliseconds();
        runLoopFor(1000);
        figures.afterMain.push_back(threadCpuMilliseconds() - mainBefore);
        figures.afterProcess.push_back(processCpuMilliseconds() - processBefore);
    }
    const double settled = figures.idlePerSecond * 1.5 + 2;
    for (int second = afterSeconds; second > 0 && figures.afterMain[std::size_t(second - 1)] <= settled; --second)
        figures.settledAfter = second - 1;
    if (!screenshot.isEmpty())
        // What is on screen (the repaints the keys asked for), not a fresh rendering.
        window.screen()->grabWindow(window.winId()).save(screenshot);
    app.watched = nullptr;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    configureMemoryRelease();
    App app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption lengths(QStringLiteral("lengths"), QStringLiteral("long line lengths, separated by commas"),
        QStringLiteral("list"), QStringLiteral("1000,10000,100000"));
    const QCommandLineOption idleSeconds(
        QStringLiteral("idle-seconds"), QStringLiteral("seconds of blinking measured"), QStringLiteral("s"), QStringLiteral("5"));
    const QCommandLineOption keys(QStringLiteral("keys"), QStringLiteral("keys typed"), QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("where the pairs are written"), QStringLiteral("dir"));
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("px"), QStringLiteral("1100"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("window height"), QStringLiteral("px"), QStringLiteral("700"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("PNG of the window after typing"), QStringLiteral("file"));
    const QCommandLineOption noWrap(QStringLiteral("no-wrap"), QStringLiteral("lines are not wrapped (soft wrap off)"));
    const QCommandLineOption traceOption(QStringLiteral("trace"), QStringLiteral("list what the main thread handles for a few keys"));
    const QCommandLineOption afterSeconds(QStringLiteral("after-seconds"), QStringLiteral("seconds watched after the keys"),
        QStringLiteral("s"), QStringLiteral("10"));
    parser.addOptions({lengths, idleSeconds, keys, folder, width, height, screenshot, noWrap, traceOption, afterSeconds});
    parser.addHelpOption();
    parser.process(app);
    trace = parser.isSet(traceOption);
    // Syntax colours, as the application loads them at start.
    SyntaxThemeStore::shared();
    SyntaxLanguageStore::shared();
    // Not in a temporary folder: the window refuses edits of files there (they would not last).
    const QString dir = parser.isSet(folder) ? parser.value(folder) : QDir::current().filePath(QStringLiteral("long-line-pairs"));
    QDir().mkpath(dir);
    std::printf("%9s %14s %14s %8s %12s %12s %16s %14s %14s %14s %14s %12s\n", "length", "blinkPaintMs", "blinkPaintMax",
        "paints", "blinkMs", "blinkMax", "idleCpuMsPerSec", "keyMs(median)", "keyMs(max)", "keyAllMs", "keyAllMax",
        "settledAfterS");
    for (const QString& item : parser.value(lengths).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Figures figures;
        const int code = run(item.toInt(), !parser.isSet(noWrap), dir, std::max(1, parser.value(idleSeconds).toInt()),
            std::max(1, parser.value(keys).toInt()), std::max(1, parser.value(afterSeconds).toInt()),
            QSize(parser.value(width).toInt(), parser.value(height).toInt()), parser.value(screenshot), figures);
        if (code != 0)
            return code;
        std::printf("%9d %14.3f %14.3f %8d %12.3f %12.3f %16.1f %14.3f %14.3f %14.3f %14.3f %12d\n", item.toInt(),
            figures.blinkPaintMedian, figures.blinkPaintMax, figures.blinkPaints, figures.blinkMedian, figures.blinkMax,
            figures.idlePerSecond, figures.keyMedian, figures.keyMax, figures.keyAllMedian, figures.keyAllMax,
            figures.settledAfter);
        std::printf("%9s after typing, CPU ms in each second (main thread / process):", "");
        for (std::size_t second = 0; second < figures.afterMain.size(); ++second)
            std::printf(" %.1f/%.1f", figures.afterMain[second], figures.afterProcess[second]);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
