// A comparison window used with the keyboard alone, as on any Linux desktop: Alt and a letter
// opens a menu and a letter chooses its item; F3 and Shift+F3 step through the find matches.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include "AppWindowFixture.h"
#include "Search/SearchController.h"

namespace tavlon {
namespace {

using testing::AppWindowTest;
using testing::waitUntil;

class KeyboardReach : public AppWindowTest { };

TEST_F(KeyboardReach, AltAndATitlesLetterOpensItsMenuAndAnItemsLetterChoosesIt)
{
    int settingsOpened = 0;
    int windowsAsked = 0;
    showWindow({ .settings = [&] { ++settingsOpened; } });
    QObject::connect(&registry, &ComparisonWindows::workspacesChanged, window.get(), [&] { ++windowsAsked; });
    QMenu* file = commands->menus()[0];
    QMenu* edit = commands->menus()[1];
    ASSERT_EQ(file->objectName(), QStringLiteral("tavlon.menu.File"));
    ASSERT_EQ(edit->objectName(), QStringLiteral("tavlon.menu.Edit"));

    QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return file->isVisible(); }, 5000)) << "Alt+F opens File";
    QTest::keyClick(file, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !file->isVisible(); }, 5000));

    // Alt+E, then E: Settings… in the Edit menu.
    QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return edit->isVisible(); }, 5000)) << "Alt+E opens Edit";
    QTest::keyClick(edit, Qt::Key_E);
    EXPECT_TRUE(waitUntil([&] { return settingsOpened == 1; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return !edit->isVisible(); }, 5000));

    // Alt+H opens Help; Alt+N, the Navigate menu.
    QTest::keyClick(window.get(), Qt::Key_H, Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return commands->menus()[5]->isVisible(); }, 5000)) << "Alt+H opens Help";
    QTest::keyClick(commands->menus()[5], Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !commands->menus()[5]->isVisible(); }, 5000));
    EXPECT_EQ(windowsAsked, 0) << "no item was chosen on the way";
}

TEST_F(KeyboardReach, F3AndShiftF3StepThroughTheMatchesLikeCtrlG)
{
    showWindow();
    FileDiffView* view = open(write(QStringLiteral("a.txt"), "two\none\ntwo\nthree\ntwo\n"),
        write(QStringLiteral("b.txt"), "two\nONE\ntwo\nthree\n"));
    ASSERT_TRUE(view);
    const SearchController& search = view->model().search();

    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        field = window->findChild<QLineEdit*>(QStringLiteral("tavlon.find.field"));
        return field && field->isVisible() && field->hasFocus();
    }));
    QTest::keyClicks(field, "two");
    ASSERT_TRUE(waitUntil([&] { return search.matchCount() == 5 && search.currentIndex().has_value(); }));
    const std::int64_t first = *search.currentIndex();
    // The view tells the menus of its matches a moment after the search has them.
    ASSERT_TRUE(waitUntil([&] { return action(MenuCommand::findNext)->isEnabled(); }));

    // From the find field and from a pane alike.
    QTest::keyClick(field, Qt::Key_F3);
    ASSERT_TRUE(waitUntil([&] { return search.currentIndex() == (first + 1) % 5; }, 5000));
    DiffTextView* left = pane(QStringLiteral("tavlon.diff.leftPane"));
    ASSERT_TRUE(left);
    left->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return left->hasFocus(); }));
    QTest::keyClick(left, Qt::Key_F3);
    ASSERT_TRUE(waitUntil([&] { return search.currentIndex() == (first + 2) % 5; }, 5000));
    QTest::keyClick(left, Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return search.currentIndex() == (first + 1) % 5; }, 5000));
    QTest::keyClick(left, Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return search.currentIndex() == (first + 2) % 5; }, 5000)) << "Ctrl+G as before";

    // The menu shows Ctrl+G, the key the item had; F3 is the desktop's other key for it.
    EXPECT_EQ(action(MenuCommand::findNext)->shortcuts(),
        (QList<QKeySequence> { QKeySequence(Qt::CTRL | Qt::Key_G), QKeySequence(Qt::Key_F3) }));
}

} // namespace
} // namespace tavlon
