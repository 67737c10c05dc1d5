// Measures the folder comparison core on 100,000 files: building the tree, applying a batch of
// statuses with one roll-up, making the rows, matching exclusion rules, and a whole scan of two
// generated trees on disk (both phases, warm caches).
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include "Folder/FolderDiffTree.h"
#include "Folder/FolderScanner.h"
#include "Folder/IgnoreRuleSet.h"
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

// 100,000 files in 5,000 folders (100 top folders of 50 subfolders, 20 files each).
const ScanNode& bigScan()
{
    // The lambda runs on the first call only, and every later call hands back the same tree.
    // Callers fetch it before their timed loop, so generating it costs nothing there. Because it
    // is shared and const, a benchmark can't leave changes in it for the next one.
    static const ScanNode root = [] {
        ScanNode top;
        top.isDirectory = true;
        QRandomGenerator random(0x5eed); // fixed random start, for repeatable figures
        for (int a = 0; a < 100; ++a) {
            ScanNode outer;
            outer.isDirectory = true;
            outer.name = QStringLiteral("folder%1").arg(a);
            // A top folder's path is its bare name, with no leading slash, and each deeper level
            // adds a slash and its own name, as in "folder3/sub7/file12.txt". The root keeps an
            // empty path.
            outer.relativePath = outer.name;
            for (int b = 0; b < 50; ++b) {
                ScanNode inner;
                inner.isDirectory = true;
                inner.name = QStringLiteral("sub%1").arg(b);
                inner.relativePath = outer.relativePath + u'/' + inner.name;
                for (int c = 0; c < 20; ++c) {
                    ScanNode file;
                    file.name = QStringLiteral("file%1.txt").arg(c);
                    file.relativePath = inner.relativePath + u'/' + file.name;
                    // The upper bound is exclusive, so sizes run from 1 to 8,999. The right side
                    // copies the left, so the metadata alone shows no difference between the two.
                    file.left = EntryMetadata {qint64(random.bounded(1, 9000)), std::nullopt};
                    file.right = file.left;
                    // push_back copies the node here, so a folder must have all its children
                    // before it is pushed into its parent. Anything added to it afterwards would
                    // not reach the tree.
                    inner.children.push_back(file);
                }
                outer.children.push_back(inner);
            }
            top.children.push_back(outer);
        }
        return top;
    }();
    return root;
}

// Walks depth first and takes each node without children as a file. Files of one folder therefore
// stay next to each other in the result, in the order in which the tree holds them.
std::vector<QString> filePaths(const FolderDiffTree& tree)
{
    std::vector<QString> paths;
    // A lambda can't name itself in its own body, so it is held in a std::function that it
    // captures by reference and calls for each child.
    std::function<void(const FolderNode&)> walk = [&](const FolderNode& node) {
        if (!node.hasChildren)
            paths.push_back(node.relativePath);
        for (const auto& child : node.children)
            walk(*child);
    };
    walk(tree.root());
    return paths;
}

// Every file resolved identical except every 100th, modified.
void resolveAll(FolderDiffTree& tree)
{
    const std::vector<QString> paths = filePaths(tree);
    // Indices 0, 100, 200 and so on become modified, 1,000 files in all. With 20 files to a folder
    // and the paths in folder order, that puts one modified file in every fifth folder.
    for (size_t i = 0; i < paths.size(); ++i)
        tree.setStatus(i % 100 == 0 ? FolderEntryStatus::modified : FolderEntryStatus::identical, paths[i]);
    tree.recomputeRollups();
}

void BM_FolderTreeBuild(benchmark::State& state)
{
    const ScanNode& scan = bigScan();
    for (auto _ : state) {
        // The tree lives for one iteration, so the figure includes its destruction as well as its
        // construction.
        FolderDiffTree tree(scan);
        benchmark::DoNotOptimize(tree.totals());
    }
}
BENCHMARK(BM_FolderTreeBuild)->Unit(benchmark::kMillisecond);

void BM_FolderTreeBatchAndRollUp(benchmark::State& state)
{
    FolderDiffTree tree(bigScan());
    const std::vector<QString> paths = filePaths(tree);
    size_t offset = 0;
    for (auto _ : state) {
        // Steps of 7 spread the batch over the folders instead of filling one after another. The
        // largest step is 9,999 * 7 = 69,993, below the 100,000 paths, so no path comes twice in a
        // batch. The offset then moves on by 10,000 and is back at the same starting path after
        // ten iterations.
        for (size_t i = 0; i < 10000; ++i)
            tree.setStatus(FolderEntryStatus::identical, paths[(offset + i * 7) % paths.size()]);
        tree.recomputeRollups();
        offset += 10000;
    }
}
BENCHMARK(BM_FolderTreeBatchAndRollUp)->Unit(benchmark::kMillisecond);

void rowsBenchmark(benchmark::State& state, FolderFilter filter, FolderSortField field)
{
    FolderDiffTree tree(bigScan());
    resolveAll(tree);
    tree.rows(filter, {}, {field, true}); // collation keys are made once per tree
    for (auto _ : state) {
        QList<FolderRow> rows = tree.rows(filter, {}, {field, true});
        // Compacting is part of the timed work. Each row is moved into compact() and replaced by
        // what comes back, so the list keeps its length and order.
        for (FolderRow& row : rows)
            row = FolderDiffTree::compact(std::move(row));
        benchmark::DoNotOptimize(rows.size());
    }
}
void BM_FolderRowsAllByName(benchmark::State& state) { rowsBenchmark(state, FolderFilter::all, FolderSortField::name); }
void BM_FolderRowsAllBySize(benchmark::State& state) { rowsBenchmark(state, FolderFilter::all, FolderSortField::leftSize); }
void BM_FolderRowsChangesOnly(benchmark::State& state)
{
    // resolveAll() left one file in 100 modified, so this filter has changes to find among mostly
    // identical files.
    rowsBenchmark(state, FolderFilter::changesOnly, FolderSortField::name);
}
BENCHMARK(BM_FolderRowsAllByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderRowsAllBySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderRowsChangesOnly)->Unit(benchmark::kMillisecond);

// 100,000 paths up to 8 deep against the built-ins, 50 typical patterns and a line that a
// backtracking matcher takes ~40 ms per long name on.
void BM_IgnoreRules(benchmark::State& state)
{
    QStringList patterns {"node_modules/", "*.o", "*.pyc", "*.py[cod]", "__pycache__/", "build/", "/dist", "*.log",
        ".env", ".env.*", "*.swp", "*~", ".idea/", ".vscode/", "coverage/", "*.class", "target/", "*.tmp", "tmp/",
        "out/", "bin/", "obj/", "*.so", "*.dylib", "*.dll", "*.exe", "*.a", "*.lib", ".cache/", "*.egg-info/",
        "vendor/", "Pods/", "DerivedData/", "*.xcuserstate", "doc/**/*.pdf", "logs/**", "**/generated", "*.min.js",
        "*.map", "npm-debug.log*", "yarn-error.log", ".DS_Store?", "Thumbs.db", "*.bak", "*.orig", "[Dd]ebug/",
        "[Rr]elease/", "x64/", "*.user", "!keep.log"};
    // This pattern wants eight a's and then a final b. The long run of a's among the path parts
    // below satisfies the a's in many ways but has no b, which is the costly case for a matcher
    // that tries them all.
    patterns << "*a*a*a*a*a*a*a*a*b";
    const IgnoreRuleSet rules(patterns, true, true);
    std::vector<QString> paths;
    QRandomGenerator random(0x1a2b);
    const QStringList parts {"src", "lib", "core", "a", "test", "docs", "build", "internal", "utils", "aaaaaaaaaaaaaaaa"};
    for (int i = 0; i < 100000; ++i) {
        // Depth is 1 to 8 and counts the file name, so the loop below adds depth - 1 folders.
        // Depth 1 gives a bare file name, depth 8 seven folders and a file.
        const int depth = random.bounded(1, 9);
        QStringList components;
        for (int d = 0; d + 1 < depth; ++d)
            components << parts[random.bounded(parts.size())];
        // The number keeps names unique, and i % 3 picks the ending: file3.txt, file4.o,
        // file5.cpp. About a third of the paths thus end in .o, which "*.o" matches.
        components << QStringLiteral("file%1%2").arg(i).arg(i % 3 == 0 ? ".txt" : (i % 3 == 1 ? ".o" : ".cpp"));
        paths.push_back(components.join(u'/'));
    }
    for (auto _ : state) {
        // Adding up the answers gives the loop a result that depends on each call, so the compiler
        // can't drop any of them.
        int excluded = 0;
        for (const QString& path : paths)
            excluded += rules.isIgnored(path, false);
        benchmark::DoNotOptimize(excluded);
    }
}
BENCHMARK(BM_IgnoreRules)->Unit(benchmark::kMillisecond);

// Two trees of 100,000 files in 2,000 folders, 1–8 KB each; 1 % of the right files have another
// size and 0.1 % the same size with one byte changed. Made once under the temporary folder.
struct GeneratedTrees {
    // Owns the folder on disk and removes it with everything in it when destroyed, so the
    // generated trees last as long as this object.
    QTemporaryDir dir;
    // Bytes on both sides of the pairs whose sizes match.
    qint64 sameSizeBytes = 0;
    GeneratedTrees()
    {
        QRandomGenerator random(0x7ee5);
        for (int folder = 0; folder < 2000; ++folder) {
            // Gives 50 top folders of 40 subfolders each; folder 85 becomes "d2/e5".
            const QString relative = QStringLiteral("d%1/e%2").arg(folder / 40).arg(folder % 40);
            QDir(dir.path()).mkpath(QStringLiteral("L/") + relative);
            QDir(dir.path()).mkpath(QStringLiteral("R/") + relative);
            for (int file = 0; file < 50; ++file) {
                const int index = folder * 50 + file;
                // Each file is one letter repeated, 1,024 to 8,192 bytes long.
                QByteArray bytes(random.bounded(1024, 8193), 'a' + char(index % 26));
                const QString name = relative + QStringLiteral("/f%1.txt").arg(file);
                // The left file must be written before the bytes are altered below, since both
                // sides start from the same buffer.
                write(QStringLiteral("L/") + name, bytes);
                // Index 0, 100, 200 and so on gets one byte more. Index 1, 1001, 2001 and so on
                // keeps its size but gets a '#' in the middle, which no file holds otherwise, so
                // the contents are sure to differ. The two groups never overlap, as 1001 % 100 is
                // 1.
                if (index % 100 == 0)
                    bytes.append('x');
                else if (index % 1000 == 1)
                    bytes[bytes.size() / 2] = '#';
                // Counts both sides, so a pair of 3,000-byte files adds 6,000.
                if (index % 100 != 0)
                    sameSizeBytes += 2 * bytes.size();
                write(QStringLiteral("R/") + name, bytes);
            }
        }
    }
    void write(const QString& relative, const QByteArray& bytes)
    {
        // Opening a file does not create its folders, so the constructor's mkpath calls have to
        // come first.
        QFile file(dir.filePath(relative));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
};

void BM_FolderScanWarm(benchmark::State& state)
{
    // Static, so the files are written once even if the library enters this function several
    // times, and before the timed loop starts.
    static GeneratedTrees trees;
    const FolderScanner scanner(trees.dir.filePath("L"), trees.dir.filePath("R"), IgnoreRuleSet::minimal());
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto stream = scanner.scan();
        double walkMs = 0;
        int resolved = 0;
        for (bool done = false; !done;) {
            for (const ScanEvent& event : stream->take()) {
                // The tree event marks the end of the first phase. The time is taken when this
                // loop sees the event, so the one-millisecond sleep between polls limits how exact
                // it is.
                if (std::holds_alternative<ScanEvent::Tree>(event.value))
                    walkMs = double(timer.nsecsElapsed()) / 1e6;
                resolved += std::holds_alternative<ScanEvent::Resolved>(event.value);
            }
            done = stream->isEnded();
            if (!done)
                QThread::msleep(1);
        }
        state.counters["walk_ms"] = walkMs;
        // Whatever is left of the total after the walk: 900 ms in all with a 250 ms walk gives
        // 650. The counters are overwritten in each iteration, so the report shows the last one.
        state.counters["compare_ms"] = double(timer.nsecsElapsed()) / 1e6 - walkMs;
        state.counters["pairs"] = resolved;
    }
    // Worked out from the sizes of the generated files, not measured during the scan.
    state.counters["content_MB_read"] = double(trees.sameSizeBytes) / 1e6;
}
BENCHMARK(BM_FolderScanWarm)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
