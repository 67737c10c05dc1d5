#pragma once

#include <QtCore/QString>

#include <array>
#include <optional>

#include "Image/PixelCopyFormat.h"

namespace tavlon {

// One colour: sRGB channels 0–255, not premultiplied; alpha 255 is opaque.
struct PixelValue {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 255;
    bool operator==(const PixelValue&) const = default;
};

// The colours of both images at one image position; a side is absent where its image does not
// reach.
struct PixelSample {
    enum class Side { a, b }; // the left image, the right image

    int x = 0;
    int y = 0;
    std::optional<PixelValue> left;
    std::optional<PixelValue> right;

    const std::optional<PixelValue>& value(Side side) const { return side == Side::a ? left : right; }
    std::optional<QString> text(Side side, PixelCopyFormat format) const;
    // "A <left>  B <right>", or the one side present.
    std::optional<QString> copyText(PixelCopyFormat format) const;
    // "12, 40".
    QString coordinatesText() const;
    // Right minus left per channel (red, green, blue, alpha); both sides needed, as below.
    std::optional<std::array<int, 4>> delta() const;
    // "+3, 0, -12, +255".
    std::optional<QString> deltaText() const;
    std::optional<double> deltaE() const;
    // Two decimals: "0.64".
    std::optional<QString> deltaEText() const;
    std::optional<bool> isExactMatch() const;

    bool operator==(const PixelSample&) const = default;
};

// The colour in the format (PixelCopyFormat table): "#1E90FF", "rgb(30 144 255 / 50%)" …
QString formattedColor(PixelCopyFormat format, int red, int green, int blue, int alpha);
inline QString formattedColor(PixelCopyFormat format, const PixelValue& value)
{
    return formattedColor(format, value.red, value.green, value.blue, value.alpha);
}
// The format's text of the colour (30, 144, 255, 255), shown beside each format's name.
QString formatSample(PixelCopyFormat format);

// CIE Lab and the CIEDE2000 difference of sRGB colours (alpha takes no part).
namespace ColorDifference {
std::array<double, 3> lab(int red, int green, int blue);
double deltaE(const PixelValue& first, const PixelValue& second);
} // namespace ColorDifference

} // namespace tavlon
