#include "Image/ImageComparison.h"

#include <QtCore/QFile>
#include <QtGui/QImageReader>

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

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

} // namespace

QByteArray rasterFormat(const QString& path)
{
    if (!isRegularFile(path))
        return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format.isEmpty() || !isComparedFormat(format) || !reader.canRead())
        return {};
    return format;
}

bool isImage(const QString& path) { return !rasterFormat(path).isEmpty(); }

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
