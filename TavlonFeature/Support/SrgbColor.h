#pragma once

#include <QtGui/QColor>

#include <algorithm>

namespace tavlon {

// A colour from sRGB components between 0 and 1, as the palettes write their colours.
inline QColor rgb(double red, double green, double blue, double alpha = 1.0)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

// The colour with its opacity set to alpha (clamped to 0…1).
inline QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

// The colour with its opacity multiplied by factor (clamped to 0…1), so a translucent ink stays
// proportionally fainter.
inline QColor scaledAlpha(QColor color, double factor)
{
    color.setAlphaF(float(std::clamp(color.alphaF() * factor, 0.0, 1.0)));
    return color;
}

} // namespace tavlon
