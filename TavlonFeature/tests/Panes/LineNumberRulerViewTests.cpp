/*
 * Tests the gutter beside a diff pane: its width, the mapping from points to rows, the fold chips,
 * the blame column with its commit popover, and its painting. Most tests load a document into a
 * shown pane, then send mouse events straight to the gutter or render it to an image, and check
 * callbacks, geometry or pixels. From left to right the gutter holds the line numbers, the blame
 * column when it is on, and a marker column 24 pixels wide with the fold chips. Row positions
 * follow the text view's scroll bar, while the blame popover is shared by all gutters.
 */
#include "DiffTextViewTestSupport.h"
#include "PaneTestSupport.h"

#include "History/CommitDetailView.h"
#include "Panes/BlameCommitPopover.h"
#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"
#include "Syntax/DiffPalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

namespace tavlon {
namespace {

// Finds the button by its object name anywhere below the card. The result is null when the card
// has no such button, which a test below relies on.
QPushButton* openChangesetButton(const BlameCommitPopover& popover)
{
    return popover.card()->findChild<QPushButton*>(QStringLiteral("tavlon.commit.openChangeset"));
}

using testing::blameOf;
using testing::documentOf;
using testing::RowSample;
using testing::ShownPane;

std::vector<DisplayRow> sourceRows(std::int64_t count)
{
    std::vector<DisplayRow> rows;
    for (std::int64_t line = 0; line < count; ++line)
        rows.push_back(DisplayRow::source(line, RowKind::context));
    return rows;
}

PaneDocument contextDocument(int count)
{
    std::vector<RowSample> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back({ QStringLiteral("line %1").arg(i) });
    return documentOf(samples);
}

void press(QWidget& widget, QPointF point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Sent straight to the gutter, as the window system would deliver a click on it.
    QMouseEvent event(
        QEvent::MouseButtonPress, point, widget.mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, modifiers);
    // sendEvent delivers at once, so the callbacks have run and a popover is open by the time this
    // returns. That is also why the event can live on the stack.
    QApplication::sendEvent(&widget, &event);
}

QImage renderedRuler(LineNumberRulerView& ruler)
{
    QImage image(ruler.size(), QImage::Format_ARGB32_Premultiplied);
    // An opaque colour the gutter is not expected to use makes pixels it leaves unpainted stand
    // out.
    image.fill(Qt::magenta);
    ruler.render(&image);
    return image.convertToFormat(QImage::Format_ARGB32);
}

int differingPixels(const QImage& a, const QImage& b, const QRect& area)
{
    int count = 0;
    // QRect's bottom and right are the last pixels inside, not one past them, so both loops
    // include them. The area must lie within both images.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++count;
    return count;
}

TEST(LineNumberRulerViewTests, WidthFitsTheLargestLineNumberWithAtLeastThreeDigits)
{
    QFont font = editorFont(std::nullopt, 10);
    const QFontMetricsF metrics(font);
    struct Case {
        std::int64_t lines;
        int digits;
    };
    // Line numbers start at 1 while row lines start at 0: with 1000 lines the last one has index
    // 999 but shows 1000, so it needs four digits. Below 100 lines the minimum of three digits
    // decides the width.
    for (const Case& c : { Case { 0, 3 }, Case { 7, 3 }, Case { 999, 3 }, Case { 1000, 4 }, Case { 12345, 5 } }) {
        const auto rows = sourceRows(c.lines);
        // The digits' width is rounded up to a whole pixel first. The 14 is spare room beside the
        // numbers and the 24 is the marker column.
        const double expected = std::ceil(metrics.horizontalAdvance(QString(c.digits, u'8'))) + 14 + 24;
        EXPECT_DOUBLE_EQ(LineNumberRulerView::thickness(rows, font, false), expected) << c.lines;
        EXPECT_DOUBLE_EQ(LineNumberRulerView::thickness(rows, font, true), expected + 180) << c.lines;
    }
    // Filler rows count for nothing.
    std::vector<DisplayRow> rows = sourceRows(5);
    // If the 2000 fillers counted, the width would need four digits. The five source rows keep it
    // at three.
    rows.insert(rows.begin(), 2000, DisplayRow::filler());
    EXPECT_DOUBLE_EQ(LineNumberRulerView::thickness(rows, font, false),
        std::ceil(metrics.horizontalAdvance(QStringLiteral("888"))) + 38);
}

TEST(LineNumberRulerViewTests, BlameWidensTheGutterBy180AndKeepsTheNumbersInPlace)
{
    ShownPane shown;
    shown.pane->load(contextDocument(12), false, false);
    LineNumberRulerView& ruler = *shown.pane->ruler();
    const int width = ruler.width();
    const double numbersRight = ruler.numberColumnRight();
    const double textLeft = shown.pane->textView()->mapTo(shown.window.get(), QPoint(0, 0)).x();

    shown.pane->setBlame(true, blameOf(12), false);
    EXPECT_EQ(ruler.width(), width + 180);
    EXPECT_DOUBLE_EQ(ruler.numberColumnRight(), numbersRight);
    // The blame column sits left of the marker column, so it starts 180 + 24 = 204 pixels from the
    // right edge. The numbers lie left of it and keep their place, and the text moves right by the
    // same 180.
    EXPECT_DOUBLE_EQ(ruler.blameColumnX(), ruler.width() - 204.0);
    EXPECT_EQ(shown.pane->textView()->mapTo(shown.window.get(), QPoint(0, 0)).x(), textLeft + 180);

    shown.pane->setBlame(false, std::nullopt, false);
    EXPECT_EQ(ruler.width(), width);
}

TEST(LineNumberRulerViewTests, RowHitTestsFollowTheTextViewScroll)
{
    // A pane only 100 pixels high cannot show 50 rows, so there is something to scroll.
    ShownPane shown(DiffPane::left, QSize(400, 100));
    shown.pane->load(contextDocument(50), false, false);
    LineNumberRulerView& ruler = *shown.pane->ruler();
    const double h = shown.pane->lineHeight();

    EXPECT_EQ(ruler.row(QPointF(5, h * 2.5)), 2);
    shown.pane->textView()->verticalScrollBar()->setValue(int(h * 10));
    // The same point now lies ten rows further down: 2 + 10 = 12. Row 12's top is in gutter
    // coordinates, two line heights below the visible top.
    EXPECT_EQ(ruler.row(QPointF(5, h * 2.5)), 12);
    EXPECT_DOUBLE_EQ(ruler.rowTop(12), 2 * h);
    // With ten rows scrolled away, a point eleven line heights up is one row above the start of
    // the document, where no row may be found. A point only slightly above the gutter would still
    // hit a row.
    EXPECT_FALSE(ruler.row(QPointF(5, -h * 11)).has_value()) << "above the first row";

    shown.pane->textView()->verticalScrollBar()->setValue(0);
    shown.pane->load(PaneDocument {}, false, false);
    EXPECT_FALSE(ruler.row(QPointF(5, 2)).has_value()) << "no rows";
}

TEST(LineNumberRulerViewTests, ClickInAFoldChipTogglesWithTheAltFlag)
{
    ShownPane shown;
    PaneDocument document = contextDocument(10);
    // The closed fold's band covers rows 3 to 5 and its chip stands on row 3, although the fold's
    // own row is 4. The open fold has its chip on row 7.
    document.folds = { FoldRow { 4, { 3, 6 }, { 3, 20 }, 17, 42 } };
    document.openFolds = { OpenFold { { 7, 10 }, 3, 9 } };
    shown.pane->load(document, false, false);
    LineNumberRulerView& ruler = *shown.pane->ruler();

    std::vector<std::tuple<std::int64_t, bool, bool>> toggles;
    ruler.onToggleFold = [&](std::int64_t id, bool isOpen, bool all) { toggles.emplace_back(id, isOpen, all); };

    const auto closedChip = ruler.foldChipRect(3);
    ASSERT_TRUE(closedChip.has_value());
    EXPECT_DOUBLE_EQ(closedChip->width(), 24);
    EXPECT_DOUBLE_EQ(closedChip->left(), ruler.width() - 24.0);
    EXPECT_FALSE(ruler.foldChipRect(4).has_value()) << "the chip stands on the band's first row";

    // Four clicks follow, and three must toggle. The flag passed on is the fold's state at the
    // click, so false for closed fold 42; Alt sets the last flag, and a click in the number column
    // does nothing.
    press(ruler, closedChip->center());
    press(ruler, closedChip->topLeft() + QPointF(1, 1), Qt::AltModifier);
    press(ruler, ruler.foldChipRect(7)->center());
    press(ruler, QPointF(2, closedChip->center().y())) /* the number column */;
    const std::vector<std::tuple<std::int64_t, bool, bool>> expected { { 42, false, false }, { 42, false, true },
        { 9, true, false } };
    EXPECT_EQ(toggles, expected);
}

TEST(LineNumberRulerViewTests, EachLoadsFoldsGiveChipsAndBandsWhereverThePaneIsScrolled)
{
    // A pane of many folds, loaded twice with folds at other rows: a chip scrolled into view far
    // down answers for the fold of the document shown now, and the text draws that fold's band.
    ShownPane shown;
    const auto foldedDocument = [](std::int64_t offset, std::int64_t idBase) {
        PaneDocument document = contextDocument(3000);
        // One closed fold every ten rows, each with a band of three rows. Offset 0 gives starts 0
        // to 2990 and offset 5 gives 5 to 2995, so the two loads share no closed chip row. Ids are
        // the base plus the start, which tells the loads apart: 100000 from the first, 200000 from
        // the second.
        for (std::int64_t start = offset; start + 3 <= 3000; start += 10)
            document.folds.push_back(FoldRow { start + 1, { start, start + 3 }, { start, start + 3 }, 9, idBase + start });
        document.openFolds = { OpenFold { { 2990, 2993 }, 3, 7 } };
        return std::make_shared<const PaneDocument>(std::move(document));
    };
    LineNumberRulerView& ruler = *shown.pane->ruler();
    std::vector<std::tuple<std::int64_t, bool, bool>> toggles;
    ruler.onToggleFold = [&](std::int64_t id, bool isOpen, bool all) { toggles.emplace_back(id, isOpen, all); };

    shown.pane->load(foldedDocument(0, 100000), false, false);
    // The second load replaces the first without any step between, so chip positions kept from the
    // first would show up below.
    shown.pane->load(foldedDocument(5, 200000), false, false);
    DiffTextView& text = *shown.pane->textView();
    // The last rows come into view, among them both chips that are clicked: closed 2995 and open
    // 2990.
    text.verticalScrollBar()->setValue(text.verticalScrollBar()->maximum());
    QApplication::processEvents();

    EXPECT_FALSE(ruler.foldChipRect(2980).has_value()) << "the first load's fold is gone";
    ASSERT_TRUE(ruler.foldChipRect(2995).has_value());
    EXPECT_GE(ruler.foldChipRect(2995)->top(), 0);
    EXPECT_LE(ruler.foldChipRect(2995)->bottom(), ruler.height());
    press(ruler, ruler.foldChipRect(2995)->center());
    press(ruler, ruler.foldChipRect(2990)->center());
    const std::vector<std::tuple<std::int64_t, bool, bool>> expected { { 202995, false, false }, { 7, true, false } };
    EXPECT_EQ(toggles, expected);

    // Bands end before their last number: the fold at 5 covers rows 5, 6 and 7 but not 8. Row 2990
    // has a chip yet no band, because its fold is open.
    for (const auto& [row, id] : std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> {
             { 5, 200005 }, { 7, 200005 }, { 8, {} }, { 2980, {} }, { 2997, 202995 }, { 2990, {} }, { 2998, {} } }) {
        const FoldRow* band = text.folds().find(row);
        EXPECT_EQ(band ? std::optional(band->id) : std::nullopt, id) << row;
        // The gutter must agree with the text view about which rows belong to a band, or the two
        // would paint the same row differently.
        EXPECT_EQ(ruler.foldRows().contains(row), id.has_value()) << row;
    }
}

TEST(LineNumberRulerViewTests, BlameRunsAreHitOnlyInsideTheColumn)
{
    ShownPane shown;
    shown.pane->load(contextDocument(6), false, false);
    BlameResult blame = blameOf(6, 'a');
    for (int line = 3; line < 6; ++line)
        blame.lines[line].sha = testing::shaOf('b');
    blame.commits.insert(testing::shaOf('b'), testing::commitOf('b'));
    shown.pane->setBlame(true, blame, false);
    LineNumberRulerView& ruler = *shown.pane->ruler();
    const double h = shown.pane->lineHeight();
    ASSERT_EQ(ruler.blameColumn().runs().size(), 2u);

    const double inColumn = ruler.blameColumnX() + 20;
    // The point is in row 4, in the middle of the second run, and the answer is the whole run from
    // row 3 up to 6.
    EXPECT_EQ(ruler.blameRun(QPointF(inColumn, h * 4.5))->rows, (RowRange { 3, 6 }));
    EXPECT_FALSE(ruler.blameRun(QPointF(ruler.blameColumnX() - 2, h * 4.5)).has_value());
    EXPECT_FALSE(ruler.blameRun(QPointF(ruler.width() - 10, h * 4.5)).has_value()) << "the marker column";

    QMouseEvent move(QEvent::MouseMove, QPointF(inColumn, h * 4.5), ruler.mapToGlobal(QPointF(inColumn, h * 4.5)),
        Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&ruler, &move);
    // The hovered run is remembered by its first row, so pointing at row 4 stores 3. Leaving the
    // gutter clears it.
    EXPECT_EQ(ruler.blameColumn().hovered, 3);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&ruler, &leave);
    EXPECT_FALSE(ruler.blameColumn().hovered.has_value());
}

// In a narrow pane the column gives way to the text, down to the hash alone; widened again, it is
// whole. The gutter always holds exactly its parts, and the text the rest.
TEST(LineNumberRulerViewTests, BlameGivesWayToTheTextInANarrowPane)
{
    ShownPane shown(DiffPane::left, QSize(900, 300));
    shown.pane->load(contextDocument(12), false, false);
    LineNumberRulerView& ruler = *shown.pane->ruler();
    const int numbers = ruler.width();
    shown.pane->setBlame(true, blameOf(12), false);
    // The column takes what is left once the numbers and the text have their room, held between
    // the narrow and the full width. The second case leaves exactly 120 pixels. The last one
    // checks that the column grows back after it was squeezed.
    const struct {
        int paneWidth;
        double column;
    } cases[] = {
        { 900, BlameColumn::fullWidth },
        { numbers + int(BlameColumn::roomForText) + 120, 120 },
        { 480, BlameColumn::narrowWidth },
        { 300, BlameColumn::narrowWidth },
        { 1200, BlameColumn::fullWidth },
    };
    for (const auto& c : cases) {
        shown.pane->resize(c.paneWidth, 300);
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(ruler.blameColumn().width, c.column) << c.paneWidth;
        EXPECT_EQ(ruler.width(), numbers + int(c.column)) << c.paneWidth;
        EXPECT_DOUBLE_EQ(ruler.blameColumnX(), ruler.width() - 24.0 - c.column) << c.paneWidth;
        // Gutter and text fill the pane exactly: no gap and no overlap at any of these widths.
        EXPECT_EQ(ruler.width() + shown.pane->textView()->width(), c.paneWidth) << c.paneWidth;
    }
    // The narrowest column still finds its run under the pointer.
    shown.pane->resize(300, 300);
    QApplication::processEvents();
    const double h = shown.pane->lineHeight();
    EXPECT_TRUE(ruler.blameRun(QPointF(ruler.blameColumnX() + 10, h * 0.5)).has_value());
}

TEST(LineNumberRulerViewTests, OneBlamePopoverAtATimeAndOpenChangesetRunsOnceThenCloses)
{
    ShownPane left(DiffPane::left);
    ShownPane right(DiffPane::right);
    BlameResult blame = blameOf(4, 'a');
    // Row 3 is the one line without a commit; the last click of this test uses it.
    blame.lines[3].sha = BlameLine::uncommittedSHA();
    for (ShownPane* shown : { &left, &right }) {
        shown->pane->load(contextDocument(4), false, false);
        shown->pane->setBlame(true, blame, false);
    }
    LineNumberRulerView& leftRuler = *left.pane->ruler();
    LineNumberRulerView& rightRuler = *right.pane->ruler();
    std::vector<QString> opened;
    // Only the right gutter gets a handler, so the left one's card must come without the button.
    rightRuler.onOpenBlameCommit = [&](const GitCommit& commit) { opened.push_back(commit.sha); };
    const double h = left.pane->lineHeight();

    press(leftRuler, QPointF(leftRuler.blameColumnX() + 10, h * 1.5));
    // A QPointer turns null when its object is deleted, so the checks after closing do not depend
    // on whether the popover is deleted or just hidden.
    QPointer<BlameCommitPopover> first = BlameCommitPopover::current();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->card()->commit().sha, testing::shaOf('a'));
    EXPECT_EQ(openChangesetButton(*first), nullptr) << "no open action without the owner's handler";
    // The review's commit card, as tall as its text: nothing cut off, nothing to scroll.
    EXPECT_GE(first->card()->height(), first->card()->widget()->minimumSizeHint().height());
    EXPECT_FALSE(first->card()->verticalScrollBar()->isVisible());
    EXPECT_EQ(first->anchorRect().center().y(), int(h * 1.5)) << "the popover points at the click height";
    first->close();

    // The anchor is the click's pixel row whether the font gives an odd or an even line height.
    std::set<int> parities;
    // The centre of a QRect is a whole number, so an anchor built from the row's height could be a
    // pixel off for some heights. Several font sizes bring in both odd and even ones.
    for (const double size : { 11.0, 12.0, 13.0, 14.0, 15.0, 16.0 }) {
        left.pane->setEditorFont(size, std::nullopt);
        const double lineHeight = left.pane->lineHeight();
        // The middle of a row, the exact border between two rows, and a point just past it. A
        // height of 15 gives 22.5, 30 and 30.25, so the anchor must lie on pixels 22, 30 and 30.
        for (const double y : { lineHeight * 1.5, lineHeight * 2, lineHeight * 2 + 0.25 }) {
            press(leftRuler, QPointF(leftRuler.blameColumnX() + 10, y));
            BlameCommitPopover* shown = BlameCommitPopover::current();
            ASSERT_TRUE(shown) << size << ' ' << y;
            EXPECT_EQ(shown->anchorRect().center().y(), int(std::floor(y))) << "font size " << size << ", y " << y;
            EXPECT_TRUE(shown->anchorRect().contains(QPoint(int(leftRuler.blameColumnX()) + 10, int(y))));
            shown->close();
        }
        parities.insert(int(std::round(lineHeight)) % 2);
    }
    // Guards the loop itself: with fonts that gave heights of one parity only, it would pass
    // without trying the other.
    EXPECT_EQ(parities.size(), 2u) << "the font sizes tried give odd and even line heights";
    left.pane->setEditorFont(12, std::nullopt);
    press(leftRuler, QPointF(leftRuler.blameColumnX() + 10, h * 1.5));
    first = BlameCommitPopover::current();
    ASSERT_TRUE(first);

    // The click goes to the other pane's gutter, so this shows that one popover is shared by both
    // and not kept per gutter.
    press(rightRuler, QPointF(rightRuler.blameColumnX() + 10, h * 0.5));
    QPointer<BlameCommitPopover> second = BlameCommitPopover::current();
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(!first || !first->isVisible()) << "the second popover closed the first";
    ASSERT_NE(openChangesetButton(*second), nullptr);

    openChangesetButton(*second)->click();
    // A list with exactly one entry proves that the handler ran once, and for the commit of the
    // clicked row.
    EXPECT_EQ(opened, std::vector<QString> { testing::shaOf('a') });
    EXPECT_EQ(BlameCommitPopover::current(), nullptr);
    EXPECT_TRUE(!second || !second->isVisible());

    press(rightRuler, QPointF(rightRuler.blameColumnX() + 10, h * 3.5));
    EXPECT_EQ(BlameCommitPopover::current(), nullptr) << "uncommitted lines open nothing";
    QApplication::processEvents();
}

TEST(LineNumberRulerViewTests, ReadingBlameShowsOnlyWhileLoadingWithoutRuns)
{
    ShownPane shown;
    shown.pane->load(contextDocument(5), false, false);
    shown.pane->setBlame(true, std::nullopt, true);
    LineNumberRulerView& ruler = *shown.pane->ruler();
    ASSERT_TRUE(ruler.blameColumn().isShowing);
    const QImage loading = renderedRuler(ruler);

    // The runs are still missing here, so the loading flag is the one difference between the two
    // images.
    ruler.blameColumn().isLoading = false;
    const QImage idle = renderedRuler(ruler);
    const QRect firstRow(int(ruler.blameColumnX()), 0, 180, int(shown.pane->lineHeight()));
    const QRect lowerRows(int(ruler.blameColumnX()), int(shown.pane->lineHeight() * 2), 180, 40);
    // The message is in the first row of the column. Asking for more than 20 changed pixels means
    // real text, not a stray dot, and from the third row on nothing may change.
    EXPECT_GT(differingPixels(loading, idle, firstRow), 20);
    EXPECT_EQ(differingPixels(loading, idle, lowerRows), 0);
}

TEST(LineNumberRulerViewTests, StaleDecorationsFadeChangeTintsButNotContextRows)
{
    ShownPane shown;
    shown.pane->load(documentOf({ { QStringLiteral("same") }, { QStringLiteral("gone"), RowKind::removed },
                         { QString(), RowKind::filler } }),
        false, false);
    LineNumberRulerView& ruler = *shown.pane->ruler();
    const QImage fresh = renderedRuler(ruler);
    ruler.setDecorationsAreStale(true);
    const QImage stale = renderedRuler(ruler);
    const int h = int(shown.pane->lineHeight());
    // Three pixels from the left edge and half way down the first row; adding one or two line
    // heights reaches the removed row and the filler row.
    const QPoint inside(3, h / 2);
    EXPECT_EQ(fresh.pixel(inside), stale.pixel(inside)) << "context row";
    EXPECT_NE(fresh.pixel(inside + QPoint(0, h)), stale.pixel(inside + QPoint(0, h))) << "removed row";
    EXPECT_NE(fresh.pixel(inside + QPoint(0, 2 * h)), stale.pixel(inside + QPoint(0, 2 * h))) << "filler row";
}

TEST(LineNumberRulerViewTests, CurrentBlockOutlineStaysOpenTowardsTheRibbonOnlyOnTheConnectedRightSide)
{
    const auto leftEdge = [](DiffPane side, bool connects) {
        ShownPane shown(side);
        shown.pane->load(contextDocument(6), false, false);
        LineNumberRulerView& ruler = *shown.pane->ruler();
        ruler.setEmphasisConnectsAcross(connects);
        ruler.setCurrentBlockRows(RowRange { 1, 4 });
        // Row 2 is in the middle of the block of rows 1 to 3, away from its top and bottom lines,
        // so the pixel at x 0 tells whether the outline has a left side.
        return renderedRuler(ruler).pixel(0, int(shown.pane->lineHeight() * 2.5));
    };
    // The connected left pane serves as the closed outline. The right pane must match it while
    // unconnected and differ once connected, since its left edge is the one facing the ribbon.
    const QRgb closed = leftEdge(DiffPane::left, true);
    EXPECT_EQ(leftEdge(DiffPane::right, false), closed);
    EXPECT_NE(leftEdge(DiffPane::right, true), closed);
}

} // namespace
} // namespace tavlon
