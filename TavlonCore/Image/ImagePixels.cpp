#include "Image/ImagePixels.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtGui/QColorSpace>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <QtCore/QThread>
#include <QtGui/QRgba64>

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

// Runs fn(band, first, last) over consecutive bands of rows, the first on the calling thread and
// the others on threads of their own. The bands only compute: nothing in them waits on a pool.
template <class Fn> void inBands(int height, int threads, Fn fn)
{
    const int bandHeight = (height + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        const int first = t * bandHeight;
        if (first < height)
            workers.emplace_back([&fn, t, first, last = std::min(height, first + bandHeight)] { fn(t, first, last); });
    }
    fn(0, 0, std::min(height, bandHeight));
    for (std::thread& worker : workers)
        worker.join();
}

// Which canvas pixels differ in their decoded values: per row, a bit per pixel, or nothing for a
// row without differences (most rows of most pairs), and the largest difference of one channel
// in 8-bit steps.
struct DecodedDifferences {
    std::vector<std::vector<quint64>> rows;
    int maxDelta = 0;
    const quint64* row(int y) const
    {
        const std::vector<quint64>& bits = rows[static_cast<size_t>(y)];
        return bits.empty() ? nullptr : bits.data();
    }
};

// The 32-bit formats whose words read as 0xAARRGGBB with straight alpha (RGB32's alpha is 0xFF).
bool isStraightArgb32(const QImage& image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
}

// One row of an image as straight 16-bit RGBA, converted without any colour management.
void straightRow(const QImage& image, int y, std::vector<quint64>& out)
{
    QImage line(image.constScanLine(y), image.width(), 1, image.bytesPerLine(), image.format());
    if (!image.colorTable().isEmpty())
        line.setColorTable(image.colorTable());
    const QImage converted = line.convertToFormat(QImage::Format_RGBA64);
    out.resize(static_cast<size_t>(image.width()));
    if (converted.isNull())
        std::fill(out.begin(), out.end(), 0);
    else
        std::memcpy(out.data(), converted.constScanLine(0), out.size() * sizeof(quint64));
}

// Compares the two decoded images as they are placed on the canvas (top-left, transparent black
// where an image does not reach; every fully transparent pixel counts as transparent black).
DecodedDifferences decodedDifferences(const QImage& left, const QImage& right, int width, int height, int threads)
{
    DecodedDifferences found;
    found.rows.resize(static_cast<size_t>(height));
    const size_t words = static_cast<size_t>(width + 63) / 64;
    const bool sameLayout = left.format() == right.format() && left.colorTable() == right.colorTable();
    const bool words32 = isStraightArgb32(left) && isStraightArgb32(right);
    std::vector<int> deltas(static_cast<size_t>(threads), 0);
    inBands(height, threads, [&](int band, int first, int last) {
        std::vector<quint64> leftValues;
        std::vector<quint64> rightValues;
        int& maxDelta = deltas[static_cast<size_t>(band)];
        for (int y = first; y < last; ++y) {
            const int leftEnd = y < left.height() ? left.width() : 0;
            const int rightEnd = y < right.height() ? right.width() : 0;
            if (sameLayout && leftEnd == width && rightEnd == width
                && std::memcmp(left.constScanLine(y), right.constScanLine(y), (qsizetype(width) * left.depth() + 7) / 8) == 0)
                continue;
            std::vector<quint64>* bits = &found.rows[static_cast<size_t>(y)];
            const auto mark = [&](int x) {
                if (bits->empty())
                    bits->assign(words, 0);
                (*bits)[static_cast<size_t>(x) / 64] |= quint64(1) << (x % 64);
            };
            if (words32) {
                const auto* l = reinterpret_cast<const QRgb*>(leftEnd ? left.constScanLine(y) : nullptr);
                const auto* r = reinterpret_cast<const QRgb*>(rightEnd ? right.constScanLine(y) : nullptr);
                for (int x = 0; x < width; ++x) {
                    QRgb a = x < leftEnd ? l[x] : 0;
                    QRgb b = x < rightEnd ? r[x] : 0;
                    a = qAlpha(a) == 0 ? 0 : a;
                    b = qAlpha(b) == 0 ? 0 : b;
                    if (a == b)
                        continue;
                    mark(x);
                    maxDelta = qMax(maxDelta, qMax(qMax(std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b))),
                        qMax(std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)))));
                }
                continue;
            }
            if (leftEnd)
                straightRow(left, y, leftValues);
            if (rightEnd)
                straightRow(right, y, rightValues);
            for (int x = 0; x < width; ++x) {
                QRgba64 a = QRgba64::fromRgba64(x < leftEnd ? leftValues[static_cast<size_t>(x)] : 0);
                QRgba64 b = QRgba64::fromRgba64(x < rightEnd ? rightValues[static_cast<size_t>(x)] : 0);
                a = a.alpha() == 0 ? QRgba64::fromRgba64(0) : a;
                b = b.alpha() == 0 ? QRgba64::fromRgba64(0) : b;
                if (quint64(a) == quint64(b))
                    continue;
                mark(x);
                const int delta = qMax(qMax(std::abs(int(a.red()) - int(b.red())), std::abs(int(a.green()) - int(b.green()))),
                    qMax(std::abs(int(a.blue()) - int(b.blue())), std::abs(int(a.alpha()) - int(b.alpha()))));
                maxDelta = qMax(maxDelta, (delta + 256) / 257);
            }
        }
    });
    found.maxDelta = *std::max_element(deltas.begin(), deltas.end());
    return found;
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

void limitReaderAllocations()
{
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr qint64 megabyte = 1024 * 1024;
        QImageReader::setAllocationLimit(int((ImageComparison::maximumCanvasPixels * 8 + megabyte - 1) / megabyte));
    });
}

std::optional<QSize> headerSize(const QString& path)
{
    const QByteArray format = ImageComparison::rasterFormat(path);
    if (format.isEmpty())
        return std::nullopt;
    // No reader is asked anything of a file whose blocks run past its end: the sides its header
    // states, read without one, make it an image that does not decode.
    const StatedBlocks blocks = statedBlocks(path, format);
    switch (blocks.data) {
    case PixelData::noHeader:
        return std::nullopt;
    case PixelData::notHeld:
        return blocks.size && blocks.size->isValid() ? blocks.size : std::nullopt;
    case PixelData::held:
        break;
    }
    if (format == "ico") {
        // Qt's reader states 256 for any icon of 256 pixels or more, and decodes the size inside.
        const std::optional<QSize> icon = iconSize(path);
        return icon && icon->isValid() ? icon : std::nullopt;
    }
    limitReaderAllocations();
    QImageReader reader(path, format);
    QSize size = reader.size();
    // Qt's reader states the height of a BMP whose rows run top-down as it is stored: negative.
    if (format == "bmp" && size.width() >= 0 && size.height() < 0 && size.height() > std::numeric_limits<int>::min())
        size.setHeight(-size.height());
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
    const QSize size = *stated;
    if (qint64(size.width()) * qint64(size.height()) > ImageComparison::maximumCanvasPixels)
        return std::nullopt;
    // A file that cannot hold the pixels it claims is refused before the reader allocates them.
    if (statedPixelData(path, format, size) != PixelData::held)
        return std::nullopt;
    limitReaderAllocations();
    QImageReader reader(path, format);
    reader.setAutoTransform(false);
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
    if (width <= 0 || height <= 0
        || qint64(width) * qint64(height) > ImageComparison::maximumCanvasPixels)
        return analysis;
    const int threads = qint64(width) * height < 1'000'000 ? 1 : std::clamp(QThread::idealThreadCount(), 1, 8);

    // The decoded values decide which pixels differ, before the conversion to sRGB for display
    // can merge values (dark tones of a gamma-tagged image fall together there).
    const DecodedDifferences decoded = decodedDifferences(leftImage, rightImage, width, height, threads);

    const std::optional<QImage> leftCanvas = rasterize(std::move(leftImage), width, height);
    if (!leftCanvas)
        return analysis;
    const std::optional<QImage> rightCanvas = rasterize(std::move(rightImage), width, height);
    if (!rightCanvas)
        return analysis;

    // Rows in bands across threads; each band keeps its own counts, merged in band order. A pixel
    // differs when its decoded values differ, or when the two sides show it differently (their
    // colour profiles differ).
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
            const quint64* differs = decoded.row(y);
            const int leftEnd = y < left.height() ? left.width() : 0;
            const int rightEnd = y < right.height() ? right.width() : 0;
            for (int x = 0; x < width; ++x, l += 4, r += 4) {
                if (x < leftEnd)
                    widen(band.left, l);
                if (x < rightEnd)
                    widen(band.right, r);
                const bool decodedDiffers = differs && (differs[x / 64] >> (x % 64) & 1) != 0;
                if (!decodedDiffers && std::memcmp(l, r, 4) == 0)
                    continue;
                const int delta = qMax(qMax(std::abs(l[0] - r[0]), std::abs(l[1] - r[1])),
                    qMax(std::abs(l[2] - r[2]), std::abs(l[3] - r[3])));
                ++band.differing;
                band.maxDelta = qMax(band.maxDelta, delta);
            }
        }
    };
    std::vector<Band> bands(static_cast<size_t>(threads));
    inBands(height, threads, [&](int band, int first, int last) { scan(first, last, bands[static_cast<size_t>(band)]); });
    DiffResult& result = analysis.result;
    ChannelRanges leftRanges;
    ChannelRanges rightRanges;
    qint64 differing = 0;
    int maxDelta = decoded.maxDelta;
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
