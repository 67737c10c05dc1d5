// A large patch opened as `tavlon --patch` opens it, in the real main window:
//
//   patch_review_open [--files N (200)] [--lines L (10000)] [--patch FILE] [--keep] [--git]
//
// Makes a patch of N files of L lines each (every tenth line changed, lines of about 100 bytes: 214 MB
// for the defaults; --patch reads FILE instead), then routes a patch ticket for it through the job
// router into the window as the application does (the window set up as main.cpp sets it up, the
// review and two-file comparisons installed), and prints, from the moment the ticket is routed:
// the review on screen (its first paint, saying how far the patch was read), the file list on screen
// (the list's first paint with its rows), the first file's comparison on screen; the longest turn of
// the main thread's event loop meanwhile (a 1 ms heartbeat: the window answering or not) in each of
// those stretches and from the routing until the main thread is idle (half a second in which no gap
// between the beats held 5 ms of its CPU); the process's peak memory (VmHWM) against the patch's
// size, and its memory at the start and at the end. With --git, `git apply --numstat` on the same
// patch afterwards, its wall time and peak memory. `bench/make_long_line_patch.py` writes a patch of
// one file whose one line is tens of megabytes.
//
// HOME and the XDG folders point into a private temporary folder before anything reads them: the
// review is written there, and the user's preferences, recents and reviews are never touched. The
// patch is made there too and removed at the end, unless --keep.

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenuBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <variant>

#include "App/ReviewComparisons.h"
#include "App/TavlonCommands.h"
#include "App/TwoFileComparisons.h"
#include "App/WindowBridges.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Jobs/ExternalJobRouter.h"
#include "Jobs/MergeInputStore.h"
#include "Review/GitReviewViewModel.h"
#include "Review/PatchReadings.h"
#include "ReviewWindow/ChangedFileSidebar.h"
#include "ReviewWindow/GitReviewView.h"
#include "ReviewWindow/ReviewDetailPane.h"
#include "ReviewWindow/ReviewRowModel.h"
#include "Support/MemoryRelease.h"
#include "Welcome/WelcomeView.h"
#include "Windows/ComparisonViews.h"
#include "Windows/ComparisonWindows.h"
#include "Windows/DiffViewModelStore.h"
#include "Windows/MainWindow.h"
#include "Windows/MainWindowClosing.h"
#include "support/BenchProcess.h"
#include "support/LateBeats.h"
#include "support/PeerProgram.h"

using namespace tavlon;

namespace {

// The patch: git's diff of `files` files, each one hunk over all its `lines` lines.
bool makePatch(const QString& path, int files, int lines)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray padding(72, 'x');
    for (int f = 0; f < files; ++f) {
        const QByteArray name = "src/module " + QByteArray::number(f / 20) + "/file " + QByteArray::number(f) + ".txt";
        QByteArray text = "diff --git a/" + name + " b/" + name + "\nindex 1111111..2222222 100644\n--- a/" + name
            + "\n+++ b/" + name + "\n@@ -1," + QByteArray::number(lines) + " +1," + QByteArray::number(lines) + " @@\n";
        for (int i = 0; i < lines; ++i) {
            const QByteArray body = " line " + QByteArray::number(i) + ' ' + padding;
            text += i % 10 == 0 ? "-old" + body + "\n+new" + body + '\n' : ' ' + body + '\n';
        }
        if (out.write(text) != text.size())
            return false;
    }
    return true;
}

// What happens on screen from the moment the ticket is routed, seen by a heartbeat on the main
// thread and by the window's paints.
class Watch : public QObject {
public:
    enum class Stage { opening, reading, listed, paired };

    explicit Watch(MainWindow& window)
        : window_(window)
    {
        clock_.start();
        heartbeat_.setTimerType(Qt::PreciseTimer);
        heartbeat_.setInterval(1);
        connect(&heartbeat_, &QTimer::timeout, this, [this] { beat(); });
        heartbeat_.start();
        qApp->installEventFilter(this);
    }

    Stage stage() const { return stage_; }
    // Runs the loop until half a second passes in which no gap between beats held more than 5 ms
    // of the main thread's CPU; false after `limitMs`.
    bool waitForIdle(int limitMs)
    {
        QEventLoop loop;
        double lastCpu = bench::threadCpuMilliseconds();
        qint64 quietSince = clock_.nsecsElapsed();
        QTimer watch;
        watch.setTimerType(Qt::PreciseTimer);
        watch.setInterval(1);
        connect(&watch, &QTimer::timeout, &loop, [&] {
            const double cpu = bench::threadCpuMilliseconds();
            if (cpu - lastCpu > 5)
                quietSince = clock_.nsecsElapsed();
            lastCpu = cpu;
            if (clock_.nsecsElapsed() - quietSince >= 500'000'000)
                loop.quit();
        });
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        watch.start();
        loop.exec();
        if (clock_.nsecsElapsed() - quietSince < 500'000'000)
            return false;
        idle_ = double(quietSince) / 1e6;
        return true;
    }
    void print(double patchMegabytes) const
    {
        std::fprintf(stderr, "%-44s %8.0f ms\n", "review on screen (reading shown)", reviewShown_);
        std::fprintf(stderr, "%-44s %8.0f ms\n", "file list on screen", listShown_);
        std::fprintf(stderr, "%-44s %8.0f ms\n", "first file's comparison on screen", pairShown_);
        std::fprintf(stderr, "%-44s %8.1f ms\n", "longest main-thread turn, routing to list", longest_[0]);
        std::fprintf(stderr, "%-44s %8.1f ms\n", "longest main-thread turn, list to comparison", longest_[1]);
        if (idle_ >= 0) {
            std::fprintf(stderr, "%-44s %8.0f ms\n", "idle", idle_);
            std::fprintf(stderr, "%-44s %s, ending at %.0f ms\n", "longest main-thread turn, routing to idle",
                qPrintable(all_.described()), all_.longestEnded());
        }
        const double peak = bench::statusMegabytes("VmHWM");
        std::fprintf(stderr, "%-44s %8.1f MB  (%.2f x the patch's %.1f MB)\n", "peak memory (VmHWM)", peak,
            peak / patchMegabytes, patchMegabytes);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return QObject::eventFilter(watched, event);
        GitReviewView* view = window_.findChild<GitReviewView*>();
        if (!view)
            return QObject::eventFilter(watched, event);
        const double now = double(clock_.nsecsElapsed()) / 1e6;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (stage_ == Stage::opening && widget && view->isAncestorOf(widget)) {
            reviewShown_ = now;
            stage_ = Stage::reading;
        }
        if (stage_ == Stage::reading && watched == view->fileSidebar()->list()->viewport()
            && view->fileSidebar()->rowModel()->rowCount() > 0) {
            listShown_ = now;
            stage_ = Stage::listed;
        }
        if (stage_ == Stage::listed && widget && view->detailPane()->isAncestorOf(widget)
            && qobject_cast<QAbstractScrollArea*>(widget->parentWidget())) {
            const std::optional<GitFileChange> selected = view->model().selectedChange();
            const auto model = selected ? view->model().detailModels().value(selected->id()) : nullptr;
            if (model && !model->isLoading() && model->state().kind() != ComparisonState::Kind::loading) {
                pairShown_ = now;
                stage_ = Stage::paired;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void beat()
    {
        const qint64 now = clock_.nsecsElapsed();
        const double gap = double(now - lastBeat_) / 1e6;
        lastBeat_ = now;
        if (stage_ == Stage::opening || stage_ == Stage::reading)
            longest_[0] = std::max(longest_[0], gap);
        else if (stage_ == Stage::listed)
            longest_[1] = std::max(longest_[1], gap);
    }

    MainWindow& window_;
    QElapsedTimer clock_;
    QTimer heartbeat_;
    qint64 lastBeat_ = 0;
    Stage stage_ = Stage::opening;
    double reviewShown_ = -1;
    double listShown_ = -1;
    double pairShown_ = -1;
    double longest_[2] = { 0, 0 };
    // Every gap from the routing on.
    bench::LateBeats all_;
    double idle_ = -1;
};

bool runUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Before Qt or the stores look up a folder.
    QTemporaryDir home;
    if (!bench::usePrivateHome(home)) {
        std::fprintf(stderr, "patch_review_open: no temporary folder\n");
        return 2;
    }
    configureMemoryRelease();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlon"));
    QApplication::setOrganizationDomain(QStringLiteral("dev.hollowmere.tavlon"));
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    const QCommandLineOption filesOption(
        QStringLiteral("files"), QStringLiteral("files in the patch"), QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption linesOption(
        QStringLiteral("lines"), QStringLiteral("lines a file"), QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption patchOption(
        QStringLiteral("patch"), QStringLiteral("read this patch instead"), QStringLiteral("file"));
    const QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("keep the patch made"));
    const QCommandLineOption git(QStringLiteral("git"), QStringLiteral("time git apply --numstat on the same patch"));
    parser.addOptions({ filesOption, linesOption, patchOption, keep, git });
    parser.addHelpOption();
    parser.process(app);

    QString patch = parser.value(patchOption);
    if (patch.isEmpty()) {
        patch = QDir(home.path()).filePath(QStringLiteral("large.diff"));
        if (!makePatch(patch, parser.value(filesOption).toInt(), parser.value(linesOption).toInt())) {
            std::fprintf(stderr, "patch_review_open: could not write the patch\n");
            return 1;
        }
        if (parser.isSet(keep)) {
            home.setAutoRemove(false);
            std::fprintf(stderr, "patch kept at %s\n", qPrintable(patch));
        }
    } else {
        patch = QFileInfo(patch).absoluteFilePath();
    }
    const double patchMegabytes = double(QFileInfo(patch).size()) / (1024.0 * 1024.0);

    // The application's window set-up (main.cpp): reviews and the two-file comparisons they show.
    ComparisonWindows& windows = ComparisonWindows::shared();
    windows.setTabClosing(MainWindowClosing::tabClosing());
    installTwoFileComparisons(windows.models(), ComparisonViewFactories::shared());
    installReviewComparisons(windows.models(), ComparisonViewFactories::shared());
    ComparisonViewFactories::shared().welcome = WelcomeView::maker();
    TavlonCommands commands(windows, {});
    QPointer<MainWindow> window;
    WindowOpenerBridge::install(windows, [&](const QUuid& workspaceID, bool raise) {
        window = MainWindow::present(windows, workspaceID, raise);
        if (window) {
            commands.install(window->menuBar());
            window->resize(1100, 700);
        }
    });
    windows.presentActive(true);
    if (!window) {
        std::fprintf(stderr, "patch_review_open: no window\n");
        return 1;
    }
    runUntil([] { return false; }, 1000);
    const double startMegabytes = bench::statusMegabytes("VmRSS");

    // As main.cpp hands a patch ticket to the job router.
    const ExternalJobRouter::PatchMaterializer materializer
        = [](const QString& path, const std::optional<QString>& source, const QUuid& reviewID,
              std::function<void(bool)> finished) -> std::expected<QString, QString> {
        return PatchReadings::shared().start(path, source, reviewID, std::nullopt,
            [finished = std::move(finished)](const auto& written) { finished(written.has_value()); });
    };
    JobTicket ticket;
    ticket.id = QUuid::createUuid();
    ticket.mode = JobTicket::Mode::patch;
    ticket.roles.insert(patch, JobTicket::Role::left);
    ticket.labelTitle = QFileInfo(patch).fileName();
    ticket.createdAt = QDateTime::currentDateTimeUtc();
    MergeInputStore mergeInputs(QDir(home.path()).filePath(QStringLiteral("merge-inputs")));

    Watch watch(*window);
    const auto outcome = ExternalJobRouter::route(ticket, window->store(), mergeInputs, materializer);
    if (std::holds_alternative<ExternalJobRouter::Failed>(outcome)) {
        std::fprintf(stderr, "patch_review_open: the ticket was refused\n");
        return 1;
    }
    if (!runUntil([&] { return watch.stage() == Watch::Stage::paired; }, 600000)) {
        std::fprintf(stderr, "patch_review_open: the review did not show its first file in time\n");
        watch.print(patchMegabytes);
        QDir(home.path() + QStringLiteral("/.data")).removeRecursively();
        return 1;
    }
    if (!watch.waitForIdle(600000))
        std::fprintf(stderr, "patch_review_open: the window did not go idle in time\n");
    std::fprintf(stderr, "%-44s %8.1f MB\n", "patch", patchMegabytes);
    watch.print(patchMegabytes);
    std::fprintf(stderr, "%-44s %8.1f MB at the start, %.1f MB with the review\n", "memory (VmRSS)", startMegabytes,
        bench::statusMegabytes("VmRSS"));
    std::fflush(stderr);
    if (parser.isSet(git)) {
        bench::runPeer("git apply --numstat (peer)", { QStringLiteral("git"), QStringLiteral("apply"), QStringLiteral("--numstat"), patch });
        std::fflush(stdout);
    }
    // The review written goes, and the patch made unless it is kept; then the program ends at once,
    // without taking the window and its review down one by one.
    QDir(home.path() + QStringLiteral("/.data")).removeRecursively();
    if (!parser.isSet(keep))
        home.remove();
    std::_Exit(0);
}
