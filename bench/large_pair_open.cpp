// The two-file comparison window on a large pair, text or binary, from the moment the comparison
// is made until the window is idle:
//
//   large_pair_open LEFT RIGHT [--width W --height H] [--keys N] [--screenshot FILE] [--cmp] [--git]
//
// Prints the time to the load's outcome (the panes, or the binary, too-large or failed state) and
// to idle (half a second without a turn of the event loop that took 5 ms of the main thread's CPU),
// the words the window shows in place of panes, the longest turn of the main thread's event loop
// in all that time (wall and the thread's CPU) beside the time the window and its model take to be
// made, and the longest gap between the beats of a 1 ms timer on the main thread (how long the window
// went unanswered, whatever held it); the process's peak memory and its memory at idle against the
// two files' sizes. With --keys, N letters are then typed one by one into the right pane's line in
// the middle of the view, each followed until idle: the main thread's CPU and the longest gap
// between beats from the key to idle (the files must not be in a temporary folder: the window takes
// no edits of files there; nothing is saved). With --cmp and
// --git, `cmp -s` and `git diff --no-index --histogram` run on the same files afterwards,
// their wall time and peak memory printed the same way. `bench/make_large_pair.py` and
// `bench/make_binary_pair.py` write such pairs.

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "Comparison/LoadStateView.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"
#include "Support/MemoryRelease.h"

#include "support/BenchProcess.h"
#include "support/ComparisonWindow.h"
#include "support/LateBeats.h"
#include "support/PeerProgram.h"

#include <QtTest/QTest>

using namespace tavlon;
using tavlon::bench::processCpuMilliseconds;
using tavlon::bench::statusMegabytes;
using tavlon::bench::threadCpuMilliseconds;

namespace {

// Times every outermost event the main thread handles: the longest one in wall time and in the
// thread's CPU time, and what it was.
class App : public QApplication {
public:
    using QApplication::QApplication;
    QElapsedTimer clock;
    double longestTurn = 0;
    double longestTurnCpu = 0;
    QString longestTurnWhat;
    int depth = 0;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth > 0)
            return QApplication::notify(receiver, event);
        const qint64 before = clock.nsecsElapsed();
        const double beforeCpu = threadCpuMilliseconds();
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) + u'(' + receiver->objectName()
            + QStringLiteral(") event ") + QString::number(int(event->type()));
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        note(double(clock.nsecsElapsed() - before) / 1e6, threadCpuMilliseconds() - beforeCpu, what);
        return result;
    }
    void note(double wall, double cpu, const QString& what)
    {
        if (cpu > longestTurnCpu)
            longestTurnWhat = what;
        longestTurn = std::max(longestTurn, wall);
        longestTurnCpu = std::max(longestTurnCpu, cpu);
    }
};

App& application()
{
    return static_cast<App&>(*qApp);
}

double now()
{
    return double(application().clock.nsecsElapsed()) / 1e6;
}

// Runs the event loop as the application does (sleeping while there is nothing to do) until
// `done` answers true, asked every 5 ms; false after `limit` ms.
bool runLoopUntil(const std::function<bool()>& done, int limit)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

// Runs the loop until half a second passes in which no gap between the beats of a 1 ms timer held
// more than 5 ms of the main thread's CPU; answers when the quiet half second began, or a negative
// value after `limit` ms.
double waitForIdle(int limit)
{
    double lastCpu = threadCpuMilliseconds();
    double quietSince = now();
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    bool idle = false;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double cpu = threadCpuMilliseconds();
        if (cpu - lastCpu > 5)
            quietSince = now();
        lastCpu = cpu;
        if (now() - quietSince >= 500)
            idle = true;
    });
    beat.start();
    return runLoopUntil([&] { return idle; }, limit) ? quietSince : -1;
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
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("PNG of the window at idle"), QStringLiteral("file"));
    const QCommandLineOption cmp(QStringLiteral("cmp"), QStringLiteral("time cmp -s on the same files"));
    const QCommandLineOption git(QStringLiteral("git"), QStringLiteral("time git diff --histogram on the same files"));
    const QCommandLineOption keys(QStringLiteral("keys"), QStringLiteral("keys typed after idle"), QStringLiteral("n"), QStringLiteral("0"));
    parser.addOptions({ width, height, screenshot, cmp, git, keys });
    parser.addHelpOption();
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: large_pair_open LEFT RIGHT\n");
        return 2;
    }
    const QString left = QDir::current().absoluteFilePath(files[0]);
    const QString right = QDir::current().absoluteFilePath(files[1]);
    const double inputs = double(QFileInfo(left).size() + QFileInfo(right).size()) / (1024.0 * 1024.0);
    const double baseline = statusMegabytes("VmRSS");

    QTemporaryDir preferences;
    DiffSettings settings(preferences.filePath(QStringLiteral("preferences.json")), std::nullopt);
    bench::LateBeats beats;
    const double opened = now();
    const double openedCpu = processCpuMilliseconds();
    const double openedThreadCpu = threadCpuMilliseconds();
    bench::ComparisonWindow compared(left, right, settings, QSize(parser.value(width).toInt(), parser.value(height).toInt()));
    FileDiffViewModel& model = compared.model;
    QMainWindow& window = compared.window;
    const double madeIn = now() - opened;
    const double madeInCpu = threadCpuMilliseconds() - openedThreadCpu;

    runLoopUntil([&] { return !model.isLoading() && model.state().kind() != ComparisonState::Kind::loading; }, 600000);
    const double outcome = now();
    const double idle = waitForIdle(600000);
    const QString longestGap = beats.described();

    static const char* const kinds[] = { "loading", "ready", "binary", "too large", "failed" };
    std::printf("%-34s %8.0f MB (two files)\n", "inputs", inputs);
    std::printf("%-34s %8.0f ms wall   %s\n", "open to the outcome", outcome - opened, kinds[int(model.state().kind())]);
    if (const auto* shown = window.findChild<LoadStateView*>(QStringLiteral("tavlon.diff.loadState")); shown && shown->isVisible())
        std::printf("%-34s %s\n", "shown", qPrintable(shown->texts().join(QStringLiteral(" | "))));
    if (model.state().kind() == ComparisonState::Kind::ready && model.fileDiff()) {
        std::printf("%-34s %8zu hunks, %lld rows shown a side\n", "diff", model.fileDiff()->hunks.size(),
            static_cast<long long>(model.leftDocument() ? model.leftDocument()->rowCount() : 0));
        // How much it marks changed: a repeated block matched copy to copy gives many small hunks, a
        // misplaced match one insertion and one deletion of whole copies.
        std::int64_t deleted = 0;
        std::int64_t inserted = 0;
        std::int64_t largest = 0;
        for (const DiffHunk& hunk : model.fileDiff()->hunks) {
            deleted += hunk.beforeCount;
            inserted += hunk.afterCount;
            largest = std::max({ largest, hunk.beforeCount, hunk.afterCount });
        }
        std::printf("%-34s %8lld deleted, %lld inserted, the largest hunk %lld lines a side\n", "  lines changed",
            static_cast<long long>(deleted), static_cast<long long>(inserted), static_cast<long long>(largest));
    }
    std::printf("%-34s %8.0f ms wall %8.0f ms process CPU\n", "open to idle", idle - opened, processCpuMilliseconds() - openedCpu);
    std::printf("%-34s %8.1f ms wall %8.1f ms main-thread CPU\n", "making the window and its model", madeIn, madeInCpu);
    std::printf("%-34s %8.1f ms wall %8.1f ms main-thread CPU (the longest in CPU: %s)\n", "longest turn of the loop",
        app.longestTurn, app.longestTurnCpu, qPrintable(app.longestTurnWhat));
    std::printf("%-34s %s, open to idle\n", "longest gap between 1 ms beats", qPrintable(longestGap));
    const double peak = statusMegabytes("VmHWM");
    std::printf("%-34s %8.0f MB peak (%.2f x the inputs; %.0f MB before the window) %8.0f MB at idle\n", "memory", peak,
        peak / std::max(1.0, inputs), baseline, statusMegabytes("VmRSS"));
    if (parser.isSet(screenshot))
        window.grab().save(parser.value(screenshot));
    std::fflush(stdout);

    // Keys into the right pane's line in the middle of the view, each followed until idle.
    auto* text = window.findChild<DiffTextView*>(QStringLiteral("tavlon.diff.rightPane"));
    const int keyCount = parser.value(keys).toInt();
    if (keyCount > 0 && text) {
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->viewport()->rect().center());
        waitForIdle(600000);
        for (int key = 0; key < keyCount; ++key) {
            beats.reset();
            const double wall = now();
            const double cpu = threadCpuMilliseconds();
            QTest::keyClick(text, char('a' + key % 26));
            const double quiet = waitForIdle(600000);
            std::printf("%-34s %8.0f ms wall %8.1f ms main-thread CPU (with the idle half second)\n%-34s %s\n",
                qPrintable(QStringLiteral("key %1 to idle").arg(key + 1)), quiet - wall, threadCpuMilliseconds() - cpu,
                "  longest gap between 1 ms beats", qPrintable(beats.described()));
        }
        // The comparison made again after the keys rebuilds the pane's text (its filler rows may
        // move): the pane holding edits is what tells the keys reached it.
        if (!model.isDirty(DiffPane::right))
            std::printf("the keys did not reach the line (is the folder a temporary one?)\n");
        std::printf("%-34s %8.0f MB peak %8.0f MB now\n", "memory after the keys", statusMegabytes("VmHWM"),
            statusMegabytes("VmRSS"));
        std::fflush(stdout);
    }

    if (parser.isSet(cmp))
        bench::runPeer("cmp -s", { QStringLiteral("cmp"), QStringLiteral("-s"), left, right });
    if (parser.isSet(git))
        bench::runPeer("git diff --histogram",
            { QStringLiteral("git"), QStringLiteral("diff"), QStringLiteral("--no-index"), QStringLiteral("--histogram"), left, right });
    return 0;
}
