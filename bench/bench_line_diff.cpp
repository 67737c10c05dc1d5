// Measures the two-way line diff on a ~400,000-line C-like pair (~10 MB a side, ~1% of lines
// edited) and on a pathological pair made of a few lines repeated many times.
#include <benchmark/benchmark.h>

#include "Diff.h"
#include "LineDiffCorpus.h"

using namespace tavlon;

namespace {

// Four benchmarks put two corpus pairs through one timing loop, each pair once with histogram and
// once with Myers, so that within a pair only the algorithm differs. A pair is generated on first
// use and kept in a function-local static, which both of its benchmarks read and neither changes.
// That happens while the arguments of runDiff are evaluated, before its loop starts, so generating
// the text stays out of the measured time.
struct Inputs {
    TextFile before;
    TextFile after;
};

const Inputs& largeSource()
{
    static const Inputs inputs = [] {
        bench::CorpusPair pair = bench::sourcePair(0x51ce, 400000, 1.0);
        return Inputs { bench::textOf(std::move(pair.before)), bench::textOf(std::move(pair.after)) };
    }();
    return inputs;
}

const Inputs& pathological()
{
    static const Inputs inputs = [] {
        bench::CorpusPair pair = bench::repetitivePair(0xbad, 50000, 8);
        return Inputs { bench::textOf(std::move(pair.before)), bench::textOf(std::move(pair.after)) };
    }();
    return inputs;
}

void runDiff(benchmark::State& state, const Inputs& inputs, DiffEngine::Algorithm algorithm)
{
    DiffOptions options;
    options.slider = DiffOptions::SliderMode::blankLines;
    // Declared outside the loop so that the count of the last pass is still there for the counter;
    // the passes all diff the same texts.
    std::size_t hunks = 0;
    for (auto _ : state) {
        const FileDiff diff = Diff::compute(inputs.before, inputs.after, algorithm, options).value();
        hunks = diff.hunks.size();
        benchmark::DoNotOptimize(hunks);
    }
    state.counters["hunks"] = static_cast<double>(hunks);
    state.counters["lines"] = static_cast<double>(inputs.before.lines.size());
    // Both sides count towards throughput: two texts of about 10 MB give about 20 MB an iteration.
    state.SetBytesProcessed(
        state.iterations() * static_cast<std::int64_t>(inputs.before.bytes.size() + inputs.after.bytes.size()));
}

void BM_LineDiff_Source400k_Histogram(benchmark::State& state)
{
    runDiff(state, largeSource(), DiffEngine::Algorithm::histogram);
}
void BM_LineDiff_Source400k_Myers(benchmark::State& state)
{
    runDiff(state, largeSource(), DiffEngine::Algorithm::myers);
}
void BM_LineDiff_Pathological_Histogram(benchmark::State& state)
{
    runDiff(state, pathological(), DiffEngine::Algorithm::histogram);
}
void BM_LineDiff_Pathological_Myers(benchmark::State& state)
{
    runDiff(state, pathological(), DiffEngine::Algorithm::myers);
}

} // namespace

BENCHMARK(BM_LineDiff_Source400k_Histogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineDiff_Source400k_Myers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineDiff_Pathological_Histogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineDiff_Pathological_Myers)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
