// Measures building the row maps of a comparison for the ~400,000-line pair of the line diff
// benchmark: the hunk pairing, the side-by-side, fluid and unified maps, and the collapse plan of
// one pane built and applied. The diff itself is timed alongside for scale.
#include <benchmark/benchmark.h>

#include "Diff.h"
#include "LineDiffCorpus.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/FluidMap.h"
#include "RowModel/HunkPairing.h"
#include "RowModel/UnifiedMap.h"

using namespace tavlon;

namespace {

// The two texts and what is derived from them: `diff` comes from the texts, `paired` from the
// texts and `diff`, so the fields must be filled in that order. The lambdas below initialize the
// struct by position, so a moved or added field has to be matched there.
struct Inputs {
    TextFile before;
    TextFile after;
    FileDiff diff;
    std::vector<DiffHunk> paired;
};

// Shared by the stored diffs and the timed ones, so that both do the same work and the hunk
// counters describe what was timed.
DiffOptions options()
{
    DiffOptions result;
    result.slider = DiffOptions::SliderMode::blankLines;
    return result;
}

// Built at the first call and kept until the process ends, so it does not matter which benchmark
// runs first or which ones a filter leaves out. Every caller reads the same object.
const Inputs& inputs()
{
    static const Inputs value = [] {
        bench::CorpusPair pair = bench::sourcePair(0x51ce, 400000, 1.0);
        Inputs result { bench::textOf(std::move(pair.before)), bench::textOf(std::move(pair.after)), {}, {} };
        // The texts are read from `result`, as those in `pair` have been moved out by now. The
        // pairing below needs this diff in turn.
        result.diff = Diff::compute(result.before, result.after, DiffEngine::Algorithm::histogram, options()).value();
        result.paired = HunkPairing::split(result.before, result.after, DiffOptions::Whitespace::exact, result.diff);
        return result;
    }();
    return value;
}

// The same source with every 100th group of 4 lines rewritten into 6: the 4 lines edited and 2 new
// lines between them, so that every hunk is unequal and goes through the similarity alignment.
const Inputs& unequalHunks()
{
    // Building this set calls inputs() and so builds that one first, if no benchmark has done so
    // yet.
    static const Inputs value = [] {
        const TextFile source = inputs().before;
        std::string before, after;
        for (std::size_t i = 0; i < source.lines.size(); ++i) {
            // The range holds offsets into `source.bytes`. The line is copied without its ending,
            // and a newline is added by hand on both sides.
            const ByteRange range = source.lines[i].content();
            const std::string line(source.bytes.begin() + range.lowerBound, source.bytes.begin() + range.upperBound);
            before.append(line).push_back('\n');
            if (i % 100 >= 4) {
                after.append(line).push_back('\n');
                continue;
            }
            after.append(line).append(" /* edited */\n");
            // For i = 200 to 203, `after` gets 200, 201, log_value(201), 202, log_value(202), 203:
            // six lines against four. The number makes each added line differ from the other added
            // ones.
            if (i % 100 == 1 || i % 100 == 2)
                after.append("    log_value(").append(std::to_string(i)).append(");\n");
        }
        Inputs result { bench::textOf(std::move(before)), bench::textOf(std::move(after)), {}, {} };
        result.diff = Diff::compute(result.before, result.after, DiffEngine::Algorithm::histogram, options()).value();
        result.paired = HunkPairing::split(result.before, result.after, DiffOptions::Whitespace::exact, result.diff);
        return result;
    }();
    return value;
}

// Describes inputs() whatever was measured, which is why the benchmarks over unequalHunks() set
// their own counters. `lines` counts the `before` text alone.
void addCounters(benchmark::State& state)
{
    state.counters["lines"] = static_cast<double>(inputs().before.lines.size());
    state.counters["hunks"] = static_cast<double>(inputs().diff.hunks.size());
    state.counters["paired"] = static_cast<double>(inputs().paired.size());
}

void BM_RowMaps_Diff(benchmark::State& state)
{
    // The result is a temporary, so its destruction is timed along with its making; DoNotOptimize
    // keeps the compiler from dropping a result nobody reads.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Diff::compute(inputs().before, inputs().after, DiffEngine::Algorithm::histogram, options()).value());
    addCounters(state);
}

void BM_RowMaps_HunkPairing(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            HunkPairing::split(inputs().before, inputs().after, DiffOptions::Whitespace::exact, inputs().diff));
    addCounters(state);
}

void BM_RowMaps_HunkPairing_UnequalHunks(benchmark::State& state)
{
    // Fetched ahead of the loop, so that building the texts, their diff and the stored pairing
    // stays out of the time.
    const Inputs& in = unequalHunks();
    for (auto _ : state)
        benchmark::DoNotOptimize(HunkPairing::split(in.before, in.after, DiffOptions::Whitespace::exact, in.diff));
    state.counters["hunks"] = static_cast<double>(in.diff.hunks.size());
    state.counters["paired"] = static_cast<double>(in.paired.size());
}

void BM_RowMaps_Diff_UnequalHunks(benchmark::State& state)
{
    const Inputs& in = unequalHunks();
    for (auto _ : state)
        benchmark::DoNotOptimize(Diff::compute(in.before, in.after, DiffEngine::Algorithm::histogram, options()).value());
    state.counters["hunks"] = static_cast<double>(in.diff.hunks.size());
}

// Reads the stored diff and pairing, so the time is that of the map alone. The fluid and unified
// benchmarks below work the same way.
void BM_RowMaps_Alignment(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(AlignmentMap(inputs().diff, inputs().paired));
    addCounters(state);
}

void BM_RowMaps_Fluid(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FluidMap(inputs().diff, inputs().paired));
    addCounters(state);
}

void BM_RowMaps_Unified(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(UnifiedMap(inputs().diff, inputs().paired));
    addCounters(state);
}

void BM_RowMaps_CollapsePlan(benchmark::State& state)
{
    // The map and its block list are input here and are built once, untimed; the left pane stands
    // for both.
    const AlignmentMap map(inputs().diff, inputs().paired);
    std::vector<RowRange> blocks;
    for (const ChangeBlock& block : map.blocks)
        blocks.push_back(block.leftRows);
    std::size_t folds = 0;
    for (auto _ : state) {
        // The plan is rebuilt in each iteration, so the time covers making it as well as applying
        // it to the left rows.
        const CollapsePlan plan(map.rowCount(), blocks, 3, 10);
        const CollapsedRows rows = plan.collapse(map.leftRows);
        // Each iteration has the same input, so the count left by the last one holds for all.
        folds = rows.folds.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["folds"] = static_cast<double>(folds);
}

// Everything a load builds after the diff: pairing and the three maps.
void BM_RowMaps_AllAfterDiff(benchmark::State& state)
{
    for (auto _ : state) {
        // Kept in a variable because all three maps read it: the pairing runs once per iteration,
        // and the total can be set against the separate benchmarks above.
        const std::optional<std::vector<DiffHunk>> paired
            = HunkPairing::split(inputs().before, inputs().after, DiffOptions::Whitespace::exact, inputs().diff);
        benchmark::DoNotOptimize(AlignmentMap(inputs().diff, paired));
        benchmark::DoNotOptimize(FluidMap(inputs().diff, paired));
        benchmark::DoNotOptimize(UnifiedMap(inputs().diff, paired));
    }
    addCounters(state);
}

} // namespace

BENCHMARK(BM_RowMaps_Diff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowMaps_HunkPairing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowMaps_Diff_UnequalHunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowMaps_HunkPairing_UnequalHunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowMaps_Alignment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowMaps_Fluid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowMaps_Unified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowMaps_CollapsePlan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowMaps_AllAfterDiff)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
