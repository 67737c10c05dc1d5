#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace tavlon {

// Whether files are images that the image comparison shows. Decided by content, never by the
// name: a PNG named .txt is an image, a text file named .png is not; a file is an image only when
// its first image decodes, so text that starts like an image's signature is text. Vector and text image
// formats (SVG, XPM, XBM) count as text and are compared as text. Reads only the start of a
// regular file (never a FIFO or a device); safe on any thread.
namespace ImageComparison {

struct PairKind {
    enum class Kind { imageVsText, bothImages, neither };
    Kind kind = Kind::neither;
    bool imageOnLeft = false; // imageVsText only
    bool operator==(const PairKind&) const = default;
};

// The largest canvas compared: 100,000,000 pixels (10000 × 10000 passes). A header that claims
// more is refused before any pixel is decoded, so a few hundred bytes cannot ask for gigabytes.
inline constexpr qint64 maximumCanvasPixels = 100'000'000;

bool isImage(const QString& path);
PairKind pairKind(const QString& left, const QString& right);
bool eitherIsImage(const QString& left, const QString& right);

// The reader's format name of a raster image file recognised by its signature ("png", "jpeg" …),
// or empty when the file is not one we compare. Nothing is decoded: the file may still be no image.
QByteArray rasterFormat(const QString& path);

} // namespace ImageComparison

} // namespace tavlon
