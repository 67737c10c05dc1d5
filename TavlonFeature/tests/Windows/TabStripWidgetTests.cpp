#include <gtest/gtest.h>

#include <QtWidgets/QToolTip>

#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include "../Support/ShownToolTip.h"
#include "TabStripTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

void pressKey(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        pressKey(widget, c == ' ' ? Qt::Key_Space : Qt::Key_A, QString(c));
}

// Captures the "TabStrip" log lines while it lives.
class StripLog {
public:
    StripLog()
    {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (QLatin1String(context.category) == QLatin1String("dev.hollowmere.tavlon.TabStrip"))
                lines().append(message);
        });
    }
    ~StripLog() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler previous_;
};

class TabStripWidgetTest : public ::testing::Test, protected StripWindowsFixture {
protected:
    TabStripWidgetTest()
        : window(openWindow(*registry.workspaces().first(), QPoint(50, 50)))
    {
    }
    SessionStore& store() { return *firstStore; }
    TabStrip& strip() { return *window.strip; }
    QList<QUuid> ids() { return tabIDs(store()); }
    QStringList menuTitles(const QUuid& tabID)
    {
        QStringList titles;
        const std::unique_ptr<QMenu> menu = strip().tabContextMenu(tabID);
        for (QAction* action : menu->actions())
            titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }
    QAction* menuItem(QMenu& menu, const QString& title)
    {
        for (QAction* action : menu.actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    StripWindow& window;
};

TEST_F(TabStripWidgetTest, CellsFollowTheStoreAtNaturalWidthsWithTheirButtons)
{
    for (int i = 0; i < 3; ++i)
        store().present(files(i));
    ASSERT_EQ(ids().size(), 3);
    EXPECT_EQ(strip().objectName(), "tavlon.tabStrip");
    EXPECT_EQ(strip().height(), 30);
    for (qsizetype i = 0; i < 3; ++i) {
        TabCell* cell = strip().cell(ids()[i]);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->geometry(), QRect(int(i * 170), 0, 170, 30));
        EXPECT_EQ(cell->content().isActive, i == 2);
    }
    EXPECT_FALSE(strip().scrollLeftButton()->isVisible()); // all fit
    EXPECT_EQ(strip().newTabButton()->toolTip(), "New Tab (Ctrl+T)");
    EXPECT_EQ(strip().newTabButton()->accessibleName(), "New Tab");
    strip().newTabButton()->click();
    EXPECT_EQ(window.newTabs, 1);
    ASSERT_TRUE(TabStripRegistry::shared().entry(&store()));
    EXPECT_EQ(TabStripRegistry::shared().entry(&store())->tabs, strip().model().tabBounds);
}

// A title is cut only when the strip has no room left for it: tabs grow to show their titles
// whole, give way evenly as tabs are added, and grow again when tabs close or the window widens.
// A tab's tooltip names its files: paths that read as markup show as written.
TEST_F(TabStripWidgetTest, TooltipShowsPathsThatLookLikeMarkupAsWritten)
{
    const QString left = QStringLiteral("/work/<b>x.txt");
    const QString right = QStringLiteral("/work/a & <img src='y'>.txt");
    store().present(ComparisonRequest::fileDiff(left, right));
    TabCell* cell = strip().cell(ids().last());
    ASSERT_TRUE(cell);
    const QPoint at(8, cell->height() / 2);
    QHelpEvent help(QEvent::ToolTip, at, cell->mapToGlobal(at));
    QApplication::sendEvent(cell, &help);
    EXPECT_EQ(shownToolTip(QToolTip::text()), QStringLiteral("A  %1\nB  %2").arg(left, right))
        << QToolTip::text().toStdString();
    QToolTip::hideText();
}

TEST_F(TabStripWidgetTest, LongTitlesTakeTheRoomTheStripHasBeforeTheyAreCut)
{
    const auto longPair = [](int n) {
        return ComparisonRequest::fileDiff(QStringLiteral("/work/report-%1-final.txt").arg(n),
            QStringLiteral("/work/report-%1-reviewed.txt").arg(n));
    };
    const auto cellOf = [&](qsizetype i) { return strip().cell(ids()[i]); };
    const auto titleWhole = [&](qsizetype i) { return cellOf(i)->shownTitle() == cellOf(i)->content().title; };
    const auto rowRight = [&] { return cellOf(ids().size() - 1)->geometry().right() + 1; };

    store().present(files(0));
    store().present(longPair(1));
    ASSERT_EQ(ids().size(), 2);
    EXPECT_EQ(cellOf(0)->width(), 170) << "a short title keeps the ideal width";
    EXPECT_GT(cellOf(1)->width(), 200);
    EXPECT_TRUE(titleWhole(0));
    EXPECT_TRUE(titleWhole(1)) << cellOf(1)->shownTitle().toStdString();
    EXPECT_EQ(cellOf(1)->geometry().left(), 170);
    EXPECT_FALSE(strip().scrollLeftButton()->isVisible());

    // More long titles than the row holds whole: the long ones give way evenly and are cut, the
    // short one stays as it is, and the row is filled without scrolling.
    store().present(longPair(2));
    store().present(longPair(3));
    ASSERT_EQ(ids().size(), 4);
    EXPECT_FALSE(strip().scrollLeftButton()->isVisible());
    EXPECT_EQ(cellOf(0)->width(), 170);
    EXPECT_TRUE(titleWhole(0));
    for (qsizetype i = 1; i < 4; ++i) {
        EXPECT_EQ(cellOf(i)->width(), cellOf(1)->width()) << i;
        EXPECT_GE(cellOf(i)->width(), 170) << i;
        EXPECT_FALSE(titleWhole(i)) << i;
        EXPECT_EQ(cellOf(i)->geometry().left(), cellOf(i - 1)->geometry().right() + 1) << i;
    }
    EXPECT_LE(rowRight(), strip().width() - 30);
    EXPECT_GE(rowRight(), strip().width() - 30 - 3);

    // A closed tab gives its room back.
    store().closeTab(ids()[3]);
    store().closeTab(ids()[2]);
    EXPECT_TRUE(titleWhole(1));

    // Many tabs: none below the ideal width, and the row scrolls as before.
    for (int i = 4; i < 10; ++i)
        store().present(longPair(i));
    EXPECT_TRUE(strip().scrollLeftButton()->isVisible());
    for (qsizetype i = 0; i < ids().size(); ++i)
        EXPECT_EQ(cellOf(i)->width(), 170) << i;

    // A wider window: the titles have room again.
    window.resize(4000, 120);
    strip().resize(4000, 30);
    EXPECT_FALSE(strip().scrollLeftButton()->isVisible());
    for (qsizetype i = 0; i < ids().size(); ++i)
        EXPECT_TRUE(titleWhole(i)) << i << ": " << cellOf(i)->shownTitle().toStdString();
}

TEST_F(TabStripWidgetTest, TooManyTabsScrollAndTheActiveTabIsRevealed)
{
    for (int i = 0; i < 8; ++i)
        store().present(files(i)); // 8 × 170 in a row of 800 − 30 − 44
    EXPECT_TRUE(strip().scrollLeftButton()->isVisible());
    EXPECT_DOUBLE_EQ(strip().model().viewportWidth, 800 - 30 - 44);
    // The last tab, made active, was scrolled fully into view.
    const TabBounds last = strip().model().tabBounds.last();
    EXPECT_DOUBLE_EQ(last.maxX, strip().model().viewportWidth);
    EXPECT_TRUE(strip().scrollLeftButton()->isEnabled());
    EXPECT_FALSE(strip().scrollRightButton()->isEnabled());

    // A wheel over the row scrolls toward the start; at the start the wheel passes on.
    QWheelEvent wheel(QPointF(100, 15), strip().mapToGlobal(QPointF(100, 15)), QPoint(), QPoint(0, 120 * 100),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&strip(), &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_DOUBLE_EQ(strip().model().scrollOffset, 0);
    QWheelEvent again(QPointF(100, 15), strip().mapToGlobal(QPointF(100, 15)), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&strip(), &again);
    EXPECT_FALSE(again.isAccepted());

    // The right button brings the first tab cut off at the trailing edge fully into view.
    strip().scrollRightButton()->click();
    EXPECT_DOUBLE_EQ(strip().model().scrollOffset, 5 * 170 - strip().model().viewportWidth);

    // Widening leaves no empty space at the end.
    window.resize(2000, 120);
    strip().resize(2000, 30);
    EXPECT_DOUBLE_EQ(strip().model().scrollOffset, 0);
    EXPECT_FALSE(strip().scrollLeftButton()->isVisible());
}

TEST_F(TabStripWidgetTest, ContextMenuOfSessionAndWelcomeTabs)
{
    store().present(files(1));
    const QUuid tab = ids()[0];
    const QStringList colors { "No Color", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Pink", "Graphite" };
    QStringList expected { "Rename Tab…", "-" };
    expected << colors << "-"
             << "Close Tab"
             << "Move Tab to New Window"
             << "-"
             << "Close Other Tabs"
             << "Close All Tabs";
    EXPECT_EQ(menuTitles(tab), expected);

    // One tab: Close Other Tabs is disabled; Close All Tabs closes the one tab.
    auto menu = strip().tabContextMenu(tab);
    EXPECT_FALSE(menuItem(*menu, "Close Other Tabs")->isEnabled());
    menuItem(*menu, "Close All Tabs")->trigger();
    EXPECT_EQ(window.closedMany, (QList<QList<QUuid>> { { tab } }));
    menuItem(*strip().tabContextMenu(tab), "Close Tab")->trigger();
    EXPECT_EQ(window.closed, (QList<QUuid> { tab }));
    EXPECT_EQ(ids(), (QList<QUuid> { tab })); // the strip itself closes nothing

    // Colours: choosing one sets it, choosing it again removes it, No Color leaves none.
    const auto accent = [&] { return store().tabs()[0].session->accent; };
    menuItem(*strip().tabContextMenu(tab), "Green")->trigger();
    EXPECT_EQ(accent(), TabAccent::green);
    EXPECT_EQ(strip().cell(tab)->content().tag, TabAccent::green);
    menuItem(*strip().tabContextMenu(tab), "Green")->trigger();
    EXPECT_EQ(accent(), std::nullopt);
    menuItem(*strip().tabContextMenu(tab), "No Color")->trigger();
    EXPECT_EQ(accent(), std::nullopt);

    // A custom name adds Use Automatic Name, which clears it.
    store().renameTab(store().tabs()[0].session->id, QStringLiteral("Mine"));
    EXPECT_EQ(menuTitles(tab).mid(0, 3), (QStringList { "Rename Tab…", "Use Automatic Name", "-" }));
    menuItem(*strip().tabContextMenu(tab), "Use Automatic Name")->trigger();
    EXPECT_FALSE(store().tabs()[0].session->customName);

    // A welcome tab offers only closing and moving; Close Other Tabs names the others in order.
    store().present(files(2));
    const QUuid blank = store().openBlankTab();
    EXPECT_EQ(menuTitles(blank),
        (QStringList { "Close Tab", "Move Tab to New Window", "-", "Close Other Tabs", "Close All Tabs" }));
    menuItem(*strip().tabContextMenu(blank), "Close Other Tabs")->trigger();
    EXPECT_EQ(window.closedMany.last(), (QList<QUuid> { ids()[0], ids()[1] }));
}

TEST_F(TabStripWidgetTest, MoveTabToNewWindowFromTheMenu)
{
    store().present(files(1));
    store().present(files(2));
    const QUuid moved = ids()[0];
    menuItem(*strip().tabContextMenu(moved), "Move Tab to New Window")->trigger();
    ASSERT_EQ(registry.workspaces().size(), 2);
    EXPECT_EQ(tabIDs(registry.workspaces()[1]->store()), (QList<QUuid> { moved }));
    EXPECT_TRUE(windowOf(registry.workspaces()[1]->store()));
}

TEST_F(TabStripWidgetTest, RenameThroughTheFieldCommitsCancelsAndClears)
{
    store().present(files(1));
    store().present(files(2));
    const QUuid first = ids()[0];
    TabCell* cell = strip().cell(first);
    doubleClick(cell, onTab(strip(), first));
    EXPECT_EQ(store().activeTabID(), first); // the first click selected it
    ASSERT_EQ(strip().renaming(), first);
    QLineEdit* field = cell->findChild<QLineEdit*>("tavlon.tab.nameField");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), store().tabs()[0].session->title());

    // While renaming, clicks neither select nor rename.
    store().activateTab(ids()[1]);
    click(cell, onTab(strip(), first));
    EXPECT_EQ(store().activeTabID(), ids()[1]);

    field->setText(QString());
    typeText(field, "  Left side  ");
    pressKey(field, Qt::Key_Return);
    EXPECT_FALSE(strip().renaming());
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(store().tabs()[0].session->customName, "Left side");
    EXPECT_EQ(cell->content().title, "Left side");

    // Escape leaves the name as it was.
    strip().beginRename(first);
    EXPECT_EQ(strip().draftName(), "Left side");
    typeText(field, "zzz");
    pressKey(field, Qt::Key_Escape);
    EXPECT_FALSE(strip().renaming());
    EXPECT_EQ(store().tabs()[0].session->customName, "Left side");

    // Committing the automatic title clears the custom name.
    strip().beginRename(first);
    strip().setDraftName(store().tabs()[0].session->defaultTitle() + " ");
    strip().commitRename(first);
    EXPECT_FALSE(store().tabs()[0].session->customName);

    // A welcome tab is never renamed.
    const QUuid blank = store().openBlankTab();
    strip().beginRename(blank);
    EXPECT_FALSE(strip().renaming());
}

TEST_F(TabStripWidgetTest, DraggingSidewaysReordersLive)
{
    for (int i = 0; i < 3; ++i)
        store().present(files(i));
    const QList<QUuid> before = ids();
    StripLog log;
    TabCell* cell = strip().cell(before[0]);
    const QPointF start = onTab(strip(), before[0]);
    // A press that moves less than 5 points is a click, not a drag.
    dragAlong(cell, { start, start + QPointF(4, 0) });
    EXPECT_EQ(ids(), before);
    EXPECT_EQ(store().activeTabID(), before[0]);

    dragAlong(cell, { start, start + QPointF(10, 0), start + QPointF(170, 0), start + QPointF(340, 0) });
    EXPECT_EQ(ids(), (QList<QUuid> { before[1], before[2], before[0] }));
    EXPECT_FALSE(strip().dragging());
    EXPECT_FALSE(TabDrag::shared().tabID());
    EXPECT_EQ(registry.workspaces().size(), 1); // ended inside the strip: no new window
    EXPECT_TRUE(log.lines().contains("tab drag began"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("tab drag moved 0 → 1")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("tab drag moved 1 → 2")));
}

TEST_F(TabStripWidgetTest, WithDragDisabledClicksRenameCloseAndMiddleClickStillWork)
{
    fixture.defaults->setValue("TavlonDisableTabDrag", true);
    for (int i = 0; i < 3; ++i)
        store().present(files(i));
    const QList<QUuid> before = ids();
    TabCell* cell = strip().cell(before[0]);
    const QPointF start = onTab(strip(), before[0]);

    dragAlong(cell, { start, start + QPointF(20, 0), start + QPointF(340, 0) }); // along the strip
    dragAlong(cell, { start, start + QPointF(0, 300) }); // out of it
    EXPECT_EQ(ids(), before);
    EXPECT_FALSE(strip().dragging());
    EXPECT_FALSE(TabDrag::shared().tabID());
    EXPECT_EQ(registry.workspaces().size(), 1);

    click(cell, start);
    EXPECT_EQ(store().activeTabID(), before[0]);
    doubleClick(cell, start);
    EXPECT_EQ(strip().renaming(), before[0]);
    strip().cancelRename();

    // The close mark and a middle click (on release, anywhere on the tab) report closing.
    click(cell, QPointF(cell->mapToGlobal(cell->closeRect().center().toPoint())));
    sendMouse(strip().cell(before[1]), QEvent::MouseButtonPress, onTab(strip(), before[1], 150), Qt::MiddleButton,
        Qt::MiddleButton);
    EXPECT_EQ(window.closed, (QList<QUuid> { before[0] }));
    sendMouse(strip().cell(before[1]), QEvent::MouseButtonRelease, onTab(strip(), before[1], 150), Qt::MiddleButton,
        Qt::NoButton);
    click(strip().cell(before[2]), onTab(strip(), before[2]), Qt::RightButton);
    EXPECT_EQ(window.closed, (QList<QUuid> { before[0], before[1] }));
    fixture.defaults->remove("TavlonDisableTabDrag");
}

TEST(TabReorderDragTest, SettingIsLoggedOncePerProcess)
{
    TempFolder folder;
    const auto defaults = UserDefaults::open(folder.filePath("defaults.json"));
    StripLog log;
    bool logged = false;
    defaults->setValue("TavlonDisableTabDrag", true);
    EXPECT_FALSE(TabReorderDrag::isEnabled(*defaults, logged));
    defaults->setValue("TavlonDisableTabDrag", false);
    EXPECT_TRUE(TabReorderDrag::isEnabled(*defaults, logged)); // read again, logged no more
    EXPECT_EQ(log.lines(), (QStringList { "tab drag-to-reorder: OFF (TavlonDisableTabDrag)" }));

    bool fresh = false;
    defaults->remove("TavlonDisableTabDrag");
    EXPECT_TRUE(TabReorderDrag::isEnabled(*defaults, fresh));
    EXPECT_EQ(log.lines().last(), "tab drag-to-reorder: on");

    // The process-wide flag: whatever happened earlier, at most one line from here on.
    TabReorderDrag::isEnabled(*defaults);
    const qsizetype count = log.lines().size();
    TabReorderDrag::isEnabled(*defaults);
    TabReorderDrag::isEnabled(*defaults);
    EXPECT_EQ(log.lines().size(), count);
}

} // namespace
