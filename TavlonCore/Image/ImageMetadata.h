#pragma once

#include <QtCore/QString>

#include <optional>

namespace tavlon {

// The facts of one image file, read from its header and container without decoding pixels.
struct ImageMetadata {
    int pixelWidth = 0;
    int pixelHeight = 0;
    qint64 byteCount = 0;
    std::optional<QString> typeIdentifier; // the MIME type found by content, "image/png"
    std::optional<QString> formatName;     // its description, "PNG image"
    std::optional<double> dpiWidth;        // only when above zero
    std::optional<double> dpiHeight;
    bool hasAlpha = false;
    std::optional<QString> colorSpaceName; // the embedded profile's description

    // None when the file is not an image we compare.
    static std::optional<ImageMetadata> read(const QString& path);

    // "72 dpi", "300 × 150 dpi"; none without a horizontal resolution.
    std::optional<QString> resolutionText() const;
    // "1920 × 1080".
    QString dimensionsText() const;

    bool operator==(const ImageMetadata&) const = default;
};

} // namespace tavlon
