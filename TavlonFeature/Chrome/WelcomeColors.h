#pragma once

#include <QtGui/QColor>

class QWidget;

namespace tavlon {

// The colours of the welcome screen for one widget: the active themes' chrome colours in the
// widget's appearance, and the desktop-neutral strengths drawn from the themes' text.
struct WelcomeColors {
    QColor shadedBackground;
    QColor primary;
    QColor secondary;
    QColor tertiary;
    // Faint lines, such as the drop zone's border while it waits.
    QColor quaternary;
    QColor accent;
    // Warnings: a refused drop.
    QColor orange;
    bool isDark = false;

    static WelcomeColors of(const QWidget* widget);
};

} // namespace tavlon
