// The comparison's bars at the window's default and smallest widths: the apply buttons never
// cover the buttons and texts beside them, the hidden-lines button shows its text when there is
// room, and the file-properties popover stays on the screen.
#include <gtest/gtest.h>

#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QToolButton>

#include "AppWindowFixture.h"
#include "Comparison/ComparisonBottomBar.h"
#include "Comparison/ComparisonToolbar.h"
#include "Chrome/FilePropertiesPopover.h"
#include "Settings/DiffSettings.h"
#include "Windows/NewComparison.h"

namespace tavlon {
namespace {

using testing::AppWindowTest;
using testing::waitUntil;

class BarLayout : public AppWindowTest {
protected:
    ComparisonBottomBar* bar() const { return shownView() ? shownView()->comparisonBottomBar() : nullptr; }
    // The bar's visible children other than the apply buttons, with their rectangles in the bar.
    QList<std::pair<QString, QRect>> visibleNeighbours() const
    {
        QList<std::pair<QString, QRect>> found;
        ComparisonBottomBar* content = bar();
        for (QWidget* child : content->findChildren<QWidget*>()) {
            if (!child->isVisible() || child == content->applyCluster() || content->applyCluster()->isAncestorOf(child))
                continue;
            const auto* button = qobject_cast<QAbstractButton*>(child);
            const bool named = child->objectName() == QLatin1String("tavlon.diff.stats");
            if ((button && !button->text().isEmpty()) || named)
                found.append({ button && !named ? button->text() : child->objectName(),
                    QRect(child->mapTo(content, QPoint(0, 0)), child->size()) });
        }
        return found;
    }
};

TEST_F(BarLayout, TheApplyButtonsKeepClearOfTheButtonsAndTextsBesideThem)
{
    showWindow();
    const auto checkAtDefaultAndSmallestWidth = [&] {
        for (const int width : { 1100, 900 }) {
            SCOPED_TRACE(width);
            window->resize(width, window->height());
            ASSERT_TRUE(waitUntil([&] { return bar()->applyCluster()->isVisible() && window->width() == width; }));
            QCoreApplication::processEvents();
            const QRect cluster(bar()->applyCluster()->pos(), bar()->applyCluster()->size());
            const auto neighbours = visibleNeighbours();
            EXPECT_GE(neighbours.size(), 2);
            for (const auto& [name, rect] : neighbours)
                EXPECT_FALSE(rect.intersects(cluster)) << name.toStdString() << " under the apply buttons";
            // Centred over the bar while both halves fit.
            if (width == 1100)
                EXPECT_LE(std::abs(cluster.center().x() - bar()->width() / 2), 2);
        }
    };

    // Pasted text on both sides: "Open Left…" and "Open Right…" beside the change counter.
    ASSERT_TRUE(NewComparison::start(*store, QStringLiteral("one\ntwo\n")));
    ASSERT_TRUE(waitUntil([&] { return bar() && bar()->replaceSideButton(DiffPane::right)->isVisible(); }, 20000));
    checkAtDefaultAndSmallestWidth();

    // Edited files: "Compare" beside the change counter.
    ASSERT_TRUE(open(write(QStringLiteral("a.txt"), "one\ntwo\n"), write(QStringLiteral("b.txt"), "one\n2\n")));
    DiffTextView* right = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (right = pane(QStringLiteral("tavlon.diff.rightPane"))) && right->isEditable(); }));
    right->setFocus();
    QTest::keyClicks(right, QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return bar()->compareAgainButton()->isVisible(); }));
    checkAtDefaultAndSmallestWidth();
}

TEST_F(BarLayout, TheHiddenLinesButtonShowsItsTextWhenThereIsRoom)
{
    fixture.settings.setCollapseUnchanged(CollapseDefault::always);
    showWindow();
    QByteArray left;
    QByteArray right;
    for (int i = 0; i < 400; ++i) {
        left += "line " + QByteArray::number(i) + '\n';
        right += (i == 200 ? "changed " : "") + QByteArray("line ") + QByteArray::number(i) + '\n';
    }
    ASSERT_TRUE(open(write(QStringLiteral("a.txt"), left), write(QStringLiteral("b.txt"), right)));
    ASSERT_TRUE(waitUntil([&] { return bar() && bar()->hiddenLinesButton()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return !bar()->hiddenLinesLabel()->text().isEmpty(); }));
    const QStringList candidates = bar()->hiddenLinesLabel()->candidates();
    EXPECT_EQ(bar()->hiddenLinesLabel()->text(), candidates.first()); // "… lines hidden", the long form
    EXPECT_TRUE(candidates.first().endsWith(QLatin1String(" lines hidden")));
}

TEST_F(BarLayout, TheFilePropertiesPopoverStaysOnTheScreen)
{
    showWindow();
    ASSERT_TRUE(open(write(QStringLiteral("a.txt"), "a\n"), write(QStringLiteral("b.txt"), "b\n")));
    // The window's right edge at the screen's right edge, where the properties button sits.
    const QRect screen = window->screen()->availableGeometry();
    window->move(screen.right() + 1 - window->frameGeometry().width(), screen.top());
    ComparisonToolbar* toolbar = window->findChild<ComparisonToolbar*>(QStringLiteral("tavlon.diff.toolbar"));
    ASSERT_TRUE(toolbar && toolbar->propertiesButton()->isVisible());
    toolbar->propertiesButton()->click();
    FilePropertiesPopover* popover = toolbar->propertiesPopover();
    ASSERT_TRUE(popover && popover->isVisible());
    EXPECT_TRUE(screen.contains(popover->frameGeometry()))
        << popover->frameGeometry().x() << "," << popover->frameGeometry().right();

    // The placement rule: centred below, moved inside, above when below has no room.
    const QRect area(0, 0, 1000, 700);
    EXPECT_EQ(FilePropertiesPopover::placement(QRect(500, 100, 20, 20), QSize(300, 200), area), QPoint(359, 120));
    EXPECT_EQ(FilePropertiesPopover::placement(QRect(980, 100, 20, 20), QSize(300, 200), area), QPoint(700, 120));
    EXPECT_EQ(FilePropertiesPopover::placement(QRect(0, 100, 20, 20), QSize(300, 200), area), QPoint(0, 120));
    EXPECT_EQ(FilePropertiesPopover::placement(QRect(500, 600, 20, 20), QSize(300, 200), area), QPoint(359, 400));
}

} // namespace
} // namespace tavlon
