#pragma once

#include "RowModel/DiffPalette.h"

namespace tavlon {

// The process-wide colours that follow the active light and dark themes. They start with the
// built-in values below; the theme store replaces them when it applies themes. Main thread only.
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
    // The colours in force now.
    static ThemePalette& shared();

    bool operator==(const ThemePalette&) const = default;
};

} // namespace tavlon
