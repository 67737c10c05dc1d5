// Measures the merge editor's model on a ~400,000-line merge (about 1% independent edits per side):
// rendering the result pane's text, writing the merged file, counting row starts, the side
// alignment and line maps, the whole load, the folds of unchanged stretches, saving, the result
// controller's keystroke and Take All, painting a page of the result pane, and in the three-pane
// editor the connections rebuilt (ribbons, anchors, change map) and a page step of the
// synchronised panes with ribbons and map painted.
#include <benchmark/benchmark.h>

#include "MergeCorpus.h"
#include "MergeDocument.h"

#include "Diff.h"
#include "Merge/MergeFolds.h"
#include "Merge/MergeLoad.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeResultController.h"
#include "Merge/MergeResultSerializer.h"
#include "Merge/MergeSideAligner.h"
#include "Merge/MergeSplitView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"
#include "Support/AtomicFile.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QUndoStack>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QApplication>
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

struct Merge {
    TextFile base;
    TextFile local;
    TextFile remote;
    std::vector<MergeSegmentModel> segments;
    MergeMarkerLabels labels { "LOCAL", "BASE", "REMOTE" };
    MergeTexts texts() const { return { base, local, remote }; }
};

const bench::CorpusTriple& triple(double editPercent)
{
    static const bench::CorpusTriple small = bench::sourceTriple(0x3e4a, 400000, 1.0);
    static const bench::CorpusTriple many = bench::sourceTriple(0x3e4b, 400000, 5.0);
    return editPercent > 1.0 ? many : small;
}

const Merge& largeMerge()
{
    static const Merge merge = [] {
        const bench::CorpusTriple& t = triple(1.0);
        Merge m { bench::textOf(t.base), bench::textOf(t.local), bench::textOf(t.remote), {} };
        m.segments = MergeSegmentModel::models(
            MergeDocument::merge(m.base, m.local, m.remote, DiffEngine::Algorithm::histogram, {}, m.labels).value());
        return m;
    }();
    return merge;
}

void BM_MergeEditor_Render(benchmark::State& state)
{
    const Merge& merge = largeMerge();
    for (auto _ : state) {
        MergeResultBuild build = MergeResultRenderer::render(merge.segments, merge.texts());
        benchmark::DoNotOptimize(build.rowCount);
    }
    state.counters["segments"] = static_cast<double>(merge.segments.size());
}

void BM_MergeEditor_Serialize(benchmark::State& state)
{
    const Merge& merge = largeMerge();
    const MergeResultSerializer::Input input { merge.segments, merge.texts(), merge.labels, LineEnding::lf, {} };
    for (auto _ : state) {
        auto bytes = MergeResultSerializer::serialize(input, TextEncoding::utf8, false);
        benchmark::DoNotOptimize(bytes->size());
    }
}

void BM_MergeEditor_RowStarts(benchmark::State& state)
{
    const Merge& merge = largeMerge();
    const MergeResultBuild build = MergeResultRenderer::render(merge.segments, merge.texts());
    const SegmentSpans spans { build.spans };
    for (auto _ : state) {
        auto starts = spans.rowStarts(build.text);
        benchmark::DoNotOptimize(starts.back());
    }
}

void BM_MergeEditor_Align(benchmark::State& state)
{
    const Merge& merge = largeMerge();
    for (auto _ : state) {
        MergeSideModel model = MergeSideAligner::align(
            merge.base, merge.local, merge.remote, {}, DiffEngine::Algorithm::histogram).value();
        benchmark::DoNotOptimize(model.leftRows.size());
    }
}

void BM_MergeEditor_TwoDiffs(benchmark::State& state)
{
    const Merge& merge = largeMerge();
    for (auto _ : state) {
        FileDiff a = Diff::compute(merge.base, merge.local, DiffEngine::Algorithm::histogram, {}).value();
        FileDiff b = Diff::compute(merge.base, merge.remote, DiffEngine::Algorithm::histogram, {}).value();
        benchmark::DoNotOptimize(a.hunks.size() + b.hunks.size());
    }
}

void BM_MergeEditor_LineMaps(benchmark::State& state)
{
    const Merge& merge = largeMerge();
    const FileDiff a = Diff::compute(merge.base, merge.local, DiffEngine::Algorithm::histogram, {}).value();
    const FileDiff b = Diff::compute(merge.base, merge.remote, DiffEngine::Algorithm::histogram, {}).value();
    for (auto _ : state) {
        auto local = mergeSideLineMap(a, merge.base, merge.local, DiffOptions::Whitespace::exact);
        auto remote = mergeSideLineMap(b, merge.base, merge.remote, DiffOptions::Whitespace::exact);
        benchmark::DoNotOptimize(local.size() + remote.size());
    }
}

void BM_MergeEditor_LoadOutcome(benchmark::State& state)
{
    QTemporaryDir folder;
    const bench::CorpusTriple& t = triple(1.0);
    const auto write = [&](const char* name, const std::string& bytes) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return file.fileName();
    };
    MergeLoadInput input;
    input.base = write("base.c", t.base);
    input.local = write("local.c", t.local);
    input.remote = write("remote.c", t.remote);
    for (auto _ : state) {
        MergeLoadOutcome outcome = MergeLoad::build(input);
        benchmark::DoNotOptimize(outcome.payload.get());
    }
}

// The controller with its result view, as the merge window holds it.
struct Editor {
    std::unique_ptr<MergeResultController> controller;
    std::unique_ptr<DiffTextView> view;
};

Editor editor(double editPercent)
{
    const bench::CorpusTriple& t = triple(editPercent);
    MergeResultController::Inputs inputs;
    inputs.base = bench::textOf(t.base);
    inputs.local = bench::textOf(t.local);
    inputs.remote = bench::textOf(t.remote);
    inputs.segments = MergeSegmentModel::models(MergeDocument::merge(
        inputs.base, inputs.local, inputs.remote, DiffEngine::Algorithm::histogram, {}, inputs.labels).value());
    Editor e { std::make_unique<MergeResultController>(std::move(inputs)), std::make_unique<DiffTextView>() };
    e.view->setEditable(true);
    e.view->resize(800, 600);
    e.controller->attachView(e.view.get());
    return e;
}

void BM_MergeEditor_Keystroke(benchmark::State& state)
{
    Editor e = editor(1.0);
    const std::int64_t at = e.view->document()->rowStart(200000);
    e.view->setSelection(at, at);
    for (auto _ : state) {
        e.view->insertText(QStringLiteral("x"));
        benchmark::DoNotOptimize(e.controller->regionLayouts().size());
    }
}

void BM_MergeEditor_TakeAll(benchmark::State& state)
{
    Editor e = editor(5.0);
    state.counters["conflicts"] = static_cast<double>(e.controller->unresolvedCount());
    for (auto _ : state) {
        e.controller->resolveAllUnresolved(Resolution::takeLocal());
        benchmark::DoNotOptimize(e.controller->regionLayouts().size());
        state.PauseTiming();
        e.view->undoStack()->undo();
        state.ResumeTiming();
    }
}

void BM_MergeEditor_TakeAllUndo(benchmark::State& state)
{
    Editor e = editor(5.0);
    for (auto _ : state) {
        state.PauseTiming();
        e.controller->resolveAllUnresolved(Resolution::takeLocal());
        state.ResumeTiming();
        e.view->undoStack()->undo();
        benchmark::DoNotOptimize(e.controller->regionLayouts().size());
    }
}

// The payload of the whole load of a merge of three files written to a temporary folder.
std::shared_ptr<MergePayload> loadedPayload(const bench::CorpusTriple& t)
{
    QTemporaryDir folder;
    const auto write = [&](const char* name, const std::string& bytes) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return file.fileName();
    };
    MergeLoadInput input;
    input.base = write("base.c", t.base);
    input.local = write("local.c", t.local);
    input.remote = write("remote.c", t.remote);
    return MergeLoad::build(input).payload;
}

// The payload of the whole load of the large merge, made once.
const MergePayload& largePayload()
{
    static const std::shared_ptr<MergePayload> payload = loadedPayload(triple(1.0));
    return *payload;
}

// The fold candidates and the block and fluid plans of every unchanged stretch.
void BM_MergeEditor_Folds(benchmark::State& state)
{
    const MergePayload& payload = largePayload();
    for (auto _ : state) {
        MergeFolds folds(payload.segments, payload.sideModel, payload.fluidSideModel, 3, 10);
        benchmark::DoNotOptimize(folds.candidates.size());
    }
}

// Save: the merged bytes written over the output through a temporary file beside it.
void BM_MergeEditor_Save(benchmark::State& state)
{
    const Merge& merge = largeMerge();
    const MergeResultSerializer::Input input { merge.segments, merge.texts(), merge.labels, LineEnding::lf, {} };
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("merged.c"));
    for (auto _ : state) {
        auto bytes = MergeResultSerializer::serialize(input, TextEncoding::utf8, false);
        auto written = writeUserFileAtomically(output, QByteArray::fromStdString(*bytes));
        benchmark::DoNotOptimize(written.has_value());
    }
}

// A page down in the result pane with its gutter, bands and folds, painted.
void BM_MergeEditor_ResultPagePaint(benchmark::State& state)
{
    const bench::CorpusTriple& t = triple(1.0);
    MergeResultController::Inputs inputs;
    inputs.base = bench::textOf(t.base);
    inputs.local = bench::textOf(t.local);
    inputs.remote = bench::textOf(t.remote);
    inputs.segments = MergeSegmentModel::models(MergeDocument::merge(
        inputs.base, inputs.local, inputs.remote, DiffEngine::Algorithm::histogram, {}, inputs.labels).value());
    MergeResultController controller(std::move(inputs));
    MergeResultPaneView pane(controller, 12, std::nullopt, std::nullopt, false, false);
    pane.resize(900, 800);
    pane.show();
    QImage image(pane.size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = pane.textView()->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + pane.textView()->viewport()->height() < bar->maximum()
                ? bar->value() + pane.textView()->viewport()->height()
                : 0);
        QPainter painter(&image);
        pane.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
}

// The three-pane editor over a merge as the merge window builds it (blocks; unwrapped with the folds
// of the unchanged stretches closed, wrapped with all open), shown at a usual window size.
struct SplitEditor {
    std::unique_ptr<MergeResultController> controller;
    std::unique_ptr<MergeSplitView> view;
};

// Built for each benchmark and gone before the application is.
SplitEditor splitEditor(const MergePayload& payload = largePayload(), bool wrap = false)
{
    MergeResultController::Inputs inputs;
    inputs.segments = payload.segments;
    inputs.base = payload.base;
    inputs.baseExcerpt = payload.baseExcerpt;
    inputs.local = payload.local;
    inputs.remote = payload.remote;
    inputs.defaultEnding = payload.defaultEnding;
    inputs.rendered = payload.rendered;
    SplitEditor e;
    e.controller = std::make_unique<MergeResultController>(std::move(inputs));
    MergeSplitView::Inputs split;
    split.controller = e.controller.get();
    split.sideModel = &payload.sideModel;
    split.fluidSideModel = &payload.fluidSideModel;
    // The payload lives to the end of the run: the documents are borrowed, not copied.
    split.document = [&payload](bool fluid, bool remote) {
        const PaneDocument& document = payload.sideDocument(fluid, remote, remote ? payload.remote : payload.local);
        return std::shared_ptr<const PaneDocument>(std::shared_ptr<const PaneDocument> {}, &document);
    };
    split.sideText = [&payload](bool remote) { return remote ? &payload.remote : &payload.local; };
    split.language = payload.language;
    if (!wrap) {
        split.folds = MergeFolds(payload.segments, payload.sideModel, payload.fluidSideModel, 3,
            DiffSettings::collapseMinimumRun);
    }
    split.syntaxEnabled = false;
    split.wrap = wrap;
    e.view = std::make_unique<MergeSplitView>(std::move(split));
    e.view->resize(1400, 900);
    e.view->show();
    QCoreApplication::processEvents();
    return e;
}

// The connections of every decision and fold: ribbon bands, scroll anchors and change-map marks.
void BM_MergeSplit_RefreshConnectors(benchmark::State& state)
{
    SplitEditor e = splitEditor();
    state.counters["decisions"] = static_cast<double>(e.controller->decisionLayouts().size());
    for (auto _ : state) {
        e.view->refreshConnectors();
        benchmark::DoNotOptimize(e.view->leftRibbon()->connections.size());
    }
}

// A page down in the result pane: the sides follow through the anchors, and the three panes, both
// ribbons and the change map are painted.
void BM_MergeSplit_SynchronisedPageStep(benchmark::State& state)
{
    SplitEditor e = splitEditor();
    QImage image(e.view->size(), QImage::Format_ARGB32_Premultiplied);
    DiffTextView* result = e.view->resultPane()->textView();
    QScrollBar* bar = result->verticalScrollBar();
    for (auto _ : state) {
        const int page = result->viewport()->height();
        bar->setValue(bar->value() + page < bar->maximum() ? bar->value() + page : 0);
        QPainter painter(&image);
        e.view->render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["sideOffset"] = e.view->localPane()->textView()->verticalOffset();
}

// A keystroke in the result of the largest merge that still wraps (50,000 lines): the result
// measured again, its rows levelled with the sides' and the connections rebuilt.
void BM_MergeSplit_WrappedKeystroke(benchmark::State& state)
{
    static const std::shared_ptr<MergePayload> payload = loadedPayload(bench::sourceTriple(0x3e4c, 50000, 1.0));
    SplitEditor e = splitEditor(*payload, true);
    // Typing into panes whose rows are all measured: the background measures of the load are in.
    const auto measuring = [&e] {
        return e.view->resultPane()->isMeasuringInBackground() || e.view->localPane()->isMeasuringInBackground()
            || e.view->remotePane()->isMeasuringInBackground();
    };
    QElapsedTimer waited;
    waited.start();
    while (measuring() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (measuring()) {
        state.SkipWithError("the wrapped rows were never all measured");
        return;
    }
    DiffTextView* result = e.view->resultPane()->textView();
    const std::int64_t at = result->document()->rowStart(25000);
    result->setSelection(at, at);
    for (auto _ : state) {
        if (!result->insertText(QStringLiteral("x"))) {
            state.SkipWithError("the result took no text");
            break;
        }
        benchmark::DoNotOptimize(e.view->leftRibbon()->connections.size());
    }
}

} // namespace

BENCHMARK(BM_MergeEditor_Folds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEditor_Save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEditor_ResultPagePaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEditor_Render)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEditor_Serialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEditor_RowStarts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEditor_Align)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEditor_TwoDiffs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEditor_LineMaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEditor_LoadOutcome)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeEditor_Keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEditor_TakeAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEditor_TakeAllUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSplit_RefreshConnectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSplit_SynchronisedPageStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSplit_WrappedKeystroke)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
