#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <random>

#include "TabStripTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

// The strip driven through the window system's own mouse delivery (the pressed widget keeps the
// pointer until it is hidden), against a plain list of what each tab should show.

namespace {

class TabStripSweepTest : public ::testing::Test, protected StripWindowsFixture {
protected:
    TabStripSweepTest()
        : window(openWindow(*registry.workspaces().first(), QPoint(50, 50)))
    {
    }
    SessionStore& store() { return *firstStore; }
    TabStrip& strip() { return *window.strip; }
    QWindow* handle() { return window.windowHandle(); }
    // A point of a tab's cell in window coordinates.
    QPoint onTab(const QUuid& id, int x = 60) { return strip().cell(id)->mapTo(&window, QPoint(x, 15)); }

    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(handle(), button, {}, at);
        QCoreApplication::sendPostedEvents();
    }
    void moveTo(QPoint at)
    {
        QTest::mouseMove(handle(), at);
        QCoreApplication::sendPostedEvents();
    }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(handle(), button, {}, at);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // No drag is left behind: the strip, the application-wide drag and its preview are idle.
    void expectIdle(const QString& context)
    {
        EXPECT_FALSE(strip().dragging()) << qPrintable(context);
        EXPECT_FALSE(TabDrag::shared().tabID()) << qPrintable(context);
        EXPECT_FALSE(TabDrag::shared().dropTarget()) << qPrintable(context);
        EXPECT_TRUE(!TabDrag::shared().preview() || !TabDrag::shared().preview()->isVisible()) << qPrintable(context);
    }

    StripWindow& window;
};

TEST_F(TabStripSweepTest, ClosingTheDraggedTabEndsTheDrag)
{
    // Inside the strip, torn out of it (preview shown), and torn over another window's strip.
    for (const bool torn : { false, true }) {
        for (int i = 0; i < 3; ++i)
            store().present(files(i));
        const QList<QUuid> before = tabIDs(store());
        const QString context = torn ? QStringLiteral("torn") : QStringLiteral("in the strip");
        const QPoint start = onTab(before[0]);
        press(start);
        moveTo(start + QPoint(10, 0));
        if (torn) {
            moveTo(start + QPoint(10, 80));
            ASSERT_TRUE(TabDrag::shared().isTorn());
            ASSERT_TRUE(TabDrag::shared().preview() && TabDrag::shared().preview()->isVisible());
        }
        ASSERT_EQ(strip().dragging(), before[0]);

        // The tab closes while the button is still down (a key, a menu, another window).
        store().closeTab(before[0]);
        QCoreApplication::sendPostedEvents();
        expectIdle(context);

        // The rest of the gesture reaches whatever lies under the pointer and changes nothing.
        const QList<QUuid> left = tabIDs(store());
        moveTo(start + QPoint(200, 0));
        release(start + QPoint(200, 0));
        expectIdle(context);
        EXPECT_EQ(tabIDs(store()), left) << qPrintable(context);
        EXPECT_EQ(registry.workspaces().size(), 1) << qPrintable(context);

        // A later drag of another tab works as usual.
        const QPoint next = onTab(left[0]);
        press(next);
        moveTo(next + QPoint(10, 0));
        const QPoint over(onTab(left[1]).x(), next.y());
        moveTo(over);
        release(over);
        EXPECT_EQ(tabIDs(store()), (QList<QUuid> { left[1], left[0] })) << qPrintable(context);
        expectIdle(context);
        for (const QUuid& id : tabIDs(store()))
            store().closeTab(id);
    }
}

} // namespace
