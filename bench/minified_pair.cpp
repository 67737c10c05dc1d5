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
// file and to the main thread's idle, the wall time, the main thread's CPU, its longest turn, the
// longest gap between the beats of a 1 ms timer on the main thread (how long the window went
// unanswered, whatever held it), and the peak memory before and after; then whether the file holds
// the pane's text, and beside it `git diff --no-index --histogram` on the saved pair (the comparison
// made again after the save).
// The files must not be in a temporary folder: the window takes no edits of files there.

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtGui/QAction>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Chrome/CommandKeys.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Panes/ChangeMapView.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"
#include "Support/MemoryRelease.h"

#include "support/BenchProcess.h"
#include "support/ComparisonWindow.h"
#include "support/LateBeats.h"
#include "support/PeerProgram.h"
#include "support/WindowTiming.h"

using namespace tavlon;
using namespace tavlon::bench;

namespace {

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
    TimedApplication app(argc, argv);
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
    const double opened = app.now();
    const double openedCpu = processCpuMilliseconds();
    bench::ComparisonWindow compared(QDir::current().absoluteFilePath(files[0]), QDir::current().absoluteFilePath(files[1]),
        settings, QSize(parser.value(width).toInt(), parser.value(height).toInt()));
    FileDiffViewModel& model = compared.model;
    QMainWindow& window = compared.window;
    window.activateWindow();
    // Ctrl+S is the application's menu's: the window here has none, so the key gets the action that
    // menu takes from the view.
    auto* saveKey = new QAction(&window);
    saveKey->setShortcut(CommandKeys::save());
    QObject::connect(saveKey, &QAction::triggered, compared.view, [view = compared.view] {
        if (const auto save = view->records().saveEdits; save && save->saveFocused)
            save->saveFocused();
    });
    window.addAction(saveKey);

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
    const double painted = app.now();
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
    const Timed typed = typeKeys(text, parser.value(keys).toInt());
    typed.print("key typed into the line");
    if (text->buffer().length() != lengthBefore + std::int64_t(typed.wall.size()))
        std::printf("the keys did not reach the line (is the folder a temporary one?)\n");
    printQuietSeconds(parser.value(afterSeconds).toInt());
    std::printf("%-34s %8.0f MB peak %8.0f MB now\n", "memory at the end", peakMegabytes(), residentMegabytes());
    if (parser.isSet(save)) {
        const double peakBefore = peakMegabytes();
        const QString path = QDir::current().absoluteFilePath(files[1]);
        const bool dirtyBefore = model.isDirty(DiffPane::right);
        app.longestTurn = 0;
        LateBeats beats;
        const double wall = double(app.clock.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMilliseconds();
        const double processCpu = processCpuMilliseconds();
        QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
        const bool written = waitFor([&] { return !model.isSaving(DiffPane::right) && !model.isDirty(DiffPane::right); }, 600000);
        const double writtenAt = double(app.clock.nsecsElapsed()) / 1e6;
        const double writtenCpu = threadCpuMilliseconds();
        // The comparison made again after the save runs on the pool: idle is only once it is shown.
        waitFor([&] { return !model.isLoading() && model.state().kind() != ComparisonState::Kind::loading; }, 600000);
        const double compared = double(app.clock.nsecsElapsed()) / 1e6;
        const double quiet = waitForIdle(600000);
        const QString longestGap = beats.described();
        std::printf("%-34s %s%s\n", "save with Ctrl+S", written ? "written" : "NOT WRITTEN",
            dirtyBefore ? "" : " (the pane held no edits)");
        std::printf("%-34s %8.0f ms wall %8.1f ms main-thread CPU\n", "  from the key to the written file", writtenAt - wall,
            writtenCpu - cpu);
        std::printf("%-34s %8.0f ms wall\n", "  from the key to the new comparison", compared - wall);
        std::printf("%-34s %8.0f ms wall %8.1f ms main-thread CPU %8.0f ms process CPU\n", "  from the key to idle",
            quiet - wall, threadCpuMilliseconds() - cpu, processCpuMilliseconds() - processCpu);
        std::printf("%-34s %8.1f ms\n", "  longest turn", app.longestTurn);
        std::printf("%-34s %s\n", "  longest gap between 1 ms beats", qPrintable(longestGap));
        std::printf("%-34s %8.0f MB before %8.0f MB after\n", "  peak memory", peakBefore, peakMegabytes());
        QFile saved(path);
        const QByteArray onDisk = saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
        const QByteArray shown = text->buffer().text().toUtf8();
        // The pane ends its last row with a line break also where the file has none (a minified file
        // has none); the save keeps the file's.
        const bool same = onDisk == shown || (!onDisk.endsWith('\n') && shown.size() == onDisk.size() + 1
                                                 && shown.endsWith('\n') && shown.startsWith(onDisk));
        std::printf("%-34s %s\n", "  the file holds the pane's text", same ? "yes" : "NO");
        if (!same) {
            const auto differ = std::mismatch(onDisk.begin(), onDisk.end(), shown.begin(), shown.end());
            std::printf("%-34s %lld bytes on disk, %lld in the pane, the first difference at byte %lld\n", "",
                static_cast<long long>(onDisk.size()), static_cast<long long>(shown.size()),
                static_cast<long long>(differ.first - onDisk.begin()));
        }
        runPeer("  git diff --histogram (peer)",
            { QStringLiteral("git"), QStringLiteral("diff"), QStringLiteral("--no-index"), QStringLiteral("--histogram"),
                QDir::current().absoluteFilePath(files[0]), path });
    }
    if (parser.isSet(screenshot))
        window.screen()->grabWindow(window.winId()).save(parser.value(screenshot));
    app.watched = nullptr;
    return 0;
}
