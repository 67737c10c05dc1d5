#pragma once

// Small drawing helpers shared by the gutters beside the text (line numbers,
// the unified two-column ruler, the blame column).

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>

#include <algorithm>
#include <cstdint>

namespace tavlon::gutter {

// The fixed-pitch face the gutters draw line numbers in.
inline QFont defaultNumberFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(10);
    font.setWeight(QFont::Normal);
    return font;
}

// The colour with its alpha multiplied by the factor (clamped to 0…1), so a
// translucent ink stays proportionally fainter.
inline QColor withAlpha(QColor color, double factor)
{
    color.setAlphaF(float(std::clamp(color.alphaF() * factor, 0.0, 1.0)));
    return color;
}

// How many decimal digits a non-negative number prints with (0 has one).
inline int decimalDigits(std::int64_t value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

} // namespace tavlon::gutter
