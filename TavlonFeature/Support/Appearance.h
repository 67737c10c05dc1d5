#pragma once

#include <QtGui/QPalette>

namespace tavlon {

enum class Appearance { light, dark };

// The appearance the interface is drawn in: "TAVLON_FORCE_APPEARANCE" ("light" or "dark")
// wins; otherwise dark when the palette's window colour is darker than its text colour
// (Qt 6.4 has no colour-scheme hint).
Appearance appearanceFor(const QPalette& palette);
Appearance currentAppearance();

} // namespace tavlon
