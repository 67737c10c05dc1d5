// The comparison window as a Linux user meets it: the Edit menu on the focused text, the keys the
// desktop leaves to applications, and words and shortcut texts as the desktop writes them.
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include "AppTestSupport.h"
#include "AppWindowFixture.h"
#include "Comparison/ComparisonBottomBar.h"

namespace tavlon {
namespace {

using C = MenuCommand;
using testing::AppWindowTest;
using testing::waitUntil;

class DesktopConventions : public AppWindowTest {
protected:
    // The enabled state of the text items, in the Edit menu's order: Undo, Redo, Cut, Copy,
    // Paste, Delete, Select All.
    QList<bool> textItemStates()
    {
        QList<bool> states;
        for (C command : { C::undo, C::redo, C::cut, C::copy, C::paste, C::deleteSelection, C::selectAll })
            states.append(action(command)->isEnabled());
        return states;
    }
    void focus(QWidget* widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([&] { return widget->hasFocus(); }));
    }
};

TEST_F(DesktopConventions, EditMenuActsOnTheFocusedTextAndItsKeysActOnce)
{
    showWindow();
    FileDiffView* view = open(write("a.txt", "one\ntwo\nthree\n"), write("b.txt", "one\n2\nthree\n"));
    ASSERT_TRUE(view);
    // The panes take their editable state from the view's next refresh.
    DiffTextView* right = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        right = pane(QStringLiteral("tavlon.diff.rightPane"));
        return right && right->isEditable();
    }));
    const QString original = right->text();
    QGuiApplication::clipboard()->setText(QStringLiteral("new\n"));

    focus(right);
    // Undo, Redo, Cut, Copy, Paste, Delete, Select All: nothing selected, nothing to undo yet.
    EXPECT_EQ(textItemStates(), (QList<bool> { false, false, false, false, true, false, true }));
    EXPECT_EQ(action(C::undo)->iconText(), QStringLiteral("Undo"));

    choose(C::selectAll);
    EXPECT_EQ(right->selectedText(), original);
    choose(C::copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), original);
    choose(C::cut);
    EXPECT_EQ(right->text(), QString());
    choose(C::undo);
    EXPECT_EQ(right->text(), original);
    choose(C::redo);
    EXPECT_EQ(right->text(), QString());
    choose(C::undo);

    right->setSelection(0, 3);
    choose(C::deleteSelection);
    EXPECT_EQ(right->text(), QStringLiteral("\n2\nthree\n"));
    QGuiApplication::clipboard()->setText(QStringLiteral("new"));
    choose(C::paste);
    EXPECT_EQ(right->text(), QStringLiteral("new\n2\nthree\n"));

    // The keys go to the pane once, not to the pane and the menu: one step back at a time.
    QTest::keyClick(right, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(right->text(), QStringLiteral("\n2\nthree\n"));
    QTest::keyClick(right, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(right->text(), original);
    QTest::keyClick(right, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(right->selectedText(), original);

    // A read-only pane offers copying and selecting only.
    window->findChild<QAbstractButton*>(QStringLiteral("tavlon.diff.viewMode.unified"))->click();
    DiffTextView* unified = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (unified = pane(QStringLiteral("tavlon.diff.unifiedPane"))) != nullptr; }));
    ASSERT_FALSE(unified->isEditable());
    focus(unified);
    QTest::keyClick(unified, Qt::Key_A, Qt::ControlModifier); // the menu's Select All takes the key
    EXPECT_FALSE(unified->selectedText().isEmpty());
    EXPECT_EQ(textItemStates(), (QList<bool> { false, false, false, true, false, false, true }));
    choose(C::copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), unified->selectedText());

    // A line of text (a tab's name being edited, a search field) is served the same way.
    auto* line = new QLineEdit(window.get());
    line->show();
    focus(line);
    QTest::keyClicks(line, QStringLiteral("name"));
    choose(C::selectAll);
    choose(C::cut);
    EXPECT_TRUE(line->text().isEmpty());
    choose(C::undo);
    EXPECT_EQ(line->text(), QStringLiteral("name"));

    // Nothing that holds text has the focus: the text items are off and their keys stay with it.
    auto* segment = window->findChild<QAbstractButton*>(QStringLiteral("tavlon.diff.viewMode.blocks"));
    segment->setFocusPolicy(Qt::StrongFocus);
    focus(segment);
    EXPECT_EQ(textItemStates(), (QList<bool> { false, false, false, false, false, false, false }));
}

TEST_F(DesktopConventions, CloseTabIsListedWithItsKeyAndClosesTheFrontTab)
{
    showWindow();
    ASSERT_TRUE(open(write("a1.txt", "a\n"), write("b1.txt", "b\n")));
    ASSERT_TRUE(open(write("a2.txt", "a\n"), write("b2.txt", "b\n")));
    ASSERT_EQ(store->tabs().size(), 2);
    QAction* closeTab = action(C::closeTab);
    EXPECT_EQ(closeTab->iconText(), QStringLiteral("Close Tab"));
    EXPECT_EQ(closeTab->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Ctrl+W"));
    EXPECT_EQ(commands->menus().first()->actions().indexOf(closeTab) + 1,
        commands->menus().first()->actions().indexOf(action(C::closeWindow)));

    choose(C::closeTab);
    EXPECT_EQ(store->tabs().size(), 1);
    // The key acts once: with the last tab the window closes.
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(store->tabs().isEmpty());
}

// Qt's own warnings (an ambiguous key among them), which carry no category of ours.
QStringList& qtWarnings()
{
    static QStringList warnings;
    return warnings;
}

TEST_F(DesktopConventions, CtrlWClosesOneTabFromWhereverTheKeyboardIs)
{
    showWindow();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(open(write(QStringLiteral("a%1.txt").arg(i), "a\n"), write(QStringLiteral("b%1.txt").arg(i), "b\n")));
    ASSERT_EQ(store->tabs().size(), 4);
    qtWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtWarningMsg)
                qtWarnings().append(message);
        });
    const auto closesOne = [&](QWidget* target, const char* where) {
        const qsizetype before = store->tabs().size();
        QTest::keyClick(target, Qt::Key_W, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(store->tabs().size(), before - 1) << where;
        EXPECT_TRUE(window->isVisible()) << where;
    };

    DiffTextView* right = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (right = pane(QStringLiteral("tavlon.diff.rightPane"))) != nullptr; }));
    focus(right);
    closesOne(right, "text view");

    QAbstractButton* segment = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* found : window->findChildren<QAbstractButton*>(QStringLiteral("tavlon.diff.viewMode.blocks")))
            if (found->isVisible())
                segment = found;
        return segment != nullptr;
    }));
    segment->setFocusPolicy(Qt::StrongFocus);
    focus(segment);
    closesOne(segment, "bar button");

    // The File menu opened from the bar and closed with Escape: the bar keeps the keyboard, and
    // its Close Tab item meets the window's close key there.
    QMenuBar* bar = window->menuBar();
    QMenu* file = commands->menus().first();
    bar->setActiveAction(file->menuAction());
    ASSERT_TRUE(waitUntil([&] { return file->isVisible(); }));
    QTest::keyClick(file, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !file->isVisible() && bar->hasFocus(); }));
    closesOne(bar, "menu bar");

    qInstallMessageHandler(previous);
    EXPECT_EQ(qtWarnings().filter(QStringLiteral("Ambiguous")), QStringList());
    EXPECT_EQ(store->tabs().size(), 1);
}

TEST_F(DesktopConventions, KeysTheDesktopKeepsAreNeverTakenAndEveryTextSpeaksLinux)
{
    testing::LogCapture log;
    showWindow();
    const QString left = write("a.txt", "one\ntwo\nthree\n");
    const QString right = write("b.txt", "one\n2\nthree\n");
    FileDiffView* view = open(left, right);
    ASSERT_TRUE(view);
    view->refresh();

    // Every text the window and its menus show: no macOS key glyphs or words.
    QStringList texts;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        texts << widget->toolTip() << widget->accessibleName() << widget->whatsThis();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
    }
    for (QMenu* menu : commands->menus()) {
        commands->refresh();
        for (QAction* item : menu->actions()) {
            texts << item->text() << item->toolTip();
            for (const QKeySequence& key : item->shortcuts())
                EXPECT_FALSE(key[0].keyboardModifiers() & Qt::MetaModifier) << item->text().toStdString();
        }
    }
    for (const QString& text : std::as_const(texts)) {
        for (const QString& word :
            { QStringLiteral("\u2318"), QStringLiteral("\u2325"), QStringLiteral("\u2303"), QStringLiteral("Finder"),
                QStringLiteral("Dock"), QStringLiteral("Option-click"), QStringLiteral("System Settings") })
            EXPECT_FALSE(text.contains(word)) << text.toStdString();
    }
    // Every symbol the window asked for had an icon.
    EXPECT_EQ(log.of(QStringLiteral("Chrome")), QStringList());
    auto* applyRight = window->findChild<QAbstractButton*>(QStringLiteral("tavlon.diff.applyRight"));
    ASSERT_TRUE(applyRight);

    // Ctrl+Down makes the change current, Alt+Right applies it to the right file.
    QTest::keyClick(window.get(), Qt::Key_Down, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return view->model().currentBlockIndex() == 0; }));
    EXPECT_EQ(applyRight->toolTip(), QStringLiteral("Apply this change to the right file (Alt+Right)"));
    QTest::keyClick(window.get(), Qt::Key_Right, Qt::AltModifier);
    ASSERT_TRUE(
        waitUntil([&] { return pane(QStringLiteral("tavlon.diff.rightPane"))->text() == "one\ntwo\nthree\n"; }));
    EXPECT_TRUE(view->model().isOriginalRightDirty());
    EXPECT_EQ(read(right), QByteArray("one\n2\nthree\n")); // applied, not saved
}

} // namespace
} // namespace tavlon
