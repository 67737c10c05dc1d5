#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include "../Comparison/EditableComparisonFixture.h"
#include "Comparison/FileDiffView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffSplitView.h"
#include "Panes/GutterReviewLayer.h"
#include "Panes/LineNumberRulerView.h"
#include "ReviewComments/ReviewCommentController.h"
#include "ReviewComments/ReviewComposerView.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;

namespace {

// Twenty lines with lines 4 and 16 (0-based 3 and 15) changed on the right: two hunks whose
// commentable lines are 0–6 and 12–18.
QByteArray lines(std::initializer_list<int> changed)
{
    QByteArray text;
    for (int i = 0; i < 20; ++i)
        text += (std::find(changed.begin(), changed.end(), i) != changed.end() ? "changed " : "line ")
            + QByteArray::number(i) + "\n";
    return text;
}

class GutterReviewComments : public tavlon::testing::EditableComparison {
protected:
    void SetUp() override
    {
        EditableComparison::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        model = makeModel(write("left.txt", lines({})), write("right.txt", lines({ 3, 15 })));
        controller = std::make_shared<ReviewCommentController>(
            PullRequestContext { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc123"), std::nullopt },
            ReviewDraftStore(store.path()), [](const ReviewDraft&) { return SubmittedReview {}; });
        FileDiffView::Options options;
        options.commenting = ReviewCommentContext { controller, QStringLiteral("src/right.txt") };
        view = std::make_unique<FileDiffView>(*model, settings, std::move(options));
        view->resize(1000, 700);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return model->state() == ComparisonState::ready() && !model->isLoading(); }));
        ASSERT_TRUE(waitUntil([&] { return view->findChild<DiffSplitView*>() != nullptr; }));
        gutter = view->findChild<DiffSplitView*>()->rightPane()->ruler();
        ASSERT_TRUE(waitUntil([&] { return gutter->rows().size() == 20 && gutter->reviewLayer(); }));
    }
    void TearDown() override
    {
        if (ReviewComposerView* open = composer())
            open->close();
        view.reset();
        model.reset();
        EditableComparison::TearDown();
    }

    QPoint at(std::int64_t row) const
    {
        return { int(gutter->width()) / 2, int(gutter->rowTop(row) + gutter->rowHeight(row) / 2) };
    }
    void press(std::int64_t row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(gutter, Qt::LeftButton, modifiers, at(row));
    }
    void release(std::int64_t row) { QTest::mouseRelease(gutter, Qt::LeftButton, {}, at(row)); }
    void click(std::int64_t row, Qt::KeyboardModifiers modifiers = {})
    {
        press(row, modifiers);
        release(row);
    }
    void dragTo(std::int64_t row)
    {
        QMouseEvent move(QEvent::MouseMove, at(row), gutter->mapToGlobal(at(row)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(gutter, &move);
    }
    GutterReviewLayer& layer() const { return *gutter->reviewLayer(); }
    ReviewComposerView* composer() const { return gutter ? layer().composer() : nullptr; }
    std::pair<std::int64_t, std::int64_t> composerLines() const
    {
        return { composer()->lowerLine0(), composer()->upperLine0() };
    }
    QString composerTitle() const
    {
        return composer()->findChild<QLabel*>(QStringLiteral("tavlon.review.composer.title"))->text();
    }

    TempFolder store;
    std::unique_ptr<FileDiffViewModel> model;
    std::shared_ptr<ReviewCommentController> controller;
    std::unique_ptr<FileDiffView> view;
    LineNumberRulerView* gutter = nullptr;
};

using Lines = std::pair<std::int64_t, std::int64_t>;

} // namespace

TEST_F(GutterReviewComments, AClickAndShiftClicksPickLinesForTheComposer)
{
    EXPECT_EQ(layer().commentableLines().values(), (std::vector<std::int64_t> { 0, 1, 2, 3, 4, 5, 6, 12, 13, 14, 15, 16, 17, 18 }));
    // A line that is not commentable takes no click.
    click(9);
    EXPECT_FALSE(composer());

    click(2);
    ASSERT_TRUE(composer());
    EXPECT_EQ(composerLines(), Lines(2, 2));
    EXPECT_EQ(composerTitle(), QStringLiteral("Comment on line 3"));
    // Shift-click further down: the range from the anchor, which stays.
    click(5, Qt::ShiftModifier);
    EXPECT_EQ(composerLines(), Lines(2, 5));
    EXPECT_EQ(composerTitle(), QStringLiteral("Comment on lines 3\u20136"));
    EXPECT_EQ(layer().lastAnchorRow(), 2);
    // Shift-click above: ascending, and the clicked row becomes the anchor.
    click(0, Qt::ShiftModifier);
    EXPECT_EQ(composerLines(), Lines(0, 2));
    EXPECT_EQ(layer().lastAnchorRow(), 0);
    // Shift-click in the next hunk stays in the anchor's.
    click(14, Qt::ShiftModifier);
    EXPECT_EQ(composerLines(), Lines(0, 6));
}

TEST_F(GutterReviewComments, ADragStopsAtTheEndOfItsHunkAndSavesARangeComment)
{
    press(4);
    dragTo(5);
    EXPECT_EQ(layer().dragCurrentRow(), 5);
    dragTo(9); // between the hunks
    dragTo(14); // in the next hunk
    EXPECT_EQ(layer().dragAnchorRow(), 4);
    EXPECT_EQ(layer().dragCurrentRow(), 6);
    release(14);
    ASSERT_TRUE(composer());
    EXPECT_EQ(composerLines(), Lines(4, 6));

    // Return writes a line break, Ctrl+Return saves the text as typed.
    QPlainTextEdit* editor = composer()->editor();
    QTest::keyClicks(editor, QStringLiteral("Why?"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("Really"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !composer(); }));
    ASSERT_EQ(controller->commentCount(), 1);
    const DraftComment saved = controller->draft().comments.first();
    EXPECT_EQ(saved.path, QStringLiteral("src/right.txt"));
    EXPECT_EQ(saved.side, ReviewSide::right);
    EXPECT_EQ(saved.startLine, 5);
    EXPECT_EQ(saved.line, 7);
    EXPECT_EQ(saved.body, QStringLiteral("Why?\nReally"));
    EXPECT_EQ(controller->commentedLines(QStringLiteral("src/right.txt"), ReviewSide::right),
        (std::vector<std::int64_t> { 4, 5, 6 }));

    // A click on any of its lines edits it.
    click(5);
    ASSERT_TRUE(composer());
    ASSERT_TRUE(composer()->existing());
    EXPECT_EQ(composer()->existing()->id, saved.id);
    EXPECT_EQ(composer()->text(), QStringLiteral("Why?\nReally"));
}

TEST_F(GutterReviewComments, TextOfAComposerClosedByAnOutsideClickComesBackUntilCancelled)
{
    click(3);
    ASSERT_TRUE(composer());
    QTest::keyClicks(composer()->editor(), QStringLiteral("half a thought"));
    composer()->close(); // as a click outside the popup does
    ASSERT_TRUE(waitUntil([&] { return !composer(); }));
    EXPECT_EQ(controller->commentCount(), 0);

    click(3);
    ASSERT_TRUE(composer());
    EXPECT_EQ(composer()->text(), QStringLiteral("half a thought"));
    QTest::keyClick(composer()->editor(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !composer(); }));

    click(3);
    ASSERT_TRUE(composer());
    EXPECT_EQ(composer()->text(), QString());
    EXPECT_EQ(controller->commentCount(), 0);
}

TEST_F(GutterReviewComments, ACommentOnALineNoLongerCommentableKeepsItsBubbleAndOpens)
{
    // A comment the draft holds on line 10, far from any change (the file changed since).
    controller->addComment(QStringLiteral("src/right.txt"), ReviewSide::right, 10, std::nullopt, QStringLiteral("old"));
    EXPECT_TRUE(layer().hasComment(9));
    EXPECT_FALSE(layer().commentableLines().contains(9));
    QTest::mouseMove(gutter, at(9));
    EXPECT_EQ(layer().hoverRow(), 9);
    click(9);
    ASSERT_TRUE(composer());
    EXPECT_TRUE(composer()->existing());
    // The left pane comments on the old side only.
    LineNumberRulerView* left = view->findChild<DiffSplitView*>()->leftPane()->ruler();
    ASSERT_TRUE(left->reviewLayer());
    EXPECT_FALSE(left->reviewLayer()->hasComment(9));
}

// The side a change shows shorter pads it with fillers (the fluid layout pads nothing), and folded
// unchanged lines show as bands: in either layout the left pane of a folded comparison offers the
// lines the pull request's diff (git diff -U3) covers on the old side that it shows, around lines
// only added on the right too, and nothing beside a fold band farther than three lines from a change.
TEST_F(GutterReviewComments, TheShorterSideOffersTheUnchangedLinesAroundEveryChange)
{
    QByteArray before;
    QByteArray after;
    for (int i = 0; i < 40; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + "\n";
        before += line;
        after += i == 30 ? QByteArray("new a\nnew b\nnew c\n") : line;
        if (i == 9)
            after += "added x\nadded y\n";
    }
    settings.setCollapseUnchanged(CollapseDefault::always);
    settings.setCollapseContext(5);
    int index = 0;
    for (const DiffViewMode mode : { DiffViewMode::blocks, DiffViewMode::fluid }) {
        SCOPED_TRACE(index);
        auto folded = makeModel(write(QStringLiteral("folded-left-%1.txt").arg(index), before),
            write(QStringLiteral("folded-right-%1.txt").arg(index), after));
        ++index;
        folded->setViewMode(mode);
        FileDiffView::Options options;
        options.commenting = ReviewCommentContext { controller, QStringLiteral("src/folded.txt") };
        FileDiffView foldedView(*folded, settings, std::move(options));
        foldedView.resize(1000, 700);
        foldedView.show();
        ASSERT_TRUE(waitUntil([&] { return folded->state() == ComparisonState::ready() && !folded->isLoading(); }));
        ASSERT_TRUE(waitUntil([&] { return foldedView.findChild<DiffSplitView*>() != nullptr; }));
        DiffSplitView* split = foldedView.findChild<DiffSplitView*>();
        LineNumberRulerView* left = split->leftPane()->ruler();
        ASSERT_TRUE(waitUntil([&] {
            return split->isFluid == (mode == DiffViewMode::fluid) && !left->documentFolds().empty() && left->reviewLayer();
        }));
        // Old lines 7–12 around the insertion after line 9; 27–33 around line 30, replaced by three.
        EXPECT_EQ(left->reviewLayer()->commentableLines().values(),
            (std::vector<std::int64_t> { 7, 8, 9, 10, 11, 12, 27, 28, 29, 30, 31, 32, 33 }));
    }
}
