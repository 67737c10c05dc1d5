// Measures the folder window's per-tick work on a 100,000-entry tree: the model's flush of
// 10,000 statuses (apply, roll-up, rows, equality test) with "Changes Only" and with "All", the
// table's item model taking the new rows with 2,000 folders expanded, and one paint of the
// table. Runs offscreen.
#include <benchmark/benchmark.h>

#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include "Folder/FolderCompareViewModel.h"
#include "Folder/FolderTableChrome.h"
#include "Folder/FolderTableDelegate.h"
#include "Folder/FolderTableModel.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/UserDefaults.h"
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

// 100,000 files in 2,000 folders of 50 (40 top folders of 50 subfolders), all still scanning.
ScanNode bigTree(std::vector<QString>& files)
{
    ScanNode root;
    root.isDirectory = true;
    for (int a = 0; a < 40; ++a) {
        ScanNode outer;
        outer.isDirectory = true;
        outer.name = QStringLiteral("part%1").arg(a);
        outer.relativePath = outer.name;
        // Folders get empty metadata on both sides, so they count as present left and right.
        outer.left = outer.right = EntryMetadata {};
        for (int b = 0; b < 50; ++b) {
            ScanNode inner;
            inner.isDirectory = true;
            inner.name = QStringLiteral("module%1").arg(b);
            inner.relativePath = outer.relativePath + u'/' + inner.name;
            inner.left = inner.right = EntryMetadata {};
            for (int c = 0; c < 50; ++c) {
                ScanNode file;
                file.name = QStringLiteral("source%1.cpp").arg(c);
                file.relativePath = inner.relativePath + u'/' + file.name;
                file.left = file.right = EntryMetadata {qint64(1000 + c), std::nullopt};
                // The path has to be saved before the node is moved into its parent, because the
                // move leaves the node's strings in an unspecified state. Paths are appended in
                // tree order, so file c of subfolder b in top folder a has index a * 2500 + b * 50
                // + c.
                files.push_back(file.relativePath);
                inner.children.push_back(std::move(file));
            }
            outer.children.push_back(std::move(inner));
        }
        root.children.push_back(std::move(outer));
    }
    return root;
}

// The members depend on each other in order: the settings file lies in the temporary folder, the
// store uses the settings, and the model uses the store. They are built in this order and
// destroyed in reverse, so don't reorder them.
struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults = UserDefaults::open(dir.filePath("defaults.json"));
    SessionStore store {std::make_shared<RecentComparisons>(*defaults), HistoryStore(dir.filePath("History"))};
    std::vector<QString> files;
    std::unique_ptr<FolderCompareViewModel> model;

    explicit Setup(FolderFilter filter)
    {
        ComparisonSession session;
        session.id = QUuid::createUuid();
        // Both sides name the same temporary folder because the session needs a request. The
        // entries to show come from the tree event below, not from that folder.
        session.request = ComparisonRequest::folderDiff(dir.path(), dir.path());
        model = std::make_unique<FolderCompareViewModel>(session, false, IgnoreRuleSet::minimal(), store);
        model->setFilter(filter);
        // Values in a braced list are evaluated left to right, so bigTree() has filled the list of
        // files before its size is read. Parentheses would not promise that order, and the count
        // could come out as 0.
        model->handle(ScanEvent {ScanEvent::Tree {bigTree(files), int(files.size()), 0}});
    }
};

void tick(benchmark::State& state, FolderFilter filter)
{
    Setup setup(filter);
    QRandomGenerator random(0x71c4); // fixed random start
    // Carries on across iterations, so each tick resolves the next 10,000 files and the eleventh
    // starts again at the first.
    size_t next = 0;
    for (auto _ : state) {
        // Building the events is kept out of the figure; handing them to the model and flushing
        // them is what gets timed.
        state.PauseTiming();
        std::vector<ScanEvent> events;
        events.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            const QString& path = setup.files[next++ % setup.files.size()];
            // About one file in 100 comes out modified, roughly 100 in a tick.
            events.push_back(ScanEvent {ScanEvent::Resolved {path,
                random.bounded(100) == 0 ? FolderEntryStatus::modified : FolderEntryStatus::identical}});
        }
        state.ResumeTiming();
        for (const ScanEvent& event : events)
            setup.model->handle(event);
        setup.model->flushPending();
    }
}
void BM_FolderTickChangesOnly(benchmark::State& state) { tick(state, FolderFilter::changesOnly); }
void BM_FolderTickAll(benchmark::State& state) { tick(state, FolderFilter::all); }
BENCHMARK(BM_FolderTickChangesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderTickAll)->Unit(benchmark::kMillisecond);

// The table over "All" rows, 2,000 folders expanded; each tick 1 % of the files change status.
struct TableSetup : Setup {
    FolderTableChrome view;
    FolderTableModel table;
    TableSetup() : Setup(FolderFilter::all)
    {
        // Every file starts out identical, which gives changeOnePercent() a known state to flip.
        for (size_t i = 0; i < files.size(); ++i)
            model->handle(ScanEvent {ScanEvent::Resolved {files[i], FolderEntryStatus::identical}});
        model->flushPending();
        view.setModel(&table);
        // A view does not take ownership of its delegate, so the delegate is made a child of the
        // view and is deleted with it.
        view.setItemDelegate(new FolderTableDelegate(&view));
        view.resize(1600, 1000);
        // The rows must be there before the folders are expanded, because expanding only reaches
        // items the table already has.
        table.setRows(model->rows());
        view.expandToDepth(1); // 40 + 2,000 folders
        view.show();
        // Lets the events from showing the window run now, so they don't fall into the first timed
        // iteration.
        QApplication::processEvents();
    }
    void changeOnePercent(size_t& next)
    {
        for (int i = 0; i < 1000; ++i) {
            // Steps of 97 scatter the changes: files 0, 97, 194 and so on. As 97 shares no factor
            // with 100,000, no file comes up again until all have been visited.
            const QString& path = files[(next++ * 97) % files.size()];
            const FolderNode* node = model->tree()->node(path);
            // Flipping the status makes each of the 1,000 events a real change. Reading the old
            // status here works although the events are flushed only after the loop, because no
            // file occurs twice in one batch. The node is used unchecked, which holds since the
            // paths come from the tree itself.
            const auto status = node->status == FolderEntryStatus::identical ? FolderEntryStatus::modified
                                                                            : FolderEntryStatus::identical;
            model->handle(ScanEvent {ScanEvent::Resolved {path, status}});
        }
        model->flushPending();
    }
};

void BM_FolderTableTakesRows(benchmark::State& state)
{
    TableSetup setup;
    size_t next = 0;
    for (auto _ : state) {
        // The model's own work on the new statuses is left out. Fetching its rows and giving them
        // to the table is timed.
        state.PauseTiming();
        setup.changeOnePercent(next);
        state.ResumeTiming();
        setup.table.setRows(setup.model->rows());
    }
}
BENCHMARK(BM_FolderTableTakesRows)->Unit(benchmark::kMillisecond);

void BM_FolderTablePaint(benchmark::State& state)
{
    TableSetup setup;
    // Premultiplied ARGB is a format Qt paints into quickly, so converting pixels adds little to
    // the figure.
    QImage image(setup.view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    setup.view.viewport()->render(&image); // lays the items out once
    for (auto _ : state)
        setup.view.viewport()->render(&image);
}
BENCHMARK(BM_FolderTablePaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
