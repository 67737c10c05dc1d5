#pragma once

#include <QtGui/QPalette>

#include <optional>

namespace tavlon {

enum class Appearance { light, dark };

// What "TAVLON_FORCE_APPEARANCE" forces: exactly "light" or "dark"; any other value, in
// another letter case too, forces nothing.
std::optional<Appearance> forcedAppearance();

// The appearance the interface is drawn in: the forced one wins; otherwise dark when the
// palette's window colour is darker than its text colour (Qt 6.4 has no colour-scheme hint).
Appearance appearanceFor(const QPalette& palette);
Appearance currentAppearance();

} // namespace tavlon
