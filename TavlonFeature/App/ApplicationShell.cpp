/*
 * Builds the long-lived pieces of the application in the constructor and only wires and shows
 * windows in launch, so files opened early find the window factory already installed.
 */
#include "App/ApplicationShell.h"

#include "App/AppDelegate.h"
#include "App/UpdaterController.h"
#include "Windows/ComparisonWindows.h"

namespace tavlon {

// An empty makeDelegate falls back to a plain AppDelegate, but makeUpdater is required: calling an
// empty std::function throws.
ApplicationShell::ApplicationShell(ComparisonWindows& windows, Components components)
    : windows_(windows)
    , delegate_(components.makeDelegate ? components.makeDelegate() : std::make_unique<AppDelegate>())
    , updater_(components.makeUpdater())
{
    if (components.loadLanguages)
        components.loadLanguages();
    if (components.startCatalogTask)
        components.startCatalogTask();
}

// Defaulted here because the unique_ptr members need the complete types, which the header only
// declares.
ApplicationShell::~ApplicationShell() = default;

void ApplicationShell::launch(WindowOpenerBridge::WindowFactory openWindow)
{
    // Before the launch steps: files opened at launch may already ask for windows.
    WindowOpenerBridge::install(windows_, std::move(openWindow));
    delegate_->launch();
    windows_.presentActive(true);
}

} // namespace tavlon
