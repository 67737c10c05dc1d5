// Measures the review-comment work that runs on the main thread while a user writes a review of a
// large pull request: per-row comment counts of a 3,000-file list after the comments changed,
// the commented lines a gutter reads at every draw, and saving a 2,000-comment draft (which
// happens on every keystroke of the summary).
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include "ReviewComments/ReviewCommentController.h"
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

PullRequestContext pullRequest() { return { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc"), std::nullopt }; }

QString path(int file) { return QStringLiteral("src/module%1/File%2.cpp").arg(file % 40).arg(file); }

// 2,000 comments over the first files of a 3,000-file review; file 0 holds 500 of them.
ReviewDraft largeDraft()
{
    ReviewDraft draft;
    for (int i = 0; i < 2000; ++i) {
        const int file = i < 500 ? 0 : i % 3000;
        const qint64 line = 1 + (i * 7) % 4000;
        draft.comments.append({ QUuid::createUuid(), path(file), i % 3 ? ReviewSide::right : ReviewSide::left, line,
            i % 5 == 0 ? std::optional<qint64>(line > 3 ? line - 3 : 1) : std::nullopt,
            QStringLiteral("A remark about this line, long enough to look like a real review comment.") });
    }
    draft.summary = QStringLiteral("Summary");
    return draft;
}

void CommentCountsOf3000Rows(benchmark::State& state)
{
    QTemporaryDir folder;
    ReviewCommentController controller(pullRequest(), ReviewDraftStore(folder.path()));
    const ReviewDraft draft = largeDraft();
    ReviewDraft other = draft;
    other.comments.removeLast();
    bool flip = false;
    for (auto _ : state) {
        // A change of the comments, then every row of the file list asks for its count.
        controller.setDraft((flip = !flip) ? draft : other);
        int total = 0;
        for (int file = 0; file < 3000; ++file)
            total += controller.commentCount(path(file));
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(CommentCountsOf3000Rows)->Unit(benchmark::kMillisecond);

void CommentedLinesPerDraw(benchmark::State& state)
{
    QTemporaryDir folder;
    ReviewCommentController controller(pullRequest(), ReviewDraftStore(folder.path()));
    controller.setDraft(largeDraft());
    for (auto _ : state)
        benchmark::DoNotOptimize(controller.commentedLines(path(0), ReviewSide::right).size());
}
BENCHMARK(CommentedLinesPerDraw)->Unit(benchmark::kMicrosecond);

void SaveA2000CommentDraft(benchmark::State& state)
{
    QTemporaryDir folder;
    const ReviewDraftStore store(folder.path());
    ReviewDraft draft = largeDraft();
    int keystroke = 0;
    for (auto _ : state) {
        draft.summary += QChar(u'a' + keystroke++ % 26);
        store.saveDraft(draft, pullRequest());
    }
}
BENCHMARK(SaveA2000CommentDraft)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
