/*
 * Turns pasted data into the path of an image file, trying local file URLs first and raw image
 * data second. Files are used where they lie; raw data is encoded in memory and then written
 * beside the destination.
 */
#include "Comparison/PastedImage.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include "Support/AtomicFile.h"

namespace tavlon {

std::expected<std::optional<QString>, QString> pastedImageFile(const QMimeData* pasted, const QString& destination)
{
    if (!pasted)
        return std::nullopt;
    if (pasted->hasUrls()) {
        for (const QUrl& url : pasted->urls()) {
            if (!url.isLocalFile())
                continue;
            const QString path = url.toLocalFile();
            if (QFileInfo(path).isFile() && !QImageReader::imageFormat(path).isEmpty())
                return path;
        }
    }
    if (!pasted->hasImage())
        return std::nullopt;
    const QImage image = qvariant_cast<QImage>(pasted->imageData());
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoding before any file is touched means a failure here leaves the disk as it was; it
    // counts as nothing pasted.
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;

    const QFileInfo info(destination);
    // Just the last extension is replaced: /tmp/a.b.tiff becomes /tmp/a.b.png.
    const QString target = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".png");
    // The pasted side lies in the scratch folder: one of our own files, private to the user.
    if (std::expected<void, QString> written = writeFileAtomically(target, png); !written)
        return std::unexpected(written.error());
    return target;
}

} // namespace tavlon
