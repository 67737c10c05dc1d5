// Opens the two-file comparison view for two files in a window of its own, for looking at it
// (and taking screenshots) before the application's window host shows comparisons:
//
//   show_comparison_view LEFT RIGHT [--screenshot OUT.png] [--width W --height H] [--timings [--idle-report FOLDER]
//                        [--resize-height H [--resize-repeat N]] [--search TEXT [--key-interval MS]] [--switch-to LAYOUTS]]
//
// With --screenshot the window is grabbed to a PNG once the comparison is ready, and the
// program ends. With --timings it measures, from the moment the window opens: the first paint of a
// pane showing the diff, the moment the main thread is idle (no turn of the loop longer than a few
// milliseconds for half a second), the longest stretch the main thread was busy after the first
// paint, a switch to fluid view (or to each of the layouts --switch-to lists, in turn) and back, peak memory, and memory after the comparison closed;
// each as wall time and as this process's CPU time, printed to standard error, then it ends. Preferences are read from a private file in a temporary folder, never from the
// user's. With --search TEXT, once idle the find bar is shown and TEXT typed into its field key by key
// (one key every --key-interval ms, 0: each key once the run of the one before has applied), each
// run's time from its key to its applied result, RSS and peak RSS printed, then the switches. With
// --resize-height H, once idle (before any query) the window's height becomes H (its width kept,
// as when the find bar opens or a window is made taller) and the main thread's time is reported, with
// the part of the window no opaque widget covers (the window fills it itself on every repaint) and
// the widgets that leave it uncovered. With --screenshot and --resize-height, the window is resized
// once painted and the picture is what the window then shows (its backing store), stale pixels
// included, instead of a fresh rendering. --resize-repeat N makes N resizes, back and forth between the
// two heights, each reported.

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QRegion>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLineEdit>
#include <QtTest/QTest>

#include "../testing/OpaqueCover.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Settings/DiffSettings.h"
#include "Support/MemoryRelease.h"

using namespace tavlon;

namespace {

double cpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Pages this process has touched for the first time (or again after giving them back) so far.
long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The pages of [data, data + bytes) in memory, in MB: room reserved but never written is not
// counted. Whole pages, so a small block counts the page it shares with others.
double residentMegabytes(const void* data, std::size_t bytes)
{
    if (!data || bytes == 0)
        return 0;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    std::vector<unsigned char> pages((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0)
        return 0;
    const auto resident = std::count_if(pages.begin(), pages.end(), [](unsigned char flag) { return flag & 1; });
    return double(resident) * double(page) / (1024.0 * 1024.0);
}

// What the comparison's model holds at idle, owner by owner: reserved and resident MB.
class Holdings {
public:
    template <class T> void add(const char* owner, const std::vector<T>& values)
    {
        add(owner, values.data(), values.capacity() * sizeof(T));
    }
    void add(const char* owner, const QString& text) { add(owner, text.constData(), std::size_t(text.capacity()) * 2); }
    void add(const char* owner, const std::string& bytes) { add(owner, bytes.data(), bytes.capacity()); }
    void add(const char* owner, const void* data, std::size_t bytes)
    {
        Row& row = row_(owner);
        row.reserved += double(bytes) / (1024.0 * 1024.0);
        row.resident += residentMegabytes(data, bytes);
    }
    void add(const char* owner, const PaneDocument& document)
    {
        const std::string name(owner);
        add((name + ": UTF-16 text").c_str(), document.text);
        add((name + ": rows").c_str(), document.rows);
        add((name + ": character offsets").c_str(), document.charStartOffsets);
        add((name + ": line endings, folds").c_str(), document.lineEndings);
        add((name + ": line endings, folds").c_str(), document.folds);
    }
    void print() const
    {
        double reserved = 0;
        double resident = 0;
        for (const Row& row : rows_) {
            std::fprintf(
                stderr, "  %-52s %8.1f MB reserved %8.1f MB resident\n", row.owner.c_str(), row.reserved, row.resident);
            reserved += row.reserved;
            resident += row.resident;
        }
        std::fprintf(stderr, "  %-52s %8.1f MB reserved %8.1f MB resident\n", "the model, in all", reserved, resident);
    }

private:
    struct Row {
        std::string owner;
        double reserved = 0;
        double resident = 0;
    };
    Row& row_(const char* owner)
    {
        for (Row& row : rows_)
            if (row.owner == owner)
                return row;
        rows_.push_back({ owner });
        return rows_.back();
    }
    std::vector<Row> rows_;
};

void printHoldings(const FileDiffViewModel& model)
{
    Holdings held;
    for (const auto* file : { model.leftFile().get(), model.rightFile().get() }) {
        if (!file)
            continue;
        held.add("files: UTF-8 bytes", file->bytes);
        held.add("files: line records", file->lines);
    }
    if (const auto& diff = model.fileDiff())
        held.add("diff hunks", diff->hunks);
    if (const auto& alignment = model.alignment()) {
        held.add("alignment map: rows", alignment->leftRows);
        held.add("alignment map: rows", alignment->rightRows);
        held.add("alignment map: blocks", alignment->blocks);
    }
    held.add("fluid outline", model.fluidOutline().blocks);
    if (const auto& unified = model.unifiedMap()) {
        held.add("unified map", unified->rows);
        held.add("unified map", unified->blocks);
    }
    held.add("unified outline", model.unifiedOutline().blocks);
    const std::pair<const char*, std::pair<std::shared_ptr<const PaneDocument>, std::shared_ptr<const PaneDocument>>>
        layouts[] = {
            { "blocks documents, unfolded", { model.rawLeftDocument(), model.rawRightDocument() } },
            { "blocks documents, shown (folded)", { model.leftDocument(), model.rightDocument() } },
            { "fluid documents, unfolded", { model.rawFluidLeftDocument(), model.rawFluidRightDocument() } },
            { "fluid documents, shown (folded)", { model.fluidLeftDocument(), model.fluidRightDocument() } },
        };
    for (const auto& [owner, documents] : layouts)
        for (const auto& document : { documents.first, documents.second })
            // A document shown unfolded is the unfolded one itself.
            if (document && (std::strstr(owner, "shown") == nullptr
                                || (document != model.rawLeftDocument() && document != model.rawRightDocument()
                                    && document != model.rawFluidLeftDocument()
                                    && document != model.rawFluidRightDocument())))
                held.add(owner, *document);
    for (const auto& document : { model.rawUnifiedDocument(), model.unifiedDocument() }) {
        if (!document || (document == model.unifiedDocument() && document == model.rawUnifiedDocument()))
            continue;
        held.add("unified documents", document->text);
        held.add("unified documents", document->rows);
        held.add("unified documents", document->gutterRows);
        held.add("unified documents", document->charStartOffsets);
    }
    std::fprintf(stderr, "what the model holds at idle:\n");
    held.print();
}

// The area of the window that the window's own background fill paints on a full repaint, and the
// widgets whose own pixels (not their children's) make it up, largest first.
void printUncovered(QWidget& window)
{
    const QRegion uncovered = QRegion(window.rect()) - tavlon::testing::opaqueCover(window);
    const auto area = [](const QRegion& region) {
        qint64 pixels = 0;
        for (const QRect& r : region)
            pixels += qint64(r.width()) * r.height();
        return pixels;
    };
    std::fprintf(stderr, "%-40s %8lld of %lld pixels (%.1f%%)\n", "filled by the window itself",
        static_cast<long long>(area(uncovered)), static_cast<long long>(window.width()) * window.height(),
        100.0 * double(area(uncovered)) / double(std::max(1, window.width() * window.height())));
    std::vector<std::pair<qint64, const QWidget*>> owners;
    const std::function<void(const QWidget&)> visit = [&](const QWidget& widget) {
        QRegion own(QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size()));
        for (QObject* object : widget.children())
            if (auto* child = qobject_cast<QWidget*>(object); child && child->isVisible() && !child->isWindow())
                own -= QRect(child->mapTo(&window, QPoint(0, 0)), child->size());
        if (const qint64 pixels = area(own & uncovered); pixels > 0 && &widget != &window)
            owners.emplace_back(pixels, &widget);
        for (QObject* object : widget.children())
            if (auto* child = qobject_cast<QWidget*>(object); child && child->isVisible() && !child->isWindow())
                visit(*child);
    };
    visit(window);
    std::sort(owners.begin(), owners.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < owners.size() && i < 24; ++i) {
        const QWidget& widget = *owners[i].second;
        const QRect box(widget.mapTo(&window, QPoint(0, 0)), widget.size());
        std::fprintf(stderr, "  %8lld px  %s \"%s\" at %d,%d %dx%d\n", static_cast<long long>(owners[i].first),
            widget.metaObject()->className(), qPrintable(widget.objectName()), box.x(), box.y(), box.width(),
            box.height());
    }
}

// Times the user's path through the window: open, first paint of the diff, idle, a view-mode
// switch, closing. Event filter on every pane's viewport for the paints.
class Timings : public QObject {
public:
    Timings(QMainWindow& window, FileDiffViewModel& model, std::vector<DiffViewMode> switches, QString idleReport,
        QString query, int keyInterval, int resizeHeight)
        : window_(window)
        , model_(model)
        , switches_(std::move(switches))
        , idleReport_(std::move(idleReport))
        , query_(std::move(query))
        , keyInterval_(keyInterval)
        , resizeHeight_(resizeHeight)
    {
        startRss_ = residentMegabytes();
        clock_.start();
        startCpu_ = cpuMilliseconds();
        heartbeat_.setTimerType(Qt::PreciseTimer);
        heartbeat_.setInterval(1);
        connect(&heartbeat_, &QTimer::timeout, this, [this] { beat(); });
        heartbeat_.start();
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The first paint of a pane after the switch is the new layout on screen.
        if (event->type() == QEvent::Paint && phase_ == Phase::switched && !switchPainted_) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // The layout keeps its panes and loads the new documents into them: the first paint
            // of a pane once the switch's call has returned shows the new layout.
            if (widget && qobject_cast<QAbstractScrollArea*>(widget->parentWidget())) {
                switchPainted_ = true;
                report("switch, to its first paint");
            }
        }
        if (event->type() == QEvent::Paint && !painted_ && !model_.isLoading()
            && model_.state().kind() != ComparisonState::Kind::loading) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && qobject_cast<QAbstractScrollArea*>(widget->parentWidget())) {
                painted_ = true;
                report("open to first paint of the diff");
                lastBeat_ = clock_.nsecsElapsed();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void report(const char* what)
    {
        std::fprintf(stderr, "%-40s %8.0f ms wall %8.0f ms CPU  RSS %6.0f MB\n", what,
            double(clock_.nsecsElapsed() - phaseStart_) / 1e6, cpuMilliseconds() - startCpu_, residentMegabytes());
    }

    // Idle reached: the process's CPU time up to the start of the quiet half second, the work
    // done in the background during that half second (layout ahead, measuring) not counted.
    void reportIdleCpu(const char* what)
    {
        std::fprintf(stderr, "%-40s %8.0f ms CPU before the quiet half second\n", what, quietSinceCpu_ - startCpu_);
    }

    void beat()
    {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 gap = now - lastBeat_;
        lastBeat_ = now;
        if (!painted_)
            return;
        if (phase_ == Phase::idle || phase_ == Phase::switched || phase_ == Phase::typing || phase_ == Phase::resized)
            longest_ = std::max(longest_, gap);
        // Where the switch's long turns fall, to tell its parts apart.
        if (phase_ == Phase::switched && gap > 15'000'000)
            std::fprintf(stderr, "  a turn of %5.1f ms ending %6.1f ms after the switch began\n", double(gap) / 1e6,
                double(now - phaseStart_) / 1e6);
        // Idle: half a second without a turn longer than 5 ms.
        if (gap > 5'000'000) {
            quietSince_ = now;
            quietSinceCpu_ = cpuMilliseconds();
            quietSinceFaults_ = minorFaults();
            return;
        }
        if (quietSince_ == 0) {
            quietSince_ = now;
            quietSinceCpu_ = cpuMilliseconds();
            quietSinceFaults_ = minorFaults();
        }
        if (now - quietSince_ < 500'000'000)
            return;
        quietSince_ = 0;
        switch (phase_) {
        case Phase::idle: {
            // The quiet half second is not part of the time to idle.
            excludeQuietTail(500'000'000);
            report("open to idle");
            reportIdleCpu("open to idle");
            std::fprintf(stderr, "%-40s %8.1f ms\n", "longest main-thread stretch after paint", double(longest_) / 1e6);
            std::fprintf(stderr, "%-40s %8.0f MB\n", "peak RSS so far", peakMegabytes());
            if (resizeHeight_ > 0) {
                startResize();
                break;
            }
            afterResize();
            break;
        }
        case Phase::resized:
            excludeQuietTail(500'000'000);
            report("resize, to idle");
            reportIdleCpu("resize, to idle");
            std::fprintf(stderr, "%-40s %8.1f ms\n", "longest stretch during the resize", double(longest_) / 1e6);
            std::fprintf(stderr, "%-40s %8ld\n", "minor page faults during the resize", quietSinceFaults_ - resizeFaults_);
            printUncovered(window_);
            // Back and forth again: the backing store's memory may then come from blocks freed by
            // the resizes before, so the later turns show the comparison's own part of the cost.
            if (++resizesDone_ < resizeRepeat_) {
                std::swap(resizeHeight_, otherHeight_);
                startResize();
                break;
            }
            afterResize();
            break;
        case Phase::typing:
            if (typed_ < query_.size() || model_.search().isRunning())
                break; // keys still to type, or the last one's run not applied
            excludeQuietTail(500'000'000);
            report("typing, to idle");
            reportIdleCpu("typing, to idle");
            std::fprintf(stderr, "%-40s %8.1f ms\n", "longest stretch while typing", double(longest_) / 1e6);
            std::fprintf(stderr, "%-40s %s, %lld hits\n", "find bar status",
                qPrintable(model_.search().statusText()), static_cast<long long>(model_.search().matchCount()));
            std::fprintf(stderr, "%-40s %8.0f MB\n", "peak RSS so far", peakMegabytes());
            if (switches_.empty()) {
                finish();
                break;
            }
            startSwitch();
            break;
        case Phase::switched:
            excludeQuietTail(500'000'000);
            report("switch, to idle");
            reportIdleCpu("switch, to idle");
            std::fprintf(stderr, "%-40s %8.1f ms\n", "longest stretch during the switch", double(longest_) / 1e6);
            if (nextSwitch_ < switches_.size()) {
                std::fprintf(stderr, "%-40s %8.0f MB\n", "peak RSS so far", peakMegabytes());
                startSwitch();
                break;
            }
            finish();
            break;
        case Phase::closed:
            break;
        }
    }

    void excludeQuietTail(qint64 quiet) { phaseStart_ += quiet; }

    // The window's height changes, its width stays; timed from here.
    void startResize()
    {
        timespec monotonic {};
        clock_gettime(CLOCK_MONOTONIC, &monotonic);
        // The moment on the monotonic clock, to find the resize in a profile recorded with it.
        std::fprintf(stderr, "resizing the window to a height of %d (monotonic clock %lld.%06lld s)\n", resizeHeight_,
            static_cast<long long>(monotonic.tv_sec), static_cast<long long>(monotonic.tv_nsec / 1000));
        phase_ = Phase::resized;
        longest_ = 0;
        phaseStart_ = clock_.nsecsElapsed();
        startCpu_ = cpuMilliseconds();
        resizeFaults_ = minorFaults();
        const qint64 before = clock_.nsecsElapsed();
        const double cpuBefore = cpuMilliseconds();
        window_.resize(window_.width(), resizeHeight_);
        // What a resize does before the next paint: the window's layout and the views' resize events.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        std::fprintf(stderr, "%-40s %8.1f ms wall %8.1f ms CPU\n", "resize, in the call",
            double(clock_.nsecsElapsed() - before) / 1e6, cpuMilliseconds() - cpuBefore);
    }

    // After the open (and the resize, if asked): the query, or the switches.
    void afterResize()
    {
        if (!query_.isEmpty()) {
            startTyping();
            return;
        }
        // With switches to make, the report waits for the idle after the last one.
        if (switches_.empty()) { // (not reached: without a query there is always a switch)
            finish();
            return;
        }
        startSwitch();
    }

    void finish()
    {
        phase_ = Phase::closed;
        heartbeat_.stop();
        std::fprintf(stderr, "%-40s %8.0f MB\n", "peak RSS", peakMegabytes());
        if (!idleReport_.isEmpty())
            writeIdleReport();
        // Closing the comparison: the window and its view go, then the memory trim of a
        // closing tab.
        QTimer::singleShot(0, this, [this] {
            delete window_.centralWidget();
            QTimer::singleShot(200, this, [this] {
                malloc_trim(0);
                std::fprintf(stderr, "%-40s %8.0f MB (at start %0.f MB)\n", "RSS after closing the view",
                    residentMegabytes(), startRss_);
                QApplication::exit(0);
            });
        });
    }

    // The find bar shown as Ctrl+F shows it, then the query typed into its field.
    void startTyping()
    {
        std::fprintf(stderr, "typing \"%s\" into the find bar, a key every %d ms\n", qPrintable(query_), keyInterval_);
        phase_ = Phase::typing;
        longest_ = 0;
        phaseStart_ = clock_.nsecsElapsed();
        startCpu_ = cpuMilliseconds();
        model_.search().show();
        connect(&model_.search(), &SearchController::changed, this, [this](SearchController::Field field) {
            if (field != SearchController::Field::generation || model_.search().isRunning() || typed_ == 0
                || model_.search().query() != query_.left(typed_) || appliedKey_ == typed_)
                return;
            appliedKey_ = typed_;
            std::fprintf(stderr, "  key %2lld \"%s\": applied %6.1f ms after the key, %7lld hits, RSS %6.0f MB, peak %6.0f MB\n",
                static_cast<long long>(typed_), qPrintable(query_.left(typed_)),
                double(clock_.nsecsElapsed() - keyAt_) / 1e6, static_cast<long long>(model_.search().matchCount()),
                residentMegabytes(), peakMegabytes());
            if (keyInterval_ == 0)
                QTimer::singleShot(0, this, [this] { typeNextKey(); });
        });
        QTimer::singleShot(keyInterval_, this, [this] { typeNextKey(); });
    }

    void typeNextKey()
    {
        if (typed_ >= query_.size())
            return;
        auto* field = window_.findChild<QLineEdit*>(QStringLiteral("tavlon.find.field"));
        if (!field) {
            std::fprintf(stderr, "no find field in the window\n");
            QApplication::exit(1);
            return;
        }
        keyAt_ = clock_.nsecsElapsed();
        ++typed_;
        QTest::keyClicks(field, query_.mid(typed_ - 1, 1));
        if (keyInterval_ > 0)
            QTimer::singleShot(keyInterval_, this, [this] { typeNextKey(); });
    }

    // The next switch of the list, timed from here.
    void startSwitch()
    {
        static const char* const names[] = { "blocks", "fluid", "unified" };
        const DiffViewMode mode = switches_[nextSwitch_++];
        timespec monotonic {};
        clock_gettime(CLOCK_MONOTONIC, &monotonic);
        std::fprintf(stderr, "switch %zu to %s (monotonic clock %lld.%06lld s)\n", nextSwitch_,
            names[static_cast<int>(mode)], static_cast<long long>(monotonic.tv_sec),
            static_cast<long long>(monotonic.tv_nsec / 1000));
        phase_ = Phase::switched;
        switchPainted_ = false;
        longest_ = 0;
        phaseStart_ = clock_.nsecsElapsed();
        startCpu_ = cpuMilliseconds();
        // The switch itself: the model's documents and the new editor, in one turn.
        const qint64 before = clock_.nsecsElapsed();
        const double cpuBefore = cpuMilliseconds();
        model_.setViewMode(mode);
        std::fprintf(stderr, "%-40s %8.1f ms wall %8.1f ms CPU  RSS %6.0f MB\n", "switch, in the call",
            double(clock_.nsecsElapsed() - before) / 1e6, cpuMilliseconds() - cpuBefore, residentMegabytes());
    }

    // What is resident at idle, for telling its owners apart: the memory maps (each large block
    // the allocator maps on its own is one of them, with its resident part) and the allocator's
    // arenas. The program then ends without tearing anything down, so a heap profiler running it
    // reports everything alive at idle as not freed.
    void writeIdleReport()
    {
        const QDir folder(idleReport_);
        QFile maps(QStringLiteral("/proc/self/smaps"));
        QFile mapsCopy(folder.filePath(QStringLiteral("smaps.txt")));
        if (maps.open(QIODevice::ReadOnly) && mapsCopy.open(QIODevice::WriteOnly))
            mapsCopy.write(maps.readAll());
        mapsCopy.close();
        if (FILE* out = std::fopen(QFile::encodeName(folder.filePath(QStringLiteral("malloc.xml"))).constData(), "w")) {
            malloc_info(0, out);
            std::fclose(out);
        }
        printHoldings(model_);
        const struct mallinfo2 info = mallinfo2();
        std::fprintf(stderr, "%-40s %8.1f MB in use, %8.1f MB free in the arenas, %8.1f MB mapped on their own\n",
            "allocator at idle", double(info.uordblks) / 1048576.0, double(info.fordblks) / 1048576.0,
            double(info.hblkhd) / 1048576.0);
        // What the allocator holds free and could hand back.
        malloc_trim(0);
        std::fprintf(stderr, "%-40s %8.0f MB\n", "RSS at idle after malloc_trim", residentMegabytes());
        std::fflush(stderr);
        std::exit(0);
    }

    enum class Phase { idle, resized, typing, switched, closed };
    QMainWindow& window_;
    FileDiffViewModel& model_;
    std::vector<DiffViewMode> switches_;
    std::size_t nextSwitch_ = 0;
    QString idleReport_;
    QString query_;
    int keyInterval_ = 120;
    int resizeHeight_ = 0;
public:
    // How many resizes to make, alternating between the window's first height and --resize-height.
    int resizeRepeat_ = 1;
    int otherHeight_ = 0;
private:
    int resizesDone_ = 0;
    qsizetype typed_ = 0;
    qsizetype appliedKey_ = 0;
    qint64 keyAt_ = 0;
    QElapsedTimer clock_;
    QTimer heartbeat_;
    double startCpu_ = 0;
    double startRss_ = 0;
    qint64 phaseStart_ = 0;
    qint64 lastBeat_ = 0;
    qint64 quietSince_ = 0;
    double quietSinceCpu_ = 0;
    long quietSinceFaults_ = 0;
    long resizeFaults_ = 0;
    qint64 longest_ = 0;
    bool painted_ = false;
    bool switchPainted_ = false;
    Phase phase_ = Phase::idle;
};

} // namespace

int main(int argc, char** argv)
{
    // The allocator as the application sets it up at start, so that memory is measured as it is there.
    configureMemoryRelease();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("left"), QStringLiteral("left file"));
    parser.addPositionalArgument(QStringLiteral("right"), QStringLiteral("right file"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"), QStringLiteral("PNG to write"), QStringLiteral("file"));
    const QCommandLineOption width(
        QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("pixels"), QStringLiteral("1100"));
    const QCommandLineOption timings(QStringLiteral("timings"), QStringLiteral("measure open, paint, idle, switch"));
    const QCommandLineOption height(
        QStringLiteral("height"), QStringLiteral("window height"), QStringLiteral("pixels"), QStringLiteral("700"));
    const QCommandLineOption switchTo(QStringLiteral("switch-to"),
        QStringLiteral("the layouts --timings switches to, one after the other once idle, separated by commas: "
                       "blocks, fluid (the default) or unified"),
        QStringLiteral("layouts"), QStringLiteral("fluid"));
    const QCommandLineOption idleReport(QStringLiteral("idle-report"),
        QStringLiteral("with --timings: at idle, write the memory maps and the allocator's arenas to this folder and end"),
        QStringLiteral("folder"));
    const QCommandLineOption unfolded(
        QStringLiteral("unfolded"), QStringLiteral("show every unchanged line (no folds), as with folding set to never"));
    const QCommandLineOption search(QStringLiteral("search"),
        QStringLiteral("with --timings: once idle, type this query into the find bar key by key, then switch"),
        QStringLiteral("text"));
    const QCommandLineOption keyInterval(QStringLiteral("key-interval"),
        QStringLiteral("with --search: milliseconds between keys, 0 to wait for each key's result"),
        QStringLiteral("ms"), QStringLiteral("120"));
    const QCommandLineOption resizeRepeat(QStringLiteral("resize-repeat"),
        QStringLiteral("with --resize-height: this many resizes, back and forth between the two heights, each reported"),
        QStringLiteral("count"), QStringLiteral("1"));
    const QCommandLineOption resizeHeight(QStringLiteral("resize-height"),
        QStringLiteral("with --timings: once idle, change the window's height to this (its width kept)"),
        QStringLiteral("pixels"), QStringLiteral("0"));
    parser.addOptions(
        { screenshot, width, height, timings, switchTo, idleReport, unfolded, search, keyInterval, resizeHeight,
            resizeRepeat });
    parser.addHelpOption();
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: show_comparison_view LEFT RIGHT [--screenshot OUT.png]\n");
        return 2;
    }

    QTemporaryDir preferences;
    DiffSettings settings(preferences.filePath(QStringLiteral("preferences.json")), std::nullopt);
    if (parser.isSet(unfolded))
        settings.setCollapseUnchanged(CollapseDefault::never);
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(
        QDir::current().absoluteFilePath(files[0]), QDir::current().absoluteFilePath(files[1]));
    FileDiffViewModel model(session, settings);

    QMainWindow window;
    std::unique_ptr<Timings> timed;
    if (parser.isSet(timings)) {
        std::vector<DiffViewMode> switches;
        for (const QString& name : (parser.isSet(search) && !parser.isSet(switchTo) ? QString() : parser.value(switchTo)).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (name == QStringLiteral("blocks"))
                switches.push_back(DiffViewMode::blocks);
            else if (name == QStringLiteral("fluid"))
                switches.push_back(DiffViewMode::fluid);
            else if (name == QStringLiteral("unified"))
                switches.push_back(DiffViewMode::unified);
            else {
                std::fprintf(stderr, "unknown layout %s: blocks, fluid or unified\n", qPrintable(name));
                return 2;
            }
        }
        // Typing a query switches nowhere unless asked to.
        if (switches.empty() && !(parser.isSet(search) && !parser.isSet(switchTo)))
            switches.push_back(DiffViewMode::fluid);
        timed = std::make_unique<Timings>(window, model, std::move(switches), parser.value(idleReport),
            parser.value(search), parser.value(keyInterval).toInt(), parser.value(resizeHeight).toInt());
        timed->resizeRepeat_ = std::max(1, parser.value(resizeRepeat).toInt());
        timed->otherHeight_ = parser.value(height).toInt();
    }
    auto* view = new FileDiffView(model, settings);
    window.setCentralWidget(view);
    window.setWindowTitle(view->windowTitle());
    QObject::connect(view, &QWidget::windowTitleChanged, &window, &QWidget::setWindowTitle);
    window.resize(parser.value(width).toInt(), parser.value(height).toInt());
    window.show();

    if (parser.isSet(screenshot)) {
        const QString out = parser.value(screenshot);
        const int resized = parser.value(resizeHeight).toInt();
        auto* poll = new QTimer(&window);
        // The file name and height by value: this block ends before the loop runs.
        QObject::connect(poll, &QTimer::timeout, &window, [&model, &window, poll, out, resized] {
            if (model.isLoading() || model.state().kind() == ComparisonState::Kind::loading)
                return;
            poll->stop();
            // One more turn so the view has taken the outcome and painted it.
            QTimer::singleShot(300, &window, [&window, out, resized] {
                if (resized > 0) {
                    window.resize(window.width(), resized);
                    QTimer::singleShot(300, &window, [&window, out] {
                        const bool saved = window.screen()->grabWindow(window.winId()).save(out);
                        std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(out));
                        QApplication::exit(saved ? 0 : 1);
                    });
                    return;
                }
                const bool saved = window.grab().save(out);
                std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(out));
                QApplication::exit(saved ? 0 : 1);
            });
        });
        poll->start(50);
    }
    return app.exec();
}
