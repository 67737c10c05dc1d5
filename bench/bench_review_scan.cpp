// A git review against git itself, in the same run on the same repository: from opening a review to
// its list and first comparison shown, beside "git status" and "git diff" of that change (1,000 and
// 10,000 modified files in the working tree), and a range review of 2,500 files beside one
// "git cat-file --batch" reading the same blobs. The repositories are made with git before the
// timing. Counters: "git_ms" is git's time for the same work, "review_ms" the review's, "ratio" the
// one over the other.
#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>

#include <functional>

#include "Comparison/FileDiffViewModel.h"
#include "Review/GitReviewViewModel.h"
#include "support/GitBenchSupport.h"
#include "support/QtBenchmarkMain.h"
#include "support/ReviewBenchSupport.h"

using namespace tavlon;

namespace {

using bench::ChangedRepository;
using bench::millisecondsOf;
using bench::runGitAlone;
using bench::waitFor;

// From the scan's start to the list and the first change's comparison ready; answers the changes.
qsizetype listAndFirstDetail(GitReviewViewModel& model)
{
    model.rescan();
    waitFor([&] { return !model.isScanning(); });
    if (model.changes().isEmpty())
        return 0;
    const auto detail = model.detailModel(model.changes().front());
    detail->load();
    waitFor([&] { return detail->state().kind() != ComparisonState::Kind::loading; });
    return model.changes().size();
}

void reviewBesideGit(benchmark::State& state, const ChangedRepository& repository, const GitDiffScope& scope,
    const std::function<void()>& gitWork)
{
    double gitTotal = 0;
    double reviewTotal = 0;
    qsizetype changes = 0;
    // Once untimed, so that git's first run does not alone pay for reading the objects from disk.
    gitWork();
    for (auto _ : state) {
        state.PauseTiming();
        gitTotal += millisecondsOf(gitWork);
        bench::Review review(repository.path(), scope);
        state.ResumeTiming();
        reviewTotal += millisecondsOf([&] { changes = listAndFirstDetail(*review.model); });
        // The teardown (removing the review's folder) is not part of opening it.
        state.PauseTiming();
        review.model->tearDown();
        state.ResumeTiming();
    }
    state.counters["changes"] = double(changes);
    state.counters["git_ms"] = gitTotal / double(state.iterations());
    state.counters["review_ms"] = reviewTotal / double(state.iterations());
    state.counters["ratio"] = reviewTotal / gitTotal;
}

void workingTreeBesideStatusAndDiff(benchmark::State& state, int count)
{
    const ChangedRepository repository(count, false);
    reviewBesideGit(state, repository, GitDiffScope::workingTree(), [&] {
        runGitAlone(repository.path(), { "status", "--porcelain" });
        runGitAlone(repository.path(), { "diff" });
    });
}

void BM_WorkingTreeReview1000(benchmark::State& state)
{
    workingTreeBesideStatusAndDiff(state, 1000);
}
BENCHMARK(BM_WorkingTreeReview1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WorkingTreeReview10000(benchmark::State& state)
{
    workingTreeBesideStatusAndDiff(state, 10000);
}
BENCHMARK(BM_WorkingTreeReview10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A range of 2,500 changed files beside one batched read of both sides' blobs.
void BM_RangeReview2500(benchmark::State& state)
{
    const ChangedRepository repository(2500, true);
    const QString blobs = repository.blobsOfRangeFile();
    reviewBesideGit(state, repository, GitDiffScope::range(QStringLiteral("base"), QStringLiteral("head")),
        [&] { runGitAlone(repository.path(), { "cat-file", "--batch" }, blobs); });
}
BENCHMARK(BM_RangeReview2500)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
