// The row text view with a 400,000-row pane: how long the first paint takes once the document is
// handed over, a jump to row 200,000, a page step, and how much memory the view adds.

#include "Panes/DiffTextView.h"
#include "RowModel/PaneDocument.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <benchmark/benchmark.h>

#include <fstream>
#include <unistd.h>
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

constexpr std::int64_t rowCount = 400000;
constexpr int viewWidth = 900;
constexpr int viewHeight = 1000;

// Source-like rows of varied length, with a change block every 40 rows (two removed lines facing
// fillers, then three changed lines).
const PaneDocument& largeDocument()
{
    static const PaneDocument document = [] {
        PaneDocument d;
        d.text.reserve(rowCount * 40);
        d.rows.reserve(rowCount);
        d.charStartOffsets.reserve(rowCount);
        d.lineEndings.reserve(rowCount);
        std::int64_t line = 0;
        for (std::int64_t row = 0; row < rowCount; ++row) {
            d.charStartOffsets.push_back(d.text.size());
            const std::int64_t inBlock = row % 40;
            if (inBlock == 20 || inBlock == 21) {
                d.rows.push_back(DisplayRow::filler());
                d.lineEndings.push_back(LineEnding::none);
                d.text += u'\n';
                continue;
            }
            const RowKind kind = inBlock >= 22 && inBlock < 25 ? RowKind::changed : RowKind::context;
            d.rows.push_back(DisplayRow::source(line, kind));
            d.lineEndings.push_back(LineEnding::lf);
            const QString text
                = QStringLiteral("    let value%1 = compute(%2, \"text\") // row").arg(line).arg(row % 97);
            d.text += text.left(20 + int(row % 30));
            d.text += u'\n';
            ++line;
        }
        d.maxLineLength = 50;
        return d;
    }();
    return document;
}

std::int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    std::int64_t resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

void paint(DiffTextView& view, QImage& image)
{
    view.viewport()->render(&image);
    benchmark::DoNotOptimize(image.bits());
}

std::unique_ptr<DiffTextView> makeView()
{
    auto view = std::make_unique<DiffTextView>();
    view->resize(viewWidth, viewHeight);
    view->setInvisiblesMode(InvisiblesMode::automatic);
    view->setDimUnchangedLines(true);
    return view;
}

// Argument 0: the view copies the document; 1: it shares the owner's document.
void BM_FirstPaint(benchmark::State& state)
{
    const PaneDocument& document = largeDocument();
    const auto shared = std::make_shared<const PaneDocument>(document);
    QImage image(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        auto view = makeView();
        state.ResumeTiming();
        if (state.range(0) == 0)
            view->setDocument(document);
        else
            view->setDocument(shared);
        paint(*view, image);
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}

void BM_JumpToMiddle(benchmark::State& state)
{
    auto view = makeView();
    view->setDocument(largeDocument());
    QImage image(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied);
    paint(*view, image);
    const double middle = view->rowGeometry().top(200000);
    for (auto _ : state) {
        view->scrollToY(middle);
        paint(*view, image);
        state.PauseTiming();
        view->scrollToY(0);
        paint(*view, image);
        state.ResumeTiming();
    }
}

void BM_PageStep(benchmark::State& state)
{
    auto view = makeView();
    view->setDocument(largeDocument());
    QImage image(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied);
    view->scrollToY(view->rowGeometry().top(100000));
    paint(*view, image);
    QScrollBar* bar = view->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep());
        paint(*view, image);
    }
}

// Argument 0: the view copies the document; 1: it shares the owner's document. Fonts and glyph
// caches are warmed first by a small view, so only what the large pane costs is counted. Run it
// alone (--benchmark_filter=Memory): memory freed by earlier runs would hide what it adds.
void BM_MemoryAdded(benchmark::State& state)
{
    const PaneDocument& document = largeDocument();
    const auto shared = std::make_shared<const PaneDocument>(document);
    QImage image(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied);
    {
        auto warmUp = makeView();
        PaneDocument small = document;
        small.text = document.text.left(document.charStartOffsets[2000]);
        small.rows.resize(2000);
        small.charStartOffsets.resize(2000);
        small.lineEndings.resize(2000);
        warmUp->setDocument(small);
        paint(*warmUp, image);
    }
    std::int64_t added = 0;
    for (auto _ : state) {
        const std::int64_t before = residentBytes();
        auto view = makeView();
        if (state.range(0) == 0)
            view->setDocument(document);
        else
            view->setDocument(shared);
        paint(*view, image);
        view->scrollToY(view->rowGeometry().top(200000));
        paint(*view, image);
        added = residentBytes() - before;
        benchmark::DoNotOptimize(view.get());
    }
    state.counters["addedMB"] = double(added) / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK(BM_FirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JumpToMiddle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryAdded)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
