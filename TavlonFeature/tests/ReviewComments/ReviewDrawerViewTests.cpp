/*
 * These tests drive a real drawer widget over a real controller whose submission step is replaced
 * by a canned answer. Clicks and key strokes go in through QTest, and results are read back from
 * labels found by object name and from the controller's state, so the wiring is checked in both
 * directions. Submission results are waited for, while other effects are checked right after the
 * call that causes them. The text helpers are static and need no fixture, and the capped Markdown
 * widget is checked by its heights and by the pixels it paints.
 */
#include <gtest/gtest.h>

#include <QtGui/QTextDocument>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "ReviewComments/ReviewCommentController.h"
#include "ReviewComments/ReviewDrawerView.h"
#include "ReviewComments/ReviewMarkdown.h"
#include "Support/LazyCardList.h"
#include "../Support/ShownToolTip.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using Outcome = std::expected<SubmittedReview, ReviewSubmitError>;
using Kind = ReviewCommentController::SubmissionState::Kind;

namespace {

PullRequestContext octo() { return { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc123"), std::nullopt }; }

// Gives each comment a fresh id, so a test can tell by id alone which comment came back. Without
// `start` the comment covers the single line `line`.
DraftComment comment(QString path, ReviewSide side, qint64 line, std::optional<qint64> start = std::nullopt)
{
    DraftComment made;
    made.id = QUuid::createUuid();
    made.path = std::move(path);
    made.side = side;
    made.line = line;
    made.startLine = start;
    made.body = QStringLiteral("body");
    return made;
}

// A drawer over a controller whose submissions answer at once with `outcome`.
struct Drawer {
    // The lambda keeps its own copy of `outcome` and ignores the draft, so repeated submissions
    // get the same answer. The fixed size gives the card list a limited height to fill, which the
    // lazy card test depends on.
    explicit Drawer(Outcome outcome = SubmittedReview { QStringLiteral("https://github.com/octo/widgets/pull/42#r1"), 1 })
        : controller(std::make_shared<ReviewCommentController>(octo(), ReviewDraftStore(folder.path()),
              [outcome](const ReviewDraft&) { return outcome; }))
        , view(controller)
    {
        view.resize(ReviewDrawerView::panelWidth, 700);
        view.show();
    }
    // Searches the whole tree below the drawer and returns null when no widget has both the name
    // and the type. `text` uses the result unchecked, so its label has to exist, even if hidden;
    // `shows` counts a missing widget as not shown.
    template <class Widget = QWidget> Widget* named(const char* name) const
    {
        return view.findChild<Widget*>(QLatin1String(name));
    }
    QString text(const char* name) const { return named<QLabel>(name)->text(); }
    bool shows(const char* name) const
    {
        QWidget* widget = named(name);
        // Asks about visibility relative to the drawer, so the answer does not depend on whether
        // the window itself is on screen. A widget inside a hidden section counts as hidden too.
        return widget && widget->isVisibleTo(&view);
    }
    QStringList messages() const
    {
        QStringList found;
        // `findChildren` also returns hidden labels, so an empty list means that no message label
        // is left at all, not just that none can be seen.
        for (const QLabel* label : view.findChildren<QLabel*>(QStringLiteral("tavlon.reviewDrawer.message")))
            found.append(label->text());
        return found;
    }

    // The order of these members matters: the controller's draft store needs the folder's path and
    // the view needs the controller. Destruction runs the other way, so the view goes first and
    // the folder last.
    TempFolder folder;
    std::shared_ptr<ReviewCommentController> controller;
    ReviewDrawerView view;
};

} // namespace

TEST(ReviewDrawerView, TextsOfCommentsAndReceipts)
{
    EXPECT_EQ(ReviewDrawerView::lineLabel(comment("a", ReviewSide::left, 7)), QStringLiteral("old 7"));
    EXPECT_EQ(ReviewDrawerView::lineLabel(comment("a", ReviewSide::right, 14, 10)), QStringLiteral("new 10\u201314"));
    EXPECT_EQ(ReviewDrawerView::lineLabel(comment("a", ReviewSide::right, 5, 9)), QStringLiteral("new 5"));
    EXPECT_EQ(ReviewDrawerView::fileName(QStringLiteral("docs/guide/intro.md")), QStringLiteral("intro.md"));
    EXPECT_EQ(ReviewDrawerView::fileName(QStringLiteral("README")), QStringLiteral("README"));
    EXPECT_EQ(ReviewDrawerView::fileName(QStringLiteral("docs/guide/")), QStringLiteral("guide"));
    // A line feed in a name is shown quoted and escaped, which keeps the label on one line.
    EXPECT_EQ(ReviewDrawerView::fileName(QStringLiteral("docs/new\nline.md")), QStringLiteral("\"new\\nline.md\""));
    EXPECT_EQ(ReviewDrawerView::commentCountText(1), QStringLiteral("1 comment"));
    EXPECT_EQ(ReviewDrawerView::commentCountText(2), QStringLiteral("2 comments"));

    const struct {
        ReviewVerdict verdict;
        qint64 count;
        const char* text;
    } receipts[] = {
        { ReviewVerdict::approve, 3, "Approved \u00b7 3 inline comments" },
        { ReviewVerdict::comment, 0, "Commented \u00b7 no inline comments" },
        { ReviewVerdict::requestChanges, 1, "Requested changes \u00b7 1 inline comment" },
    };
    for (const auto& row : receipts) {
        SubmittedReviewRecord receipt;
        receipt.verdict = row.verdict;
        receipt.commentCount = row.count;
        EXPECT_EQ(ReviewDrawerView::receiptSummary(receipt), QString::fromUtf8(row.text));
    }
    // Only web addresses of GitHub's answer become links.
    EXPECT_TRUE(ReviewDrawerView::webAddress(QStringLiteral("https://github.com/octo/widgets/pull/42")));
    for (const char* bad : { "", "javascript:alert(1)", "file:///etc/passwd", "not a url", "https://" })
        EXPECT_FALSE(ReviewDrawerView::webAddress(QString::fromLatin1(bad))) << bad;
}

TEST(ReviewDrawerView, ANewReviewCannotBeSubmittedAndSaysWhy)
{
    Drawer drawer;
    EXPECT_EQ(drawer.text("tavlon.reviewDrawer.count"), QStringLiteral("0 comments"));
    EXPECT_TRUE(drawer.shows("tavlon.reviewDrawer.empty"));
    EXPECT_EQ(drawer.text("tavlon.reviewDrawer.empty"),
        QStringLiteral("No comments yet. Hover a changed line's gutter and click the + to add one."));
    EXPECT_FALSE(drawer.view.submitButton()->isEnabled());
    EXPECT_EQ(drawer.messages(), QStringList { QStringLiteral("Add a comment or a summary before submitting.") });
    EXPECT_FALSE(drawer.shows("tavlon.reviewDrawer.receipt"));
    EXPECT_FALSE(drawer.shows("tavlon.reviewDrawer.error"));

    // Request Changes needs a summary; typing one enables Submit.
    drawer.controller->addComment(QStringLiteral("src/a.cpp"), ReviewSide::right, 3, std::nullopt, QStringLiteral("nit"));
    QTest::mouseClick(drawer.named("verdict-requestChanges"), Qt::LeftButton);
    EXPECT_EQ(drawer.controller->verdict(), ReviewVerdict::requestChanges);
    EXPECT_FALSE(drawer.view.submitButton()->isEnabled());
    EXPECT_EQ(drawer.messages(), QStringList { QStringLiteral("Request Changes needs a summary explaining what to change.") });
    // Typing into the editor, instead of calling `setSummary`, also checks that edits reach the
    // controller.
    QTest::keyClicks(drawer.view.summaryEditor(), QStringLiteral("Fix it"));
    EXPECT_EQ(drawer.controller->summary(), QStringLiteral("Fix it"));
    EXPECT_TRUE(drawer.view.submitButton()->isEnabled());
    EXPECT_TRUE(drawer.messages().isEmpty());
    EXPECT_EQ(drawer.text("tavlon.reviewDrawer.count"), QStringLiteral("1 comment"));

    // The close button only closes the panel.
    drawer.controller->setDrawerOpen(true);
    QTest::mouseClick(drawer.named("tavlon.reviewDrawer.close"), Qt::LeftButton);
    EXPECT_FALSE(drawer.controller->isDrawerOpen());
    EXPECT_EQ(drawer.controller->summary(), QStringLiteral("Fix it"));
}

TEST(ReviewDrawerView, AFailureShowsItsBannerUntilTheVerdictChanges)
{
    ReviewSubmitError error;
    error.kind = ReviewSubmitError::Kind::apiError;
    error.status = 422;
    Drawer drawer { Outcome(std::unexpected(error)) };
    // A summary alone is enough to enable Submit. Without it the click below would land on a
    // disabled button and nothing would be submitted.
    drawer.controller->setSummary(QStringLiteral("Looks fine"));
    QTest::mouseClick(drawer.view.submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return drawer.controller->submissionState().kind == Kind::failed; }));
    // Waited for separately, because the controller may reach the failed state before the view has
    // shown it.
    ASSERT_TRUE(waitUntil([&] { return drawer.shows("tavlon.reviewDrawer.error"); }));
    EXPECT_EQ(drawer.text("tavlon.reviewDrawer.errorMessage"), drawer.controller->submissionState().message);
    // A QLabel left at its default format would render text that looks like markup; plain text
    // shows the message literally.
    EXPECT_EQ(drawer.named<QLabel>("tavlon.reviewDrawer.errorMessage")->textFormat(), Qt::PlainText);
    // Between the verdict and Submit.
    drawer.view.layout()->activate();
    drawer.named("tavlon.reviewDrawer.form")->layout()->activate();
    // `geometry` is relative to the parent, so these values compare only if the three widgets
    // share one. `QRect::bottom` is top + height - 1: a box at 10 with height 20 ends at 29, and a
    // neighbour starting at 30 still passes the strict comparison.
    const int verdict = drawer.named("tavlon.reviewDrawer.verdict")->geometry().bottom();
    const QRect banner = drawer.named("tavlon.reviewDrawer.error")->geometry();
    const int submit = drawer.view.submitButton()->geometry().top();
    EXPECT_LT(verdict, banner.top());
    EXPECT_LT(banner.bottom(), submit);

    QTest::mouseClick(drawer.named("verdict-approve"), Qt::LeftButton);
    EXPECT_EQ(drawer.controller->submissionState().kind, Kind::idle);
    EXPECT_FALSE(drawer.shows("tavlon.reviewDrawer.error"));
}

TEST(ReviewDrawerView, DoneAfterASuccessShowsTheReceiptAndTheNewReviewWording)
{
    Drawer drawer;
    drawer.controller->addComment(QStringLiteral("src/a.cpp"), ReviewSide::right, 3, std::nullopt, QStringLiteral("nit"));
    QTest::mouseClick(drawer.named("verdict-approve"), Qt::LeftButton);
    QTest::mouseClick(drawer.view.submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return drawer.controller->submissionState().kind == Kind::succeeded; }));
    EXPECT_TRUE(drawer.shows("tavlon.reviewDrawer.success"));
    EXPECT_TRUE(drawer.shows("tavlon.reviewDrawer.successLink"));

    QTest::mouseClick(drawer.named("tavlon.reviewDrawer.done"), Qt::LeftButton);
    EXPECT_TRUE(drawer.shows("tavlon.reviewDrawer.form"));
    EXPECT_TRUE(drawer.shows("tavlon.reviewDrawer.receipt"));
    EXPECT_EQ(drawer.text("tavlon.reviewDrawer.receiptSummary"), QStringLiteral("Approved \u00b7 1 inline comment"));
    EXPECT_EQ(drawer.text("tavlon.reviewDrawer.count"), QStringLiteral("0 comments"));
    EXPECT_EQ(drawer.text("tavlon.reviewDrawer.empty"),
        QStringLiteral("No comments on a new review yet. Hover a changed line's gutter and click the + to start another "
                       "review."));
}

TEST(ReviewDrawerView, CommentCardsAreMadeAsTheyComeIntoViewAndJumpWhenClicked)
{
    Drawer drawer;
    ReviewDraft draft;
    for (int i = 0; i < 2000; ++i) {
        DraftComment made = comment(QStringLiteral("src/file%1.cpp").arg(i % 300), ReviewSide::right, i + 1);
        made.body = i == 1 ? QString() : QStringLiteral("Comment **%1**").arg(i);
        draft.comments.append(made);
    }
    drawer.controller->setDraft(draft);
    // Added after the bulk draft, so it takes index 2000 and brings the count to 2001.
    drawer.controller->addComment(QStringLiteral("docs/guide/intro.md"), ReviewSide::left, 7, std::nullopt, QStringLiteral(" "));
    LazyCardList* list = drawer.view.commentList();
    // Lays the list out at once, so the card count can be read without running the event loop.
    list->layoutNow();
    EXPECT_EQ(drawer.text("tavlon.reviewDrawer.count"), QStringLiteral("2001 comments"));
    EXPECT_GT(list->madeCardCount(), 0);
    // A loose bound: it leaves room for changes in card height but fails if cards are made for the
    // whole draft.
    EXPECT_LT(list->madeCardCount(), 60);

    // The second comment has no text; the first one's card jumps to it.
    QWidget* second = list->card(1);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->findChild<QLabel*>(QStringLiteral("tavlon.reviewDrawer.cardEmpty")));
    std::optional<DraftComment> jumped;
    // The callback writes to a local by reference, so no jump may be triggered after `jumped` goes
    // out of scope.
    drawer.controller->setOnJump([&](const DraftComment& picked) { jumped = picked; });
    QWidget* first = list->card(0);
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    ASSERT_TRUE(jumped);
    EXPECT_EQ(jumped->id, draft.comments[0].id);

    // The last one, a body of one space, is rendered, not shown as empty.
    list->scrollToItem(2000);
    QWidget* last = list->card(2000);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->findChild<CappedMarkdown*>());
    const QStringList lastTexts = [&] {
        QStringList texts;
        for (const QLabel* label : last->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    }();
    EXPECT_TRUE(lastTexts.contains(QStringLiteral("intro.md")));
    EXPECT_TRUE(lastTexts.contains(QStringLiteral("old 7")));
}

TEST(ReviewDrawerView, ACardsFilePathShowsAsTextInItsTooltip)
{
    // A repository's file may be named like markup; the card's tooltip names it as it is.
    Drawer drawer;
    const QString path = QStringLiteral("docs/<b>bold</b> & <img src=x>.md");
    drawer.controller->addComment(path, ReviewSide::right, 3, std::nullopt, QStringLiteral("nit"));
    drawer.view.commentList()->layoutNow();
    QWidget* card = drawer.view.commentList()->card(0);
    ASSERT_TRUE(card);
    auto* name = card->findChild<QLabel*>(QStringLiteral("tavlon.reviewDrawer.cardFile"));
    ASSERT_TRUE(name);
    // Qt shows a tooltip that looks like markup as rich text, so a raw path would lose its tags on
    // screen. The comparison is therefore with the text as shown, and the raw tooltip is printed
    // on failure.
    EXPECT_EQ(shownToolTip(name->toolTip()), path) << name->toolTip().toStdString();
}

TEST(CappedMarkdown, CutsOnlyMoreThanHalfAPointOverTheCapAndFadesTheLowestPart)
{
    // 160.4 is 0.4 over the cap, within the half point allowed, so it keeps its full height; 161
    // is a whole point over and is cut to 160.
    EXPECT_FALSE(CappedMarkdown::isCut(160.4, 160));
    EXPECT_DOUBLE_EQ(CappedMarkdown::shownHeight(160.4, 160), 160.4);
    EXPECT_DOUBLE_EQ(CappedMarkdown::shownHeight(160, 160), 160);
    EXPECT_TRUE(CappedMarkdown::isCut(161, 160));
    EXPECT_DOUBLE_EQ(CappedMarkdown::shownHeight(161, 160), 160);

    CappedMarkdown capped(160);
    // The blank line after each repeat makes 40 separate Markdown paragraphs, far taller than the
    // cap.
    capped.setText(QStringLiteral("Line of text\n\n").repeated(40));
    capped.resize(300, capped.heightForWidth(300));
    EXPECT_GT(capped.naturalHeight(300), 200);
    EXPECT_EQ(capped.height(), 160);
    QImage image(capped.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without the window background flag only the content is painted on the transparent image. A
    // filled background would make the pixels opaque and hide the fade from the alpha check.
    capped.render(&image, {}, {}, QWidget::DrawChildren);
    // Ink in the upper part, fading to nothing at the bottom (the lowest 28.8 points).
    const auto inkIn = [&](int top, int bottom) {
        int strongest = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width(); ++x)
                strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
        return strongest;
    };
    EXPECT_GT(inkIn(0, 120), 200);
    // The fade starts at 160 - 28.8 = 131.2, so rows 0 to 119 keep full ink. With an even fade the
    // last two rows would hold at most 2 / 28.8, about 7% of 255 or 18, which is under 30.
    EXPECT_LT(inkIn(158, 160), 30);
    EXPECT_LT(inkIn(140, 160), inkIn(0, 120));

    CappedMarkdown small(160);
    small.setText(QStringLiteral("One short line"));
    // Text below the cap takes its own height instead of being stretched to 160.
    EXPECT_LT(small.heightForWidth(300), 60);
    EXPECT_GT(small.heightForWidth(300), 0);
}
