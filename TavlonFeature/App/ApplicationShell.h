#pragma once

#include <functional>
#include <memory>

#include "App/WindowBridges.h"

namespace tavlon {

class AppDelegate;
class ComparisonWindows;
class UpdaterController;

// The application object: at creation, in this order, the delegate, the update controller, the
// syntax languages (loaded before the first window is built) and the catalog task; at launch the
// window bridge, the delegate's launch steps and the first comparison window, on the registry's
// active workspace (the first workspace unless something opened earlier chose another).
// Main thread; lives until the process ends.
class ApplicationShell {
public:
    struct Components {
        std::function<std::unique_ptr<AppDelegate>()> makeDelegate;
        std::function<std::unique_ptr<UpdaterController>()> makeUpdater;
        // Touches the syntax language store, which loads the user's languages.
        std::function<void()> loadLanguages;
        // Starts loading the catalog of the maker's other applications; nothing waits for it.
        std::function<void()> startCatalogTask;
    };

    ApplicationShell(ComparisonWindows& windows, Components components);
    ~ApplicationShell();

    AppDelegate& delegate() const { return *delegate_; }
    UpdaterController& updater() const { return *updater_; }

    // Makes the window bridge the registry's present action, runs the delegate's launch and
    // shows the active workspace's window raised (when it has none yet).
    void launch(WindowOpenerBridge::WindowFactory openWindow);

private:
    ComparisonWindows& windows_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<UpdaterController> updater_;
};

} // namespace tavlon
