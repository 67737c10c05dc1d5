// Measures wrapped-row measurement of a large pane: the wall time is how long the calling (main)
// thread waits for the result.
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>

#include "RowModel/DiffPalette.h"
#include "RowModel/RowMeasurer.h"

#include <vector>

namespace {

struct PaneText {
    QString text;
    std::vector<std::int64_t> starts;
};

// `rows` rows; every `longEvery`-th row is a long line of words that wraps, the others are short
// code-like lines that need no layout.
PaneText makePane(int rows, int longEvery)
{
    PaneText pane;
    const QString longRow
        = QStringLiteral("    const auto result = computeSomething%1(argument, anotherArgument, yetAnother) "
                         "+ offset * factor; // and a trailing comment that goes on for a while "
                         "so that the line wraps twice at eighty columns");
    for (int row = 0; row < rows; ++row) {
        pane.starts.push_back(pane.text.size());
        pane.text += row % longEvery == 0 ? longRow.arg(row) : QStringLiteral("    int value%1 = %1;").arg(row);
        pane.text += QLatin1Char('\n');
    }
    return pane;
}

void measurePane(benchmark::State& state, int longEvery)
{
    const PaneText pane = makePane(int(state.range(0)), longEvery);
    const double digit = tavlon::digitWidth(tavlon::editorFont(std::nullopt, 12));
    std::int64_t lines = 0;
    static int measurement = 0; // never reset, so every measurement misses the cache
    for (auto _ : state) {
        // A slightly different width each time keeps the measurement cache from answering.
        const double width = 80 * digit + 0.25 + 1e-6 * ++measurement;
        const auto counts = tavlon::RowMeasurer::measure(
            { pane.text, pane.starts, std::int64_t(pane.starts.size()), std::nullopt, width, 12, 15, 4 });
        lines = 0;
        for (const auto count : counts)
            lines += count;
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
}

void BM_MeasureAllRowsWrapped(benchmark::State& state)
{
    measurePane(state, 1);
}

void BM_MeasureOneRowInTenWrapped(benchmark::State& state)
{
    measurePane(state, 10);
}

} // namespace

BENCHMARK(BM_MeasureAllRowsWrapped)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeasureOneRowInTenWrapped)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv); // fonts need the GUI application
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
