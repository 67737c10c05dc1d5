#pragma once

#include <QtGui/QIcon>

namespace tavlon {

// The application's icon: the desktop theme's "dev.hollowmere.tavlon" (the one the desktop entry
// names, installed with it), else the copy built into the application.
QIcon applicationIcon();

// The icon's name in icon themes and in the desktop entry's Icon= key.
inline constexpr const char* applicationIconName = "dev.hollowmere.tavlon";

} // namespace tavlon
