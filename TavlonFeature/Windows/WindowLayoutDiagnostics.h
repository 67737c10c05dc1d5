#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>

class QSettings;
class QWidget;

namespace tavlon {

// A diagnostic aid for the layout of a window's top area: when the user-defaults Boolean
// "TavlonLogWindowLayout" is set, a comparison window writes, a second after its close
// interceptor attached to it, its geometry to the log category "WindowLayout" (information
// level): frame and flags, the content area left free by menu and tool bars, the tool bar,
// what the pointer would hit at points down from the top of the window, and which widgets
// overlap the top 72 pixels. Nothing changes in the window. Without the flag nothing happens.
//
// Main thread only.
class WindowLayoutDiagnostics {
public:
    static constexpr const char* settingKey = "TavlonLogWindowLayout";
    static constexpr int dumpDelayMilliseconds = 1000;
    static constexpr int band = 72;

    // "(x,y wxh)", each number truncated toward zero: (0,0 1200x800).
    static QString describe(const QRectF& rect);

    // Whether the flag is set in these defaults (absent: false). Read on every scheduling.
    static bool isEnabled(QSettings& defaults);

    // With the flag set and a window, dumps the window after the delay unless it is gone or
    // hidden by then. The defaults are UserDefaults::standard() unless given.
    static void scheduleDump(
        QWidget* window, QSettings* defaults = nullptr, int delayMilliseconds = dumpDelayMilliseconds);

    // Writes the lines for the window now.
    static void dump(QWidget* window);
    // One line per child of `view` (front to back) whose rectangle in window coordinates meets
    // `bandRect`, each followed by its own children one level deeper.
    static void logOverlapping(QWidget* view, int depth, const QRect& bandRect);
};

} // namespace tavlon
