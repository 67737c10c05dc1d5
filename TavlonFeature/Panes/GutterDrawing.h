#pragma once

// Small drawing helpers shared by the gutters beside the text (line numbers,
// the unified two-column ruler, the blame column).

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>

#include "Support/SrgbColor.h"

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
