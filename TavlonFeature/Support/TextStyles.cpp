#include "Support/TextStyles.h"

#include <QtGui/QGuiApplication>

namespace tavlon {

QFont textFont(TextStyle style, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    double size = 13;
    switch (style) {
    case TextStyle::title2: size = 17; break;
    case TextStyle::headline:
        size = 13;
        if (weight == QFont::Normal)
            weight = QFont::DemiBold;
        break;
    case TextStyle::body: size = 13; break;
    case TextStyle::subheadline: size = 11; break;
    case TextStyle::caption: size = 10; break;
    case TextStyle::caption2: size = 9; break;
    }
    // Sizes are given in points of the original design, which are the desktop's pixels.
    font.setPixelSize(int(size));
    font.setWeight(weight);
    return font;
}

} // namespace tavlon
