#include "DiffTextViewTestSupport.h"

#include "Panes/ChangeMapView.h"
#include "Panes/DiffSplitView.h"
#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"
#include "Panes/RibbonView.h"
#include "Panes/ScrollSyncCoordinator.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QScrollBar>

namespace tavlon {
namespace {

using testing::documentOf;
using testing::RowSample;

ChangeBlock block(RowRange left, RowRange right, RowKind kind)
{
    ChangeBlock result;
    result.leftRows = left;
    result.rightRows = right;
    result.kind = kind;
    return result;
}

std::shared_ptr<const PaneDocument> numberedDocument(int rows, std::vector<FoldRow> folds = {})
{
    std::vector<RowSample> samples;
    for (int row = 0; row < rows; ++row)
        samples.push_back({ QStringLiteral("line %1").arg(row) });
    PaneDocument document = documentOf(samples);
    document.folds = std::move(folds);
    return std::make_shared<const PaneDocument>(std::move(document));
}

// A split view shown off screen at a size, with both panes loaded.
struct ShownSplit {
    std::unique_ptr<DiffSplitView> split = std::make_unique<DiffSplitView>(12, std::nullopt);

    explicit ShownSplit(QSize size = QSize(600, 300), int leftRows = 200, int rightRows = 200)
    {
        split->setAttribute(Qt::WA_DontShowOnScreen);
        split->resize(size);
        split->show();
        split->leftPane()->load(numberedDocument(leftRows), false, false);
        split->rightPane()->load(numberedDocument(rightRows), false, false);
        split->realignRows(false);
    }
    DiffTextView& left() const { return *split->leftPane()->textView(); }
    DiffTextView& right() const { return *split->rightPane()->textView(); }
};

TEST(DiffSplitViewTests, PartsAreNamedAndPlacedByTheLayout)
{
    ShownSplit shown(QSize(300, 200));
    DiffSplitView& split = *shown.split;
    EXPECT_EQ(split.objectName(), QStringLiteral("tavlon.diff.splitView"));
    EXPECT_EQ(shown.left().objectName(), QStringLiteral("tavlon.diff.leftPane"));
    EXPECT_EQ(shown.right().objectName(), QStringLiteral("tavlon.diff.rightPane"));
    EXPECT_EQ(split.changeMap()->objectName(), QStringLiteral("tavlon.diff.changeMap"));
    EXPECT_EQ(split.findChild<QWidget*>(QStringLiteral("tavlon.diff.changeMap")), split.changeMap());

    EXPECT_EQ(split.leftPane()->geometry(), QRect(0, 0, 137, 200));
    EXPECT_EQ(split.ribbon()->geometry(), QRect(137, 0, 16, 200));
    EXPECT_EQ(split.rightPane()->geometry(), QRect(153, 0, 137, 200));
    EXPECT_EQ(split.changeMap()->geometry(), QRect(290, 0, 10, 200));

    split.emptySide = DiffPane::left;
    split.resize(1000, 200);
    split.layoutParts();
    EXPECT_EQ(split.leftPane()->width(), 200);
    EXPECT_EQ(split.rightPane()->width(), 774);

    split.resize(20, 200);
    split.layoutParts();
    EXPECT_EQ(split.leftPane()->width(), 0);
    EXPECT_EQ(split.rightPane()->width(), 0);
    EXPECT_EQ(split.changeMap()->geometry(), QRect(10, 0, 10, 200));
}

TEST(DiffSplitViewTests, AWrappedLoadIsMeasuredOnlyOnceTheViewIsLaidOut)
{
    // A new view and its panes have Qt's default sizes until they are laid out: measuring there
    // would lay out every row at a width no one sees (a comparison's editor is made and loaded
    // before the window gives it its size).
    std::vector<RowSample> samples;
    for (int row = 0; row < 40; ++row)
        samples.push_back({ QStringLiteral("word ").repeated(row % 4 == 0 ? 60 : 1) });
    const auto document = std::make_shared<const PaneDocument>(documentOf(samples));
    DiffSplitView split(12, std::nullopt);
    split.setAttribute(Qt::WA_DontShowOnScreen);
    split.wrapEnabled = true;
    split.leftPane()->load(document, true, false);
    split.rightPane()->load(document, true, false);
    split.lastMeasuredWidth = -1;
    split.realignRows(false);
    split.layoutParts();
    const double lineHeight = split.rightPane()->lineHeight();
    EXPECT_EQ(split.remeasureCount(), 0);
    EXPECT_DOUBLE_EQ(split.rightPane()->rowGeometry().top(40), 40 * lineHeight);

    split.resize(700, 300);
    split.show();
    EXPECT_EQ(split.remeasureCount(), 1);
    const std::vector<std::int64_t> counts = split.rightPane()->measureFragmentCounts(*document);
    EXPECT_GT(counts[0], 1);
    EXPECT_EQ(split.rightPane()->rowGeometry(),
        RowGeometry::measured(RowGeometry::offsets(counts, lineHeight), lineHeight));
}

TEST(DiffSplitViewTests, ALongWrappedPairIsLevelledOnceBothSidesAreMeasuredAtTheLastWidth)
{
    // Two long documents whose rows wrap on different sides; their measures run in the background.
    std::vector<RowSample> left;
    std::vector<RowSample> right;
    for (int row = 0; row < 1500; ++row) {
        left.push_back({ row % 4 == 0 ? QStringLiteral("\tleft").repeated(3 + row % 9) : QStringLiteral("l%1").arg(row) });
        right.push_back({ row % 5 == 0 ? QStringLiteral("right ").repeated(6 + row % 11) : QStringLiteral("r%1").arg(row) });
    }
    const auto leftDocument = std::make_shared<const PaneDocument>(documentOf(left));
    const auto rightDocument = std::make_shared<const PaneDocument>(documentOf(right));
    DiffSplitView split(12, std::nullopt);
    split.setAttribute(Qt::WA_DontShowOnScreen);
    split.resize(700, 300);
    split.show();
    split.wrapEnabled = true;
    split.leftPane()->load(leftDocument, true, false);
    split.rightPane()->load(rightDocument, true, false);
    split.realignRows(false);
    ASSERT_TRUE(split.leftPane()->isMeasuringInBackground());
    ASSERT_TRUE(split.rightPane()->isMeasuringInBackground());

    // The window narrows while both sides are measured: the measures at the old width are dropped.
    split.resize(560, 300);
    ASSERT_TRUE(split.rightPane()->isMeasuringInBackground());
    ASSERT_TRUE(testing::waitUntil([&] {
        return !split.leftPane()->isMeasuringInBackground() && !split.rightPane()->isMeasuringInBackground();
    }));

    const std::vector<std::int64_t> aligned = DiffSplitView::alignedFragmentCounts(
        split.leftPane()->measureFragmentCounts(*leftDocument), split.rightPane()->measureFragmentCounts(*rightDocument));
    const double lineHeight = split.leftPane()->lineHeight();
    const RowGeometry expected = RowGeometry::measured(RowGeometry::offsets(aligned, lineHeight), lineHeight);
    EXPECT_EQ(split.leftPane()->rowGeometry(), expected);
    EXPECT_EQ(split.rightPane()->rowGeometry(), expected);
    EXPECT_EQ(split.leftPane()->textView()->rowGeometry(), expected);
    EXPECT_EQ(split.rightPane()->textView()->rowGeometry(), expected);
    ASSERT_TRUE(split.changeMap()->rowGeometry);
    EXPECT_EQ(*split.changeMap()->rowGeometry, expected);
}

TEST(DiffSplitViewTests, WrappedRowsAreMeasuredAgainOnlyWhenTheWidthMovesMoreThanHalfAPoint)
{
    ShownSplit shown(QSize(600, 300));
    DiffSplitView& split = *shown.split;
    split.wrapEnabled = true;
    split.lastMeasuredWidth = split.rightPane()->width() + 0.4;
    split.layoutParts();
    EXPECT_EQ(split.remeasureCount(), 0);
    split.lastMeasuredWidth = split.rightPane()->width() + 0.6;
    split.layoutParts();
    EXPECT_EQ(split.remeasureCount(), 1);
    EXPECT_EQ(split.lastMeasuredWidth, split.rightPane()->width());
}

TEST(DiffSplitViewTests, WrappedRowsTakeTheSameHeightOnBothSidesInBlockAlignment)
{
    ShownSplit shown(QSize(600, 300), 3, 3);
    DiffSplitView& split = *shown.split;
    const auto wrapped = std::make_shared<const PaneDocument>(documentOf(
        { { QStringLiteral("short") }, { QString(300, QLatin1Char('x')), RowKind::changed }, { QStringLiteral("end") } }));
    split.leftPane()->load(wrapped, true, false);
    split.rightPane()->load(numberedDocument(3), true, false);
    split.wrapEnabled = true;
    split.realignRows(true);
    const RowGeometry& left = split.leftPane()->rowGeometry();
    const RowGeometry& right = split.rightPane()->rowGeometry();
    const double lineHeight = split.leftPane()->lineHeight();
    EXPECT_GT(left.top(2) - left.top(1), lineHeight) << "the long row wraps";
    for (std::int64_t row = 0; row <= 3; ++row)
        EXPECT_EQ(left.top(row), right.top(row)) << row;
    EXPECT_EQ(split.rightPane()->paddedRows(), (std::set<std::int64_t> { 1 }));
    ASSERT_TRUE(split.changeMap()->rowGeometry);
    EXPECT_EQ(split.changeMap()->rowGeometry->top(3), right.top(3));

    // Fluid alignment: each pane keeps its own heights.
    split.isFluid = true;
    split.realignRows(false);
    EXPECT_EQ(split.rightPane()->rowGeometry().top(3), 3 * lineHeight);
    EXPECT_TRUE(split.rightPane()->paddedRows().empty());
    EXPECT_TRUE(split.sync()->fluidMap);
}

TEST(DiffSplitViewTests, ScrollingOnePaneMirrorsTheOtherWithoutEcho)
{
    ShownSplit shown;
    int scrolls = 0;
    shown.split->sync()->onScroll = [&] { ++scrolls; };
    shown.left().scrollToY(500);
    EXPECT_EQ(shown.right().verticalOffset(), 500);
    EXPECT_EQ(scrolls, 1) << "the mirrored scroll of the right pane is not sent back";
    shown.right().scrollToY(120);
    EXPECT_EQ(shown.left().verticalOffset(), 120);
    EXPECT_EQ(scrolls, 2);
    // Horizontal positions stay equal: both gutters sit beside their text.
    shown.left().horizontalScrollBar()->setRange(0, 400);
    shown.right().horizontalScrollBar()->setRange(0, 400);
    shown.left().horizontalScrollBar()->setValue(30);
    EXPECT_EQ(shown.right().horizontalScrollBar()->value(), 30);
}

TEST(DiffSplitViewTests, RevealPutsTheBlockOneThirdDownAndFlashes)
{
    ShownSplit shown(QSize(600, 300), 200, 200);
    DiffSplitView& split = *shown.split;
    split.blocks = { block({ 2, 3 }, { 2, 3 }, RowKind::changed), block({ 100, 104 }, { 100, 104 }, RowKind::changed) };
    const double lineHeight = split.leftPane()->lineHeight();
    const double visible = shown.left().viewport()->height();

    split.revealBlock(1, true);
    EXPECT_NEAR(shown.left().verticalOffset(), 100 * lineHeight - visible / 3, 1);
    EXPECT_EQ(shown.right().verticalOffset(), shown.left().verticalOffset());
    EXPECT_EQ(split.ribbon()->currentBlockIndex, 1);
    EXPECT_EQ(split.changeMap()->currentBlock, 1);
    EXPECT_TRUE(split.isFlashing());
    EXPECT_EQ(shown.right().flashStrength(), 1.0);

    // A block near the top scrolls to 0; no flash restarts the running one.
    split.revealBlock(0, false);
    EXPECT_EQ(shown.left().verticalOffset(), 0);
    // Out of range: ignored.
    split.revealBlock(5, false);
    EXPECT_EQ(split.ribbon()->currentBlockIndex, 0);

    split.startFlash();
    split.startFlash();
    for (int tick = 0; tick < 16; ++tick)
        split.tickFlash();
    EXPECT_TRUE(split.isFlashing());
    EXPECT_GT(shown.left().flashStrength(), 0);
    split.tickFlash();
    EXPECT_FALSE(split.isFlashing()) << "a flash ends after 17 ticks";
    EXPECT_EQ(shown.left().flashStrength(), 0);
    EXPECT_EQ(shown.right().flashStrength(), 0);
}

TEST(DiffSplitViewTests, FluidRevealOfAPureAdditionScrollsTheRightPane)
{
    ShownSplit shown(QSize(600, 300), 100, 200);
    DiffSplitView& split = *shown.split;
    split.isFluid = true;
    split.blocks = { block({ 50, 50 }, { 50, 150 }, RowKind::added) };
    split.realignRows(false);
    split.revealBlock(0, false);
    const double lineHeight = split.rightPane()->lineHeight();
    EXPECT_NEAR(shown.right().verticalOffset(), 50 * lineHeight - shown.right().viewport()->height() / 3.0, 1);
}

TEST(DiffSplitViewTests, PendingRevealWaitsForAHeightAndRunsOnce)
{
    DiffSplitView split(12, std::nullopt);
    split.resize(600, 0);
    split.leftPane()->load(numberedDocument(200), false, false);
    split.rightPane()->load(numberedDocument(200), false, false);
    split.blocks = { block({ 120, 121 }, { 120, 121 }, RowKind::changed) };
    split.pendingReveal = DiffSplitView::PendingReveal { 0, true };
    split.schedulePendingReveal();
    EXPECT_FALSE(split.isPendingRevealScheduled()) << "no height yet";

    split.setAttribute(Qt::WA_DontShowOnScreen);
    split.resize(600, 300);
    split.show();
    EXPECT_TRUE(split.isPendingRevealScheduled());
    EXPECT_TRUE(testing::waitUntil([&] { return !split.pendingReveal; }, 1000));
    EXPECT_GT(split.leftPane()->textView()->verticalOffset(), 0);
    EXPECT_TRUE(split.isFlashing());
}

TEST(DiffSplitViewTests, RowClicksExpandFoldsOrSelectTheBlockHoldingTheRow)
{
    ShownSplit shown;
    DiffSplitView& split = *shown.split;
    FoldRow fold;
    fold.row = 30;
    fold.gapRows = { 30, 33 };
    fold.id = 7;
    split.rightPane()->load(numberedDocument(200, { fold }), false, false);
    split.blocks = { block({ 5, 8 }, { 5, 5 }, RowKind::removed), block({ 10, 12 }, { 10, 12 }, RowKind::changed) };
    std::vector<std::int64_t> selected;
    std::vector<std::int64_t> expanded;
    split.setOnSelectBlock([&](std::int64_t index) { selected.push_back(index); });
    split.setOnExpandFold([&](std::int64_t id) { expanded.push_back(id); });

    split.rowClicked(DiffPane::right, 31);
    EXPECT_EQ(expanded, (std::vector<std::int64_t> { 7 }));
    split.rowClicked(DiffPane::left, 11);
    split.rowClicked(DiffPane::right, 6); // only in the block's left rows: block alignment selects it
    split.rowClicked(DiffPane::left, 50); // outside every block
    EXPECT_EQ(selected, (std::vector<std::int64_t> { 1, 0 }));
    split.isFluid = true;
    split.rowClicked(DiffPane::right, 6);
    EXPECT_EQ(selected.size(), 2u) << "fluid: the right pane's own rows only";
    // The ribbon's clicks go to the same closure.
    split.ribbon()->onSelectBlock(1);
    EXPECT_EQ(selected.back(), 1);
}

TEST(DiffSplitViewTests, FoldHoverIsMirroredAndClosuresForward)
{
    ShownSplit shown;
    DiffSplitView& split = *shown.split;
    shown.left().onFoldHover(4);
    EXPECT_EQ(shown.right().hoveredFoldID(), 4);
    shown.right().onFoldHover(std::nullopt);
    EXPECT_FALSE(shown.left().hoveredFoldID());

    std::vector<std::tuple<std::int64_t, bool, bool>> toggles;
    split.setOnToggleFold([&](std::int64_t id, bool open, bool all) { toggles.emplace_back(id, open, all); });
    split.rightPane()->ruler()->onToggleFold(3, true, false);
    EXPECT_EQ(toggles.size(), 1u);
    std::vector<DiffPane> asked;
    split.setFoldTextProvider([&](DiffPane pane, const FoldRow&) {
        asked.push_back(pane);
        return QStringList { QStringLiteral("hidden") };
    });
    EXPECT_EQ(split.leftPane()->foldTextProvider(FoldRow {}), QStringList { QStringLiteral("hidden") });
    EXPECT_EQ(asked, (std::vector<DiffPane> { DiffPane::left }));
    std::vector<DiffPane> pasted;
    split.setPasteImageHandler([&](DiffPane pane, const QMimeData*) {
        pasted.push_back(pane);
        return true;
    });
    EXPECT_TRUE(shown.right().onPasteImage(nullptr));
    EXPECT_EQ(pasted, (std::vector<DiffPane> { DiffPane::right }));
}

TEST(DiffSplitViewTests, ScrollingKeepsTheSameRowAtTheTopWhileOnePanesRowsAreTaller)
{
    // Each pane lays its wrapped rows out ahead on its own: until both are levelled again, rows of
    // one pane can be taller than the same rows of the other. Scrolling either pane puts the same
    // row at the top of the other, as far into it as the source is into its own.
    ShownSplit shown;
    const double line = shown.left().lineHeight();
    ASSERT_GT(line, 0);
    std::vector<double> offsets;
    for (int row = 0; row <= 200; ++row)
        offsets.push_back(line * (row + std::min(row, 50))); // rows 0–49 two lines high
    shown.right().setRowGeometry(RowGeometry::measured(offsets, line));
    const double inset = shown.left().textInsetHeight();

    struct Case {
        bool fromRight;
        std::int64_t row;
        double into;
        double targetInto; // within the target's row, which can be lower than the source's
    };
    for (const Case& c : { Case { false, 120, 0, 0 }, Case { false, 30, 0, 0 }, Case { false, 30, line / 2, line / 2 },
             Case { true, 120, 0, 0 }, Case { true, 30, line, line - 1 }, Case { false, 80, line / 2, line / 2 } }) {
        SCOPED_TRACE(::testing::Message() << c.fromRight << ' ' << c.row);
        DiffTextView& source = c.fromRight ? shown.right() : shown.left();
        DiffTextView& target = c.fromRight ? shown.left() : shown.right();
        source.scrollToY(source.rowGeometry().top(c.row) + c.into + inset);
        EXPECT_EQ(target.rowGeometry().rowAtY(target.verticalOffset() - inset), c.row);
        EXPECT_DOUBLE_EQ(target.verticalOffset() - inset - target.rowGeometry().top(c.row), c.targetInto);
    }
    // Panes of equal rows keep equal offsets.
    shown.right().setRowGeometry(shown.left().rowGeometry());
    shown.left().scrollToY(777);
    EXPECT_EQ(shown.right().verticalOffset(), 777);
}

TEST(DiffSplitViewTests, ChangeMapScrollsTheRightPaneAndGetsSearchRows)
{
    ShownSplit shown;
    DiffSplitView& split = *shown.split;
    const double document = ScrollSyncCoordinator::documentHeight(shown.right());
    const double visible = shown.right().viewport()->height();
    split.changeMap()->onScrollTo(1.0);
    EXPECT_NEAR(shown.right().verticalOffset(), document - visible, 1);
    EXPECT_EQ(shown.left().verticalOffset(), shown.right().verticalOffset());
    split.changeMap()->onScrollTo(0);
    EXPECT_EQ(shown.right().verticalOffset(), 0);

    const std::vector<SearchBox> left { { 4, 0, 2, 0 }, { 9, 0, 2, 1 } };
    const std::vector<SearchBox> right { { 4, 0, 2, 2 } };
    split.setSearchHighlights(left, right, 1, DiffSplitView::SearchHitLocation { 9, DiffPane::left });
    EXPECT_EQ(split.changeMap()->searchRows, (std::vector<std::int64_t> { 4, 9 }));
    EXPECT_EQ(split.changeMap()->currentSearchRow, 9);
    split.isFluid = true;
    split.setSearchHighlights(left, right, 1, DiffSplitView::SearchHitLocation { 9, DiffPane::left });
    EXPECT_EQ(split.changeMap()->searchRows, (std::vector<std::int64_t> { 4 }));
    EXPECT_FALSE(split.changeMap()->currentSearchRow) << "fluid: the map follows the right pane only";
}

TEST(DiffSplitViewTests, InsertionMarkersAndCurrentBlockMarks)
{
    ShownSplit shown;
    DiffSplitView& split = *shown.split;
    split.blocks = { block({ 3, 3 }, { 3, 5 }, RowKind::added), block({ 8, 10 }, { 6, 6 }, RowKind::removed) };
    split.updateInsertionMarkers();
    split.setCurrentBlock(1);
    EXPECT_EQ(split.leftPane()->ruler()->currentBlockRows(), (RowRange { 8, 10 }));
    EXPECT_EQ(split.rightPane()->ruler()->currentBlockRows(), (RowRange { 6, 6 }));
    split.setCurrentBlock(9);
    EXPECT_FALSE(split.leftPane()->ruler()->currentBlockRows());
    EXPECT_EQ(split.ribbon()->currentBlockIndex, 9) << "the ribbon and the map keep the index as given";
}

TEST(DiffSplitViewTests, FluidRibbonDrawsBandsAndTheMapDrawsMarksAndTheViewport)
{
    ShownSplit shown(QSize(600, 300), 100, 200);
    DiffSplitView& split = *shown.split;
    split.isFluid = true;
    split.blocks = { block({ 2, 2 }, { 2, 12 }, RowKind::added), block({ 5, 6 }, { 15, 15 }, RowKind::removed) };
    split.ribbon()->blocks = split.blocks;
    split.ribbon()->showsConnectors = true;
    split.changeMap()->marks = ChangeMapView::marksFor(split.blocks, DiffPane::right);
    split.realignRows(false);
    split.setCurrentBlock(0);
    ASSERT_TRUE(split.sync()->fluidMap);

    QImage ribbon(split.ribbon()->size(), QImage::Format_ARGB32);
    ribbon.fill(Qt::magenta);
    split.ribbon()->render(&ribbon);
    const double lineHeight = split.leftPane()->lineHeight();
    // Inside the added band on the right end (rows 2..<12) the band's colour differs from the
    // background below every block.
    const QColor band = ribbon.pixelColor(ribbon.width() - 2, int(5 * lineHeight));
    const QColor plain = ribbon.pixelColor(ribbon.width() - 2, ribbon.height() - 5);
    EXPECT_NE(band, plain);

    QImage map(split.changeMap()->size(), QImage::Format_ARGB32);
    map.fill(Qt::magenta);
    split.changeMap()->render(&map);
    EXPECT_NE(map.pixelColor(5, 1), QColor(Qt::magenta));
}

// Thousands of changes share a few hundred pixels of map: marks of one kind that touch or overlap
// look like one mark covering them all, while a mark of another kind and a gap stay apart.
TEST(DiffSplitViewTests, TouchingMarksOfOneKindDrawAsOneMark)
{
    const auto drawn = [](const std::vector<ChangeMapView::Mark>& marks) {
        ChangeMapView map;
        map.setAttribute(Qt::WA_DontShowOnScreen);
        map.resize(10, 200);
        map.rowGeometry = RowGeometry { RowGeometry::Fixed { 10, 2000 } }; // 0.1 pixel a row
        map.marks = marks;
        map.show();
        QImage image(map.size(), QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        map.render(&image);
        return image;
    };
    const auto mark = [](std::int64_t from, std::int64_t to, RowKind kind) {
        return ChangeMapView::Mark { RowRange { from, to }, kind, std::nullopt };
    };
    // Fifty two-pixel marks one pixel apart (rows 10k..10k+5), then a removal, then an addition
    // after a gap.
    std::vector<ChangeMapView::Mark> many;
    for (std::int64_t k = 0; k < 50; ++k)
        many.push_back(mark(10 * k, 10 * k + 5, RowKind::changed));
    many.push_back(mark(600, 650, RowKind::removed));
    many.push_back(mark(640, 700, RowKind::added));
    many.push_back(mark(1200, 1300, RowKind::added));
    const std::vector<ChangeMapView::Mark> merged = { mark(0, 510, RowKind::changed), mark(600, 650, RowKind::removed),
        mark(640, 700, RowKind::added), mark(1200, 1300, RowKind::added) };
    const QImage image = drawn(many);
    EXPECT_EQ(image, drawn(merged));
    // The removal's colour, the addition drawn over its end, and the background between them.
    EXPECT_NE(image.pixelColor(5, 62), image.pixelColor(5, 68));
    EXPECT_NE(image.pixelColor(5, 100), image.pixelColor(5, 125));
    EXPECT_EQ(image.pixelColor(5, 100), image.pixelColor(5, 190));
}

// A change map of `rows` rows of 10 pixels, `height` high, showing `marks`, off screen.
void showMap(ChangeMapView& map, int height, std::int64_t rows, const std::vector<ChangeMapView::Mark>& marks)
{
    map.setAttribute(Qt::WA_DontShowOnScreen);
    map.resize(10, height);
    map.rowGeometry = RowGeometry { RowGeometry::Fixed { 10, rows } };
    map.marks = marks;
    map.show();
}

// What the map paints, over magenta.
QImage renderedMap(ChangeMapView& map)
{
    QImage image(map.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    map.render(&image);
    return image;
}

// A window resize changes only the strip's height: the old layer is stretched at once and the
// marks are drawn at the new height on a worker; a change of marks meanwhile is drawn at once and
// is not overwritten when the worker's older layer arrives.
TEST(DiffSplitViewTests, AMapMadeTallerDrawsItsMarksAgainAtTheNewHeight)
{
    const auto mark = [](std::int64_t from, std::int64_t to, RowKind kind) {
        return ChangeMapView::Mark { RowRange { from, to }, kind, std::nullopt };
    };
    const std::vector<ChangeMapView::Mark> first
        = { mark(100, 130, RowKind::added), mark(700, 720, RowKind::removed), mark(1500, 1600, RowKind::changed) };
    const std::vector<ChangeMapView::Mark> second = { mark(300, 400, RowKind::removed) };
    const auto setUp = [](ChangeMapView& map, int height, const std::vector<ChangeMapView::Mark>& marks) {
        showMap(map, height, 2000, marks);
    };
    const auto rendered = renderedMap;
    const auto freshAt = [&](int height, const std::vector<ChangeMapView::Mark>& marks) {
        ChangeMapView fresh;
        setUp(fresh, height, marks);
        return rendered(fresh);
    };

    ChangeMapView map;
    setUp(map, 200, first);
    EXPECT_EQ(rendered(map), freshAt(200, first)) << "the first layer is drawn at once";

    map.resize(10, 400);
    const QImage stretched = rendered(map);
    // The added mark at rows 100..<130 is at 20..26 pixels of a 400-pixel strip either way.
    EXPECT_NE(stretched.pixelColor(5, 22), stretched.pixelColor(5, 60));
    const QImage wanted = freshAt(400, first);
    EXPECT_TRUE(testing::waitUntil([&] { return rendered(map) == wanted; }, 5000));

    // A resize starts a worker; the marks change before it is done.
    map.resize(10, 300);
    rendered(map);
    map.marks = second;
    EXPECT_EQ(rendered(map), freshAt(300, second));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(rendered(map), freshAt(300, second));
}

// The marks of thousands of changes are drawn on a worker, not in the paint: the strip shows them
// once they come, and marks changed twice while a layer is on its way end with the last marks
// shown.
TEST(DiffSplitViewTests, TheMarksOfManyChangesAreDrawnOnAWorkerAndTheLastMarksWin)
{
    // Additions and removals by turns, a row each, three rows apart.
    const auto many = [](std::int64_t from) {
        std::vector<ChangeMapView::Mark> marks;
        for (std::int64_t k = 0; k < 6000; ++k)
            marks.push_back({ RowRange { from + 3 * k, from + 3 * k + 1 }, k % 2 ? RowKind::added : RowKind::removed,
                std::nullopt });
        return marks;
    };
    const auto setUp = [](ChangeMapView& map, const std::vector<ChangeMapView::Mark>& marks) {
        showMap(map, 300, 60000, marks);
    };
    const auto rendered = renderedMap;
    ChangeMapView empty;
    setUp(empty, {});
    const QImage none = rendered(empty);
    // A map given the marks once, as they look when drawn.
    const auto settled = [&](const std::vector<ChangeMapView::Mark>& marks) {
        ChangeMapView fresh;
        setUp(fresh, marks);
        EXPECT_TRUE(testing::waitUntil([&] { return rendered(fresh) != none; }, 5000));
        return rendered(fresh);
    };

    ChangeMapView map;
    setUp(map, many(0));
    EXPECT_EQ(rendered(map), none) << "not drawn in the paint";
    const QImage wanted = settled(many(0));
    EXPECT_TRUE(testing::waitUntil([&] { return rendered(map) == wanted; }, 5000));

    map.marks = many(20000);
    rendered(map);
    map.marks = many(40000);
    rendered(map);
    const QImage last = settled(many(40000));
    ASSERT_NE(last, wanted);
    EXPECT_TRUE(testing::waitUntil([&] { return rendered(map) == last; }, 5000));
}


// Lines typed or deleted in a pane move the rows after them; until the next comparison the ribbon's
// bands move with the rows that show their lines, and an undo or a revert brings them back.
TEST(DiffSplitViewTests, RibbonBandsFollowTheirRowsThroughEditsUntilTheNextComparison)
{
    const auto press = [](DiffTextView& view, int key, const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&view, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&view, &up);
    };
    // The rows of a pane that show lines [from, to).
    const auto rowsShowing = [](const DiffTextView& view, std::int64_t from, std::int64_t to) {
        std::optional<std::int64_t> first;
        std::int64_t last = -1;
        for (std::int64_t row = 0; row < std::int64_t(view.rows().size()); ++row)
            if (const auto line = view.rows()[std::size_t(row)].line(); line && *line >= from && *line < to) {
                first = first.value_or(row);
                last = row;
            }
        return first ? RowRange { *first, last + 1 } : RowRange {};
    };
    struct Case {
        const char* name;
        DiffPane pane;
        std::int64_t row; // the caret goes to this row's start, or its end with `atEnd`
        bool atEnd;
        int key;
        QString text;
        enum { keep, undo, revert } after;
    };
    const Case cases[] = {
        { "a line typed above the band on the left", DiffPane::left, 3, true, Qt::Key_Return, QStringLiteral("\r"), Case::keep },
        { "a line joined above the band on the right", DiffPane::right, 5, false, Qt::Key_Backspace, QString(), Case::keep },
        { "a line typed below the band", DiffPane::left, 30, true, Qt::Key_Return, QStringLiteral("\r"), Case::keep },
        { "a line typed and undone", DiffPane::right, 2, true, Qt::Key_Return, QStringLiteral("\r"), Case::undo },
        { "a line typed and the pane reverted", DiffPane::left, 2, true, Qt::Key_Return, QStringLiteral("\r"), Case::revert },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownSplit shown(QSize(600, 400), 60, 60);
        DiffSplitView& split = *shown.split;
        split.isFluid = true;
        // Lines 10 and 11 on the left stand for lines 10 to 13 on the right.
        split.blocks = { block({ 10, 12 }, { 10, 14 }, RowKind::changed) };
        split.ribbon()->blocks = split.blocks;
        split.ribbon()->showsConnectors = true;
        split.realignRows(false);
        DiffPaneView& pane = *split.pane(c.pane);
        pane.setEditable(true);
        DiffTextView& text = *pane.textView();
        const std::int64_t caret = text.buffer().rowStart(c.row) + (c.atEnd ? text.buffer().rowLength(c.row) : 0);
        text.setSelection(caret, caret);
        press(text, c.key, c.text);
        if (c.after == Case::undo)
            text.undo();
        if (c.after == Case::revert)
            ASSERT_TRUE(pane.revertEdits());
        QCoreApplication::processEvents();

        const RowRange left = rowsShowing(shown.left(), 10, 12);
        const RowRange right = rowsShowing(shown.right(), 10, 14);
        const ChangeBlock& band = split.ribbon()->blocks.at(0);
        EXPECT_EQ(band.leftRows, left);
        EXPECT_EQ(band.rightRows, right);
        const RibbonView::Edges edges = RibbonView::edges(band, split.ribbon()->leftGeometry,
            split.ribbon()->rightGeometry, shown.left().verticalOffset(), shown.right().verticalOffset());
        EXPECT_DOUBLE_EQ(edges.aTop, shown.left().rowGeometry().top(left.lowerBound) - shown.left().verticalOffset());
        EXPECT_DOUBLE_EQ(edges.bBottom, shown.right().rowGeometry().top(right.upperBound) - shown.right().verticalOffset());
    }
}

} // namespace
} // namespace tavlon

namespace tavlon {
namespace {

TEST(DiffSplitViewTests, AResizeBringsTheFluidPanesBackSideBySide)
{
    // Sixty rows inserted on the right at row 100: while the middle of the right view is among
    // them, the fluid map sends it to one point of the left pane. A taller or shorter split view
    // moves both middles without scrolling either pane; the left one must follow the right again.
    ShownSplit shown(QSize(600, 300), 200, 260);
    shown.split->blocks = { block({ 100, 100 }, { 100, 160 }, RowKind::added) };
    shown.split->isFluid = true;
    shown.split->realignRows(false);
    ASSERT_TRUE(shown.split->sync()->fluidMap);
    const double line = shown.right().lineHeight();
    const auto leftWhereTheMapPutsIt = [&] {
        return ScrollSyncCoordinator::fluidTargetY(*shown.split->sync()->fluidMap, true, shown.right().verticalOffset(),
            shown.right().viewport()->height(), shown.left().viewport()->height(),
            ScrollSyncCoordinator::documentHeight(shown.left()));
    };
    shown.right().scrollToY(line * 120);
    const double rightY = shown.right().verticalOffset();
    ASSERT_NEAR(shown.left().verticalOffset(), leftWhereTheMapPutsIt(), 1.0);

    for (const int height : { 400, 220, 300 }) {
        SCOPED_TRACE(height);
        const double leftBefore = shown.left().verticalOffset();
        shown.split->resize(600, height);
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.right().verticalOffset(), rightY) << "the pane scrolled last stays";
        EXPECT_NEAR(shown.left().verticalOffset(), leftWhereTheMapPutsIt(), 1.0);
        EXPECT_NE(shown.left().verticalOffset(), leftBefore);
    }
}

} // namespace
} // namespace tavlon
