/*
 * Tests the object that holds the selected settings tab, tells listeners when it changes and opens
 * the window through an installed opener. The first test needs no window; the second installs an
 * opener and checks that the window tracks the navigator.
 */
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtWidgets/QTabWidget>

#include "Preferences/SettingsWindow.h"
#include "App/WindowBridges.h"
#include "Preferences/SettingsMetrics.h"

using namespace tavlon;

namespace {

TEST(SettingsNavigator, OnlyAChangedSelectionIsAnnouncedAndOpeningWithoutAnActionKeepsIt)
{
    SettingsNavigator navigator;
    QSignalSpy changes(&navigator, &SettingsNavigator::selectionChanged);
    // A new navigator already stands on general, so this is no change and emits nothing.
    navigator.setSelection(SettingsNavigator::Tab::general);
    EXPECT_EQ(changes.count(), 0);
    navigator.setSelection(SettingsNavigator::Tab::folders);
    navigator.setSelection(SettingsNavigator::Tab::folders);
    EXPECT_EQ(changes.count(), 1);
    navigator.open();
    EXPECT_EQ(navigator.selection(), SettingsNavigator::Tab::folders);
}

TEST(SettingsNavigator, TheWindowHoldsAWholePaneAndFollowsTheSelectionWhileOpen)
{
    SettingsNavigator navigator;
    const auto pane = [](SettingsNavigator::Tab tab) -> QWidget* {
        // Only the folders tab gets a pane from the test; the others get null, and selecting one
        // must still work.
        if (tab != SettingsNavigator::Tab::folders)
            return nullptr;
        auto* fixed = new QWidget;
        fixed->setFixedSize(SettingsMetrics::size());
        return fixed;
    };
    // Filled by the opener when open() runs it, so a null pointer below means that the opener was
    // never called.
    QPointer<SettingsWindow> window;
    SettingsOpenerBridge::install(navigator, [&] { return window = new SettingsWindow(navigator, pane); });
    navigator.setSelection(SettingsNavigator::Tab::folders);
    navigator.open();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->tabs()->currentIndex(), 3);
    const QWidget* shown = window->tabs()->currentWidget();
    EXPECT_GE(shown->width(), SettingsMetrics::width);
    EXPECT_GE(shown->height(), SettingsMetrics::height);
    navigator.setSelection(SettingsNavigator::Tab::integration);
    EXPECT_EQ(window->tabs()->currentIndex(), 4);
    // Deleted by hand while the navigator and the pane maker it was built from still exist.
    delete window;
}

} // namespace
