#include "Image/PastedImage.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryFile>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <algorithm>

#include "Support/AtomicFile.h"
#include "Image/ImageComparison.h"
#include "Image/ImagePixels.h"
#include "Sessions/FileURL.h"

namespace tavlon {
namespace {

std::optional<QByteArray> asPng(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return encoded;
}

// Pasted image data decoded as the comparison decodes a file, from a private temporary copy: its
// header and blocks are checked before a reader reads it, so data that claims far more than it
// holds is refused rather than allocated.
std::optional<QImage> decodedPaste(const QByteArray& data)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tavlon-paste-XXXXXX"));
    if (data.isEmpty() || !file.open() || file.write(data) != data.size() || !file.flush())
        return std::nullopt;
    return ImagePixels::loadImage(file.fileName());
}

// PNG as it is (the comparison checks it as it checks any file); any other image type the
// comparison decodes, re-encoded as PNG.
std::optional<QByteArray> pastedPng(const QMimeData& pasted)
{
    const QByteArray png = pasted.data(QStringLiteral("image/png"));
    if (!png.isEmpty())
        return png;
    bool offersImageData = false;
    for (const QString& format : pasted.formats()) {
        if (!format.startsWith(QLatin1String("image/")) || format == QLatin1String("image/svg+xml"))
            continue;
        offersImageData = true;
        const std::optional<QImage> image = decodedPaste(pasted.data(format));
        if (!image)
            continue;
        if (auto encoded = asPng(*image))
            return encoded;
    }
    // An image put on the clipboard by this process. Another's image is offered as image data too,
    // which the platform would decode unchecked for it: data refused above is not asked for again.
    if (!offersImageData && pasted.hasImage())
        return asPng(qvariant_cast<QImage>(pasted.imageData()));
    return std::nullopt;
}

} // namespace

std::expected<std::optional<QString>, QString> pastedImageFile(const QMimeData* pasted, const QString& destination)
{
    if (!pasted)
        return std::nullopt;
    for (const QUrl& url : pasted->urls()) {
        const std::optional<QString> path = plainLocalPath(url);
        if (path && ImageComparison::isImage(*path))
            return *path;
    }
    // Text on the clipboard wins over image data. Only text itself counts: QMimeData::hasText()
    // also answers true for file addresses, which would refuse the rendering of a copied drawing.
    const QStringList formats = pasted->formats();
    if (std::any_of(formats.begin(), formats.end(), [](const QString& format) {
            return format == QLatin1String("text/plain") || format.startsWith(QLatin1String("text/plain;"));
        }))
        return std::nullopt;
    const std::optional<QByteArray> png = pastedPng(*pasted);
    if (!png)
        return std::nullopt;
    const QFileInfo info(destination);
    const QString target = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".png");
    // The pasted side lies in the scratch folder: one of our own files, private to the user.
    if (std::expected<void, QString> written = writeFileAtomically(target, *png); !written)
        return std::unexpected(written.error());
    return target;
}

} // namespace tavlon
