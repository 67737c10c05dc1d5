// Typing into the row text view in the middle of a 400,000-row pane: 1,000 keystrokes sent as key
// events (undo merging, row table upkeep and all), reported as time per keystroke; the same with a
// repaint of the edited row after every keystroke, as on screen; 1,000 line breaks (every one inserts a
// row); the first edit of a shared document, which copies it once; and typing in the middle of one
// long line (minified JSON: 1,000 to 100,000 characters without a break), repaint included.

#include "Panes/DiffTextView.h"
#include "RowModel/PaneDocument.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

constexpr std::int64_t rowCount = 400000;
constexpr int keystrokes = 1000;
constexpr int viewWidth = 900;
constexpr int viewHeight = 1000;

// Source-like rows of varied length, with a change block every 40 rows.
std::shared_ptr<const PaneDocument> largeDocument()
{
    static const auto document = [] {
        auto d = std::make_shared<PaneDocument>();
        d->text.reserve(rowCount * 40);
        std::int64_t line = 0;
        for (std::int64_t row = 0; row < rowCount; ++row) {
            d->charStartOffsets.push_back(d->text.size());
            const std::int64_t inBlock = row % 40;
            if (inBlock == 20 || inBlock == 21) {
                d->rows.push_back(DisplayRow::filler());
                d->lineEndings.push_back(LineEnding::none);
                d->text += u'\n';
                continue;
            }
            const RowKind kind = inBlock >= 22 && inBlock < 25 ? RowKind::changed : RowKind::context;
            d->rows.push_back(DisplayRow::source(line++, kind));
            d->lineEndings.push_back(LineEnding::lf);
            const QString text
                = QStringLiteral("    let value%1 = compute(%2, \"text\") // row").arg(line).arg(row % 97);
            d->text += text.left(20 + int(row % 30));
            d->text += u'\n';
        }
        d->maxLineLength = 50;
        return std::shared_ptr<const PaneDocument>(d);
    }();
    return document;
}

void press(DiffTextView& view, int key, const QString& text)
{
    QKeyEvent event(QEvent::KeyPress, key, {}, text);
    QCoreApplication::sendEvent(&view, &event);
}

// An editable view of the large document with the caret in row 200,000, already edited once so the
// view holds its own copy of the text.
std::unique_ptr<DiffTextView> preparedView()
{
    auto view = std::make_unique<DiffTextView>();
    view->resize(viewWidth, viewHeight);
    view->setDocument(largeDocument());
    view->setEditable(true);
    const std::int64_t caret = view->charStartOffsets()[200000] + 4;
    view->setSelection(caret, caret);
    press(*view, Qt::Key_unknown, QStringLiteral("x"));
    return view;
}

// A few short rows, then one row of `length` characters of minified JSON, then a few more.
std::shared_ptr<const PaneDocument> longLineDocument(std::int64_t length)
{
    auto d = std::make_shared<PaneDocument>();
    auto addRow = [&](const QString& text, RowKind kind) {
        d->charStartOffsets.push_back(d->text.size());
        d->rows.push_back(DisplayRow::source(std::int64_t(d->rows.size()), kind));
        d->lineEndings.push_back(LineEnding::lf);
        d->text += text;
        d->text += u'\n';
    };
    for (int i = 0; i < 20; ++i)
        addRow(QStringLiteral("{\"short\": %1}").arg(i), RowKind::context);
    QString line;
    line.reserve(length + 64);
    for (int i = 0; line.size() < length; ++i)
        line += QStringLiteral("{\"id\":%1,\"name\":\"item %1\",\"tags\":[\"a\",\"b\"],\"ok\":true},").arg(i);
    line.truncate(length);
    addRow(line, RowKind::changed);
    for (int i = 0; i < 20; ++i)
        addRow(QStringLiteral("{\"short\": %1}").arg(i), RowKind::context);
    d->maxLineLength = length;
    return d;
}

// What the screen repaints after a keystroke: the caret's row.
void repaintCaretRow(DiffTextView& view, QImage& image)
{
    const QRectF caret = view.caretRect().translated(0, -view.verticalOffset());
    const QRect band(0, int(caret.top()), viewWidth, int(std::ceil(caret.height())));
    view.viewport()->render(&image, band.topLeft(), QRegion(band));
}

void reportPerKeystroke(benchmark::State& state)
{
    state.counters["perKeystroke"] = benchmark::Counter(
        double(state.iterations()) * keystrokes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Argument 0: keystrokes only; 1: the view repaints after each keystroke.
void BM_TypeInTheMiddle(benchmark::State& state)
{
    const bool paints = state.range(0) == 1;
    QImage image(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied);
    const QString letters = QStringLiteral("abcdefghij klmnopqrst");
    for (auto _ : state) {
        state.PauseTiming();
        auto view = preparedView();
        view->scrollToY(view->caretRect().top() - viewHeight / 2.0);
        if (paints)
            view->viewport()->render(&image);
        state.ResumeTiming();
        for (int i = 0; i < keystrokes; ++i) {
            press(*view, Qt::Key_unknown, letters.mid(i % letters.size(), 1));
            if (paints)
                repaintCaretRow(*view, image);
        }
        benchmark::DoNotOptimize(view->text().size());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    reportPerKeystroke(state);
}

// Argument: the long line's length. The caret starts in the middle of the line; every keystroke
// is followed by a repaint of the caret's row.
void BM_TypeInLongLine(benchmark::State& state)
{
    const auto document = longLineDocument(state.range(0));
    QImage image(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied);
    const QString letters = QStringLiteral("abcdefghij klmnopqrst");
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<DiffTextView>();
        view->resize(viewWidth, viewHeight);
        view->setDocument(document);
        view->setEditable(true);
        const std::int64_t caret = view->charStartOffsets()[20] + state.range(0) / 2;
        view->setSelection(caret, caret);
        press(*view, Qt::Key_unknown, QStringLiteral("x"));
        view->viewport()->render(&image);
        state.ResumeTiming();
        for (int i = 0; i < keystrokes; ++i) {
            press(*view, Qt::Key_unknown, letters.mid(i % letters.size(), 1));
            repaintCaretRow(*view, image);
        }
        benchmark::DoNotOptimize(view->buffer().length());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    reportPerKeystroke(state);
}

// Every keystroke a line break: a row is inserted each time.
void BM_ReturnInTheMiddle(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto view = preparedView();
        state.ResumeTiming();
        for (int i = 0; i < keystrokes; ++i)
            press(*view, Qt::Key_Return, QStringLiteral("\r"));
        benchmark::DoNotOptimize(view->rows().size());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    reportPerKeystroke(state);
}

// The first keystroke into a document the owner shares: the view copies the text and row table.
void BM_FirstEditOfASharedDocument(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<DiffTextView>();
        view->resize(viewWidth, viewHeight);
        view->setDocument(largeDocument());
        view->setEditable(true);
        const std::int64_t caret = view->charStartOffsets()[200000] + 4;
        view->setSelection(caret, caret);
        state.ResumeTiming();
        press(*view, Qt::Key_unknown, QStringLiteral("x"));
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_TypeInTheMiddle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TypeInLongLine)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReturnInTheMiddle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstEditOfASharedDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
