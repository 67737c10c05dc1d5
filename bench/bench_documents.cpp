// Measures building the documents of a comparison for the ~400,000-line pair of the line diff
// benchmark: one side pane, the unified document with and without a language, all five one after
// another on one core, all five in parallel as a load builds them, and folding them with their
// collapse plans as the comparison model does when a result is applied or a fold is clicked.
#include <benchmark/benchmark.h>

#include "Diff.h"
#include "LineDiffCorpus.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/CollapsePlans.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "RowModel/FluidMap.h"
#include "RowModel/HunkPairing.h"
#include "RowModel/UnifiedMap.h"

using namespace tavlon;

namespace {

// Times the step from row maps to documents, and the folding of finished documents, on one shared
// set of inputs. The first call of the accessor generates the texts, diffs them, pairs the hunks
// and derives the maps and outlines; later calls return the same object. Each benchmark fetches it
// before its timing loop, so this preparation stays out of the measured time, and reads it without
// changing it. The maps carry the rows and the texts carry the lines, so a builder needs both from
// the same set.
struct Inputs {
    TextFile before;
    TextFile after;
    FileDiff diff;
    AlignmentMap alignment;
    FluidMap fluid;
    UnifiedMap unified;
    FluidMap::Outline fluidOutline;
    UnifiedMap::Outline unifiedOutline;
};

const Inputs& inputs()
{
    // Initialised by whichever benchmark runs first and kept until the program exits, so a
    // filtered run pays for it once too.
    static const Inputs value = [] {
        bench::CorpusPair pair = bench::sourcePair(0x51ce, 400000, 1.0);
        Inputs result;
        result.before = bench::textOf(std::move(pair.before));
        result.after = bench::textOf(std::move(pair.after));
        DiffOptions options;
        options.slider = DiffOptions::SliderMode::blankLines;
        // The order matters from here: the diff needs both texts, the pairing needs the diff, and
        // the maps and outlines need both. All five take the same diff and pairing, so they
        // describe the same hunks.
        result.diff = Diff::compute(result.before, result.after, DiffEngine::Algorithm::histogram, options).value();
        const std::optional<std::vector<DiffHunk>> paired
            = HunkPairing::split(result.before, result.after, DiffOptions::Whitespace::exact, result.diff);
        result.alignment = AlignmentMap(result.diff, paired);
        result.fluid = FluidMap(result.diff, paired);
        result.unified = UnifiedMap(result.diff, paired);
        result.fluidOutline = FluidMap::outline(result.diff, paired);
        result.unifiedOutline = UnifiedMap::outline(result.diff, paired);
        return result;
    }();
    return value;
}

const std::optional<SyntaxLanguage> language = SyntaxLanguage { SyntaxLanguage::Kind::builtIn, "c" };

void addCounters(benchmark::State& state)
{
    // Both counts come from the left text and the alignment map whichever benchmark reports them,
    // so for the unified document "rows" is not its own row count.
    state.counters["lines"] = static_cast<double>(inputs().before.lines.size());
    state.counters["rows"] = static_cast<double>(inputs().alignment.rowCount());
}

void BM_Documents_OnePane(benchmark::State& state)
{
    const Inputs& in = inputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(DiffDocumentBuilder::paneDocument(in.alignment.leftRows, in.before, language));
    addCounters(state);
}

void BM_Documents_Unified(benchmark::State& state)
{
    const Inputs& in = inputs();
    // Argument 0 builds without a language, 1 with the C one; the difference between the two runs
    // is what the language adds.
    const std::optional<SyntaxLanguage> chosen = state.range(0) ? language : std::nullopt;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            UnifiedDocumentBuilder::build(in.unified.rows, in.unified.blocks, in.before, in.after, chosen));
    addCounters(state);
}

// All five on the calling thread: the work of one core.
void BM_Documents_FiveOneByOne(benchmark::State& state)
{
    const Inputs& in = inputs();
    for (auto _ : state) {
        // Each result is a temporary destroyed at the end of its statement, so the five are never
        // held together and freeing them is part of the time.
        benchmark::DoNotOptimize(DiffDocumentBuilder::paneDocument(in.alignment.leftRows, in.before, language));
        benchmark::DoNotOptimize(DiffDocumentBuilder::paneDocument(in.alignment.rightRows, in.after, language));
        benchmark::DoNotOptimize(DiffDocumentBuilder::paneDocument(in.fluid.leftRows, in.before, language));
        benchmark::DoNotOptimize(DiffDocumentBuilder::paneDocument(in.fluid.rightRows, in.after, language));
        benchmark::DoNotOptimize(
            UnifiedDocumentBuilder::build(in.unified.rows, in.unified.blocks, in.before, in.after, language));
    }
    addCounters(state);
}

void BM_Documents_FiveInParallel(benchmark::State& state)
{
    const Inputs& in = inputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            DiffDocumentBuilder::documents(in.alignment, in.fluid, in.unified, in.before, in.after, language));
    addCounters(state);
}

// Building the five plans and folding the five documents with them.
void BM_Documents_FoldAll(benchmark::State& state)
{
    const Inputs& in = inputs();
    // Built once before the loop, so that only the plans and the folding are timed; the folding
    // reads these documents again in each iteration.
    const DiffDocuments documents
        = DiffDocumentBuilder::documents(in.alignment, in.fluid, in.unified, in.before, in.after, language);
    std::size_t folds = 0;
    for (auto _ : state) {
        // Made anew in each iteration because the plans are part of the measured work.
        const CollapsePlans plans(&in.alignment, &in.fluidOutline, &in.unifiedOutline, 3, 10);
        benchmark::DoNotOptimize(DiffDocumentBuilder::collapsed(documents.blocksLeft, plans.blocksLeft, {}));
        benchmark::DoNotOptimize(DiffDocumentBuilder::collapsed(documents.blocksRight, plans.blocksRight, {}));
        benchmark::DoNotOptimize(DiffDocumentBuilder::collapsed(documents.fluidLeft, plans.fluidLeft, {}));
        benchmark::DoNotOptimize(DiffDocumentBuilder::collapsed(documents.fluidRight, plans.fluidRight, {}));
        const UnifiedDocument unified = DiffDocumentBuilder::collapsedUnified(documents.unified, plans.unified, {});
        // Overwritten in each iteration rather than summed: the inputs do not change, so the last
        // count stands for all.
        folds = unified.folds.size();
        benchmark::DoNotOptimize(unified);
    }
    state.counters["folds"] = static_cast<double>(folds);
}

} // namespace

BENCHMARK(BM_Documents_OnePane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Documents_Unified)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Documents_FiveOneByOne)->Unit(benchmark::kMillisecond);
// Wall-clock time, because the default CPU time covers the calling thread only and would miss work
// done on others.
BENCHMARK(BM_Documents_FiveInParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Documents_FoldAll)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
