// Measures opening a ~400,000-line merge (about 1% independent edits per side) in the merge
// window until it is interactive: the view made and shown, the merge read, run and applied, the
// three panes painted, a page scrolled in the result pane and painted again, and one character
// typed into the result. Wall time (the load runs on the pool).
#include <benchmark/benchmark.h>

#include "MergeCorpus.h"

#include "Merge/MergeResultController.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeSplitView.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

struct Inputs {
    QTemporaryDir folder;
    QString base;
    QString local;
    QString remote;
};

const Inputs& inputs()
{
    static const Inputs* files = [] {
        auto* made = new Inputs;
        const bench::CorpusTriple triple = bench::sourceTriple(0x3e4a, 400000, 1.0);
        const auto write = [&](const char* name, const std::string& text) {
            const QString path = QDir(made->folder.path()).filePath(QString::fromLatin1(name));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(text.data(), qint64(text.size()));
            return path;
        };
        made->base = write("base.c", triple.base);
        made->local = write("local.c", triple.local);
        made->remote = write("remote.c", triple.remote);
        return made;
    }();
    return *files;
}

// Runs the event loop until `done` holds; false after a minute.
template <typename Done> bool waitFor(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void paint(QWidget* widget, QImage& image)
{
    QPainter painter(&image);
    widget->render(&painter);
}

void BM_MergeWindow_OpenToInteractive(benchmark::State& state)
{
    const Inputs& files = inputs();
    QTemporaryDir scratch;
    DiffSettings settings(QDir(scratch.path()).filePath(QStringLiteral("preferences.json")), std::nullopt);
    const QString output = QDir(scratch.path()).filePath(QStringLiteral("merged.c"));
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const ComparisonSession session { QUuid::createUuid(),
            ComparisonRequest::merge(files.base, files.local, files.remote, output, QUuid()) };
        auto model = std::make_shared<MergeViewModel>(session, settings);
        auto window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        auto* view = new MergeView(model, settings, QStringLiteral("merged.c"), window.get());
        view->resize(window->size());
        window->show();
        if (!waitFor([&] { return model->isReady() && view->editor() != nullptr; })) {
            state.SkipWithError("the merge did not load");
            break;
        }
        QCoreApplication::processEvents();
        MergeSplitView* editor = view->editor();
        paint(window.get(), image);
        // A page down in the result, painted again.
        DiffTextView* result = editor->resultPane()->textView();
        QScrollBar* bar = result->verticalScrollBar();
        bar->setValue(std::min(bar->maximum(), bar->value() + result->viewport()->height()));
        QCoreApplication::processEvents();
        paint(window.get(), image);
        // One character typed into the current decision of the result (unchanged stretches are
        // folded away at this size).
        const qsizetype before = result->text().size();
        const std::optional<RowRange> rows = model->controller()->rows(model->currentDecisionID().value_or(0));
        if (!rows) {
            state.SkipWithError("no current decision");
            break;
        }
        const std::int64_t at = result->document()->rowStart(rows->lowerBound);
        result->setSelection(at, at);
        result->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(result, &press);
        QCoreApplication::processEvents();
        if (result->text().size() != before + 1) {
            state.SkipWithError("typing did not reach the result");
            break;
        }
        benchmark::DoNotOptimize(image.bits());
        state.PauseTiming();
        window.reset();
        model->close();
        model.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = 400000;
}

} // namespace

BENCHMARK(BM_MergeWindow_OpenToInteractive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
