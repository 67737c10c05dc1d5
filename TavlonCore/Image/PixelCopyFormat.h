#pragma once

#include <QtCore/QString>

#include "Support/RawValueEnum.h"

namespace tavlon {

// A text format in which the pixel inspector copies a colour. The chosen format's raw value
// is stored in the settings ("image.pixelCopyFormat"). `swiftUI` writes the colour as a
// SwiftUI colour literal; its name is kept because it is the stored text.
enum class PixelCopyFormat { hex, css, components, swiftUI };

template <> struct RawValueTable<PixelCopyFormat> {
    static constexpr std::array<RawValueCase<PixelCopyFormat>, 4> cases { {
        { PixelCopyFormat::hex, "hex" },
        { PixelCopyFormat::css, "css" },
        { PixelCopyFormat::components, "components" },
        { PixelCopyFormat::swiftUI, "swiftUI" },
    } };
};

// "Hex", "CSS", "RGBA Values", "SwiftUI Color".
QString title(PixelCopyFormat format);

} // namespace tavlon
