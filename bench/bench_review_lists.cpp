// Measures what a large review lists: arranging 20,000 changed files in about 2,000 folders
// (flat, grouped, tree; with and without a filter) and scanning a 20,000-pair review manifest.
#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

#include <random>

#include "Review/PairsReviewScanner.h"
#include "Review/ReviewOutline.h"

using namespace tavlon;

namespace {

// Paths three to five folders deep, spread over ~2,000 folders, in the order git would list them.
const QList<GitFileChange>& changes()
{
    // Built on the first call and kept for the life of the process, so both outline benchmarks
    // work on the same 20,000 entries and callers get a reference, not a copy.
    static const QList<GitFileChange> value = [] {
        // The fixed seed makes std::mt19937 yield the same sequence every time, which keeps the
        // spread over folders comparable between runs.
        std::mt19937 random(0x7e71);
        QStringList folders;
        for (int top = 0; top < 10; ++top)
            for (int middle = 0; middle < 20; ++middle)
                for (int leaf = 0; leaf < 10; ++leaf)
                    folders.append(QStringLiteral("src/module%1/part%2/leaf%3").arg(top).arg(middle).arg(leaf));
        QList<GitFileChange> list;
        for (int i = 0; i < 20000; ++i) {
            GitFileChange change;
            // The index in the file name keeps paths unique when two files draw the same folder.
            // The modulo holds the draw within 0 to 1999, the 10 x 20 x 10 folders made above.
            change.path = folders[int(random() % folders.size())] + QStringLiteral("/File%1.cpp").arg(i);
            change.status = i % 7 == 0 ? GitChangeStatus::added : GitChangeStatus::modified;
            list.append(change);
        }
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
        return list;
    }();
    return value;
}

void BM_ReviewOutline(benchmark::State& state)
{
    // The argument is cast straight to the enum, so the values 0, 1 and 2 given at registration
    // have to stay in step with the enumerators of ReviewListMode.
    const auto mode = ReviewListMode(state.range(0));
    const ReviewFilter filter = state.range(1) ? ReviewFilter { QStringLiteral("file1"), std::nullopt } : ReviewFilter::empty();
    for (auto _ : state) {
        ReviewOutlineResult result = ReviewOutline::build(changes(), mode, {}, filter, std::nullopt);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ReviewOutline)->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } })->ArgNames({ "mode", "filtered" })->Unit(benchmark::kMillisecond);

void BM_PathOutlineTree(benchmark::State& state)
{
    QList<PathOutlineItem> items;
    for (const GitFileChange& change : changes())
        items.append({ change.path, change.path });
    for (auto _ : state) {
        PathOutlineResult result = PathOutline::build(items, ReviewListMode::tree, {});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_PathOutlineTree)->Unit(benchmark::kMillisecond);

void BM_PairsScan(benchmark::State& state)
{
    QTemporaryDir folder;
    QJsonArray pairs;
    for (int i = 0; i < 20000; ++i) {
        // i % 200 puts 100 files in each of 200 folders: i = 201 gives d1/f201.txt. Both sides of
        // a pair share this relative name.
        const QString name = QStringLiteral("d%1/f%2.txt").arg(i % 200).arg(i);
        const QString left = folder.filePath(QStringLiteral("before/") + name);
        const QString right = folder.filePath(QStringLiteral("after/") + name);
        for (const QString& path : { left, right }) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("x\n");
        }
        pairs.append(QJsonObject { { "left", left }, { "right", right } });
    }
    const QString manifest = folder.filePath(QStringLiteral("pairs.json"));
    QFile file(manifest);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject { { "pairs", pairs } }).toJson());
    // The QFile lives until the function ends, so it is closed by hand to flush its buffer before
    // the scanner reads the manifest.
    file.close();
    const PairsReviewScanner scanner(manifest);
    for (auto _ : state) {
        auto outcome = scanner.scan({});
        benchmark::DoNotOptimize(outcome);
    }
}
// With a set iteration count the library makes no trial runs, each of which would write the 40,000
// files again.
BENCHMARK(BM_PairsScan)->Unit(benchmark::kMillisecond)->Iterations(5);

// Thousands of files of one name in different folders (every folder's CMakeLists.txt, say): each
// display name after the first takes a number.
void BM_PairsScanOneName(benchmark::State& state)
{
    QTemporaryDir folder;
    QJsonArray pairs;
    for (int i = 0; i < int(state.range(0)); ++i) {
        const QString name = QStringLiteral("d%1/CMakeLists.txt").arg(i);
        // Unlike in BM_PairsScan, no file is written: these paths stand only in the manifest.
        pairs.append(QJsonObject { { "left", folder.filePath(QStringLiteral("before/") + name) },
            { "right", folder.filePath(QStringLiteral("after/") + name) } });
    }
    const QString manifest = folder.filePath(QStringLiteral("pairs.json"));
    QFile file(manifest);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject { { "pairs", pairs } }).toJson());
    file.close();
    const PairsReviewScanner scanner(manifest);
    for (auto _ : state) {
        auto outcome = scanner.scan({});
        benchmark::DoNotOptimize(outcome);
    }
}
// The second size has four times the pairs, so linear work takes about four times as long and
// quadratic work about sixteen.
BENCHMARK(BM_PairsScanOneName)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// This main creates no Qt application object, so what is measured here has to work without one.
BENCHMARK_MAIN();
