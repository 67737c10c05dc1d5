// The merge window on a large triple of line-by-line files (`bench/make_merge_triple.py OUT` writes
// three of about 104 MB, 2,000,000 lines, 1,000 conflicts and 1,000 one-sided changes a side):
//
//   large_merge BASE LOCAL REMOTE [--width W --height H] [--actions N] [--no-git] [--no-take-all] [--fluid]
//               [--collapse automatic|always|never] [--unfold] [--search TEXT]
//
// First `git merge-file -p LOCAL BASE REMOTE` on the same files, for comparison (under
// /usr/bin/time, which tells its wall time and peak memory). Then from the creation of the merge
// until the main thread is idle (half a second without a turn of the event loop that took 5 ms of
// its CPU): the time, its ratio to git's, the process's peak memory against the three inputs, and
// the longest turn of the main thread, told by how late a 2 ms timer on the main thread fired.
// Then N of each of Next Unresolved Conflict, Take Left (which moves on to the next conflict) and a
// key typed into the result pane, then the keys' undo step undone and done again N times, each from
// the action to the end of the repaint of the result pane that shows it: wall time and the main
// thread's CPU (median and largest), and the longest late beat meanwhile. Last, Take All from Left on the conflicts still open: the peak memory before it,
// the time to idle, the longest late beat until then, and the peak memory after it; then its undo
// (time to idle, longest late beat). With --fluid, last of all the switch from blocks to the fluid
// arrangement (whose side documents are made then), back to blocks, to fluid again, every fold
// turned over twice in the fluid arrangement, and, with every fold open, the last one closed and
// opened again: for each, time to idle (once the panes show it), main-thread CPU and longest late
// beat. --collapse sets the fold default the window opens with. With --unfold, right after the
// open, the "collapse unchanged" toggle turned off (every fold of the sides opened): time to idle,
// main-thread CPU and longest late beat. With --search, right after that, a search
// for TEXT and then one for TEXT with its last character dropped, the same figures for each.
// The load (`uptime`) is printed before and after: on a shared machine only the ratios to git in
// the same run compare. TAVLON_PERF_PHASE=fluid or layouts has perf sample (see `perfControl`)
// while the first switch to fluid or the layout changes after it run.

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "Merge/MergeResultController.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeSplitView.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"
#include "Support/MemoryRelease.h"

#include "support/BenchProcess.h"
#include "support/LateBeats.h"
#include "support/PeerProgram.h"
#include "support/MergeWindow.h"
#include "support/WindowTiming.h"

using namespace tavlon;
using namespace tavlon::bench;

namespace {

void printLoad(const char* when)
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("%-34s %s\n", when, loadavg.readAll().trimmed().constData());
}

// With TAVLON_PERF_CONTROL naming the control fifo of `perf record --control fifo:PATH -D -1`,
// perf samples only while the Take Left actions run (TAVLON_PERF_PHASE=next or keys: while Next
// Unresolved Conflict or the typed keys run instead).
void perfControl(const char* phase, const char* command)
{
    const QByteArray path = qgetenv("TAVLON_PERF_CONTROL");
    if (path.isEmpty() || qEnvironmentVariable("TAVLON_PERF_PHASE", QStringLiteral("take")) != QLatin1String(phase))
        return;
    QFile fifo(QString::fromLocal8Bit(path));
    if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fifo.write(QByteArray(command) + '\n');
}

void printActions(const char* what, const Timed& timed, double longestBeat)
{
    std::printf("%-34s %4zu  wall %7.2f ms median %8.2f max   main-thread CPU %7.2f median %8.2f max   late beat %7.1f ms\n",
        what, timed.wall.size(), median(timed.wall), largest(timed.wall), median(timed.cpu), largest(timed.cpu), longestBeat);
}

} // namespace

int main(int argc, char** argv)
{
    configureMemoryRelease();
    TimedApplication app(argc, argv);
    app.clock.start();
    QCommandLineParser parser;
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("px"), QStringLiteral("1366"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("window height"), QStringLiteral("px"), QStringLiteral("768"));
    const QCommandLineOption actions(QStringLiteral("actions"), QStringLiteral("actions of each kind"), QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption noGit(QStringLiteral("no-git"), QStringLiteral("do not time git merge-file"));
    const QCommandLineOption noTakeAll(QStringLiteral("no-take-all"), QStringLiteral("do not time Take All from Left"));
    const QCommandLineOption fluid(QStringLiteral("fluid"), QStringLiteral("time the first switch to the fluid arrangement"));
    const QCommandLineOption collapse(QStringLiteral("collapse"), QStringLiteral("the fold default"), QStringLiteral("rule"), QStringLiteral("automatic"));
    const QCommandLineOption unfold(QStringLiteral("unfold"), QStringLiteral("time turning every fold open after the open"));
    const QCommandLineOption search(QStringLiteral("search"), QStringLiteral("time a first and a second search"), QStringLiteral("text"));
    parser.addOptions({ width, height, actions, noGit, noTakeAll, fluid, collapse, unfold, search });
    parser.addHelpOption();
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() != 3) {
        std::fprintf(stderr, "usage: large_merge BASE LOCAL REMOTE\n");
        return 2;
    }
    const QString base = QDir::current().absoluteFilePath(files[0]);
    const QString local = QDir::current().absoluteFilePath(files[1]);
    const QString remote = QDir::current().absoluteFilePath(files[2]);
    const double inputs = double(QFileInfo(base).size() + QFileInfo(local).size() + QFileInfo(remote).size()) / (1024.0 * 1024.0);
    const int count = parser.value(actions).toInt();
    printLoad("load before");
    std::printf("%-34s %8.0f MB (three files)\n", "inputs", inputs);

    PeerFigures git;
    if (!parser.isSet(noGit)) {
        git = runPeer("git merge-file -p", { QStringLiteral("git"), QStringLiteral("merge-file"), QStringLiteral("-p"), local, base, remote });
        std::fflush(stdout);
    }

    QTemporaryDir preferences;
    DiffSettings settings(preferences.filePath(QStringLiteral("preferences.json")), std::nullopt);
    const QString rule = parser.value(collapse);
    settings.setCollapseUnchanged(rule == QStringLiteral("never") ? CollapseDefault::never
            : rule == QStringLiteral("always")                     ? CollapseDefault::always
                                                                   : CollapseDefault::automatic);
    app.isWatched = &MergeWindow::isResultText;
    LateBeats beat;
    const double opened = app.now();
    const double openedCpu = processCpuMilliseconds();
    const double baseline = statusMegabytes("VmRSS");
    beat.reset();
    MergeWindow merge(base, local, remote, settings, QSize(parser.value(width).toInt(), parser.value(height).toInt()));
    const std::shared_ptr<MergeViewModel>& model = merge.model;
    MergeView* view = merge.view;

    if (!waitFor([&] { return model->isReady() && view->editor(); }, 1200000)) {
        std::fprintf(stderr, "the merge did not load\n");
        return 1;
    }
    MergeSplitView* editor = view->editor();
    DiffTextView* result = editor->resultPane()->textView();
    waitFor([&] { return app.watchedPaints > 0; }, 600000);
    app.isWatched = nullptr;
    app.watched = result->viewport();
    const double painted = app.now();
    const double idle = waitForIdle(1200000);
    const double openBeat = beat.longest();
    std::printf("%-34s %8.0f ms wall\n", "open to first paint of the result", painted - opened);
    std::printf("%-34s %8.0f ms wall %8.0f ms process CPU", "open to idle", idle - opened, processCpuMilliseconds() - openedCpu);
    if (git.wall > 0)
        std::printf("   %.2f x git merge-file", (idle - opened) / git.wall);
    std::printf("\n%-34s %8.1f ms\n", "longest late beat until idle", openBeat);
    const double peakOpen = statusMegabytes("VmHWM");
    std::printf("%-34s %8.0f MB peak (%.2f x the inputs; %.0f MB before the window) %8.0f MB at idle\n", "memory", peakOpen,
        peakOpen / std::max(1.0, inputs), baseline, statusMegabytes("VmRSS"));
    std::printf("%-34s %8lld conflicts, %lld unresolved, %lld rows\n", "merge", static_cast<long long>(model->conflictCount()),
        static_cast<long long>(model->unresolvedCount()), static_cast<long long>(result->rows().size()));
    std::fflush(stdout);

    std::printf("%-34s %8s\n", "folds", model->collapseUnchanged() ? "closed" : "open");
    // Main-thread work started by `action`, until idle.
    const auto timeUntilIdle = [&](const char* what, const std::function<void()>& action) {
        waitForIdle(600000);
        const double before = app.now();
        const double beforeCpu = threadCpuMilliseconds();
        beat.reset();
        action();
        waitFor([&] { return !model->search().isRunning() && !model->awaitsSideDocuments(); }, 1200000);
        const double done = waitForIdle(1200000);
        std::printf("%-34s %8.0f ms to idle %8.0f ms main-thread CPU   late beat %7.1f ms\n", what, done - before,
            threadCpuMilliseconds() - beforeCpu, beat.longest());
        std::fflush(stdout);
    };
    if (parser.isSet(unfold))
        timeUntilIdle("every fold opened", [&] { model->setCollapseUnchanged(false); });
    if (parser.isSet(search)) {
        const QString query = parser.value(search);
        model->search().setPresented(true);
        timeUntilIdle("first search", [&] { model->search().setQuery(query); });
        std::printf("%-34s %8zu hits\n", "", model->search().hits().size());
        timeUntilIdle("second search", [&] { model->search().setQuery(query.chopped(1)); });
        std::printf("%-34s %8zu hits\n", "", model->search().hits().size());
    }

    // Next Unresolved Conflict, then Take Left (which moves on), each to the repaint of the result.
    Timed next;
    beat.reset();
    perfControl("next", "enable");
    for (int i = 0; i < count; ++i)
        if (!timeAction(next, [&] { model->nextUnresolvedConflict(); }))
            break;
    perfControl("next", "disable");
    printActions("Next Unresolved Conflict", next, beat.longest());
    Timed taken;
    beat.reset();
    perfControl("take", "enable");
    for (int i = 0; i < count; ++i)
        if (!timeAction(taken, [&] { model->resolveCurrent(Resolution::takeLocal(), true); }))
            break;
    perfControl("take", "disable");
    printActions("Take Left", taken, beat.longest());
    // The first edit of the result after the open also makes the text's gap and the buffer's own copy.
    if (!taken.cpu.empty()) {
        std::printf("%-34s wall %7.2f ms, main-thread CPU %7.2f ms; the largest at #%zu\n", "  the first Take Left",
            taken.wall.front(), taken.cpu.front(),
            std::size_t(std::max_element(taken.cpu.begin(), taken.cpu.end()) - taken.cpu.begin()) + 1);
    }
    std::printf("%-34s %8lld unresolved\n", "after Take Left", static_cast<long long>(model->unresolvedCount()));

    // Keys into the result pane where a user types between conflicts: the end of the line above
    // the current one (a click in the middle of the view can land on a fold's band instead).
    const std::optional<std::int64_t> current = model->currentDecisionID();
    const std::optional<RowRange> currentRows = current ? model->controller()->rows(*current) : std::nullopt;
    const std::int64_t typedRow = currentRows ? std::max<std::int64_t>(0, currentRows->lowerBound - 1) : 0;
    result->setFocus();
    result->setSelection(result->buffer().rowEnd(typedRow), result->buffer().rowEnd(typedRow));
    runLoopFor(300);
    const auto lengthBefore = result->buffer().length();
    beat.reset();
    perfControl("keys", "enable");
    const Timed typed = typeKeys(result, count);
    perfControl("keys", "disable");
    printActions("key typed into the result", typed, beat.longest());
    if (result->buffer().length() != lengthBefore + std::int64_t(typed.wall.size()))
        std::printf("the keys did not all reach the result: %lld of %zu, caret at row %lld\n",
            static_cast<long long>(result->buffer().length() - lengthBefore), typed.wall.size(),
            static_cast<long long>(result->buffer().rowAt(result->selectionPosition())));
    // The keys' step undone and done again in turn (the owner's state put back each time), each to
    // the repaint of the result; the keys are in the text after.
    Timed undone;
    Timed redone;
    beat.reset();
    for (int i = 0; i < count && result->undoStack()->canUndo(); ++i)
        if (!timeAction(undone, [&] { result->undoStack()->undo(); })
            || !timeAction(redone, [&] { result->undoStack()->redo(); }))
            break;
    printActions("undo of the keys typed", undone, beat.longest());
    printActions("redo of the keys typed", redone, beat.longest());
    std::fflush(stdout);

    if (!parser.isSet(noTakeAll)) {
        waitForIdle(600000);
        std::printf("%-34s %8.0f MB peak %8.0f MB now\n", "memory before Take All from Left", statusMegabytes("VmHWM"),
            statusMegabytes("VmRSS"));
        const double before = app.now();
        const double beforeCpu = threadCpuMilliseconds();
        beat.reset();
        model->takeAll(Resolution::takeLocal());
        const double takeIdle = waitForIdle(1200000);
        std::printf("%-34s %8.0f ms to idle %8.0f ms main-thread CPU   late beat %7.1f ms\n", "Take All from Left",
            takeIdle - before, threadCpuMilliseconds() - beforeCpu, beat.longest());
        std::printf("%-34s %8lld unresolved\n", "after Take All from Left", static_cast<long long>(model->unresolvedCount()));
        std::printf("%-34s %8.0f MB peak %8.0f MB now\n", "memory after Take All from Left", statusMegabytes("VmHWM"),
            statusMegabytes("VmRSS"));
        // Undo puts every conflict back as one step.
        waitForIdle(600000);
        const double undoBefore = app.now();
        beat.reset();
        result->undoStack()->undo();
        const double undoIdle = waitForIdle(1200000);
        std::printf("%-34s %8.0f ms to idle   late beat %7.1f ms   %lld unresolved\n", "undo of Take All from Left",
            undoIdle - undoBefore, beat.longest(), static_cast<long long>(model->unresolvedCount()));
    }
    if (parser.isSet(fluid)) {
        perfControl("fluid", "enable");
        timeUntilIdle("first switch to fluid", [&] { model->setViewMode(DiffViewMode::fluid); });
        perfControl("fluid", "disable");
        // The other changes of the side panes' layout, each with the documents it needs made by now
        // or made then: back and forth between the arrangements, and every fold turned over twice
        // in the fluid one.
        perfControl("layouts", "enable");
        timeUntilIdle("back to blocks", [&] { model->setViewMode(DiffViewMode::blocks); });
        timeUntilIdle("fluid again", [&] { model->setViewMode(DiffViewMode::fluid); });
        for (int turn = 0; turn < 2; ++turn) {
            const bool collapse = !model->collapseUnchanged();
            timeUntilIdle(collapse ? "every fold closed (fluid)" : "every fold opened (fluid)",
                [&] { model->setCollapseUnchanged(collapse); });
        }
        // With every fold open, the last one closed and opened again from its control.
        if (!model->collapseUnchanged() && !model->folds().candidates.empty()) {
            const std::int64_t last = model->folds().candidates.back().segment;
            timeUntilIdle("the last fold closed (fluid)", [&] { model->toggleFold(last, true, false); });
            timeUntilIdle("the last fold opened (fluid)", [&] { model->toggleFold(last, false, false); });
        }
        perfControl("layouts", "disable");
    }
    const double peak = statusMegabytes("VmHWM");
    std::printf("%-34s %8.0f MB peak (%.2f x the inputs) %8.0f MB now\n", "memory at the end", peak, peak / std::max(1.0, inputs),
        statusMegabytes("VmRSS"));
    printLoad("load after");
    app.watched = nullptr;
    // Nothing is saved: the window closes without asking.
    model->close();
    return 0;
}
