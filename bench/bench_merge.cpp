// Measures the three-way merge of a ~400,000-line C-like base with two versions that each edit
// about 1% of the lines independently, and rendering the merged text.
#include <benchmark/benchmark.h>

#include "MergeCorpus.h"
#include "MergeDocument.h"

using namespace tavlon;

namespace {

// Two benchmarks time the merge itself, one per algorithm, and a third times only the rendering of
// a document merged beforehand. All three start from one corpus triple that is generated on first
// use, outside the timed loops, and then shared. The merge takes its texts by move, so each timed
// pass works on a throwaway copy and the shared triple stays whole for the passes and benchmarks
// that follow.
struct Inputs {
    TextFile base;
    TextFile local;
    TextFile remote;
};

const Inputs& largeSource()
{
    static const Inputs inputs = [] {
        bench::CorpusTriple triple = bench::sourceTriple(0x3e4a, 400000, 1.0);
        return Inputs { bench::textOf(std::move(triple.base)), bench::textOf(std::move(triple.local)),
            bench::textOf(std::move(triple.remote)) };
    }();
    return inputs;
}

void runMerge(benchmark::State& state, DiffEngine::Algorithm algorithm)
{
    const Inputs& inputs = largeSource();
    std::int64_t decisions = 0, conflicts = 0;
    for (auto _ : state) {
        // The caller hands its decoded texts over; copying them is not part of the merge.
        state.PauseTiming();
        // Moving from the shared inputs instead would leave the second pass with emptied texts.
        Inputs copy = inputs;
        state.ResumeTiming();
        const MergeDocument document = MergeDocument::merge(
            std::move(copy.base), std::move(copy.local), std::move(copy.remote), algorithm, {}, {}).value();
        decisions = document.decisionCount();
        conflicts = static_cast<std::int64_t>(document.conflicts().size());
        benchmark::DoNotOptimize(decisions);
    }
    state.counters["lines"] = static_cast<double>(inputs.base.lines.size());
    state.counters["decisions"] = static_cast<double>(decisions);
    state.counters["conflicts"] = static_cast<double>(conflicts);
}

void BM_Merge_Source400k_Histogram(benchmark::State& state)
{
    runMerge(state, DiffEngine::Algorithm::histogram);
}
void BM_Merge_Source400k_Myers(benchmark::State& state)
{
    runMerge(state, DiffEngine::Algorithm::myers);
}

void BM_MergeRender_Source400k(benchmark::State& state)
{
    const Inputs& inputs = largeSource();
    // Merged once before the loop, so that only render() is timed. The inputs are passed as
    // lvalues and so stay intact.
    const MergeDocument document = MergeDocument::merge(
        inputs.base, inputs.local, inputs.remote, DiffEngine::Algorithm::histogram, {}, { "LOCAL", "BASE", "REMOTE" }).value();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string merged = document.render();
        bytes = merged.size();
        benchmark::DoNotOptimize(bytes);
    }
    // The same document is rendered each time, so the size of the last text holds for all passes.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

} // namespace

BENCHMARK(BM_Merge_Source400k_Histogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge_Source400k_Myers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeRender_Source400k)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
