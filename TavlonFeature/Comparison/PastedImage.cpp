#include "Comparison/PastedImage.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include "Comparison/SideFileWriter.h"

namespace tavlon {

std::optional<QString> pastedImageFile(const QMimeData* pasted, const QString& destination)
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
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;

    const QFileInfo info(destination);
    const QString target = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".png");
    if (!writeSideFile(target, png))
        return std::nullopt;
    return target;
}

} // namespace tavlon
