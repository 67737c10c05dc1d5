#pragma once

#include <functional>

namespace tavlon {

class ComparisonWindows;

// Brings the comparison window forward: the registry's active workspace is presented raised (its
// window restored and made active, or a window asked for when it has none), and optionally the
// application is brought ahead of other applications.
class MainWindowOpener {
public:
    // `activateApplication` none: the active workspace's window is made the active window.
    MainWindowOpener(ComparisonWindows& windows, std::function<void()> activateApplication = {});

    void show() const;
    void showAndActivate() const;
    // Only the second half: the application to the front.
    void activate() const;

private:
    ComparisonWindows& windows_;
    std::function<void()> activateApplication_;
};

} // namespace tavlon
