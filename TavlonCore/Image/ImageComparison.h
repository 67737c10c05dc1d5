#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace tavlon {

// Whether files are images that the image comparison shows. Decided by content, never by the
// name: a PNG named .txt is an image, a text file named .png is not; a file is an image only when
// its first image decodes, so text that starts like an image's signature is text, or when it has
// more pixels than are compared and a whole binary header says so (it is then too large to compare). Vector and text image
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
// Whether the file's header is that of an image we compare, decided without decoding its pixels,
// so a large photograph is recognised in a moment. PNG, JPEG, TIFF and WebP start with a binary
// signature and their readers state a size only from a well-formed header (PNG's IHDR with its
// checksum, JPEG's frame header), so text that starts with a signature is refused here. A file
// whose header is whole but whose pixels are damaged counts as an image: its decoding fails later,
// with an error of its own. Formats whose signatures text can start with (GIF, BMP, PBM, PGM, PPM)
// and the rest are asked isImage, as their readers validate little of the header.
bool looksLikeImage(const QString& path);
PairKind pairKind(const QString& left, const QString& right);
bool eitherIsImage(const QString& left, const QString& right);

// The reader's format name of a raster image file recognised by its signature ("png", "jpeg" …),
// or empty when the file is not one we compare. Nothing is decoded: the file may still be no image.
QByteArray rasterFormat(const QString& path);

} // namespace ImageComparison

} // namespace tavlon
