// The onboarding model over a settings file of the test's own, and the sheet over real windows.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "Preferences/SettingsWindow.h"
#include "Settings/UserDefaults.h"
#include "TestSupport.h"
#include "Welcome/OnboardingModel.h"
#include "Welcome/WelcomeSheet.h"

using namespace tavlon;
using tavlon::testing::ScopedEnvironment;
using tavlon::testing::TempFolder;

namespace {

// Sets up a model over fresh settings, with windows whose sheets follow it. The order of the
// members matters: the model needs the open settings, and the windows come last so that they are
// destroyed before the model and navigator given to their sheets.
class OnboardingTest : public ::testing::Test {
protected:
    bool storedSeen() const { return defaults->value(OnboardingModel::hasSeenWelcomeKey).toBool(); }
    // Tells a key that was never written from one stored as false, which storedSeen would report
    // alike.
    bool keyWritten() const { return defaults->contains(OnboardingModel::hasSeenWelcomeKey); }

    // The fixture owns the window and the caller gets a plain pointer. That stays valid when more
    // windows are added, because the vector moves the owners and not the widgets.
    QWidget* makeWindow()
    {
        windows.push_back(std::make_unique<QWidget>());
        QWidget* window = windows.back().get();
        window->resize(900, 600);
        window->show();
        WelcomeSheet::follow(window, model, navigator);
        return window;
    }
    // Finds a widget of the sheet by object name. Null means that there is no sheet or that its
    // current page lacks the widget, which the tests use to check for absence.
    template <class Widget> static Widget* in(const QWidget* window, const char* name)
    {
        WelcomeSheet* sheet = WelcomeSheet::shownOver(window);
        return sheet ? sheet->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }
    static void pressReturn(QWidget* window)
    {
        WelcomeSheet* sheet = WelcomeSheet::shownOver(window);
        ASSERT_NE(sheet, nullptr);
        // The key goes to the sheet and not to a button, so the test depends on the sheet passing
        // Return to its default button.
        QTest::keyClick(sheet, Qt::Key_Return);
    }

    // Removes the variable for the length of a test; if it were set outside, the automatic sheet
    // would not appear.
    ScopedEnvironment skip { OnboardingModel::skipVariable, std::nullopt };
    TempFolder folder;
    std::unique_ptr<QSettings> defaults = UserDefaults::open(folder.filePath(QStringLiteral("defaults.json")));
    OnboardingModel model { *defaults };
    SettingsNavigator navigator;
    std::vector<std::unique_ptr<QWidget>> windows;
};

TEST_F(OnboardingTest, AFreshUserIsGreetedUntilTheyFinish)
{
    // Counts every change of the flag, so a signal without a change would be noticed.
    int changes = 0;
    QObject::connect(&model, &OnboardingModel::presentedChanged, [&] { ++changes; });
    EXPECT_FALSE(model.hasSeenWelcome());
    model.presentIfNeeded();
    EXPECT_TRUE(model.isPresented());
    model.present();
    EXPECT_EQ(changes, 1) << "presenting again changes nothing";

    // The key is written before the flag drops, so a listener of the flag reads it set.
    bool seenWhenDropped = false;
    // Records what a listener sees at the moment the flag drops. Reading the setting after finish
    // returned would not show which came first.
    QObject::connect(&model, &OnboardingModel::presentedChanged, [&](bool presented) {
        if (!presented)
            seenWhenDropped = model.hasSeenWelcome();
    });
    model.finish();
    EXPECT_TRUE(seenWhenDropped);
    EXPECT_TRUE(storedSeen());
    // In the file at once: a start after a crash right now does not greet the user again.
    QFile file(UserDefaults::filePath(*defaults));
    // Reads the file itself, since the settings object could answer from memory before anything is
    // saved.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(file.readAll()).object().value(OnboardingModel::hasSeenWelcomeKey).toBool());
    EXPECT_FALSE(model.isPresented());

    model.presentIfNeeded();
    EXPECT_FALSE(model.isPresented());
    model.present();
    EXPECT_TRUE(model.isPresented()) << "asked for, it shows whatever was seen";
}

TEST_F(OnboardingTest, TheTestVariableSuppressesOnlyTheAutomaticSheet)
{
    // An empty value counts as set. The fixture had removed the variable, so it is set again for
    // this test alone.
    ScopedEnvironment set(OnboardingModel::skipVariable, QByteArray());
    model.presentIfNeeded();
    EXPECT_FALSE(model.isPresented());
    model.present();
    EXPECT_TRUE(model.isPresented());
    // Showing the sheet is not enough to count as seen; the key is still absent.
    EXPECT_FALSE(keyWritten());
}

TEST_F(OnboardingTest, TheSheetPagesThroughWithReturnAndCloseForGood)
{
    QWidget* window = makeWindow();
    EXPECT_EQ(WelcomeSheet::shownOver(window), nullptr);
    // The window has followed the model since it was made, so the change of the flag is what
    // brings up its sheet.
    model.presentIfNeeded();
    WelcomeSheet* sheet = WelcomeSheet::shownOver(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(540, 460));
    EXPECT_EQ(in<QPushButton>(window, "tavlon.welcome.skip")->text(), "Skip");
    EXPECT_EQ(in<QPushButton>(window, "tavlon.welcome.continue")->text(), "Continue");
    // Being the default button is what lets Return move the sheet on.
    EXPECT_TRUE(in<QPushButton>(window, "tavlon.welcome.continue")->isDefault());
    EXPECT_EQ(in<QWidget>(window, "tavlon.welcome.pageDots")->width(), 21) << "two dots";
    QStringList titles;
    // Collects the subtitles of both pages at once, as findChildren also returns hidden widgets.
    // They are sorted so that the order in which the pages were made does not matter.
    for (const QLabel* label : sheet->findChildren<QLabel*>(QStringLiteral("tavlon.welcome.pageSubtitle")))
        titles.append(label->text());
    titles.sort();
    EXPECT_EQ(titles,
        QStringList({ "Fast, native diff and merge for Linux.", "Launch Tavlon from git, jj, and the command line." }));

    pressReturn(window);
    EXPECT_EQ(sheet->page(), 1);
    EXPECT_EQ(in<QPushButton>(window, "tavlon.welcome.back")->text(), "Back");
    EXPECT_EQ(in<QPushButton>(window, "tavlon.welcome.getStarted")->text(), "Get Started");
    // The second page has no Skip button at all, not just a hidden one, so the lookup gives null
    // until Back is pressed.
    EXPECT_EQ(in<QPushButton>(window, "tavlon.welcome.skip"), nullptr);
    QTest::mouseClick(in<QPushButton>(window, "tavlon.welcome.back"), Qt::LeftButton);
    EXPECT_EQ(sheet->page(), 0);
    EXPECT_NE(in<QPushButton>(window, "tavlon.welcome.skip"), nullptr);
    // From the first page again: this Return leads to the second page, and the next one presses
    // Get Started, which finishes.
    pressReturn(window);
    pressReturn(window);

    EXPECT_TRUE(storedSeen());
    EXPECT_FALSE(model.isPresented());
    EXPECT_EQ(WelcomeSheet::shownOver(window), nullptr);
    // A new window shows none.
    QWidget* later = makeWindow();
    model.presentIfNeeded();
    EXPECT_EQ(WelcomeSheet::shownOver(later), nullptr);
    // The Help menu's item still does, from the first page.
    model.present();
    ASSERT_NE(WelcomeSheet::shownOver(later), nullptr);
    // The sheet does not remember the page on which the last one was closed.
    EXPECT_EQ(WelcomeSheet::shownOver(later)->page(), 0);
}

TEST_F(OnboardingTest, EscapeHidesTheSheetsForNowWithoutWritingTheKey)
{
    // Two windows follow one model, so closing the sheet over one has to reach the other through
    // the flag.
    QWidget* first = makeWindow();
    QWidget* second = makeWindow();
    model.presentIfNeeded();
    ASSERT_NE(WelcomeSheet::shownOver(first), nullptr);
    ASSERT_NE(WelcomeSheet::shownOver(second), nullptr);

    QTest::keyClick(WelcomeSheet::shownOver(second), Qt::Key_Escape);

    EXPECT_FALSE(model.isPresented());
    EXPECT_EQ(WelcomeSheet::shownOver(first), nullptr) << "the sheets of both windows close at once";
    EXPECT_EQ(WelcomeSheet::shownOver(second), nullptr);
    // Escape only puts the welcome off. With no key written, presentIfNeeded still finds a user to
    // greet.
    EXPECT_FALSE(keyWritten());
    makeWindow();
    model.presentIfNeeded();
    EXPECT_TRUE(model.isPresented()) << "the next window brings it back";
}

TEST_F(OnboardingTest, OpenIntegrationSettingsFinishesAndOpensTheIntegrationPane)
{
    int opened = 0;
    // Replaces the opening of the settings window by a counter, so the request can be checked
    // without a real window.
    navigator.openAction = [&] { ++opened; };
    QWidget* first = makeWindow();
    QWidget* second = makeWindow();
    model.present();
    // The button for the integration settings is on the second page, so the sheet is moved there
    // first.
    pressReturn(first);
    QTest::mouseClick(in<QPushButton>(first, "tavlon.welcome.openIntegration"), Qt::LeftButton);

    EXPECT_TRUE(storedSeen());
    EXPECT_FALSE(model.isPresented());
    EXPECT_EQ(WelcomeSheet::shownOver(first), nullptr);
    EXPECT_EQ(WelcomeSheet::shownOver(second), nullptr);
    EXPECT_EQ(navigator.selection(), SettingsNavigator::Tab::integration);
    // Two sheets were showing, but the request is made once, by the sheet that was clicked.
    EXPECT_EQ(opened, 1);
}

} // namespace
