/*
 * Simulated mouse drags check what becomes of a tab that leaves its strip: it opens a new window,
 * joins another window's strip, returns home, or carries its whole window along when it is the
 * only tab. Each drag test takes global points from the strips, sends press, move and release to
 * the one pressed cell, and then reads the outcome from the stores, the registry and the windows.
 * Between those events the drag's state is read from the process-wide TabDrag. The last test sends
 * no mouse events and queries TabStripRegistry directly for drop targets.
 */
#include <gtest/gtest.h>

#include "TabStripTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// The fixture base is built before the members here, so its registry exists when the constructor
// opens windows through it.
class TabTearOffTest : public ::testing::Test, protected StripWindowsFixture {
protected:
    // Window A shows the first store at (50, 50); window B a second workspace at (50, 400).
    TabTearOffTest()
        : a(openWindow(*registry.workspaces().first(), QPoint(50, 50)))
        , workspaceB(registry.makeWorkspace(QUuid::createUuid()))
        , b(openWindow(*workspaceB, QPoint(50, 400)))
    {
        QCoreApplication::processEvents();
    }
    SessionStore& storeA() { return *firstStore; }
    SessionStore& storeB() { return workspaceB->store(); }
    // Takes strip coordinates and returns a global point. The default y of 15 is halfway down the
    // 30-point strip, and fractions are cut off by the int conversion.
    static QPointF stripPoint(const StripWindow& window, double x, double y = 15)
    {
        return QPointF(window.strip->mapToGlobal(QPoint(int(x), int(y))));
    }
    static void press(TabCell* cell, const QPointF& point)
    {
        sendMouse(cell, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    }
    // A move names no button of its own but reports the left one as held. It goes to the pressed
    // cell even when the point lies over another window, just as a grabbed pointer would deliver
    // it.
    static void moveTo(TabCell* cell, const QPointF& point)
    {
        sendMouse(cell, QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton);
    }
    static void release(TabCell* cell, const QPointF& point)
    {
        sendMouse(cell, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
    }

    // Declaration order matters: b is opened from workspaceB, so workspaceB must stay above it.
    // The references survive further openWindow calls because the fixture's vector holds pointers
    // to the windows, not the windows themselves.
    StripWindow& a;
    ComparisonWindows::Workspace workspaceB;
    StripWindow& b;
};

TEST_F(TabTearOffTest, ATabDroppedOnEmptySpaceOpensANewWindowAtTheDropPoint)
{
    storeA().present(files(1));
    storeA().present(files(2));
    const QList<QUuid> before = tabIDs(storeA());
    TabCell* cell = a.strip->cell(before[0]);
    const QPointF start = onTab(*a.strip, before[0]);
    const QPointF away(900, 300); // far from every strip

    press(cell, start);
    // Ten points sideways are enough to begin a drag but stay inside the strip, so nothing is torn
    // off yet.
    moveTo(cell, start + QPointF(10, 0));
    EXPECT_FALSE(TabDrag::shared().isTorn());
    EXPECT_FALSE(TabDrag::shared().preview());
    moveTo(cell, away);
    EXPECT_TRUE(TabDrag::shared().isTorn());
    ASSERT_TRUE(TabDrag::shared().preview());
    EXPECT_TRUE(TabDrag::shared().preview()->isVisible());
    // The preview hangs 24 points left of and 12 above the pointer, which gives (876, 288) here.
    EXPECT_EQ(TabDrag::shared().preview()->pos(), QPoint(900 - 24, 300 - 12));
    EXPECT_FALSE(TabDrag::shared().dropTarget());
    release(cell, away);
    QCoreApplication::processEvents();

    ASSERT_EQ(registry.workspaces().size(), 3);
    SessionStore& created = registry.workspaces()[2]->store();
    EXPECT_EQ(tabIDs(created), (QList<QUuid> { before[0] }));
    EXPECT_EQ(tabIDs(storeA()), (QList<QUuid> { before[1] }));
    StripWindow* window = windowOf(created);
    ASSERT_TRUE(window);
    // The fixture's present action first opens this window at (180, 500), since two windows exist
    // by then. Finding it at (820, 256) therefore shows that it was placed from the drop point.
    EXPECT_EQ(window->pos(), QPoint(900 - 80, 300 - 44));
    EXPECT_TRUE(window->strip->cell(before[0]));
    EXPECT_FALSE(TabDrag::shared().tabID());
    EXPECT_FALSE(TabDrag::shared().preview());
    EXPECT_FALSE(a.strip->dragging());
}

TEST_F(TabTearOffTest, ATabDroppedOnAnotherStripMovesThereBetweenTheMiddles)
{
    storeA().present(files(1));
    storeA().present(files(2));
    storeB().present(files(3));
    storeB().present(files(4));
    const QUuid moved = tabIDs(storeA())[1];
    const QList<QUuid> targetBefore = tabIDs(storeB());
    TabCell* cell = a.strip->cell(moved);
    const QPointF start = onTab(*a.strip, moved);
    const QPointF overB = stripPoint(b, 200); // past the first middle (85), before the second (255)

    press(cell, start);
    moveTo(cell, start + QPointF(0, 100));
    moveTo(cell, overB);
    ASSERT_TRUE(TabDrag::shared().dropTarget());
    // One tab middle (85) lies left of x = 200, hence insertion index 1.
    EXPECT_EQ(*TabDrag::shared().dropTarget(), (TabDrag::DropTarget { &storeB(), 1 }));
    // The first tab is 170 wide, so the gap before index 1 is at x = 170 and the marker starts 1.5
    // points to its left.
    EXPECT_EQ(b.strip->dropMarkerX(), 170 - 1.5);
    EXPECT_FALSE(a.strip->dropMarkerX());
    release(cell, overB);
    QCoreApplication::processEvents();

    EXPECT_EQ(tabIDs(storeB()), (QList<QUuid> { targetBefore[0], moved, targetBefore[1] }));
    EXPECT_EQ(storeB().activeTabID(), moved);
    EXPECT_EQ(tabIDs(storeA()).size(), 1);
    EXPECT_EQ(registry.workspaces().size(), 2);
    EXPECT_FALSE(b.strip->dropMarkerX());
}

TEST_F(TabTearOffTest, DraggingOutAndBackHidesThePreviewAndEndsWithoutMoving)
{
    storeA().present(files(1));
    storeA().present(files(2));
    const QList<QUuid> before = tabIDs(storeA());
    TabCell* cell = a.strip->cell(before[0]);
    const QPointF start = onTab(*a.strip, before[0]);

    press(cell, start);
    // The press is at y = 15 of a 30-point strip, so the first 15 points only reach its lower edge
    // and the rest count as distance outside.
    moveTo(cell, start + QPointF(0, 15 + 17)); // 17 points below the strip: still in its band
    EXPECT_FALSE(TabDrag::shared().isTorn());
    moveTo(cell, start + QPointF(0, 15 + 19));
    EXPECT_TRUE(TabDrag::shared().isTorn());
    // A QPointer turns null when the panel is deleted, which lets the last check tell deletion
    // from mere hiding.
    QPointer<TabDragPreview> preview = TabDrag::shared().preview();
    ASSERT_TRUE(preview);
    moveTo(cell, start + QPointF(5, 0));
    EXPECT_FALSE(TabDrag::shared().isTorn());
    EXPECT_TRUE(preview);
    EXPECT_FALSE(preview->isVisible());
    moveTo(cell, start + QPointF(0, 200));
    EXPECT_EQ(TabDrag::shared().preview(), preview.data()); // the same panel again
    EXPECT_TRUE(preview->isVisible());
    moveTo(cell, start + QPointF(10, 0));
    release(cell, start + QPointF(10, 0));

    EXPECT_EQ(tabIDs(storeA()), before);
    EXPECT_EQ(registry.workspaces().size(), 2);
    EXPECT_FALSE(preview);
}

TEST_F(TabTearOffTest, AWindowsOnlyTabDragsTheWindowAndMergesIntoAnotherStrip)
{
    storeA().present(files(1));
    storeB().present(files(2));
    const QUuid only = tabIDs(storeA())[0];
    TabCell* cell = a.strip->cell(only);
    const QPoint origin = a.pos();
    const QPointF start = onTab(*a.strip, only);

    // The drag begins 8 points along; from there the window keeps its offset to the pointer.
    press(cell, start);
    moveTo(cell, start + QPointF(8, 0));
    moveTo(cell, start + QPointF(30, 120));
    QCoreApplication::processEvents();
    EXPECT_EQ(TabDrag::shared().movingWindow(), &a);
    // The window moves by the pointer's travel since the drag began: (30, 120) less (8, 0) is (22,
    // 120).
    EXPECT_EQ(a.pos(), origin + QPoint(22, 120));
    EXPECT_FALSE(TabDrag::shared().preview());
    EXPECT_FALSE(TabDrag::shared().isTorn());

    // Dropped on empty space it stays where it was moved.
    release(cell, start + QPointF(30, 120));
    EXPECT_EQ(tabIDs(storeA()), (QList<QUuid> { only }));
    EXPECT_EQ(registry.workspaces().size(), 2);

    // Dropped on B's strip its tab joins B and the emptied window closes.
    const QPointF from = onTab(*a.strip, only);
    // The window has moved since the first drag, so the press point is taken afresh from the cell;
    // the old start would no longer lie on it.
    press(cell, from);
    moveTo(cell, from + QPointF(8, 0));
    const QPointF overB = stripPoint(b, 300);
    moveTo(cell, overB);
    release(cell, overB);
    QCoreApplication::processEvents();
    // x = 300 is past the middle of B's single tab, so the dropped tab goes after it.
    EXPECT_EQ(tabIDs(storeB()).last(), only);
    EXPECT_TRUE(storeA().tabs().isEmpty());
    // Closing only hides a StripWindow; the fixture owns it until teardown, so a can still be
    // queried.
    EXPECT_FALSE(a.isVisible());
}

TEST_F(TabTearOffTest, DropTargetsSkipTheSourceHiddenWindowsAndPreferTheFrontWindow)
{
    TabStripRegistry& strips = TabStripRegistry::shared();
    const QPointF overB = stripPoint(b, 10);
    EXPECT_FALSE(strips.dropTarget(&storeB(), overB)); // the source is never a target
    ASSERT_TRUE(strips.dropTarget(&storeA(), overB));
    EXPECT_EQ(strips.dropTarget(&storeA(), overB)->store, &storeB());

    // The band: 17.5 points above B's strip counts, 18.5 does not.
    const QRectF frame = *strips.screenFrame(&storeB());
    EXPECT_TRUE(strips.dropTarget(&storeA(), QPointF(frame.left() + 5, frame.top() - 17.5)));
    EXPECT_FALSE(strips.dropTarget(&storeA(), QPointF(frame.left() + 5, frame.top() - 18.5)));

    // A third window over B: the one in front wins.
    auto workspaceC = registry.makeWorkspace(QUuid::createUuid());
    // C opens at B's position, so overB lies on both strips and only the front order can decide
    // between them.
    StripWindow& c = openWindow(*workspaceC, QPoint(50, 400));
    strips.bringToFront(&c);
    EXPECT_EQ(strips.dropTarget(&storeA(), overB)->store, &workspaceC->store());
    strips.bringToFront(&b);
    EXPECT_EQ(strips.dropTarget(&storeA(), overB)->store, &storeB());

    // A hidden window's strip is never a target.
    b.hide();
    EXPECT_FALSE(strips.screenFrame(&storeB()));
    // B was brought to the front last, yet being hidden it is passed over and C behind it is
    // found.
    EXPECT_EQ(strips.dropTarget(&storeA(), overB)->store, &workspaceC->store());
    c.hide();
    EXPECT_FALSE(strips.dropTarget(&storeA(), overB));
}

} // namespace
