// The find bar in a real comparison view, offscreen: its controls by name, keys sent with QTest,
// and the Find menu's records that the view publishes.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "Chrome/MenuState.h"
#include "Comparison/FileDiffView.h"
#include "Search/FindBar.h"
#include "Settings/DiffSettings.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;

namespace {

// Drives the search through a FileDiffView over two files written to a temporary folder. open
// builds the model, the view and the window and has to run first, as the other helpers go through
// them. The tests then choose menu commands or send keys, call settle so that the run has applied,
// and compare what the bar shows with what model->search() holds. The bar is looked up afresh at
// each use, since it is absent until the search is shown and goes away when it is hidden.
class FindBarTest : public ::testing::Test {
protected:
    FindBarTest()
        : settings(folder.filePath("preferences.json"), std::nullopt)
    {
    }

    void open(const QByteArray& left, const QByteArray& right)
    {
        ComparisonSession session;
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(folder.write("old.txt", left), folder.write("new.txt", right));
        model = std::make_unique<FileDiffViewModel>(session, settings);
        view = new FileDiffView(*model, settings);
        window.setCentralWidget(view);
        window.resize(900, 500);
        window.show();
        // QApplication::focusWidget() answers for the active window, so the focus checks depend on
        // this.
        QApplication::setActiveWindow(&window);
        // isLoading is also false before a load begins, hence the second condition. A failed
        // ASSERT returns from open only; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && model->didStartLoading(); }));
    }
    FindBar* bar() const { return view->findBar(); }
    // Null without a bar, or when it has no descendant of type T with that object name.
    template <class T> T* control(const char* name) const { return bar() ? bar()->findChild<T*>(name) : nullptr; }
    QLineEdit* field() const { return control<QLineEdit>("tavlon.find.field"); }
    // Empty for a missing or hidden label as well as for one without text. isVisibleTo asks about
    // the label relative to the bar, whatever the state of the window around it.
    QString status() const
    {
        auto* label = control<QLabel>("tavlon.find.status");
        return label && label->isVisibleTo(bar()) ? label->text() : QString();
    }
    QString badge() const
    {
        auto* label = control<QLabel>("tavlon.find.panel");
        return label && label->isVisibleTo(bar()) ? label->text() : QString();
    }
    // Call this only while the bar exists, because control gives null without one. One disabled
    // button is enough for false.
    bool steppersEnabled() const
    {
        return control<QWidget>("tavlon.find.previous")->isEnabled() && control<QWidget>("tavlon.find.next")->isEnabled();
    }
    // Lets the run apply and the view follow.
    void settle()
    {
        // Delivers what is already queued, so that a run started by it is seen by the wait below.
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return !model->search().isRunning(); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // The records are read anew on each call, so enabled and choose see the menu as it is at that
    // moment.
    FrontRecords front() const { return FrontRecords { FocusedActions::of(const_cast<QMainWindow*>(&window)).records(), std::nullopt }; }
    bool enabled(MenuCommand command) const { return menuItemState(command, front(), true).enabled; }
    void choose(MenuCommand command) const
    {
        const MenuAction action = menuItemAction(command, front());
        ASSERT_TRUE(action);
        action();
    }

    // The order of these members matters: settings takes its path from folder, and destruction
    // runs in reverse, so the window and its view go before the model and the settings they refer
    // to.
    TempFolder folder;
    DiffSettings settings;
    std::unique_ptr<FileDiffViewModel> model;
    QMainWindow window;
    // Owned by window, which deletes it as its central widget.
    FileDiffView* view = nullptr;
};

} // namespace

TEST_F(FindBarTest, TypingSteppingClearingAndEscape)
{
    // Three hits, all on row 0: the left text at units 0 and 6, then the right text at 0. The left
    // pane sorts first, so hits 1 and 2 carry badge A and hit 3 carries B.
    open("one x one\n", "one\n");
    EXPECT_FALSE(bar());
    choose(MenuCommand::find);
    ASSERT_TRUE(waitUntil([&] { return bar() && bar()->isVisible(); }));
    EXPECT_EQ(bar()->objectName(), "tavlon.find.bar");
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field(); }));
    // Empty query: no status, no clear button, steppers disabled.
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(control<QToolButton>("tavlon.find.clear")->isVisibleTo(bar()));
    EXPECT_FALSE(steppersEnabled());

    QTest::keyClicks(field(), "one");
    settle();
    EXPECT_EQ(model->search().query(), "one");
    EXPECT_EQ(status(), "1 of 3");
    EXPECT_EQ(badge(), "A");
    EXPECT_TRUE(steppersEnabled());
    EXPECT_TRUE(control<QToolButton>("tavlon.find.clear")->isVisibleTo(bar()));

    QTest::keyClick(field(), Qt::Key_Return);
    QTest::keyClick(field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(status(), "3 of 3");
    EXPECT_EQ(badge(), "B");
    QTest::keyClick(field(), Qt::Key_Return); // wraps after the last hit
    settle();
    EXPECT_EQ(status(), "1 of 3");
    // Shift reverses the step, and from the first hit it wraps back to the last.
    QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(status(), "3 of 3");

    // Clearing empties the field, hides the clear button and the status, keeps the focus.
    QTest::mouseClick(control<QToolButton>("tavlon.find.clear"), Qt::LeftButton);
    settle();
    EXPECT_EQ(field()->text(), "");
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(control<QToolButton>("tavlon.find.clear")->isVisibleTo(bar()));
    EXPECT_FALSE(steppersEnabled());
    EXPECT_EQ(QApplication::focusWidget(), field());

    QTest::keyClicks(field(), "one");
    settle();
    QTest::keyClick(field(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(model->search().isPresented());
    EXPECT_FALSE(bar());
    EXPECT_EQ(model->search().query(), "one"); // the next Find shows it again
    EXPECT_TRUE(model->search().hits().empty());
}

TEST_F(FindBarTest, OptionsInvalidPatternAndBadgesByLayout)
{
    // "(" fails as a regular expression but is found as literal text, once on each side.
    open("a(b\n", "a(b\n");
    choose(MenuCommand::find);
    ASSERT_TRUE(waitUntil([&] { return bar() != nullptr; }));
    auto* options = control<QToolButton>("tavlon.find.options");
    EXPECT_EQ(options->toolTip(), "Search Options");
    EXPECT_FALSE(options->property("accented").toBool());
    QAction* regex = nullptr;
    for (QAction* action : options->menu()->actions())
        if (action->text() == "Regular Expression")
            regex = action;
    ASSERT_TRUE(regex);
    regex->trigger();
    EXPECT_TRUE(model->search().options().regularExpression);
    EXPECT_TRUE(options->property("accented").toBool()); // the accent while an option is on

    QTest::keyClicks(field(), "(");
    settle();
    EXPECT_EQ(status(), "Invalid pattern");
    const QColor dim = control<QLabel>("tavlon.find.status")->palette().color(QPalette::WindowText);
    // The tolerance absorbs rounding of the alpha yet keeps this dim color (0.37 to 0.43) apart
    // from the strong one checked below (0.57 to 0.63).
    EXPECT_NEAR(dim.alphaF(), 0.4, 0.03);
    EXPECT_FALSE(steppersEnabled());

    regex->trigger(); // a literal "(" is searched
    settle();
    EXPECT_EQ(status(), "1 of 2");
    EXPECT_EQ(badge(), "A");
    const QColor strong = control<QLabel>("tavlon.find.status")->palette().color(QPalette::WindowText);
    EXPECT_NEAR(strong.alphaF(), 0.6, 0.03);

    // The query is not typed again: the change of layout alone has to bring a new run over the new
    // sources.
    model->setViewMode(DiffViewMode::unified);
    settle();
    EXPECT_EQ(status(), "1 of 1"); // one unified row
    EXPECT_EQ(badge(), ""); // a single source: no badge
}

TEST_F(FindBarTest, TheFindMenuFollowsTheSearch)
{
    // "alpha" occurs twice on the left and not at all on the right, so its hits number two.
    open("alpha beta alpha\n", "gamma\n");
    EXPECT_TRUE(enabled(MenuCommand::find));
    EXPECT_FALSE(enabled(MenuCommand::findNext)); // no query yet
    EXPECT_FALSE(enabled(MenuCommand::hideFindBar));

    // "Use Selection for Find" with nothing selected acts as "Find…".
    choose(MenuCommand::useSelectionForFind);
    ASSERT_TRUE(waitUntil([&] { return bar() != nullptr; }));
    QTest::keyClicks(field(), "zzz");
    settle();
    EXPECT_FALSE(enabled(MenuCommand::findNext)); // shown without hits
    EXPECT_TRUE(enabled(MenuCommand::hideFindBar));
    // The field's own selection is the selection the command uses.
    field()->setText("alpha");
    field()->selectAll();
    choose(MenuCommand::useSelectionForFind);
    settle();
    EXPECT_EQ(model->search().query(), "alpha");
    EXPECT_EQ(model->search().hits().size(), 2u);

    choose(MenuCommand::hideFindBar);
    settle();
    EXPECT_FALSE(bar());
    // Hits are gone here as they were for "zzz", but with the bar hidden a query is enough, since
    // a step can open the bar and search.
    EXPECT_TRUE(enabled(MenuCommand::findNext)); // hidden with an old query
    EXPECT_FALSE(enabled(MenuCommand::hideFindBar));
    choose(MenuCommand::findNext); // opens, runs, then steps to the first hit
    ASSERT_TRUE(waitUntil([&] { return bar() != nullptr; }));
    settle();
    EXPECT_EQ(model->search().currentIndex(), 0);
    EXPECT_EQ(status(), "1 of 2");
    // Wraps from index 0 to 1, the last of two. No settle is needed, because the hits are already
    // there and the step applies at once.
    choose(MenuCommand::findPrevious);
    EXPECT_EQ(model->search().currentIndex(), 1);

    // Nothing published: every find item is disabled.
    view->hide();
    // The window is still shown and the search still has its hits; hiding the view alone withdraws
    // the records.
    EXPECT_FALSE(enabled(MenuCommand::find));
    EXPECT_FALSE(enabled(MenuCommand::useSelectionForFind));
}
