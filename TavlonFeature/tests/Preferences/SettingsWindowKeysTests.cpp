// The Settings window closes with Escape and with the desktop's Close key, as Linux tool windows
// do, without taking those keys from a control that has a use for them.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QTabWidget>

#include "Preferences/PreferencesTestSupport.h"
#include "Preferences/SettingsWindow.h"

using namespace tavlon;
using tavlon::testing::PreferencesFixture;
using tavlon::testing::waitUntil;

namespace {

TEST(SettingsWindowKeys, EscapeAndCtrlWCloseItButEscapeFirstClosesAnOpenPopUp)
{
    PreferencesFixture f;
    const PreferenceServices services = f.services();
    SettingsWindow settings(f.navigator, [&](SettingsNavigator::Tab tab) { return makePreferencePane(tab, services); });
    const auto open = [&] {
        settings.present();
        return QTest::qWaitForWindowActive(&settings);
    };

    ASSERT_TRUE(open());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &settings, Qt::Key_Escape);
    EXPECT_FALSE(settings.isVisible()) << "Escape";

    // With a pop-up of the General pane open, Escape closes the pop-up only.
    ASSERT_TRUE(open());
    settings.tabs()->setCurrentIndex(0);
    auto* wrap = settings.findChild<QComboBox*>(QStringLiteral("tavlon.settings.general.wrap"));
    ASSERT_TRUE(wrap);
    wrap->setFocus(Qt::OtherFocusReason);
    wrap->showPopup();
    QWidget* popup = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (popup = QApplication::activePopupWidget()) != nullptr; }, 5000));
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    EXPECT_TRUE(settings.isVisible());

    // Ctrl+W with a control focused.
    ASSERT_TRUE(waitUntil([&] { return wrap->hasFocus(); }, 5000));
    QTest::keyClick(wrap, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(settings.isVisible()) << "Ctrl+W";

    // Reopened where it was left, on the same tab.
    ASSERT_TRUE(open());
    EXPECT_EQ(settings.tabs()->currentIndex(), 0);
}

} // namespace
