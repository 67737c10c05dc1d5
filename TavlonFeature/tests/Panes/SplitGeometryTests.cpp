#include "Panes/ChangeMapView.h"
#include "Panes/DiffSplitView.h"
#include "Panes/DiffTextView.h"
#include "Panes/FluidScrollMap.h"
#include "Panes/RibbonView.h"
#include "Panes/ScrollSyncCoordinator.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <functional>

namespace tavlon {
namespace {

ChangeBlock block(RowRange left, RowRange right, RowKind kind)
{
    ChangeBlock result;
    result.leftRows = left;
    result.rightRows = right;
    result.kind = kind;
    return result;
}

TEST(DiffSplitLayoutTests, PaneWidthsLeaveRoomForRibbonAndMapAndNarrowAnEmptySide)
{
    struct Case {
        double width;
        std::optional<DiffPane> empty;
        double left;
        double right;
    };
    const Case cases[] = {
        { 300, std::nullopt, 137, 137 },
        { 301, std::nullopt, 137, 138 },
        { 1000, DiffPane::left, 200, 774 },
        { 1000, DiffPane::right, 774, 200 },
        { 300, DiffPane::left, 137, 137 },
        { 25, std::nullopt, 0, 0 },
        { 0, DiffPane::right, 0, 0 },
    };
    for (const Case& c : cases) {
        const auto widths = DiffSplitView::paneWidths(c.width, c.empty);
        EXPECT_EQ(widths.left, c.left) << c.width;
        EXPECT_EQ(widths.right, c.right) << c.width;
    }
}

TEST(DiffSplitLayoutTests, AlignedFragmentCountsTakeTheLargerCountPerRow)
{
    const std::vector<std::int64_t> left { 1, 3, 1 };
    const std::vector<std::int64_t> right { 2, 1 };
    EXPECT_EQ(DiffSplitView::alignedFragmentCounts(left, right), (std::vector<std::int64_t> { 2, 3, 1 }));
    EXPECT_EQ(DiffSplitView::alignedFragmentCounts(right, left), (std::vector<std::int64_t> { 2, 3, 1 }));
    EXPECT_TRUE(DiffSplitView::alignedFragmentCounts({}, {}).empty());
}

TEST(FluidScrollMapTests, AnchorsPairBlockEdgesBetweenTotals)
{
    // 10 rows of context, 5 added rows on the right only, 10 rows of context.
    const std::vector<ChangeBlock> blocks { block({ 10, 10 }, { 10, 15 }, RowKind::added) };
    const FluidScrollMap map(blocks, RowGeometry::fixed(10, 20), RowGeometry::fixed(10, 25));
    EXPECT_EQ(map.leftAnchors, (std::vector<double> { 0, 100, 100, 200 }));
    EXPECT_EQ(map.rightAnchors, (std::vector<double> { 0, 100, 150, 250 }));
    // Inside the block (right side), every offset maps to the one left position.
    EXPECT_EQ(map.rightToLeft(110), 100);
    EXPECT_EQ(map.rightToLeft(149), 100);
    EXPECT_EQ(map.leftToRight(50), 50);
    EXPECT_EQ(map.leftToRight(150), 200);
    // Outside the anchors: clamped to the target's ends.
    EXPECT_EQ(map.leftToRight(-5), 0);
    EXPECT_EQ(map.leftToRight(900), 250);
}

TEST(FluidScrollMapTests, WithoutBlocksOffsetsMapProportionallyAndMismatchedAnchorsGiveTheFirst)
{
    const FluidScrollMap map({}, RowGeometry::fixed(10, 10), RowGeometry::fixed(10, 30));
    EXPECT_EQ(map.leftAnchors, (std::vector<double> { 0, 100 }));
    EXPECT_EQ(map.leftToRight(50), 150);
    EXPECT_EQ(map.rightToLeft(150), 50);
    const std::vector<double> three { 0, 10, 20 };
    const std::vector<double> two { 5, 7 };
    EXPECT_EQ(FluidScrollMap::map(15, three, two), 5);
    EXPECT_EQ(FluidScrollMap::map(15, three, {}), 0);
}

TEST(ScrollSyncTests, OriginXKeepsOriginPlusGutterAndFluidTargetIsClamped)
{
    EXPECT_EQ(ScrollSyncCoordinator::alignedOriginX(10, 40, 52), -2);
    EXPECT_EQ(ScrollSyncCoordinator::alignedOriginX(-2, 52, 40), 10);

    // Left 1000 high, right 400 high, no blocks: proportional map.
    const FluidScrollMap map({}, RowGeometry::fixed(10, 100), RowGeometry::fixed(10, 40));
    // Viewport 100 high on both. Centre 50 → 20 → y = max(20 − 50, 0) = 0.
    EXPECT_EQ(ScrollSyncCoordinator::fluidTargetY(map, false, 0, 100, 100, 400), 0);
    // Centre 550 → 220 → 170.
    EXPECT_DOUBLE_EQ(ScrollSyncCoordinator::fluidTargetY(map, false, 500, 100, 100, 400), 170);
    // At the end the target stops at its last page, D − h = 300.
    EXPECT_EQ(ScrollSyncCoordinator::fluidTargetY(map, false, 900, 100, 100, 400), 300);
    // A target shorter than its viewport stays at 0.
    EXPECT_EQ(ScrollSyncCoordinator::fluidTargetY(map, false, 900, 100, 500, 400), 0);
}

TEST(RibbonTests, APureInsertionNarrowsToOneDevicePixelOnItsEmptySide)
{
    // Three rows inserted on the right after left row 4 (15 high rows, no scrolling).
    const ChangeBlock insertion = block({ 4, 4 }, { 4, 7 }, RowKind::added);
    const auto edges = RibbonView::edges(insertion, RowGeometry::fixed(15, 10), RowGeometry::fixed(15, 13), 0, 0);
    EXPECT_TRUE(edges.leftEmpty);
    for (const double scale : { 1.0, 2.0 }) {
        const QPainterPath path = RibbonView::bandPath(edges, 16, scale);
        // The left end runs from y = 60 to 60 + one device pixel; the right end spans the 3 rows.
        EXPECT_EQ(path.elementAt(0).x, 0);
        EXPECT_EQ(path.elementAt(0).y, 60);
        const QRectF bounds = path.boundingRect();
        EXPECT_EQ(bounds.top(), 60);
        EXPECT_EQ(bounds.bottom(), 105);
        const QPainterPath::Element last = path.elementAt(path.elementCount() - 2);
        EXPECT_EQ(last.x, 0);
        EXPECT_DOUBLE_EQ(last.y, 60 + 1 / scale) << scale;
    }
    // A non-aligned position is pixel-aligned at scale 2: 60.3 → 60.5.
    auto shifted = edges;
    shifted.aTop = 60.3;
    EXPECT_DOUBLE_EQ(RibbonView::bandPath(shifted, 16, 2).elementAt(0).y, 60.5);
    // Both sides empty still make a band 2 high on each side.
    const auto empty = RibbonView::edges(
        block({ 4, 4 }, { 4, 4 }, RowKind::changed), RowGeometry::fixed(15, 10), RowGeometry::fixed(15, 10), 0, 0);
    EXPECT_EQ(RibbonView::bandPath(empty, 16, 2).boundingRect().height(), 2);
}

TEST(RibbonTests, ClicksSelectTheFirstBlockWithinThreePoints)
{
    QWidget window;
    auto* left = new DiffTextView(&window);
    auto* right = new DiffTextView(&window);
    RibbonView ribbon;
    ribbon.blocks = { block({ 2, 4 }, { 2, 4 }, RowKind::changed), block({ 3, 6 }, { 3, 6 }, RowKind::changed) };
    ribbon.leftGeometry = RowGeometry::fixed(15, 10);
    ribbon.rightGeometry = RowGeometry::fixed(15, 10);
    std::vector<std::int64_t> selected;
    ribbon.onSelectBlock = [&](std::int64_t index) { selected.push_back(index); };
    // Without scroll views nothing is selectable.
    EXPECT_FALSE(ribbon.blockAt(40));
    ribbon.leftScroll = left;
    ribbon.rightScroll = right;
    EXPECT_EQ(ribbon.blockAt(30 - 3), 0);
    EXPECT_FALSE(ribbon.blockAt(30 - 3.5));
    EXPECT_EQ(ribbon.blockAt(50), 0) << "overlapping bands select the first";
    EXPECT_EQ(ribbon.blockAt(80), 1);
    EXPECT_EQ(ribbon.blockAt(90 + 3), 1);
    EXPECT_FALSE(ribbon.blockAt(93.5));
}

TEST(ChangeMapTests, MarksScaleRowsToTheMapHeight)
{
    const RowGeometry geometry = RowGeometry::fixed(15, 100);
    const auto scale = ChangeMapView::scaleFor(geometry, 300);
    ASSERT_TRUE(scale);
    EXPECT_DOUBLE_EQ(scale->scale, 0.2);
    const ChangeMapView::Mark mark { { 10, 20 }, RowKind::added, std::nullopt };
    EXPECT_EQ(ChangeMapView::markRect(mark, geometry, *scale, 10, false), QRectF(1.5, 30, 7, 30));
    EXPECT_EQ(ChangeMapView::markRect(mark, geometry, *scale, 10, true), QRectF(0, 30, 10, 30));
    // An empty range at row 50 is a 2-high mark at y 150.
    const ChangeMapView::Mark empty { { 50, 50 }, RowKind::removed, std::nullopt };
    EXPECT_EQ(ChangeMapView::markRect(empty, geometry, *scale, 10, false), QRectF(1.5, 150, 7, 2));
    // Past the last row: cut there, or drawn at the last row.
    const ChangeMapView::Mark past { { 95, 140 }, RowKind::changed, std::nullopt };
    EXPECT_EQ(ChangeMapView::markRect(past, geometry, *scale, 10, false), QRectF(1.5, 285, 7, 15));
    const ChangeMapView::Mark beyond { { 120, 130 }, RowKind::changed, std::nullopt };
    EXPECT_EQ(ChangeMapView::markRect(beyond, geometry, *scale, 10, false), QRectF(1.5, 297, 7, 3));
    // Context and filler marks only with a colour.
    EXPECT_FALSE(ChangeMapView::markRect({ { 1, 2 }, RowKind::context, std::nullopt }, geometry, *scale, 10, false));
    EXPECT_TRUE(ChangeMapView::markRect({ { 1, 2 }, RowKind::filler, QColor(Qt::red) }, geometry, *scale, 10, false));
    // Nothing without rows or height.
    EXPECT_FALSE(ChangeMapView::scaleFor(std::nullopt, 300));
    EXPECT_FALSE(ChangeMapView::scaleFor(RowGeometry::fixed(15, 0), 300));
    EXPECT_FALSE(ChangeMapView::scaleFor(RowGeometry::measured({ 0 }, 15), 300));
}

TEST(ChangeMapTests, SearchTicksSkipCrowdedRowsButAlwaysShowTheCurrentHit)
{
    const RowGeometry geometry = RowGeometry::fixed(15, 1000);
    const auto scale = *ChangeMapView::scaleFor(geometry, 300);
    const std::vector<std::int64_t> rows { -1, 10, 12, 1000 };
    const auto plain = ChangeMapView::searchTicks(rows, std::nullopt, geometry, scale, 10);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].rect, QRectF(2.5, 3, 5, 2));
    const auto withCurrent = ChangeMapView::searchTicks(rows, 12, geometry, scale, 10);
    ASSERT_EQ(withCurrent.size(), 2u);
    EXPECT_TRUE(withCurrent[1].isCurrent);
    EXPECT_DOUBLE_EQ(withCurrent[1].rect.y(), 2.6);
    EXPECT_EQ(withCurrent[1].rect.width(), 10);
    EXPECT_EQ(withCurrent[1].rect.height(), 3);
}

TEST(ChangeMapTests, ViewportBoxAndPointerFractions)
{
    EXPECT_FALSE(ChangeMapView::viewportBox(0, 500, 500, 10, 300)) << "whole document visible";
    EXPECT_EQ(ChangeMapView::viewportBox(1000, 10, 3000, 10, 300), QRectF(0.5, 100, 9, 20));
    EXPECT_EQ(ChangeMapView::fraction(300, 300), 1.0);
    EXPECT_EQ(ChangeMapView::fraction(-20, 300), 0.0);
    EXPECT_EQ(ChangeMapView::fraction(75, 300), 0.25);
    const std::vector<ChangeBlock> blocks { block({ 1, 3 }, { 1, 2 }, RowKind::changed) };
    EXPECT_EQ(ChangeMapView::marksFor(blocks, DiffPane::right),
        (std::vector<ChangeMapView::Mark> { { { 1, 2 }, RowKind::changed, std::nullopt } }));
    EXPECT_EQ(ChangeMapView::marksFor(blocks, DiffPane::left)[0].rows, (RowRange { 1, 3 }));
}


// The marks are drawn once and copied by later paints: every change of what they show draws
// them again, however it was made.
TEST(ChangeMapTests, PaintedMarksFollowEveryChangeOfWhatTheyShow)
{
    ChangeMapView map;
    map.resize(10, 300);
    map.rowGeometry = RowGeometry::fixed(10, 100); // 1000 points on 300 pixels
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    map.marks = { { { 10, 20 }, RowKind::changed, red } };
    const auto at = [&](int x, int y) { return map.grab().toImage().pixelColor(x, y); };
    EXPECT_EQ(at(5, 45), red);
    EXPECT_NE(at(5, 165), red);
    map.marks = { { { 50, 60 }, RowKind::changed, red } };
    EXPECT_NE(at(5, 45), red);
    EXPECT_EQ(at(5, 165), red);
    // The same marks in a document of more rows move up.
    map.rowGeometry = RowGeometry::fixed(10, 200);
    EXPECT_EQ(at(5, 82), red);
    EXPECT_NE(at(5, 165), red);
    // The current mark takes the whole width; a search tick adds its own colour.
    EXPECT_NE(at(1, 82), red);
    map.currentBlock = 0;
    EXPECT_EQ(at(1, 82), red);
    map.marks[0].color = blue;
    EXPECT_EQ(at(1, 82), blue);
    const auto tickDrawn = [&] {
        const QImage image = map.grab().toImage();
        for (int y = 115; y < 125; ++y)
            if (image.pixelColor(5, y) != image.pixelColor(5, 200))
                return true;
        return false;
    };
    EXPECT_FALSE(tickDrawn());
    map.searchRows = { 80 }; // 120 pixels down
    EXPECT_TRUE(tickDrawn());
}

// After a change of a few marks only their strips are drawn again, and the strip then shows what a
// map drawn whole from the same marks shows; marks moved by less than an eighth of a pixel stay
// where they were drawn, within that much of where a whole draw puts them. The same holds whether
// or not the owner counts its changes of the marks (counted, a move of the current mark alone is
// drawn without reading the other marks).
TEST(ChangeMapTests, MarksDrawnAgainInStripsShowWhatAWholeDrawShows)
{
    for (const bool counted : { false, true }) {
        SCOPED_TRACE(counted ? "changes counted" : "changes not counted");
        const QColor colours[] { QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 160, 0, 200) };
        const auto marksOf = [&](std::int64_t shift) {
            // 300 marks, some touching (drawn joined), in three colours.
            std::vector<ChangeMapView::Mark> marks;
            for (std::int64_t i = 0; i < 300; ++i) {
                const std::int64_t top = i * 60 + (i % 7 == 0 ? 0 : 20) + (i >= 150 ? shift : 0);
                marks.push_back({ { top, top + 5 + i % 40 }, RowKind::changed, colours[(i / 3) % 3] });
            }
            return marks;
        };
        struct State {
            std::vector<ChangeMapView::Mark> marks;
            std::int64_t rows = 20000;
            std::optional<std::int64_t> current;
            std::vector<std::int64_t> searchRows;
        };
        const auto show = [counted](ChangeMapView& map, const State& state) {
            if (counted && map.marks != state.marks)
                ++map.marksVersion;
            map.marks = state.marks;
            map.rowGeometry = RowGeometry::fixed(1, state.rows);
            map.currentBlock = state.current;
            map.searchRows = state.searchRows;
            return map.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        };
        const auto largestDifference = [](const QImage& a, const QImage& b) {
            int largest = a.size() == b.size() ? 0 : 255;
            for (int y = 0; y < a.height() && largest < 255; ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y);
                    const QRgb q = b.pixel(x, y);
                    largest = std::max({ largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
                }
            return largest;
        };
        ChangeMapView map;
        map.resize(10, 300);
        State state { marksOf(0) };
        show(map, state);
        struct Step {
            const char* what;
            std::function<void(State&)> change;
            bool inStrips;
            int slack;
        };
        const Step steps[] {
            { "one mark recoloured (a resolution)", [&](State& s) { s.marks[40].color = colours[0]; }, true, 0 },
            { "a mark inside a joined run recoloured", [&](State& s) { s.marks[151].color = colours[0]; }, true, 0 },
            { "the current mark set", [](State& s) { s.current = 120; }, true, 0 },
            { "the current mark moved on", [](State& s) { s.current = 121; }, true, 0 },
            { "a mark grown by many rows", [](State& s) { s.marks[200].rows.upperBound += 400; }, true, 0 },
            { "the marks below moved by a row", [&](State& s) {
                  const auto moved = marksOf(1);
                  for (std::size_t i = 150; i < s.marks.size(); ++i)
                      s.marks[i].rows = moved[i].rows;
              },
                true, 64 },
            { "the current mark moved on after the marks below moved", [](State& s) { s.current = 160; }, true, 64 },
            { "a search tick added (drawn whole)", [](State& s) { s.searchRows = { 9000 }; }, false, 64 },
            { "the current mark moved on after the tick", [](State& s) { s.current = 10; }, true, 64 },
            { "the current mark moved to the last", [](State& s) { s.current = 299; }, true, 64 },
            { "no current mark", [](State& s) { s.current.reset(); }, true, 64 },
            { "every mark moved (drawn whole)", [&](State& s) { s.marks = marksOf(900); }, false, 0 },
            { "the current mark set again", [](State& s) { s.current = 0; }, true, 0 },
            { "the document grown by a row, the current mark moved on", [](State& s) {
                  ++s.rows;
                  s.current = 1;
              },
                true, 64 },
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.change(state);
            const QImage kept = show(map, state);
            EXPECT_EQ(map.lastDrawnRows() < 300, step.inStrips) << map.lastDrawnRows();
            ChangeMapView whole;
            whole.resize(10, 300);
            EXPECT_LE(largestDifference(kept, show(whole, state)), step.slack);
        }
    }
}

} // namespace
} // namespace tavlon
