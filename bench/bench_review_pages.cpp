// Measures the review pages a user opens on a large pull request: the conversation of 2,000
// comments and reviews from gh's JSON to the page's first paint, the review panel opened with a
// 2,000-comment draft, and one paint of the comment markers of a screen of a file holding 500
// comments.
#include <benchmark/benchmark.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "History/ConversationView.h"
#include "Panes/DiffTextView.h"
#include "Panes/GutterReviewLayer.h"
#include "Panes/LineNumberRulerView.h"
#include "Review/PullRequestConversationLoader.h"
#include "ReviewComments/PaneReviewBinding.h"
#include "ReviewComments/ReviewCommentController.h"
#include "ReviewComments/ReviewDrawerView.h"
#include "Support/LazyCardList.h"
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

PullRequestContext pullRequest() { return { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc"), std::nullopt }; }

// Bold text, code, a link and a list give every comment several kinds of Markdown to convert. The
// JSON conversation and the drafts both use this body.
const QString commentBody = QStringLiteral(
    "A remark about **this change**, with `code`, a [link](https://example.com) and a list:\n\n- one\n- two\n");

// gh's answer for a pull request with 1,000 comments and 1,000 reviews, dates interleaved.
QByteArray conversationJson()
{
    QJsonArray comments;
    QJsonArray reviews;
    for (int i = 0; i < 1000; ++i) {
        // Comment i and review i get the same date, 97 seconds after the pair before, so merging
        // by date has to alternate between the two arrays. Qt::UTC makes the ISO text end in Z.
        const QString date = QDateTime::fromSecsSinceEpoch(1714550000 + i * 97, Qt::UTC).toString(Qt::ISODate);
        comments.append(QJsonObject { { "id", QStringLiteral("IC_%1").arg(i) },
            { "author", QJsonObject { { "login", "octocat" } } }, { "body", commentBody }, { "createdAt", date } });
        // Reviews carry their date as submittedAt, where comments use createdAt, and add a state:
        // odd indexes are APPROVED and even ones COMMENTED, 500 of each.
        reviews.append(QJsonObject { { "id", QStringLiteral("PRR_%1").arg(i) },
            { "author", QJsonObject { { "login", "hubot" } } }, { "body", commentBody }, { "submittedAt", date },
            { "state", i % 2 ? "APPROVED" : "COMMENTED" } });
    }
    return QJsonDocument(QJsonObject { { "title", "A large pull request" }, { "body", commentBody },
                             { "author", QJsonObject { { "login", "octocat" } } },
                             { "createdAt", "2024-05-01T09:30:00Z" }, { "url", "https://github.com/octo/widgets/pull/42" },
                             { "comments", comments }, { "reviews", reviews } })
        .toJson(QJsonDocument::Compact);
}

void ConversationFromJsonToFirstPaint(benchmark::State& state)
{
    const QByteArray json = conversationJson();
    QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto conversation = PullRequestConversationLoader::decode(json);
        // The 1,000 comments and 1,000 reviews decode into one list of 2,000. Any other result
        // ends the run with an error, so that no time is reported for a partly decoded page.
        if (!conversation || conversation->comments.size() != 2000) {
            state.SkipWithError("the conversation did not decode");
            return;
        }
        ConversationView view(std::move(*conversation), 42);
        view.resize(1200, 900);
        // The loop never returns to an event loop, so the layout is asked for directly and its
        // cost falls inside the timing, ahead of the paint.
        view.list()->layoutNow();
        view.render(&image);
        benchmark::DoNotOptimize(view.convertedCount());
    }
}
BENCHMARK(ConversationFromJsonToFirstPaint)->Unit(benchmark::kMillisecond);

ReviewDraft draftOf(int count, const QString& onePath = {})
{
    ReviewDraft draft;
    for (int i = 0; i < count; ++i) {
        const QString path
            = onePath.isEmpty() ? QStringLiteral("src/module%1/File%2.cpp").arg(i % 40).arg(i % 3000) : onePath;
        draft.comments.append({ QUuid::createUuid(), path, ReviewSide::right, qint64(1 + i * 3), std::nullopt, commentBody });
    }
    return draft;
}

void OpenTheReviewPanelWith2000Comments(benchmark::State& state)
{
    QTemporaryDir folder;
    auto controller = std::make_shared<ReviewCommentController>(pullRequest(), ReviewDraftStore(folder.path()));
    // The draft is set once, before the loop, so each iteration times only building, laying out,
    // painting and destroying a drawer over the same controller.
    controller->setDraft(draftOf(2000));
    QImage image(ReviewDrawerView::panelWidth, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        ReviewDrawerView drawer(controller);
        drawer.resize(ReviewDrawerView::panelWidth, 900);
        drawer.commentList()->layoutNow();
        drawer.render(&image);
    }
}
BENCHMARK(OpenTheReviewPanelWith2000Comments)->Unit(benchmark::kMillisecond);

void GutterMarkersOfAScreenWith500Comments(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = QStringLiteral("src/Big.cpp");
    auto controller = std::make_shared<ReviewCommentController>(pullRequest(), ReviewDraftStore(folder.path()));
    controller->setDraft(draftOf(500, path));
    auto document = std::make_shared<PaneDocument>();
    for (std::int64_t i = 0; i < 2000; ++i)
        document->rows.push_back(DisplayRow::source(i, i % 4 ? RowKind::changed : RowKind::context));
    LineNumberRulerView gutter(nullptr);
    gutter.resize(60, 900);
    gutter.setRows(document);
    gutter.rowsDidChange();
    gutter.setReviewBinding(std::make_shared<PaneReviewBinding>(controller, path, DiffPane::right));
    // The pointer is dereferenced at once, so the gutter must have its review layer by now; the
    // rows and the binding are therefore set first.
    GutterReviewLayer& layer = *gutter.reviewLayer();
    QImage image(60, 900, QImage::Format_ARGB32_Premultiplied);
    std::int64_t first = 0;
    for (auto _ : state) {
        QPainter painter(&image);
        layer.draw(painter, first, first + 60);
        // Each pass moves on to rows the last one did not draw, as scrolling by a screen would: 0,
        // 61, up to 1891, then (1891 + 61) % 1900 = 52. The modulo keeps first at 1899 or below,
        // so first + 60 is at most 1959 and stays inside the 2,000 rows.
        first = (first + 61) % 1900;
    }
}
BENCHMARK(GutterMarkersOfAScreenWith500Comments)->Unit(benchmark::kMicrosecond);

} // namespace

// Widgets can only be created once a QApplication exists, so this file starts through
// runBenchmarks and not BENCHMARK_MAIN.
int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
