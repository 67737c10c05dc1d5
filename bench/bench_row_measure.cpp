// Measures wrapped-row measurement of a large pane. `BM_MeasureAllRowsWrapped` and
// `BM_MeasureOneRowInTenWrapped`: the whole measure, the calling thread waiting (wall time) and
// taking chunks itself. `BM_WrappedLoad`: what the main thread spends loading a document into a
// shown pane with wrapping on (rows in view at once, the rest in the background), and, as the
// counter `whole_ms`, the wall time until the background measure is in.
#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "Panes/DiffPaneView.h"
#include "Syntax/DiffPalette.h"
#include "RowModel/PaneDocument.h"
#include "RowModel/RowMeasurer.h"

#include <cmath>
#include <vector>
#include "support/QtBenchmarkMain.h"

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

// The pane text as a document of source rows; `variant` makes its text differ so that no cached
// measure answers.
std::shared_ptr<const tavlon::PaneDocument> documentOf(const PaneText& pane, int variant)
{
    auto document = std::make_shared<tavlon::PaneDocument>();
    document->text = pane.text;
    document->charStartOffsets = pane.starts;
    document->text.replace(0, 4, QStringLiteral("%1").arg(variant % 10000, 4, 10, QLatin1Char('0')));
    for (std::size_t row = 0; row < pane.starts.size(); ++row) {
        document->rows.push_back(tavlon::DisplayRow::source(std::int64_t(row), tavlon::RowKind::context));
        document->lineEndings.push_back(tavlon::LineEnding::lf);
    }
    return document;
}

// Arg 0: rows; arg 1: wrapping on (1) or off (0), for what loading costs without measuring.
void BM_WrappedLoad(benchmark::State& state)
{
    const PaneText pane = makePane(int(state.range(0)), 1);
    const bool wrap = state.range(1) != 0;
    QWidget window;
    auto* view = new tavlon::DiffPaneView(tavlon::DiffPane::left, 12, std::nullopt, &window);
    window.resize(400, 800);
    view->setGeometry(0, 0, 400, 800);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    // The text gets 300 px (the gutter, as wide as for these rows, and the insets take the rest).
    view->load(documentOf(pane, 0), false, false);
    view->setGeometry(0, 0, 400 + int(std::round(300 - view->textWidth())), 800);
    QApplication::processEvents();
    static int variant = 0;
    double wholeMilliseconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto document = documentOf(pane, ++variant);
        state.ResumeTiming();
        QElapsedTimer whole;
        whole.start();
        view->load(document, wrap, false);
        state.PauseTiming();
        while (view->isMeasuringInBackground())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        wholeMilliseconds += double(whole.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    state.counters["text_px"] = view->textWidth();
    state.counters["whole_ms"] = benchmark::Counter(wholeMilliseconds, benchmark::Counter::kAvgIterations);
    state.counters["lines"] = view->rowGeometry().top(view->rowGeometry().rowCount()) / view->lineHeight();
}

} // namespace

BENCHMARK(BM_WrappedLoad)->Args({ 50000, 1 })->Args({ 50000, 0 })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeasureAllRowsWrapped)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same, with the CPU time of every thread that measured.
BENCHMARK(BM_MeasureAllRowsWrapped)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_MeasureOneRowInTenWrapped)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
