/*
 * Presents the active workspace and then activates it, through the supplied callback or the window
 * itself.
 */
#include "App/MainWindowOpener.h"

#include "Windows/ComparisonWindows.h"

namespace tavlon {

MainWindowOpener::MainWindowOpener(ComparisonWindows& windows, std::function<void()> activateApplication)
    : windows_(windows)
    , activateApplication_(std::move(activateApplication))
{
}

void MainWindowOpener::show() const
{
    // The registry must have an active workspace here, since the pointer is dereferenced
    // unchecked.
    windows_.present(*windows_.activeWorkspace(), true);
}

void MainWindowOpener::showAndActivate() const
{
    // Shown first, because without a callback activate does nothing for a workspace that has no
    // window.
    show();
    activate();
}

void MainWindowOpener::activate() const
{
    if (activateApplication_) {
        activateApplication_();
        return;
    }
    if (ComparisonWindow* window = windows_.activeWorkspace()->window())
        window->makeKeyAndOrderFront();
}

} // namespace tavlon
