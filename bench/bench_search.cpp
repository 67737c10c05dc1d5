// Measures the in-comparison search: SearchController::search (matching, sort, boxes) over a 1 MB
// source and over a review of 20,000 files, the memory a one-letter query takes there, and the
// boxes a pane reads at every update (20,000 boxes, 5,000 shut folds).
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>

#include <malloc.h>

#include <random>

#include "Comparison/FileDiffViewModel.h"
#include "Search/SearchController.h"
#include "Settings/DiffSettings.h"
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

// The generator is taken by reference and moves on, so repeated calls give different text while a
// fixed seed gives the same text in every run. Plain `%` is used on its output because the results
// of the standard distributions differ between library implementations.
QString sourceLikeLines(std::mt19937& random, int lines)
{
    static const char* const words[] = { "return", "value", "if", "(x", "==", "y)", "{", "}", "count", "index",
        "result", "const", "auto", "for", "while", "std::vector", "QString", "nullptr", "true", "false" };
    QString text;
    for (int line = 0; line < lines; ++line) {
        // 3 to 10 words a line, as the remainder is 0 to 7.
        const int count = 3 + static_cast<int>(random() % 8);
        text += QStringLiteral("    ");
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += QLatin1Char(' ');
            text += QLatin1String(words[random() % std::size(words)]);
        }
        text += QLatin1Char('\n');
    }
    return text;
}

// The text grows by 1,000 lines at a time until it has a million UTF-16 units, so it ends less
// than one such block above that.
const std::vector<SearchSource>& oneMegabyte()
{
    static const std::vector<SearchSource> sources = [] {
        std::mt19937 random(7);
        QString text;
        while (text.size() < 1'000'000)
            text += sourceLikeLines(random, 1000);
        // The word list has no such word, so this is its one occurrence. It stands 50 characters
        // before the end, so a search has to cover nearly the whole text to find it.
        text.insert(text.size() - 50, QStringLiteral(" rareNeedle "));
        return std::vector<SearchSource> { SearchSource(0, SearchPanel::leading, QStringLiteral("A"), text) };
    }();
    return sources;
}

// Two sources per file, left and right under the same file number, which makes the 40,000 reserved
// here.
const std::vector<SearchSource>& review()
{
    static const std::vector<SearchSource> sources = [] {
        std::mt19937 random(11);
        std::vector<SearchSource> all;
        all.reserve(40000);
        for (int file = 0; file < 20000; ++file) {
            QString left = sourceLikeLines(random, 100);
            QString right = left;
            // Both words have five letters, so the sides differ in content but keep the same
            // length and offsets.
            right.replace(QStringLiteral("count"), QStringLiteral("total"));
            // True for 0, 997, 1994 and so on up to 19,940: 21 files, each with the word on the
            // right side alone.
            if (file % 997 == 0)
                right += QStringLiteral("rareNeedle\n");
            all.emplace_back(file, SearchPanel::leading, QStringLiteral("A"), left);
            all.emplace_back(file, SearchPanel::trailing, QStringLiteral("B"), right);
        }
        return all;
    }();
    return sources;
}

void BM_Search_OneMegabyte_LiteralAnyCase(benchmark::State& state)
{
    // The query is all lower case while the text has `rareNeedle`, so a hit depends on case being
    // ignored.
    for (auto _ : state)
        benchmark::DoNotOptimize(SearchController::search(QStringLiteral("rareneedle"), {}, oneMegabyte()));
}

void BM_Search_OneMegabyte_CommonWord(benchmark::State& state)
{
    std::size_t hits = 0;
    for (auto _ : state)
        hits = SearchController::search(QStringLiteral("value"), {}, oneMegabyte()).hits.size();
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_Search_OneMegabyte_RegularExpression(benchmark::State& state)
{
    SearchOptions regex;
    regex.regularExpression = true;
    // The class takes the capital N and `\w` the last e, so the pattern fits the one inserted word
    // and cannot be searched as plain text.
    for (auto _ : state)
        benchmark::DoNotOptimize(SearchController::search(QStringLiteral("rare[Nn]eedl\\w"), regex, oneMegabyte()));
}

void BM_Search_Review20000Files_RareWord(benchmark::State& state)
{
    // Builds the sources ahead of the loop, so that the first iteration does not pay for them.
    review();
    std::size_t hits = 0;
    for (auto _ : state)
        hits = SearchController::search(QStringLiteral("rareNeedle"), {}, review()).hits.size();
    state.counters["hits"] = static_cast<double>(hits);
}

// One letter typed into the review: up to the overall limit of hits. The counter "MB" is the heap
// the outcome holds (hits and boxes), measured by the allocator.
void BM_Search_Review20000Files_OneLetter(benchmark::State& state)
{
    // Needed for the memory figure as well as the time: sources built inside the loop would be
    // counted as heap held by the outcome.
    review();
    double megabytes = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        SearchController::Outcome outcome = SearchController::search(QStringLiteral("e"), {}, review());
        // Read while `outcome` is still alive, so the difference includes what it holds. `before`
        // is taken anew in each iteration, after the previous outcome is gone.
        megabytes = static_cast<double>(mallinfo2().uordblks - before) / (1024.0 * 1024.0);
        hits = outcome.hits.size();
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["MB"] = megabytes;
}

// The boxes the left pane reads at every update: 20,000 hits under 5,000 shut folds.
void BM_SearchHighlights_20000Boxes_5000Folds(benchmark::State& state)
{
    // Declared first and so destroyed last: the folder with the texts and the preferences is
    // removed after the model and the settings are gone.
    QTemporaryDir folder;
    QString left, right;
    for (int change = 0; change < 5000; ++change) {
        for (int line = 0; line < 20; ++line) {
            const QString text = line % 3 == 0 ? QStringLiteral("word %1 %2\n") : QStringLiteral("line %1 %2\n");
            left += text.arg(change).arg(line);
            right += text.arg(change).arg(line);
        }
        left += QStringLiteral("old %1\n").arg(change);
        right += QStringLiteral("new %1\n").arg(change);
    }
    // The file is closed when the lambda returns, which flushes it, so the text is on disk before
    // the model loads it.
    const auto write = [&](const QString& name, const QString& text) {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
        return file.fileName();
    };
    DiffSettings settings(folder.filePath("preferences.json"), std::nullopt);
    settings.setCollapseContext(3);
    settings.setCollapseUnchanged(CollapseDefault::always);
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(write("left.txt", left), write("right.txt", right));
    FileDiffViewModel model(session, settings);
    model.load();
    // Loading finishes through the event loop, so events are processed here until it is done; the
    // search below needs the loaded texts.
    while (model.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    model.search().setQuery(QStringLiteral("word"));
    model.search().show();
    // Not running can also mean not started yet, so the hits are checked too. The query must
    // therefore match something, or this loop would not end.
    while (model.search().isRunning() || model.search().hits().empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Both figures are read before the loop, so they show the setup the timed call works on
    // without adding to its time.
    state.counters["boxes"] = static_cast<double>(model.search().boxes({ 0, SearchPanel::leading }).size());
    state.counters["folds"] = static_cast<double>(model.activePlan(DiffPane::left).runs().size());
    std::size_t drawn = 0;
    for (auto _ : state)
        drawn = model.searchHighlights(SearchPanel::leading).size();
    state.counters["drawn"] = static_cast<double>(drawn);
}

} // namespace

BENCHMARK(BM_Search_OneMegabyte_LiteralAnyCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_OneMegabyte_CommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_OneMegabyte_RegularExpression)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_Review20000Files_RareWord)->Unit(benchmark::kMillisecond);
// The count is fixed at two instead of being chosen by the library; the counters keep the values
// of the second pass.
BENCHMARK(BM_Search_Review20000Files_OneLetter)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SearchHighlights_20000Boxes_5000Folds)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Processing events in the highlights benchmark needs an application object; no window is
    // shown here, so the core one will do.
    return tavlon::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
