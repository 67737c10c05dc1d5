/*
 * Picks a mode's label in one switch without a default label, so compilers can warn when an added
 * mode has none.
 */
#include "Settings/ImageViewMode.h"

namespace tavlon {

QString title(ImageViewMode mode)
{
    switch (mode) {
    case ImageViewMode::twoUp:
        return QStringLiteral("Two-up");
    case ImageViewMode::difference:
        return QStringLiteral("Difference");
    case ImageViewMode::onion:
        return QStringLiteral("Onion skin");
    case ImageViewMode::split:
        return QStringLiteral("Split");
    }
    return {};
}

} // namespace tavlon
