// Memory of the application across opening and closing a comparison's tab, measured through the
// real main window the way a user goes:
//
//   tab_close_memory LEFT RIGHT [--cycles N] [--settle MS] [--unfolded] [--close-window]
//                    [--while-loading MS] [--allocator-defaults] [--extra-trim] [--malloc-info] [--mappings] [--exit-at-once]
//
// The window is made as the application makes it (the shared window registry and model cache, the
// two-file comparisons installed, the application's menus) and shows its welcome screen. Each cycle
// opens the pair in a tab through the window's session store, waits until the comparison is loaded
// and the main thread idle, then closes the pair's tab with the keys a user presses (Ctrl+T for a
// blank tab that keeps the window open, Ctrl+1 back to the pair, Ctrl+W; with --close-window only
// Ctrl+W, which closes the window with its only tab), waits until every model the cache made is
// gone (the cache's pruning tears them down behind the current event and then hands freed memory
// back), lets the event loop settle, and prints RSS at start, with the pair and after closing.
// The allocator is set up as the application sets it up at start (configureMemoryRelease),
// unless --allocator-defaults leaves glibc's own behaviour. --unfolded shows every line instead of folding unchanged ones; --extra-trim trims the allocator
// once more after the settle and prints RSS again (what the application's own trim missed);
// --malloc-info prints the allocator's arenas and --mappings the mappings with more than 1 MB
// resident after each close; --exit-at-once ends without tearing anything down, so that a heap
// profiler reports what was live at the end. Each close also prints how long the Ctrl+W key took,
// the time (wall and process CPU) until the models were destroyed and the longest turn of the
// event loop meanwhile. Ends with 0 when every model made was destroyed.
//
// HOME and the XDG folders point into a private temporary folder before anything reads them, so
// the user's preferences, recent comparisons and history are never read or written.

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenuBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <memory>
#include <string_view>
#include <vector>

#include "App/TavlonCommands.h"
#include "App/TwoFileComparisons.h"
#include "App/WindowBridges.h"
#include "Comparison/FileDiffViewModel.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Support/MemoryRelease.h"
#include "Welcome/WelcomeView.h"
#include "Windows/ComparisonViews.h"
#include "Windows/ComparisonWindows.h"
#include "Windows/DiffViewModelStore.h"
#include "Windows/MainWindow.h"
#include "Windows/MainWindowClosing.h"
#include "support/BenchProcess.h"

using namespace tavlon;

namespace {

void printMemory(const char* what)
{
    std::fprintf(stderr, "%-34s RSS %6.1f MB  (anon %6.1f, file %5.1f)  peak %6.1f MB\n", what,
        bench::statusMegabytes("VmRSS"), bench::statusMegabytes("RssAnon"), bench::statusMegabytes("RssFile"),
        bench::statusMegabytes("VmHWM"));
}

// The mappings of the process with more than 1 MB resident, from /proc/self/smaps.
void printLargeMappings()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    QByteArray mapping;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (!line.isEmpty() && !line.contains(':'))
            continue;
        if (line.contains('-') && !line.startsWith("Rss") && line.indexOf(' ') > 0 && !line.endsWith("kB")) {
            mapping = line;
        } else if (line.startsWith("Rss:")) {
            const double mb = line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
            if (mb > 1.0)
                std::fprintf(stderr, "  %7.1f MB  %s\n", mb, mapping.constData());
        }
    }
}

double cpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Turns the event loop until `done` holds, checking every millisecond; false after `limitMs`.
// `longestMs`, when given, gets the longest of those turns (a main thread busy for that long).
bool runUntil(const std::function<bool()>& done, int limitMs, double* longestMs = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        const qint64 before = clock.nsecsElapsed();
        loop.exec();
        if (longestMs)
            *longestMs = std::max(*longestMs, double(clock.nsecsElapsed() - before) / 1e6);
    }
    return true;
}

// Turns the event loop until it has run half a second with no turn longer than 5 ms (the
// comparison's background measuring and layout ahead are done), at most `limitMs`.
bool runUntilIdle(int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 quietSince = 0;
    return runUntil(
        [&] {
            const qint64 now = clock.nsecsElapsed();
            if (now - last > 5'000'000)
                quietSince = now;
            last = now;
            return now - quietSince >= 500'000'000;
        },
        limitMs);
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // Before Qt or the stores look up a folder.
    QTemporaryDir home;
    if (!bench::usePrivateHome(home)) {
        std::fprintf(stderr, "tab_close_memory: no temporary folder\n");
        return 2;
    }

    // As the application does at start, unless the allocator's own behaviour is to be measured.
    const bool keepsAllocatorDefaults = std::find_if(argv, argv + argc, [](const char* argument) {
        return std::string_view(argument) == "--allocator-defaults";
    }) != argv + argc;
    if (!keepsAllocatorDefaults)
        configureMemoryRelease();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlon"));
    QApplication::setOrganizationDomain(QStringLiteral("dev.hollowmere.tavlon"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("left"), QStringLiteral("left file"));
    parser.addPositionalArgument(QStringLiteral("right"), QStringLiteral("right file"));
    const QCommandLineOption cycles(
        QStringLiteral("cycles"), QStringLiteral("open/close cycles"), QStringLiteral("count"), QStringLiteral("4"));
    const QCommandLineOption settleOption(QStringLiteral("settle"),
        QStringLiteral("milliseconds to wait after the models are gone and the loop is idle"), QStringLiteral("ms"),
        QStringLiteral("1000"));
    const QCommandLineOption extraTrim(
        QStringLiteral("extra-trim"), QStringLiteral("trim the allocator again after each close and print RSS"));
    const QCommandLineOption mallocInfo(
        QStringLiteral("malloc-info"), QStringLiteral("print the allocator's arenas after each close"));
    const QCommandLineOption mappings(QStringLiteral("mappings"),
        QStringLiteral("print the mappings with more than 1 MB resident after each close"));
    const QCommandLineOption exitAtOnce(QStringLiteral("exit-at-once"),
        QStringLiteral("end without tearing anything down (a heap profiler then reports what was live)"));
    const QCommandLineOption unfolded(
        QStringLiteral("unfolded"), QStringLiteral("show every line (unchanged lines never folded)"));
    const QCommandLineOption closeWindow(QStringLiteral("close-window"),
        QStringLiteral("close the pair's tab as the window's only tab, which closes the window"));
    const QCommandLineOption whileLoading(QStringLiteral("while-loading"),
        QStringLiteral("close the tab this many milliseconds after opening it, whether loaded or not"),
        QStringLiteral("ms"));
    const QCommandLineOption allocatorDefaults(QStringLiteral("allocator-defaults"),
        QStringLiteral("leave the allocator as glibc sets it up instead of the application's setting"));
    parser.addOptions(
        { cycles, settleOption, extraTrim, mallocInfo, mappings, exitAtOnce, unfolded, closeWindow, allocatorDefaults,
            whileLoading });
    parser.addHelpOption();
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: tab_close_memory LEFT RIGHT [--cycles N] [--settle MS]\n");
        return 2;
    }
    const int cycleCount = std::max(1, parser.value(cycles).toInt());
    const int settleMs = std::max(0, parser.value(settleOption).toInt());

    if (parser.isSet(unfolded))
        DiffSettings::shared().setCollapseUnchanged(CollapseDefault::never);

    // The application's window set-up (main.cpp), two-file comparisons only.
    ComparisonWindows& windows = ComparisonWindows::shared();
    windows.setTabClosing(MainWindowClosing::tabClosing());
    installTwoFileComparisons(windows.models(), ComparisonViewFactories::shared());
    ComparisonViewFactories::shared().welcome = WelcomeView::maker();
    // Every model the cache makes is watched, to tell whether closing really destroyed it.
    std::vector<std::weak_ptr<CachedFileModel>> made;
    {
        ModelFactories factories = windows.models().factories();
        factories.file = [make = factories.file, &made](const ComparisonSession& session, DiffSettings& settings) {
            std::shared_ptr<CachedFileModel> model = make(session, settings);
            made.push_back(model);
            return model;
        };
        windows.models().setFactories(std::move(factories));
    }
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
    runUntilIdle(20000);
    printMemory("start (welcome screen)");

    const auto liveModels = [&made] {
        return std::count_if(made.begin(), made.end(), [](const auto& model) { return !model.expired(); });
    };
    // The keys reach the window as the user's do: shortcuts act only in the active window.
    const auto press = [&window](Qt::Key key) {
        if (!window || !runUntil([&] { window->activateWindow(); return window->isActiveWindow(); }, 10000))
            return false;
        QTest::keyClick(window.data(), key, Qt::ControlModifier);
        QCoreApplication::processEvents();
        return true;
    };
    const auto request = ComparisonRequest::fileDiff(
        QDir::current().absoluteFilePath(files[0]), QDir::current().absoluteFilePath(files[1]));
    for (int cycle = 1; cycle <= cycleCount; ++cycle) {
        // As a file manager or the launcher hands the pair over: the active window's store.
        if (!window)
            windows.presentActive(true);
        if (!window) {
            std::fprintf(stderr, "tab_close_memory: no window\n");
            return 1;
        }
        window->store().open(request, {}, false);
        const auto isLoaded = [&] {
            const auto model = made.empty() ? nullptr : made.back().lock();
            auto* fileModel = dynamic_cast<FileDiffViewModel*>(model.get());
            return fileModel && !fileModel->isLoading() && fileModel->state().kind() != ComparisonState::Kind::loading;
        };
        if (parser.isSet(whileLoading)) {
            settle(parser.value(whileLoading).toInt());
            std::fprintf(stderr, "cycle %d: closing %s\n", cycle, isLoaded() ? "after the load" : "while loading");
        } else {
            if (!runUntil(isLoaded, 60000)) {
                std::fprintf(stderr, "tab_close_memory: the pair did not load\n");
                return 1;
            }
            runUntilIdle(60000);
            printMemory(qPrintable(QStringLiteral("cycle %1: with the pair").arg(cycle)));
        }

        // Ctrl+W on the pair's tab. Unless the window is to close with it, a blank tab stays
        // (Ctrl+T, then Ctrl+1 back to the pair), as the only tab's Ctrl+W closes the window.
        if (!parser.isSet(closeWindow)) {
            const qsizetype tabs = window->store().tabs().size();
            if (tabs == 1 && !press(Qt::Key_T)) {
                std::fprintf(stderr, "tab_close_memory: the window is not active\n");
                return 1;
            }
            const auto shown = std::dynamic_pointer_cast<FileDiffViewModel>(made.back().lock());
            const QList<SessionTab>& open = window->store().tabs();
            const auto pairTab = std::find_if(open.begin(), open.end(), [&](const SessionTab& tab) {
                return shown && tab.session && tab.session->id == shown->session().id;
            }) - open.begin();
            if (pairTab >= open.size() || pairTab > 8 || !press(Qt::Key(Qt::Key_1 + int(pairTab)))) {
                std::fprintf(stderr, "tab_close_memory: the pair's tab is not reachable\n");
                return 1;
            }
        }
        QElapsedTimer closing;
        closing.start();
        const double cpuBefore = cpuMilliseconds();
        if (!press(Qt::Key_W)) {
            std::fprintf(stderr, "tab_close_memory: the window is not active\n");
            return 1;
        }
        const double keyMs = double(closing.nsecsElapsed()) / 1e6;
        double longestMs = 0;
        const bool released = runUntil([&] { return liveModels() == 0; }, 20000, &longestMs);
        std::fprintf(stderr, "  Ctrl+W: the key %.1f ms, to the models gone %.1f ms wall %.1f ms CPU, longest turn %.1f ms\n",
            keyMs, double(closing.nsecsElapsed()) / 1e6, cpuMilliseconds() - cpuBefore, longestMs);
        runUntilIdle(20000);
        settle(settleMs);
        printMemory(qPrintable(QStringLiteral("cycle %1: after closing").arg(cycle)));
        if (!released)
            std::fprintf(stderr, "  %ld model(s) still alive\n", long(liveModels()));
        std::fprintf(stderr, "  %lld window(s), %lld tab(s)\n", (long long)(QApplication::topLevelWidgets().size()),
            (long long)(window ? window->store().tabs().size() : 0));
        if (parser.isSet(extraTrim)) {
            malloc_trim(0);
            printMemory("  after one more trim");
        }
        if (parser.isSet(mallocInfo))
            malloc_info(0, stderr);
        if (parser.isSet(mappings))
            printLargeMappings();
    }
    const int status = liveModels() == 0 ? 0 : 1;
    if (parser.isSet(exitAtOnce)) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
