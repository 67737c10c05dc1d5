/*
 * Turns a pixel copy format into its fixed, untranslated label.
 */
#include "Image/PixelCopyFormat.h"

namespace tavlon {

QString title(PixelCopyFormat format)
{
    switch (format) {
    case PixelCopyFormat::hex:
        return QStringLiteral("Hex");
    case PixelCopyFormat::css:
        return QStringLiteral("CSS");
    case PixelCopyFormat::components:
        return QStringLiteral("RGBA Values");
    case PixelCopyFormat::swiftUI:
        return QStringLiteral("SwiftUI Color");
    }
    // A value matching no case above ends here and yields a null QString.
    return {};
}

} // namespace tavlon
