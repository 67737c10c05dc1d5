// Measures the load of a two-file comparison end to end for the ~400,000-line pair of the line
// diff benchmark (~10 MB a side, ~1% of lines edited): reading both files, decoding, the diff,
// the hunk pairing, the three row maps and the five documents. The stages are timed on their own
// as well, to show where the time goes.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "Comparison/ComparisonLoad.h"
#include "Comparison/FileDiffViewModel.h"
#include "Diff.h"
#include "LineDiffCorpus.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "RowModel/HunkPairing.h"
#include "Settings/DiffSettings.h"
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

struct Files {
    QTemporaryDir folder;
    QString left;
    QString right;
    TextFile before;
    TextFile after;
    FileDiff diff;
    std::vector<DiffHunk> paired;
};

DiffOptions options()
{
    DiffOptions result;
    result.slider = DiffOptions::SliderMode::blankLines;
    return result;
}

const Files& files()
{
    static Files* value = [] {
        auto* result = new Files;
        bench::CorpusPair pair = bench::sourcePair(0x51ce, 400000, 1.0);
        result->left = result->folder.filePath("before.c");
        result->right = result->folder.filePath("after.c");
        for (const auto& [path, bytes] : { std::pair { result->left, &pair.before }, { result->right, &pair.after } }) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(bytes->data(), static_cast<qint64>(bytes->size()));
        }
        result->before = bench::textOf(std::move(pair.before));
        result->after = bench::textOf(std::move(pair.after));
        result->diff = Diff::compute(result->before, result->after, DiffEngine::Algorithm::histogram, options()).value();
        result->paired
            = HunkPairing::split(result->before, result->after, DiffOptions::Whitespace::exact, result->diff);
        return result;
    }();
    return *value;
}

void BM_ComparisonLoad_Source400k(benchmark::State& state)
{
    ComparisonLoadInput input;
    input.leftPath = files().left;
    input.rightPath = files().right;
    for (auto _ : state) {
        ComparisonLoadOutcome outcome = ComparisonLoad::compute(input);
        benchmark::DoNotOptimize(outcome.unifiedDocument);
    }
}

// The same as the application loads it: the documents of the blocks layout only, the others
// being built when their layout is first shown.
void BM_ComparisonLoad_Source400kBlocksLayout(benchmark::State& state)
{
    ComparisonLoadInput input;
    input.leftPath = files().left;
    input.rightPath = files().right;
    input.layout = DiffViewMode::blocks;
    for (auto _ : state) {
        ComparisonLoadOutcome outcome = ComparisonLoad::compute(input);
        benchmark::DoNotOptimize(outcome.left);
    }
}

// The same through the model: started on the main thread, computed on the pool, applied on the
// main thread (documents, highlighters, collapse plans, block selection).
void BM_ComparisonLoad_Model400k(benchmark::State& state)
{
    QTemporaryDir preferences;
    DiffSettings settings(preferences.filePath("preferences.json"), std::nullopt);
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(files().left, files().right);
    FileDiffViewModel model(session, settings);
    for (auto _ : state) {
        model.load();
        while (model.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

void BM_ComparisonLoad_ReadAndDecode(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& path : { files().left, files().right }) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            QByteArray bytes = file.readAll();
            auto text = TextFile::fromData(std::string(bytes.constData(), bytes.size()), comparisonDecodingLimit);
            benchmark::DoNotOptimize(text);
        }
    }
}

void BM_ComparisonLoad_Diff(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Diff::compute(files().before, files().after, DiffEngine::Algorithm::histogram, options()).value());
}

void BM_ComparisonLoad_PairingAndMaps(benchmark::State& state)
{
    for (auto _ : state) {
        auto paired = HunkPairing::split(files().before, files().after, DiffOptions::Whitespace::exact, files().diff);
        AlignmentMap alignment(files().diff, paired);
        FluidMap fluid(files().diff, paired);
        UnifiedMap unified(files().diff, paired);
        benchmark::DoNotOptimize(alignment);
        benchmark::DoNotOptimize(fluid);
        benchmark::DoNotOptimize(unified);
    }
}

void BM_ComparisonLoad_FiveDocuments(benchmark::State& state)
{
    const AlignmentMap alignment(files().diff, files().paired);
    const FluidMap fluid(files().diff, files().paired);
    const UnifiedMap unified(files().diff, files().paired);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            DiffDocumentBuilder::documents(alignment, fluid, unified, files().before, files().after, std::nullopt));
}

// The same pair with every 'e' written as 'é': text that is not ASCII, which decoding is slower on.
struct AccentedFiles {
    TextFile before;
    TextFile after;
    FileDiff diff;
    std::vector<DiffHunk> paired;
};

const AccentedFiles& accentedFiles()
{
    static AccentedFiles* value = [] {
        auto* result = new AccentedFiles;
        bench::CorpusPair pair = bench::sourcePair(0x51ce, 400000, 1.0);
        const auto accented = [](const std::string& bytes) {
            std::string out;
            out.reserve(bytes.size() + bytes.size() / 8);
            for (const char c : bytes)
                out += c == 'e' ? std::string_view("\xC3\xA9") : std::string_view(&c, 1);
            return out;
        };
        result->before = bench::textOf(accented(pair.before));
        result->after = bench::textOf(accented(pair.after));
        result->diff = Diff::compute(result->before, result->after, DiffEngine::Algorithm::histogram, options()).value();
        result->paired
            = HunkPairing::split(result->before, result->after, DiffOptions::Whitespace::exact, result->diff);
        return result;
    }();
    return *value;
}

// A first switch to the fluid (0) and to the unified (1) layout: their documents built from the
// load's maps, either copying the text of the blocks documents (second argument 0) or decoding the
// files' bytes (1), on ASCII text (third argument 0) or text with accents (1).
void BM_ComparisonLoad_LayoutSwitchDocuments(benchmark::State& state)
{
    const bool accented = state.range(2) != 0;
    const TextFile& before = accented ? accentedFiles().before : files().before;
    const TextFile& after = accented ? accentedFiles().after : files().after;
    const FileDiff& diff = accented ? accentedFiles().diff : files().diff;
    const std::vector<DiffHunk>& paired = accented ? accentedFiles().paired : files().paired;
    const AlignmentMap alignment(diff, paired);
    const FluidMap fluid(diff, paired);
    const UnifiedMap unified(diff, paired);
    PaneDocumentPair pair
        = DiffDocumentBuilder::paneDocuments(alignment.leftRows, alignment.rightRows, before, after, std::nullopt, {});
    const LayoutDocuments blocks { std::make_shared<const PaneDocument>(std::move(pair.left)),
        std::make_shared<const PaneDocument>(std::move(pair.right)), nullptr };
    const auto layout = state.range(0) == 0 ? DiffViewMode::fluid : DiffViewMode::unified;
    const LayoutDocuments* source = state.range(1) == 0 ? &blocks : nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ComparisonLoad::layoutDocuments(layout, alignment, fluid, unified, before, after, std::nullopt, {}, source));
}

} // namespace

BENCHMARK(BM_ComparisonLoad_Source400kBlocksLayout)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComparisonLoad_LayoutSwitchDocuments)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComparisonLoad_Source400k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComparisonLoad_Model400k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComparisonLoad_ReadAndDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComparisonLoad_Diff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComparisonLoad_PairingAndMaps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComparisonLoad_FiveDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
