/*
 * Checks the tab strip's arithmetic with plain numbers: how far the row scrolls, how wide the tabs
 * are, where a dragged tab lands and what a tab shows for its session. The scrolling tests use a
 * row of three 100-point tabs whose extents are measured from the viewport's left edge, so a
 * change of offset leaves them out of date until they are measured again. The last tests take tabs
 * from a session store, work out a separator, name or move from them, and for names and moves
 * apply the result to the store and read it back.
 */
#include <gtest/gtest.h>

#include "Windows/TabStripModel.h"
#include "WindowsTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// Three tabs of 100 points side by side, shifted left by the offset.
TabStripModel threeTabs(double viewport, double offset)
{
    TabStripModel model;
    model.viewportWidth = viewport;
    model.scrollOffset = offset;
    // Extents are positions in the viewport, not in the row: with offset 30 the first tab runs
    // from -30 to 70 and the last one ends at 270, though the row is still 300 wide.
    model.setBounds({ { QUuid::createUuid(), -offset, 100 - offset },
        { QUuid::createUuid(), 100 - offset, 200 - offset }, { QUuid::createUuid(), 200 - offset, 300 - offset } });
    return model;
}

// The extents measured again after the offset changed, as the strip does after every change.
void remeasure(TabStripModel& model)
{
    // Scrolling changes only scrollOffset, so without this step the next calculation would pair
    // the new offset with the old extents. The ids are kept, since a pending reveal finds its tab
    // by id.
    for (qsizetype i = 0; i < model.tabBounds.size(); ++i)
        model.tabBounds[i]
            = { model.tabBounds[i].id, i * 100 - model.scrollOffset, (i + 1) * 100 - model.scrollOffset };
}

TEST(TabStripModelTest, ClampedOffsetStaysBetweenZeroAndTheHiddenWidth)
{
    struct Case {
        double viewport;
        double offset;
        double value;
        double expected;
    };
    // The limit is the row's width less the viewport: 300 - 250 = 50, so 80 is cut to 50 and 20
    // passes unchanged. With a viewport of 400 the limit is 0, not -100.
    const Case cases[] = {
        { 250, 0, -10, 0 }, { 250, 0, 20, 20 }, { 250, 0, 80, 50 },
        { 250, 30, 80, 50 }, // the limit does not depend on the current offset
        { 400, 0, 30, 0 }, // everything fits
    };
    for (const Case& c : cases) {
        const TabStripModel model = threeTabs(c.viewport, c.offset);
        EXPECT_DOUBLE_EQ(model.clampedOffset(c.value), c.expected) << c.viewport << " " << c.offset << " " << c.value;
    }
    TabStripModel empty;
    empty.viewportWidth = 100;
    EXPECT_DOUBLE_EQ(empty.clampedOffset(40), 0);
}

TEST(TabStripModelTest, ScrollabilityNeedsMoreThanHalfAPointBeyondAnEdge)
{
    struct Case {
        double viewport;
        double offset;
        bool left;
        bool right;
    };
    // The part hidden on the right is 300 - offset - viewport. A viewport of 299.5 hides exactly
    // 0.5, which does not count yet, while 299.4 hides 0.6 and does. The same margin on the left
    // separates offset 0.4 from 0.6.
    const Case cases[] = {
        { 0, 20, false, false }, // no width measured yet
        { 250, 0, false, true },
        { 250, 0.4, false, true },
        { 250, 0.6, true, true },
        { 250, 50, true, false },
        { 299.5, 0, false, false },
        { 299.4, 0, false, true },
    };
    for (const Case& c : cases) {
        const TabStripModel model = threeTabs(c.viewport, c.offset);
        EXPECT_EQ(model.canScrollLeft(), c.left) << c.viewport << " " << c.offset;
        EXPECT_EQ(model.canScrollRight(), c.right) << c.viewport << " " << c.offset;
    }
}

TEST(TabStripModelTest, WideningAfterScrollingShrinksTheOffsetAtOnce)
{
    // Offset 100 is the limit for a viewport of 200. At 250 the limit falls to 50 and at 500 to 0,
    // and the offset follows within the call, so no empty space is left after the last tab.
    TabStripModel model = threeTabs(200, 100);
    EXPECT_TRUE(model.setViewportWidth(250));
    EXPECT_DOUBLE_EQ(model.scrollOffset, 50);
    EXPECT_TRUE(model.setViewportWidth(500));
    EXPECT_DOUBLE_EQ(model.scrollOffset, 0);

    // The result tells whether the offset moved, not whether the width did: 300 points of tabs fit
    // in 350 as well as in 400, so this is false.
    TabStripModel fits = threeTabs(400, 0);
    EXPECT_FALSE(fits.setViewportWidth(350));
    EXPECT_DOUBLE_EQ(fits.scrollOffset, 0);
}

TEST(TabStripModelTest, WheelIsUnusedAtEitherEnd)
{
    TabStripModel model = threeTabs(250, 0);
    EXPECT_FALSE(model.handleScroll(10)); // already at the start
    EXPECT_DOUBLE_EQ(model.scrollOffset, 0);
    // A negative delta scrolls towards the end: the new offset is 0 + 30. The positive 10 above
    // would have led to -10, which is clamped to 0 and so counts as unused.
    EXPECT_TRUE(model.handleScroll(-30));
    EXPECT_DOUBLE_EQ(model.scrollOffset, 30);
    remeasure(model);
    EXPECT_TRUE(model.handleScroll(-500)); // stops at the limit
    EXPECT_DOUBLE_EQ(model.scrollOffset, 50);

    TabStripModel atEnd = threeTabs(250, 50);
    EXPECT_FALSE(atEnd.handleScroll(-5));
    // Going back from 50 to 49.995 is within the limits, but a change this small is reported as
    // unused.
    EXPECT_FALSE(atEnd.handleScroll(0.005));
}

TEST(TabStripModelTest, ScrollButtonsBringTheNextHiddenTabIntoView)
{
    // Viewport 150, offset 120: tab 0 at -120…-20, tab 1 at -20…80, tab 2 at 80…180.
    const TabStripModel model = threeTabs(150, 120);
    ASSERT_TRUE(model.scrollLeftDelta());
    // The delta is added to the offset: 120 - 20 = 100 puts tab 1's left edge at 0. Tab 0 is
    // hidden too, but it is farther away and waits for the next press.
    EXPECT_DOUBLE_EQ(*model.scrollLeftDelta(), -20); // the right-most tab cut off at the left
    ASSERT_TRUE(model.scrollRightDelta());
    // Tab 2 ends at 180 in a viewport of 150, so 30 more brings its right edge into view.
    EXPECT_DOUBLE_EQ(*model.scrollRightDelta(), 30);

    const TabStripModel start = threeTabs(150, 0);
    EXPECT_FALSE(start.scrollLeftDelta());
}

TEST(TabStripModelTest, RevealScrollsUntilTheTabIsVisibleThenClears)
{
    TabStripModel model = threeTabs(150, 0);
    const QUuid last = model.tabBounds[2].id;
    model.pendingReveal = last;
    EXPECT_TRUE(model.revealPending());
    // The tab's end at 300 less the viewport of 150. The extents still place the tab at 200 to
    // 300, so the request has to outlive this call.
    EXPECT_DOUBLE_EQ(model.scrollOffset, 150);
    EXPECT_EQ(model.pendingReveal, last); // until the new extents are measured

    remeasure(model);
    // Measured again, the tab stands at 50 to 150 and fits. False only says that nothing scrolled;
    // whether the reveal is done or still waiting shows in pendingReveal.
    EXPECT_FALSE(model.revealPending());
    EXPECT_FALSE(model.pendingReveal);

    // Unknown yet: stays pending; no width yet: nothing happens.
    const QUuid unknown = QUuid::createUuid();
    model.pendingReveal = unknown;
    EXPECT_FALSE(model.revealPending());
    EXPECT_EQ(model.pendingReveal, unknown);
    TabStripModel unmeasured = threeTabs(0, 0);
    unmeasured.pendingReveal = unmeasured.tabBounds[2].id;
    EXPECT_FALSE(unmeasured.revealPending());
    EXPECT_TRUE(unmeasured.pendingReveal);
}

TEST(TabStripModelTest, DropMarkerStandsAtTheInsertionPointNeverLeftOfTheRow)
{
    const TabStripModel model = threeTabs(400, 0);
    EXPECT_DOUBLE_EQ(model.dropMarkerX(0), 0);
    // The marker stands 1.5 points before the insertion point, 100 - 1.5 here. At index 0 that
    // would be -1.5, so it is held at 0. An index equal to the number of tabs uses the last tab's
    // end.
    EXPECT_DOUBLE_EQ(model.dropMarkerX(1), 98.5);
    EXPECT_DOUBLE_EQ(model.dropMarkerX(3), 298.5);
    EXPECT_DOUBLE_EQ(TabStripModel {}.dropMarkerX(0), 0);
}

TEST(TabStripModelTest, LayoutGivesEveryTabItsNaturalWidth)
{
    EXPECT_DOUBLE_EQ(TabCellMetrics::naturalWidth(), 170);
    EXPECT_DOUBLE_EQ(TabCellMetrics::naturalWidth(40), 90);
    EXPECT_DOUBLE_EQ(TabCellMetrics::naturalWidth(400), 200);
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // Without widths of their own the tabs take 170 each and touch one another; the offset shifts
    // the first to -20, and the next starts where it ends.
    EXPECT_EQ(TabStripModel::layout({ a, b }, 20), (QList<TabBounds> { { a, -20, 150 }, { b, 150, 320 } }));
}

TEST(TabStripModelTest, FittedWidthsGiveWayEvenlyDownToTheIdealWidth)
{
    struct Case {
        const char* name;
        QList<double> wanted;
        double row;
        QList<double> expected;
    };
    // For the row of 900, the 170 tab keeps its width and the other three share 730, which is
    // 243.33 each, rounded down to 243 so that the sum stays within the row. In the 450 row an
    // even share would be 150, below the ideal width, so the tabs stay at 170 and their 510 points
    // overflow the row.
    const Case cases[] = {
        { "room for all", { 170, 320, 250 }, 1000, { 170, 320, 250 } },
        { "short titles keep the ideal width", { 100, 170 }, 1000, { 170, 170 } },
        { "the widest give way to a common cap", { 170, 400, 300, 250 }, 900, { 170, 243, 243, 243 } },
        { "one wide tab takes what is left", { 170, 170, 600 }, 700, { 170, 170, 360 } },
        { "never below the ideal width", { 400, 400, 400 }, 450, { 170, 170, 170 } },
        { "no tabs", {}, 500, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TabStripModel::fittedWidths(c.wanted, c.row), c.expected) << c.name;
    // The width a title wants: ideal for a short one, else the title with the cell's parts around it.
    EXPECT_DOUBLE_EQ(TabCellMetrics::widthForTitle(20), 170);
    EXPECT_DOUBLE_EQ(TabCellMetrics::widthForTitle(200.2), 261);
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // Widths passed in replace the default one by one, in the order of the ids: -10 + 300 = 290,
    // then 290 + 170 = 460.
    EXPECT_EQ(TabStripModel::layout({ a, b }, 10, { 300, 170 }), (QList<TabBounds> { { a, -10, 290 }, { b, 290, 460 } }));
}

TEST(TabStripModelTest, DropIndexCountsMiddlesLeftOfThePointer)
{
    // The middles are at 50 and 150. A pointer exactly on a middle does not count it, so 50 gives
    // 0 and 51 gives 1. The result can equal the number of tabs, which means after the last.
    const QList<TabBounds> bounds { { QUuid::createUuid(), 0, 100 }, { QUuid::createUuid(), 100, 200 } };
    const std::pair<double, qsizetype> cases[]
        = { { 149, 1 }, { 151, 2 }, { 49, 0 }, { 50, 0 }, { 51, 1 }, { 900, 2 } };
    for (const auto& [x, index] : cases)
        EXPECT_EQ(dropIndex(bounds, x), index) << x;
    EXPECT_EQ(dropIndex({}, 10), 0);
}

TEST(TabStripModelTest, TearOffBandReachesEighteenPointsAboveAndBelow)
{
    // Only top and bottom grow, giving y from 82 to 148; x keeps the frame's own 100 to 300, with
    // the left edge inside and the right edge outside.
    const QRectF frame(100, 100, 200, 30);
    struct Case {
        QPointF point;
        bool inside;
    };
    const Case cases[] = {
        { { 150, 100 - 17.5 }, true },
        { { 150, 100 - 18.5 }, false },
        { { 150, 130 + 17.5 }, true },
        { { 150, 130 + 18.5 }, false },
        { { 150, 82 }, true }, // the grown top edge belongs to it
        { { 150, 148 }, false }, // the grown bottom edge does not
        { { 100, 110 }, true },
        { { 300, 110 }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(bandContains(frame, c.point), c.inside) << c.point.x() << "," << c.point.y();
}

class TabStripSessionTest : public ::testing::Test {
protected:
    QList<QUuid> ids() const
    {
        QList<QUuid> result;
        for (const SessionTab& tab : store->tabs())
            result.append(tab.id);
        return result;
    }
    // Declared before the store, which is made from it, so it is built first and destroyed last.
    WindowsFixture fixture;
    std::unique_ptr<SessionStore> store = fixture.makeStore();
};

TEST_F(TabStripSessionTest, SeparatorsAvoidTheActiveTabAndTheEnd)
{
    for (int i = 0; i < 4; ++i)
        store->present(files(i));
    const QList<SessionTab>& tabs = store->tabs();
    const auto row = [&](std::optional<QUuid> active) {
        QList<bool> shown;
        for (qsizetype i = 0; i < tabs.size(); ++i)
            shown.append(showsSeparator(i, tabs, active));
        return shown;
    };
    // Entry i is the line after tab i. It is left out when tab i or tab i + 1 is active, and after
    // the last tab, so an active tab 2 clears entries 1 and 2.
    EXPECT_EQ(row(tabs[0].id), (QList<bool> { false, true, true, false }));
    EXPECT_EQ(row(tabs[2].id), (QList<bool> { true, false, false, false }));
    EXPECT_EQ(row(std::nullopt), (QList<bool> { true, true, true, false }));
}

TEST_F(TabStripSessionTest, TitlesIconsAndTooltips)
{
    struct Case {
        ComparisonRequest request;
        QString icon;
        QString tooltip;
    };
    // Two different paths are listed as A and B, and equal ones shrink to a single line. A merge
    // names only its output, not its three inputs.
    const Case cases[] = {
        { ComparisonRequest::fileDiff("/w/a.txt", "/w/b.txt"), "doc.on.doc", "A  /w/a.txt\nB  /w/b.txt" },
        { ComparisonRequest::fileDiff("/w/a.txt", "/w/a.txt"), "doc.on.doc", "/w/a.txt" },
        { ComparisonRequest::folderDiff("/w/l", "/w/r"), "folder", "A  /w/l\nB  /w/r" },
        { ComparisonRequest::merge("/w/base", "/w/local", "/w/remote", "/w/out.txt", QUuid::createUuid()),
            "arrow.triangle.merge", "/w/out.txt" },
        { ComparisonRequest::gitChanges("/w/repo", GitDiffScope {}), "doc.on.doc", "/w/repo" },
        { ComparisonRequest::pairsReview("/w/pairs.json"), "doc.on.doc", "/w/pairs.json" },
    };
    for (const Case& c : cases) {
        SessionTab tab { QUuid::createUuid(), ComparisonSession { QUuid::createUuid(), c.request } };
        EXPECT_EQ(tabIcon(tab), c.icon) << c.tooltip.toStdString();
        EXPECT_EQ(tabTooltip(tab), c.tooltip);
        EXPECT_EQ(tabTitle(tab), tab.session->title());
    }
    // A tab can be without a session, so the three functions must check for one before reading its
    // request.
    const SessionTab blank { QUuid::createUuid(), std::nullopt };
    EXPECT_EQ(tabTitle(blank), "Welcome");
    EXPECT_EQ(tabTooltip(blank), "Welcome");
    EXPECT_EQ(tabIcon(blank), "sparkles");
}

TEST_F(TabStripSessionTest, CommittingTheAutomaticTitleOrABlankNameClearsTheCustomName)
{
    const QUuid sessionID = store->present(ComparisonRequest::fileDiff("/w/a.txt", "/w/b.txt"));
    // Fetches the session anew on each call, because a copy kept from before a rename would still
    // hold the old name.
    const auto session = [&] { return *store->activeSession(); };
    const QString automatic = session().title();
    struct Case {
        QString draft;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        { "Mine", "Mine" },
        { "  " + automatic + "\n", std::nullopt },
        { "  Spaced  ", "Spaced" },
        { "", std::nullopt },
        { " \t ", std::nullopt },
    };
    for (const Case& c : cases) {
        // Gives the tab a name first, so that an expected nullopt proves the name was cleared and
        // not merely never set.
        store->renameTab(sessionID, QStringLiteral("Before"));
        // The draft is trimmed before it is compared, and the comparison is with the automatic
        // title, not with the current name "Before".
        store->renameTab(sessionID, committedName(session(), c.draft));
        EXPECT_EQ(session().customName, c.stored) << c.draft.toStdString();
    }
}

TEST_F(TabStripSessionTest, ReorderStepMovesTheDraggedTabOntoTheTabUnderThePointer)
{
    for (int i = 0; i < 4; ++i)
        store->present(files(i));
    const QList<QUuid> before = ids();
    const QList<TabBounds> bounds = TabStripModel::layout(before, 0); // 170 points each

    // One place right: moveTab(i, i + 2), and the tab ends at i + 1.
    auto step = reorderStep(store->tabs(), bounds, before[1], 170 * 2 + 5);
    ASSERT_TRUE(step);
    // The pointer at 345 is in the third tab, 340 to 510. The fields are from, to and the final
    // index; `to` counts places while the dragged tab is still in the list, so moving right it is
    // one more than the final index.
    EXPECT_EQ(*step, (ReorderStep { 1, 3, 2 }));
    store->moveTab(step->from, step->to);
    EXPECT_EQ(ids(), (QList<QUuid> { before[0], before[2], before[1], before[3] }));

    // One place left: moveTab(i, i - 1).
    step = reorderStep(store->tabs(), TabStripModel::layout(ids(), 0), before[1], 170 + 1);
    ASSERT_TRUE(step);
    // The extents were laid out again from the new order, in which the dragged tab is third.
    // Moving left, `to` and the final index are the same, as taking the tab out shifts nothing
    // before it.
    EXPECT_EQ(*step, (ReorderStep { 2, 1, 1 }));
    store->moveTab(step->from, step->to);
    // The order is again the one `bounds` was laid out for, so the checks below can use it.
    EXPECT_EQ(ids(), before);

    // A pointer exactly on a tab's end is in the next tab; over itself, in a gap or past the
    // end nothing moves.
    EXPECT_EQ(reorderStep(store->tabs(), bounds, before[0], 170), (ReorderStep { 0, 2, 1 }));
    EXPECT_FALSE(reorderStep(store->tabs(), bounds, before[0], 20));
    EXPECT_FALSE(reorderStep(store->tabs(), bounds, before[0], 170 * 4 + 1));
    EXPECT_FALSE(reorderStep(store->tabs(), { { before[0], 0, 100 }, { before[1], 120, 200 } }, before[0], 110));
    // The pointer is over a real tab here, but the dragged id is not in the strip, so there is
    // nothing to move.
    EXPECT_FALSE(reorderStep(store->tabs(), bounds, QUuid::createUuid(), 200));
}

} // namespace
