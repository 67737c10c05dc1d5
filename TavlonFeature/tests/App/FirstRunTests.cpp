// A new user's first start: the first-run sheet greets a start without files, and a start that was
// asked to open a comparison shows it usable at once, the sheet kept for later.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "AppWindowFixture.h"
#include "Preferences/SettingsWindow.h"
#include "Welcome/InterfaceTestHooks.h"
#include "Welcome/OnboardingModel.h"
#include "Welcome/WelcomeSheet.h"

namespace tavlon {
namespace {

using testing::AppWindowTest;
using testing::ScopedEnvironment;
using testing::waitUntil;

class FirstRun : public AppWindowTest {
protected:
    // The window as the application brings it on screen: the appear hooks (the onboarding check
    // last), then the sheet following the shared flag.
    void start(bool givenFiles)
    {
        if (givenFiles)
            onboarding.holdBackForThisStart();
        MainWindow::appearHooks() = InterfaceTestHooks::shared().appearHooks(onboarding);
        showWindow({ .welcome = [this] { onboarding.present(); } });
        WelcomeSheet::follow(window.get(), onboarding, navigator);
    }
    void TearDown() override
    {
        MainWindow::appearHooks().clear();
        AppWindowTest::TearDown();
    }

    ScopedEnvironment noSkip { OnboardingModel::skipVariable, std::nullopt };
    OnboardingModel onboarding { *fixture.defaults };
    SettingsNavigator navigator;
};

TEST_F(FirstRun, AStartWithoutFilesIsGreetedByTheSheet)
{
    start(false);
    EXPECT_TRUE(onboarding.isPresented());
    WelcomeSheet* sheet = WelcomeSheet::shownOver(window.get());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(waitUntil([&] { return sheet->isVisible() && QApplication::activeModalWidget() == sheet; }));
}

TEST_F(FirstRun, AStartWithFilesShowsTheComparisonUsableWithTheSheetKeptForLater)
{
    start(true);
    FileDiffView* view = open(write(QStringLiteral("a.txt"), "one\ntwo\n"), write(QStringLiteral("b.txt"), "one\n2\n"));
    ASSERT_TRUE(view);
    EXPECT_FALSE(onboarding.isPresented());
    EXPECT_FALSE(WelcomeSheet::shownOver(window.get()));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The keys reach the comparison at once.
    // The panes take their editable state from the view's next refresh.
    DiffTextView* right = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        right = pane(QStringLiteral("tavlon.diff.rightPane"));
        return right && right->isEditable();
    }));
    right->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return right->hasFocus(); }));
    QTest::keyClick(right, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(right->selectedText(), right->text());

    // Another window coming on screen in this start does not bring it up by itself either.
    onboarding.presentIfNeeded();
    EXPECT_FALSE(onboarding.isPresented());
    // Nothing was written: the next start without files greets the user.
    EXPECT_FALSE(onboarding.hasSeenWelcome());
    OnboardingModel nextStart(*fixture.defaults);
    nextStart.presentIfNeeded();
    EXPECT_TRUE(nextStart.isPresented());

    // Help › Welcome to Tavlon shows it now, over the comparison.
    choose(MenuCommand::welcome);
    EXPECT_TRUE(onboarding.isPresented());
    EXPECT_TRUE(WelcomeSheet::shownOver(window.get()));
}

} // namespace
} // namespace tavlon
