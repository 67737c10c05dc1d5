#pragma once

#include <QtGui/QColor>

namespace tavlon {

// A colour from sRGB components between 0 and 1, as the palettes write their colours.
inline QColor rgb(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

} // namespace tavlon
