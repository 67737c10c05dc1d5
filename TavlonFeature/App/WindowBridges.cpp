/*
 * Hooks window creation into two objects by storing closures in them, and the window factories
 * move into those closures. For comparison windows, the closure first leaves a callback on the
 * workspace when focus should stay put, then calls the factory.
 */
#include "App/WindowBridges.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "Preferences/SettingsWindow.h"
#include "Windows/ComparisonWindows.h"

namespace tavlon {

void WindowOpenerBridge::install(ComparisonWindows& registry, WindowFactory factory)
{
    // The registry is captured by reference, so the closure must not run after the registry is
    // gone.
    registry.setPresentAction([&registry, factory = std::move(factory)](const QUuid& workspaceID, bool raise) {
        present(registry, factory, workspaceID, raise);
    });
}

void WindowOpenerBridge::present(
    ComparisonWindows& registry, const WindowFactory& factory, const QUuid& workspaceID, bool raise)
{
    if (!raise) {
        // The registry runs this once the new window has appeared.
        const QPointer<QWidget> previouslyActive = QApplication::activeWindow();
        // Set before the factory runs, because the factory may show the window at once.
        registry.workspace(workspaceID)->onPresentedWithoutFocus = [previouslyActive](ComparisonWindow& window) {
            if (auto* widget = qobject_cast<QWidget*>(window.parent()))
                widget->lower();
            // Another application cannot be brought back from here; our own window can.
            if (previouslyActive && previouslyActive->isVisible()) {
                previouslyActive->raise();
                previouslyActive->activateWindow();
            }
        };
    }
    if (factory)
        factory(workspaceID, raise);
}

void SettingsOpenerBridge::install(SettingsNavigator& navigator, WindowFactory factory)
{
    // The closure keeps the window between calls, and the QPointer turns null when that window is
    // deleted, so the next call makes a new one.
    navigator.openAction = [factory = std::move(factory), window = QPointer<SettingsWindow>()]() mutable {
        if (!window && factory)
            window = factory();
        if (window)
            window->present();
    };
}

} // namespace tavlon
