#pragma once

#include "RowModel/DiffPalette.h"

namespace tavlon {

// The process-wide colours that follow the active light and dark themes. They start with the
// built-in values below; the theme store replaces them when it applies themes. Main thread only.
struct ThemePalette {
    DynamicColor accent;
    DynamicColor paneBackground;
    DynamicColor text;
    DynamicColor secondaryText;
    DynamicColor searchHit;
    DynamicColor currentSearchHit;
    DynamicColor searchHitBorder;

    // The built-in colours, before any theme was applied.
    static ThemePalette defaults();
    // The colours in force now.
    static ThemePalette& shared();

    bool operator==(const ThemePalette&) const = default;
};

} // namespace tavlon
