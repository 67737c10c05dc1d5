// The Settings window closes with Escape and with the desktop's Close key, as Linux tool windows
// do, without taking those keys from a control that has a use for them. Keys are pressed as the
// desktop delivers them: to the window of an open pop-up (which holds the keyboard), else to the
// focused window.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QTabWidget>

#include "Preferences/PreferencesTestSupport.h"
#include "Preferences/SettingsWindow.h"
#include "Windows/SecondaryWindowKeys.h"

using namespace tavlon;
using tavlon::testing::PreferencesFixture;
using tavlon::testing::waitUntil;

namespace {

TEST(SettingsWindowKeys, EscapeAndCtrlWCloseItButEscapeFirstClosesAnOpenPopUp)
{
    // As the application gives every secondary window the desktop's Close key.
    SecondaryWindowKeys::install();
    PreferencesFixture f;
    const PreferenceServices services = f.services();
    SettingsWindow settings(f.navigator, [&](SettingsNavigator::Tab tab) { return makePreferencePane(tab, services); });
    const auto open = [&] {
        settings.present();
        return QTest::qWaitForWindowActive(&settings);
    };
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup->windowHandle() : settings.windowHandle(), key, modifiers);
    };

    ASSERT_TRUE(open());
    press(Qt::Key_Escape);
    EXPECT_FALSE(settings.isVisible()) << "Escape";

    // With a combo box's list open, Escape closes the list and leaves Settings open; the second
    // Escape closes Settings.
    ASSERT_TRUE(open());
    settings.tabs()->setCurrentIndex(0);
    auto* wrap = settings.findChild<QComboBox*>(QStringLiteral("tavlon.settings.general.wrap"));
    ASSERT_TRUE(wrap);
    wrap->setFocus(Qt::OtherFocusReason);
    wrap->showPopup();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    EXPECT_TRUE(settings.isVisible()) << "the first Escape only closes the list";
    press(Qt::Key_Escape);
    EXPECT_FALSE(settings.isVisible()) << "the second Escape closes Settings";

    // Ctrl+W with a control focused.
    ASSERT_TRUE(open());
    wrap->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return wrap->hasFocus(); }, 5000));
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(settings.isVisible()) << "Ctrl+W";

    // Reopened where it was left, on the same tab.
    ASSERT_TRUE(open());
    EXPECT_EQ(settings.tabs()->currentIndex(), 0);
}

} // namespace
