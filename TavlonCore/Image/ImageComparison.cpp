#include "Image/ImageComparison.h"

#include <QtCore/QFile>
#include <QtGui/QImageReader>

#include "Image/ImagePixels.h"
#include "Image/PixelDataBounds.h"

#include <sys/stat.h>

namespace tavlon::ImageComparison {
namespace {

// Raster formats whose files start with a signature of their own. The readers of TGA and WBMP
// guess from a few bytes and would take ordinary binary files for images; SVG, XPM and XBM are
// text.
bool isComparedFormat(const QByteArray& format)
{
    static const QByteArrayList formats {"png", "jpeg", "jpg", "gif", "bmp", "tiff", "tif", "webp", "ico", "icns",
        "pbm", "pgm", "ppm", "mng"};
    return formats.contains(format.toLower());
}

// Formats with a binary signature whose reader states a size only from a well-formed header.
bool statesSizeFromValidHeader(const QByteArray& format)
{
    static const QByteArrayList formats {"png", "jpeg", "jpg", "tiff", "tif", "webp"};
    return formats.contains(format.toLower());
}

// Formats whose header is binary and walked or checked whole before a size is believed (see
// PixelDataBounds.h); not the text headers of PBM, PGM and PPM.
bool hasBinaryHeader(const QByteArray& format)
{
    static const QByteArrayList formats {"png", "jpeg", "jpg", "tiff", "tif", "webp", "gif", "bmp", "ico"};
    return formats.contains(format.toLower());
}

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// Whether the file's first image decodes. A signature alone takes text for an image: a CSV that
// starts "BMW," has the BMP one, notes that start "P1:" or "P2P" those of PBM and PGM, prose that
// starts "GIF89a" the GIF one. Readers that can decode at a smaller size (JPEG, WebP) do, which
// costs a fraction of the whole decoding; a header that claims more than the largest canvas is
// not decoded at all.
bool firstImageDecodes(const QString& path, const QByteArray& format)
{
    const std::optional<QSize> size = ImagePixels::headerSize(path);
    if (!size)
        return false;
    const qint64 pixels = qint64(size->width()) * qint64(size->height());
    // A whole header over too few bytes for its pixels: an image cut short, whose decoding fails
    // (and would cost the whole raster it claims), not text. Without a whole header of its format
    // the file is not decoded at all: the readers allocate what a broken header claims.
    switch (ImagePixels::statedPixelData(path, format, *size)) {
    case ImagePixels::PixelData::notHeld:
        return true;
    case ImagePixels::PixelData::noHeader:
        return false;
    case ImagePixels::PixelData::held:
        break;
    }
    // More pixels than are compared: an image, too large to compare, where the format's header
    // is binary and checked whole; a text header (PBM, PGM, PPM) could be any text's first words.
    if (pixels > maximumCanvasPixels)
        return hasBinaryHeader(format);
    ImagePixels::limitReaderAllocations();
    QImageReader reader(path, format);
    reader.setAutoTransform(false);
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(size->scaled(QSize(64, 64), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return !reader.read().isNull();
}

} // namespace

QByteArray rasterFormat(const QString& path)
{
    if (!isRegularFile(path))
        return {};
    ImagePixels::limitReaderAllocations();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format.isEmpty() || !isComparedFormat(format) || !reader.canRead())
        return {};
    return format;
}

bool isImage(const QString& path)
{
    const QByteArray format = rasterFormat(path);
    return !format.isEmpty() && firstImageDecodes(path, format);
}

bool looksLikeImage(const QString& path)
{
    const QByteArray format = rasterFormat(path);
    if (format.isEmpty())
        return false;
    if (!statesSizeFromValidHeader(format))
        return firstImageDecodes(path, format);
    const std::optional<QSize> size = ImagePixels::headerSize(path);
    return size && !size->isEmpty();
}

PairKind pairKind(const QString& left, const QString& right)
{
    const bool leftIs = isImage(left);
    const bool rightIs = isImage(right);
    if (leftIs && rightIs)
        return {PairKind::Kind::bothImages, false};
    if (leftIs || rightIs)
        return {PairKind::Kind::imageVsText, leftIs};
    return {PairKind::Kind::neither, false};
}

bool eitherIsImage(const QString& left, const QString& right) { return isImage(left) || isImage(right); }

} // namespace tavlon::ImageComparison
