// The merge window on a minified triple: one line of megabytes in each of base, local and remote
// (`bench/make_minified_pair.py OUT --triple` writes one), both sides changing that line, so that
// the line is a conflict the user resolves by typing:
//
//   minified_merge BASE LOCAL REMOTE [--width W --height H] [--no-wrap] [--fluid] [--keys N] [--after-seconds S]
//                  [--screenshot FILE] [--no-git]
//
// First `git merge-file` on the same files, for comparison: its wall time, CPU and peak memory.
// Then from the creation of the merge: the first paint of the result pane, the moment the main
// thread is idle (half a second without a turn of the event loop that took 5 ms of its CPU), the
// longest turn until then and the longest gap between the beats of a 1 ms timer on the main thread
// (how long the window went unanswered, whatever held it), peak RSS and RSS at idle. Then keys typed into the merged line in the
// middle of the result pane, each from the key to the end of the window repaint that shows it: the
// wall time and the main thread's CPU time (the first key apart, then median and longest of all),
// and the longest turn of the loop meanwhile. Then the main thread's and the process's CPU in each
// second after the keys, and where the three panes stand: the first character drawn at the top of
// each pane and how much of each pane's text area is inked. The screenshot is of the merge editor
// right after that (`QWidget::grab`).
// The output is written next to the inputs only if the window saves (this program never does).

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <cstdio>
#include <sys/resource.h>

#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeSplitView.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"
#include "Support/MemoryRelease.h"

#include "support/LateBeats.h"
#include "support/MergeWindow.h"
#include "support/WindowTiming.h"

using namespace tavlon;
using namespace tavlon::bench;

namespace {

// `git merge-file -p LOCAL BASE REMOTE` into the null device: wall ms, CPU ms of the child, and
// the largest peak memory of any child so far (MB).
struct GitFigures {
    double wall = 0;
    double cpu = 0;
    double peak = 0;
    int exitCode = -1;
};

double childrenCpuMilliseconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

GitFigures timeGitMergeFile(const QString& base, const QString& local, const QString& remote)
{
    rusage before {};
    getrusage(RUSAGE_CHILDREN, &before);
    QElapsedTimer clock;
    clock.start();
    QProcess git;
    git.setStandardOutputFile(QProcess::nullDevice());
    git.setStandardErrorFile(QProcess::nullDevice());
    git.start(QStringLiteral("git"), { QStringLiteral("merge-file"), QStringLiteral("-p"), local, base, remote });
    GitFigures figures;
    if (!git.waitForStarted(10000) || !git.waitForFinished(600000))
        return figures;
    figures.wall = double(clock.nsecsElapsed()) / 1e6;
    rusage after {};
    getrusage(RUSAGE_CHILDREN, &after);
    figures.cpu = childrenCpuMilliseconds(after) - childrenCpuMilliseconds(before);
    figures.peak = double(after.ru_maxrss) / 1024.0;
    figures.exitCode = git.exitCode();
    return figures;
}

// The share of a widget's pixels that are dark (glyphs on the light theme's backgrounds): how
// much text it shows.
double inkedShare(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return 0;
    std::int64_t inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return double(inked) / double(std::int64_t(image.width()) * image.height());
}

// Where the character drawn at the top left of a text view's visible text stands: "row:column".
QByteArray placeAtTop(DiffTextView& text)
{
    const QPointF point(text.textInsetWidth() + 1, text.verticalOffset() + text.textInsetHeight() + text.lineHeight() / 2);
    const DiffTextView::TextPosition place = text.textPosition(text.characterIndex(point));
    return QByteArray::number(place.row) + ':' + QByteArray::number(place.column);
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
    const QCommandLineOption noWrap(QStringLiteral("no-wrap"), QStringLiteral("lines are not wrapped (soft wrap off)"));
    const QCommandLineOption keys(QStringLiteral("keys"), QStringLiteral("keys typed"), QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption afterSeconds(QStringLiteral("after-seconds"), QStringLiteral("seconds watched after the keys"),
        QStringLiteral("s"), QStringLiteral("3"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("PNG of the merge editor after the keys"),
        QStringLiteral("file"));
    const QCommandLineOption noGit(QStringLiteral("no-git"), QStringLiteral("do not time git merge-file"));
    const QCommandLineOption fluid(QStringLiteral("fluid"), QStringLiteral("the panes in the fluid arrangement (else in blocks)"));
    parser.addOptions({ width, height, noWrap, fluid, keys, afterSeconds, screenshot, noGit });
    parser.addHelpOption();
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() != 3) {
        std::fprintf(stderr, "usage: minified_merge BASE LOCAL REMOTE\n");
        return 2;
    }
    const QString base = QDir::current().absoluteFilePath(files[0]);
    const QString local = QDir::current().absoluteFilePath(files[1]);
    const QString remote = QDir::current().absoluteFilePath(files[2]);

    if (!parser.isSet(noGit)) {
        const GitFigures git = timeGitMergeFile(base, local, remote);
        std::printf("%-34s %8.0f ms wall %8.0f ms CPU %8.0f MB peak (exit %d)\n", "git merge-file", git.wall, git.cpu,
            git.peak, git.exitCode);
        std::fflush(stdout);
    }

    QTemporaryDir preferences;
    DiffSettings settings(preferences.filePath(QStringLiteral("preferences.json")), std::nullopt);
    settings.setWrapDefault(parser.isSet(noWrap) ? WrapDefault::never : WrapDefault::always);
    settings.setMergeViewMode(parser.isSet(fluid) ? DiffViewMode::fluid : DiffViewMode::blocks);
    // The result's text area, whenever it is made.
    app.isWatched = &MergeWindow::isResultText;
    const double opened = app.now();
    const double openedCpu = processCpuMilliseconds();
    app.longestTurn = 0;
    LateBeats beats;
    MergeWindow merge(base, local, remote, settings, QSize(parser.value(width).toInt(), parser.value(height).toInt()));
    const std::shared_ptr<MergeViewModel>& model = merge.model;
    MergeView* view = merge.view;

    if (!waitFor([&] { return model->isReady() && view->editor(); }, 600000)) {
        std::fprintf(stderr, "the merge did not load\n");
        return 1;
    }
    MergeSplitView* editor = view->editor();
    DiffTextView* result = editor->resultPane()->textView();
    DiffTextView* localText = editor->localPane()->textView();
    DiffTextView* remoteText = editor->remotePane()->textView();
    waitFor([&] { return app.watchedPaints > 0; }, 600000);
    app.isWatched = nullptr;
    app.watched = result->viewport();
    const double painted = app.now();
    const double idle = waitForIdle(600000);
    std::printf("%-34s %8.0f ms wall\n", "open to first paint of the result", painted - opened);
    std::printf("%-34s %8.0f ms wall %8.0f ms process CPU\n", "open to idle", idle - opened, processCpuMilliseconds() - openedCpu);
    std::printf("%-34s %8.1f ms\n", "longest turn until idle", app.longestTurn);
    std::printf("%-34s %s\n", "longest gap between 1 ms beats", qPrintable(beats.described()));
    std::printf("%-34s %8.0f MB peak %8.0f MB at idle\n", "memory", peakMegabytes(), residentMegabytes());
    std::printf("%-34s %8lld rows, %lld lines of %.0f px in its first row\n", "result", static_cast<long long>(result->rows().size()),
        static_cast<long long>(result->rowGeometry().top(1) / std::max(1.0, result->lineHeight())), result->lineHeight());
    std::fflush(stdout);

    // Keys into the merged line, in the middle of the view.
    const QPoint middle(result->viewport()->width() / 2, result->viewport()->height() / 2);
    QTest::mouseClick(result->viewport(), Qt::LeftButton, {}, middle);
    QTest::qWait(600);
    const auto lengthBefore = result->buffer().length();
    const Timed typed = typeKeys(result, parser.value(keys).toInt());
    if (!typed.cpu.empty())
        std::printf("%-34s wall %7.2f ms   main-thread CPU %7.2f ms\n", "first key typed", typed.wall.front(), typed.cpu.front());
    typed.print("key typed into the merged line");
    if (result->buffer().length() != lengthBefore + std::int64_t(typed.wall.size()))
        std::printf("the keys did not all reach the line\n");
    printQuietSeconds(parser.value(afterSeconds).toInt());

    // Where the panes stand: the same records at the top of all three, each drawn on.
    std::printf("%-34s local %s, result %s, remote %s (row:column; scrolled to %.0f, %.0f, %.0f px)\n",
        "first character at the top", placeAtTop(*localText).constData(), placeAtTop(*result).constData(),
        placeAtTop(*remoteText).constData(), localText->verticalOffset(), result->verticalOffset(),
        remoteText->verticalOffset());
    std::printf("%-34s local %.1f %%, result %.1f %%, remote %.1f %%\n", "share of the text area in ink",
        100 * inkedShare(localText->viewport()), 100 * inkedShare(result->viewport()), 100 * inkedShare(remoteText->viewport()));
    std::printf("%-34s %8.0f MB peak %8.0f MB now\n", "memory at the end", peakMegabytes(), residentMegabytes());
    if (parser.isSet(screenshot))
        editor->grab().save(parser.value(screenshot));
    app.watched = nullptr;
    // The typed text is not saved: the window closes without asking.
    model->close();
    return 0;
}
