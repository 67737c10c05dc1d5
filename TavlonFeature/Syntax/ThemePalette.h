#pragma once

#include "Syntax/DiffPalette.h"
#include "Syntax/SyntaxTheme.h"

#include <QtGui/QPalette>

#include <optional>

namespace tavlon {

// The process-wide colours that follow the active light and dark themes. They start with the
// built-in values below; the theme store replaces them whenever it applies the active themes.
// Main thread only.
struct ThemePalette {
    DynamicColor accent;
    // The text panes' background and the chrome shades derived from it: slightly darker (lighter
    // in dark) for bars and headers, fainter for lists, deeper for the tab strip.
    DynamicColor paneBackground;
    DynamicColor shadedBackground;
    DynamicColor faintBackground;
    DynamicColor deepBackground;
    // Plain text of the panes, and the three strengths of chrome text derived from it.
    DynamicColor text;
    DynamicColor primaryText;
    DynamicColor secondaryText;
    DynamicColor tertiaryText;
    // Search hits, the current hit, the outline of hits and the hits' marks in the change map.
    DynamicColor searchHit;
    DynamicColor currentSearchHit;
    DynamicColor searchHitBorder;
    DynamicColor searchHitMinimap;

    // The built-in colours, before any theme was applied.
    static ThemePalette defaults();
    // The colours of the active themes: each appearance's half from its theme, else from the
    // system's colours; with a forced appearance, the system's colours of that appearance on
    // both sides. The themes passed are already the ones the appearance shows.
    static ThemePalette applying(const std::optional<SyntaxTheme>& light, const std::optional<SyntaxTheme>& dark,
        std::optional<Appearance> forced);
    // The system's colour of a role under an appearance: the application palette's when it is of
    // that appearance (Qt 6.4 knows only the current scheme), else the built-in value.
    static QColor systemColor(QPalette::ColorRole role, Appearance appearance);
    // The colours in force now.
    static ThemePalette& shared();

    bool operator==(const ThemePalette&) const = default;
};

} // namespace tavlon
