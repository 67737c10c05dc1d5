#include "Image/ImagePixels.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtGui/QColorSpace>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <QtCore/QThread>

#include "Image/ImageComparison.h"
#include "Image/PixelDataBounds.h"

namespace tavlon::ImagePixels {
namespace {

// (c × 255 + a / 2) / a for every stored alpha and channel.
const std::array<std::array<unsigned char, 256>, 256>& unpremultiplyTable()
{
    static const auto table = [] {
        std::array<std::array<unsigned char, 256>, 256> made {};
        for (int a = 0; a < 256; ++a) {
            for (int c = 0; c < 256; ++c) {
                int value = 0;
                if (a == 255)
                    value = c;
                else if (a > 0)
                    value = qMin(255, (c * 255 + a / 2) / a);
                made[a][c] = static_cast<unsigned char>(value);
            }
        }
        return made;
    }();
    return table;
}

DiffResult failure(int width, int height, bool dimensionsMatch)
{
    DiffResult result;
    result.dimensionsMatch = dimensionsMatch;
    result.width = width;
    result.height = height;
    result.totalPixels = qint64(width) * qint64(height);
    return result;
}

} // namespace

int unpremultiplied(int channel, int alpha) { return unpremultiplyTable()[alpha & 255][channel & 255]; }

QString ChannelRange::text() const
{
    if (isEmpty())
        return QStringLiteral("\u2014");
    return QStringLiteral("%1\u2013%2").arg(minimum).arg(maximum);
}

std::optional<PixelValue> Raster::pixel(int x, int y) const
{
    if (!contains(x, y) || canvas.isNull() || x >= canvas.width() || y >= canvas.height())
        return std::nullopt;
    const uchar* p = canvas.constScanLine(y) + qsizetype(x) * 4;
    const int a = p[3];
    return PixelValue {unpremultiplied(p[0], a), unpremultiplied(p[1], a), unpremultiplied(p[2], a), a};
}

std::optional<QSize> headerSize(const QString& path)
{
    const QByteArray format = ImageComparison::rasterFormat(path);
    if (format.isEmpty())
        return std::nullopt;
    QImageReader reader(path, format);
    QSize size = reader.size();
    if (!size.isValid() && format == "gif") {
        // Qt's GIF reader states no size; the logical screen in the header does.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray header = file.read(10);
            if (header.size() == 10)
                size = QSize(qFromLittleEndian<quint16>(header.constData() + 6), qFromLittleEndian<quint16>(header.constData() + 8));
        }
    }
    return size.isValid() ? std::optional(size) : std::nullopt;
}

std::optional<QImage> loadImage(const QString& path)
{
    const QByteArray format = ImageComparison::rasterFormat(path);
    if (format.isEmpty())
        return std::nullopt;
    const std::optional<QSize> stated = headerSize(path);
    if (!stated)
        return std::nullopt; // no size, no way to bound the decoding
    QImageReader reader(path, format);
    reader.setAutoTransform(false);
    const QSize size = *stated;
    {
        const qint64 pixels = qint64(size.width()) * qint64(size.height());
        if (pixels > ImageComparison::maximumCanvasPixels)
            return std::nullopt;
        // A file too short for the pixels it claims is refused before the reader allocates them.
        if (!holdsStatedPixels(path, format))
            return std::nullopt;
        // Qt refuses images over 128 MB by default; allow what the cap allows, in 16-bit depth.
        reader.setAllocationLimit(static_cast<int>(qMax<qint64>(128, pixels * 8 / (1024 * 1024) + 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (qint64(image.width()) * image.height() > ImageComparison::maximumCanvasPixels)
        return std::nullopt;
    return image;
}

std::optional<QImage> rasterize(QImage image, int canvasWidth, int canvasHeight)
{
    if (canvasWidth <= 0 || canvasHeight <= 0
        || qint64(canvasWidth) * qint64(canvasHeight) > ImageComparison::maximumCanvasPixels)
        return std::nullopt;
    // Untagged images are taken as sRGB; tagged ones are converted into it.
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        if (image.depth() > 32)
            image.convertTo(QImage::Format_RGBA64);
        else if (image.format() != QImage::Format_RGBA8888 && image.format() != QImage::Format_ARGB32)
            image.convertTo(QImage::Format_RGBA8888);
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(QColorSpace());
    if (image.width() == canvasWidth && image.height() == canvasHeight)
        return image; // already the canvas: shares its pixels
    QImage canvas(canvasWidth, canvasHeight, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), image);
    painter.end();
    return canvas;
}

Analysis analyze(QImage leftImage, QImage rightImage)
{
    // Only the sizes are kept: the pixels go to the canvases, in place where they can.
    const QSize left = leftImage.size();
    const QSize right = rightImage.size();
    const int width = qMax(left.width(), right.width());
    const int height = qMax(left.height(), right.height());
    const bool dimensionsMatch = left == right;
    Analysis analysis;
    analysis.result = failure(width, height, dimensionsMatch);
    if (width <= 0 || height <= 0)
        return analysis;
    const std::optional<QImage> leftCanvas = rasterize(std::move(leftImage), width, height);
    if (!leftCanvas)
        return analysis;
    const std::optional<QImage> rightCanvas = rasterize(std::move(rightImage), width, height);
    if (!rightCanvas)
        return analysis;

    // Rows in bands across threads; each band keeps its own counts, merged in band order.
    struct Band {
        ChannelRanges left;
        ChannelRanges right;
        qint64 differing = 0;
        int maxDelta = 0;
    };
    const auto& table = unpremultiplyTable();
    const auto scan = [&](int first, int last, Band& band) {
        const auto widen = [&table](ChannelRanges& ranges, const uchar* p) {
            const int a = p[3];
            ranges.include(table[a][p[0]], table[a][p[1]], table[a][p[2]], a);
        };
        for (int y = first; y < last; ++y) {
            const uchar* l = leftCanvas->constScanLine(y);
            const uchar* r = rightCanvas->constScanLine(y);
            const int leftEnd = y < left.height() ? left.width() : 0;
            const int rightEnd = y < right.height() ? right.width() : 0;
            for (int x = 0; x < width; ++x, l += 4, r += 4) {
                if (x < leftEnd)
                    widen(band.left, l);
                if (x < rightEnd)
                    widen(band.right, r);
                if (std::memcmp(l, r, 4) == 0)
                    continue;
                const int delta = qMax(qMax(std::abs(l[0] - r[0]), std::abs(l[1] - r[1])),
                    qMax(std::abs(l[2] - r[2]), std::abs(l[3] - r[3])));
                ++band.differing;
                band.maxDelta = qMax(band.maxDelta, delta);
            }
        }
    };
    const int threads = qint64(width) * height < 1'000'000 ? 1 : std::clamp(QThread::idealThreadCount(), 1, 8);
    std::vector<Band> bands(static_cast<size_t>(threads));
    const int bandHeight = (height + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        const int first = t * bandHeight;
        if (first < height)
            workers.emplace_back(scan, first, std::min(height, first + bandHeight), std::ref(bands[static_cast<size_t>(t)]));
    }
    scan(0, std::min(height, bandHeight), bands[0]);
    for (std::thread& worker : workers)
        worker.join();
    DiffResult& result = analysis.result;
    ChannelRanges leftRanges;
    ChannelRanges rightRanges;
    qint64 differing = 0;
    int maxDelta = 0;
    const auto merge = [](ChannelRanges& into, const ChannelRanges& from) {
        for (auto [a, b] : {std::pair {&into.red, &from.red}, std::pair {&into.green, &from.green},
                 std::pair {&into.blue, &from.blue}, std::pair {&into.alpha, &from.alpha}}) {
            if (!b->isEmpty()) {
                a->include(b->minimum);
                a->include(b->maximum);
            }
        }
    };
    for (const Band& band : bands) {
        merge(leftRanges, band.left);
        merge(rightRanges, band.right);
        differing += band.differing;
        maxDelta = qMax(maxDelta, band.maxDelta);
    }
    result.identical = differing == 0;
    result.differingPixels = differing;
    result.maxChannelDelta = maxDelta;
    result.leftRanges = leftRanges;
    result.rightRanges = rightRanges;
    analysis.rasters = std::pair {Raster {width, height, left.width(), left.height(), *leftCanvas},
        Raster {width, height, right.width(), right.height(), *rightCanvas}};
    return analysis;
}

} // namespace tavlon::ImagePixels
