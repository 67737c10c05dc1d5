// The change scan alone (the core of a git review, without its window) against git itself, in the
// same run on the same repository: a working-tree scan of 1,000 and 10,000 modified files plus
// reading the first change's two sides, beside "git status" and "git diff"; a range scan of 2,500
// files beside one "git cat-file --batch" reading the same blobs. Counters as in bench_review_scan:
// "git_ms", "scan_ms" and "ratio". Links the core library only.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <functional>

#include "Git/GitChangeScanner.h"
#include "support/GitBenchSupport.h"

using namespace tavlon;

namespace {

using bench::ChangedRepository;
using bench::millisecondsOf;
using bench::runGitAlone;

void scanBesideGit(benchmark::State& state, const ChangedRepository& repository, const GitDiffScope& scope,
    const std::function<void()>& gitWork)
{
    double gitTotal = 0;
    double scanTotal = 0;
    qsizetype changes = 0;
    // Once untimed, so that git's first run does not alone pay for reading the objects from disk.
    gitWork();
    for (auto _ : state) {
        state.PauseTiming();
        gitTotal += millisecondsOf(gitWork);
        std::optional<QString> root;
        state.ResumeTiming();
        scanTotal += millisecondsOf([&] {
            const auto scanned = GitChangeScanner(repository.path()).scan(scope);
            if (!scanned)
                return;
            changes = scanned->changes.size();
            root = scanned->materializationRoot;
            // The first change's comparison reads both its sides.
            for (const QString& side : { scanned->changes.front().leftURL, scanned->changes.front().rightURL }) {
                QFile file(side);
                if (file.open(QIODevice::ReadOnly))
                    benchmark::DoNotOptimize(file.readAll());
            }
        });
        state.PauseTiming();
        if (root)
            QDir(*root).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["changes"] = double(changes);
    state.counters["git_ms"] = gitTotal / double(state.iterations());
    state.counters["scan_ms"] = scanTotal / double(state.iterations());
    state.counters["ratio"] = scanTotal / gitTotal;
}

void workingTreeBesideStatusAndDiff(benchmark::State& state, int count)
{
    const ChangedRepository repository(count, false);
    scanBesideGit(state, repository, GitDiffScope::workingTree(), [&] {
        runGitAlone(repository.path(), { "status", "--porcelain" });
        runGitAlone(repository.path(), { "diff" });
    });
}

void BM_WorkingTreeScan1000(benchmark::State& state)
{
    workingTreeBesideStatusAndDiff(state, 1000);
}
BENCHMARK(BM_WorkingTreeScan1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WorkingTreeScan10000(benchmark::State& state)
{
    workingTreeBesideStatusAndDiff(state, 10000);
}
BENCHMARK(BM_WorkingTreeScan10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RangeScan2500(benchmark::State& state)
{
    const ChangedRepository repository(2500, true);
    const QString blobs = repository.blobsOfRangeFile();
    scanBesideGit(state, repository, GitDiffScope::range(QStringLiteral("base"), QStringLiteral("head")),
        [&] { runGitAlone(repository.path(), { "cat-file", "--batch" }, blobs); });
}
BENCHMARK(BM_RangeScan2500)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
