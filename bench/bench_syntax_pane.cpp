// Syntax colours in a pane of a 400,000-line C file: starting a highlighter on the text (the first
// screen coloured at once), also on a side pane's text with filler rows and folded runs, the colour
// ranges the view asks for 60 rows, a page step, and a jump to the end coloured by the background
// preparation while the view keeps painting.

#include "Panes/DiffTextView.h"
#include "Panes/PaneSyntaxHighlighter.h"
#include "RowModel/PaneDocument.h"
#include "Syntax/BuiltInLanguage.h"
#include "Syntax/LineTokenCache.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <benchmark/benchmark.h>
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

constexpr std::int64_t rowCount = 400000;
constexpr int viewWidth = 900;
constexpr int viewHeight = 1000;

const PaneDocument& cDocument()
{
    static const PaneDocument document = [] {
        static const char16_t* const shapes[] = {
            u"static int compute(const char* name, size_t count)",
            u"{",
            u"    /* running total of the items */",
            u"    uint32_t value = 0x1fu + 2.5e-3;",
            u"    printf(\"%s: \\\"%d\\\"\\n\", name, (int)count); // report",
            u"    if (value > count && name != NULL) {",
            u"        value = helper(value, count) * 2;",
            u"    }",
            u"    return (int)value;",
            u"}",
        };
        PaneDocument d;
        d.text.reserve(rowCount * 40);
        for (std::int64_t row = 0; row < rowCount; ++row) {
            d.charStartOffsets.push_back(d.text.size());
            d.rows.push_back(DisplayRow::source(row, RowKind::context));
            d.lineEndings.push_back(LineEnding::lf);
            d.text += QString::fromUtf16(shapes[row % 10]);
            d.text += u'\n';
        }
        d.maxLineLength = 60;
        d.language = SyntaxLanguage::builtIn(BuiltInLanguage::c);
        return d;
    }();
    return document;
}

const char16_t* const gapShapes[] = { u"    value = helper(value, count) * 2; /* x */", u"    return (int)value;" };

// The same rows as a folded side pane shows them: in every 100 rows, 97 lines of the file, then a
// fold's band of three filler rows whose middle row stands for 200 hidden lines.
const PaneDocument& cDocumentWithGaps()
{
    static const PaneDocument document = [] {
        PaneDocument d;
        d.text.reserve(rowCount * 40);
        std::int64_t line = 0;
        for (std::int64_t row = 0; row < rowCount; ++row) {
            d.charStartOffsets.push_back(d.text.size());
            const bool inBand = row % 100 >= 97;
            if (inBand) {
                d.rows.push_back(DisplayRow::filler());
                d.lineEndings.push_back(LineEnding::none);
                if (row % 100 == 98) {
                    FoldRow fold;
                    fold.row = row;
                    fold.gapRows = RowRange(row - 1, row + 2);
                    fold.lineCount = 200;
                    fold.id = row;
                    d.folds.push_back(fold);
                    line += 200;
                }
            } else {
                d.rows.push_back(DisplayRow::source(line++, RowKind::context));
                d.lineEndings.push_back(LineEnding::lf);
                d.text += QString::fromUtf16(gapShapes[row % 2]);
            }
            d.text += u'\n';
        }
        d.maxLineLength = 60;
        d.language = SyntaxLanguage::builtIn(BuiltInLanguage::c);
        return d;
    }();
    return document;
}

// The hidden lines of every fold of the document with gaps.
const QStringList& foldedLines()
{
    static const QStringList hidden = [] {
        QStringList lines;
        for (int line = 0; line < 200; ++line)
            lines.append(QString::fromUtf16(gapShapes[line % 2]));
        return lines;
    }();
    return hidden;
}

std::unique_ptr<DiffTextView> makeView(const PaneDocument& document = cDocument())
{
    auto view = std::make_unique<DiffTextView>();
    view->resize(viewWidth, viewHeight);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    view->setDocument(std::make_shared<const PaneDocument>(document));
    return view;
}

void paint(DiffTextView& view, QImage& image)
{
    view.viewport()->render(&image);
    benchmark::DoNotOptimize(image.bits());
}

// The highlighter takes the text and colours the first screen.
void BM_PaneStartsColouring(benchmark::State& state)
{
    auto view = makeView();
    for (auto _ : state) {
        PaneSyntaxHighlighter highlighter(*view, view->lineHeight());
        highlighter.setRowGeometry(view->rowGeometry());
        highlighter.update(view->text(), cDocument().language);
        benchmark::DoNotOptimize(highlighter.rows().appliedCount());
        state.PauseTiming();
        view->setFormatProvider(nullptr);
        state.ResumeTiming();
    }
}

// The same for a side pane's text with filler rows and folded runs, whose hidden lines are read.
void BM_PaneWithGapsStartsColouring(benchmark::State& state)
{
    auto view = makeView(cDocumentWithGaps());
    for (auto _ : state) {
        PaneSyntaxHighlighter highlighter(*view, view->lineHeight());
        highlighter.foldText = [](const FoldRow&) { return foldedLines(); };
        highlighter.setRowGeometry(view->rowGeometry());
        highlighter.update(view->text(), cDocumentWithGaps().language);
        benchmark::DoNotOptimize(highlighter.rows().appliedCount());
        state.PauseTiming();
        view->setFormatProvider(nullptr);
        state.ResumeTiming();
    }
}

// Splitting the text into lines, part of starting; the rest is the first screen's tokens.
void BM_PaneSplitsItsText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TextLines::split(cDocument().text, TextLines::CarriageReturns::keep));
}

void BM_PaneFormatsOf60Rows(benchmark::State& state)
{
    auto view = makeView();
    PaneSyntaxHighlighter highlighter(*view, view->lineHeight());
    highlighter.setRowGeometry(view->rowGeometry());
    highlighter.update(view->text(), cDocument().language);
    for (auto _ : state) {
        int ranges = 0;
        for (std::int64_t row = 0; row < 60; ++row)
            ranges += int(highlighter.formats(row).size());
        benchmark::DoNotOptimize(ranges);
    }
}

void BM_PanePageStepWithColours(benchmark::State& state)
{
    auto view = makeView();
    PaneSyntaxHighlighter highlighter(*view, view->lineHeight());
    highlighter.setRowGeometry(view->rowGeometry());
    highlighter.update(view->text(), cDocument().language);
    QImage image(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep());
        paint(*view, image);
    }
}

// Jump to the last row, then keep painting small scroll steps until it is coloured.
void jumpToEnd(benchmark::State& state, const PaneDocument& document)
{
    QImage image(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied);
    double slowestPaint = 0;
    double colouredAfter = 0;
    double slowestJump = 0;
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = makeView(document);
        PaneSyntaxHighlighter highlighter(*view, view->lineHeight());
        highlighter.foldText = [](const FoldRow&) { return foldedLines(); };
        highlighter.setRowGeometry(view->rowGeometry());
        highlighter.update(view->text(), document.language);
        QScrollBar* bar = view->verticalScrollBar();
        state.ResumeTiming();
        QElapsedTimer total;
        total.start();
        QElapsedTimer jump;
        jump.start();
        bar->setValue(bar->maximum() - 10 * int(view->lineHeight()));
        slowestJump = std::max(slowestJump, jump.nsecsElapsed() / 1e6);
        while (highlighter.rows().state(rowCount - 1) != SyntaxRowColors::State::colored) {
            QElapsedTimer one;
            one.start();
            bar->setValue(bar->value() + 1);
            paint(*view, image);
            slowestPaint = std::max(slowestPaint, one.nsecsElapsed() / 1e6);
            ++paints;
            QCoreApplication::processEvents();
        }
        colouredAfter = total.nsecsElapsed() / 1e6;
    }
    state.counters["colouredAfterMs"] = colouredAfter;
    state.counters["slowestPaintMs"] = slowestPaint;
    state.counters["paints"] = paints;
    state.counters["jumpMs"] = slowestJump;
}

void BM_PaneJumpToEnd(benchmark::State& state)
{
    jumpToEnd(state, cDocument());
}

// The same in a side pane with filler rows and folded runs: the lines the folds hide are read on
// the way down.
void BM_PaneWithGapsJumpToEnd(benchmark::State& state)
{
    jumpToEnd(state, cDocumentWithGaps());
}

} // namespace

BENCHMARK(BM_PaneStartsColouring)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaneWithGapsStartsColouring)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaneSplitsItsText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaneFormatsOf60Rows)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PanePageStepWithColours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaneJumpToEnd)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaneWithGapsJumpToEnd)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
