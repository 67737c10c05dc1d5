#pragma once

#include <QtCore/QUuid>

#include <functional>

namespace tavlon {

class ComparisonWindows;
class SettingsNavigator;
class SettingsWindow;

// Lets the window registry open comparison windows: installed as the registry's present action,
// it opens a window for a workspace that has none through the window factory. A window opened
// without raising is sent behind the others once it appears, and the window that was active
// before gets the focus back. Main thread.
class WindowOpenerBridge {
public:
    // Makes and shows the window of a workspace (by id), raised or not; the window reports
    // itself to the registry.
    using WindowFactory = std::function<void(const QUuid& workspaceID, bool raise)>;

    // Makes the bridge the registry's present action; an earlier action is released.
    static void install(ComparisonWindows& registry, WindowFactory factory);

    // The present action itself: remembers the active window when not raising, then opens.
    static void present(
        ComparisonWindows& registry, const WindowFactory& factory, const QUuid& workspaceID, bool raise);
};

// Opens the one Settings window of the application, made on first use, on the navigator's tab.
class SettingsOpenerBridge {
public:
    using WindowFactory = std::function<SettingsWindow*()>;
    // Installs the navigator's open action; an earlier action is released.
    static void install(SettingsNavigator& navigator, WindowFactory factory);
};

} // namespace tavlon
