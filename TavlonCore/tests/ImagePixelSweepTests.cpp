#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QtEndian>
#include <QtGui/QColorSpace>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "Image/ImageComparison.h"
#include "Image/ImagePixels.h"
#include "ImageFiles.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
namespace images = tavlon::testing::images;

namespace {

using Random = std::mt19937;

int between(Random& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

// The kinds of pixels a generated image holds, each in the format a file of it decodes to.
enum class PixelKind { rgb, rgba, grey, grey16, rgba16, rgb16, palette, paletteAlpha, mono };
constexpr PixelKind pixelKinds[] = { PixelKind::rgb, PixelKind::rgba, PixelKind::grey, PixelKind::grey16,
    PixelKind::rgba16, PixelKind::rgb16, PixelKind::palette, PixelKind::paletteAlpha, PixelKind::mono };

const char* kindName(PixelKind kind)
{
    constexpr const char* names[]
        = { "rgb", "rgba", "grey", "grey16", "rgba16", "rgb16", "palette", "palette+alpha", "mono" };
    return names[int(kind)];
}

bool isPalette(PixelKind kind)
{
    return kind == PixelKind::palette || kind == PixelKind::paletteAlpha || kind == PixelKind::mono;
}

// An alpha that is often fully opaque or fully transparent, the values rules turn on.
int randomAlpha(Random& random)
{
    switch (between(random, 0, 3)) {
    case 0:
        return 0;
    case 1:
        return 255;
    default:
        return between(random, 1, 254);
    }
}

// One random pixel value of the kind, written through the format's own setter.
void paint(QImage& image, PixelKind kind, int x, int y, Random& random)
{
    switch (kind) {
    case PixelKind::rgb:
        image.setPixel(x, y, qRgb(between(random, 0, 255), between(random, 0, 255), between(random, 0, 255)));
        break;
    case PixelKind::rgba:
        image.setPixel(x, y,
            qRgba(between(random, 0, 255), between(random, 0, 255), between(random, 0, 255), randomAlpha(random)));
        break;
    case PixelKind::grey:
        image.scanLine(y)[x] = uchar(between(random, 0, 255));
        break;
    case PixelKind::grey16:
        reinterpret_cast<quint16*>(image.scanLine(y))[x] = quint16(between(random, 0, 65535));
        break;
    case PixelKind::rgba16:
    case PixelKind::rgb16: {
        const int alpha = kind == PixelKind::rgb16
            ? 65535
            : randomAlpha(random) * 257 + (between(random, 0, 1) ? 0 : -between(random, 0, 200));
        reinterpret_cast<QRgba64*>(image.scanLine(y))[x]
            = QRgba64::fromRgba64(quint16(between(random, 0, 65535)), quint16(between(random, 0, 65535)),
                quint16(between(random, 0, 65535)), quint16(std::clamp(alpha, 0, 65535)));
        break;
    }
    case PixelKind::palette:
    case PixelKind::paletteAlpha:
    case PixelKind::mono:
        image.setPixel(x, y, uint(between(random, 0, int(image.colorCount()) - 1)));
        break;
    }
}

QImage blank(PixelKind kind, int width, int height, Random& random)
{
    switch (kind) {
    case PixelKind::rgb:
        return QImage(width, height, QImage::Format_RGB32);
    case PixelKind::rgba:
        return QImage(width, height, QImage::Format_ARGB32);
    case PixelKind::grey:
        return QImage(width, height, QImage::Format_Grayscale8);
    case PixelKind::grey16:
        return QImage(width, height, QImage::Format_Grayscale16);
    case PixelKind::rgba16:
        return QImage(width, height, QImage::Format_RGBA64);
    case PixelKind::rgb16:
        return QImage(width, height, QImage::Format_RGBX64);
    case PixelKind::mono: {
        QImage image(width, height, QImage::Format_Mono);
        image.setColorTable({ qRgb(between(random, 0, 255), 0, 0), qRgb(0, 0, between(random, 0, 255)) });
        return image;
    }
    case PixelKind::palette:
    case PixelKind::paletteAlpha: {
        QImage image(width, height, QImage::Format_Indexed8);
        QList<QRgb> colours;
        const int count = between(random, 0, 1) ? between(random, 2, 16) : 256;
        for (int i = 0; i < count; ++i)
            colours << qRgb(between(random, 0, 255), between(random, 0, 255), between(random, 0, 255));
        if (kind == PixelKind::paletteAlpha)
            colours[between(random, 0, count - 1)] &= 0x00ffffff; // GIF keeps one transparent entry
        image.setColorTable(colours);
        return image;
    }
    }
    return {};
}

QImage randomImage(PixelKind kind, int width, int height, Random& random)
{
    QImage image = blank(kind, width, height, random);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            paint(image, kind, x, y, random);
    return image;
}

// A GIF of a palette image written uncompressed: 9-bit LZW codes, each a pixel's index, with a
// clear code often enough that the code width never grows. The transparent entry, if any, is
// named in a graphic control block.
QByteArray gifOf(const QImage& image)
{
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, image.colorTable());
    QList<QRgb> colours = indexed.colorTable();
    int transparent = -1;
    for (int i = 0; i < colours.size(); ++i)
        if (qAlpha(colours[i]) == 0 && transparent < 0)
            transparent = i;
    int bits = 1;
    while ((1 << bits) < colours.size())
        ++bits;
    const auto little = [](QByteArray& out, int value) { out += char(value & 0xff), out += char(value >> 8 & 0xff); };
    QByteArray out("GIF89a");
    little(out, indexed.width());
    little(out, indexed.height());
    out += char(0x80 | (bits - 1)), out += '\0', out += '\0';
    for (int i = 0; i < (1 << bits); ++i) {
        const QRgb colour = i < colours.size() ? colours[i] : 0;
        out += char(qRed(colour)), out += char(qGreen(colour)), out += char(qBlue(colour));
    }
    if (transparent >= 0) {
        out += QByteArray::fromHex("21f90401");
        little(out, 0);
        out += char(transparent), out += '\0';
    }
    out += ',';
    little(out, 0), little(out, 0), little(out, indexed.width()), little(out, indexed.height());
    out += '\0';
    out += char(8); // minimum code size: codes of 9 bits
    QByteArray data;
    quint32 pending = 0;
    int pendingBits = 0;
    const auto code = [&](int value) {
        pending |= quint32(value) << pendingBits;
        pendingBits += 9;
        while (pendingBits >= 8) {
            data += char(pending & 0xff);
            pending >>= 8;
            pendingBits -= 8;
        }
    };
    int sinceClear = 0;
    code(256);
    for (int y = 0; y < indexed.height(); ++y) {
        for (int x = 0; x < indexed.width(); ++x) {
            if (sinceClear == 200) {
                code(256);
                sinceClear = 0;
            }
            code(indexed.constScanLine(y)[x]);
            ++sinceClear;
        }
    }
    code(257);
    if (pendingBits > 0)
        data += char(pending & 0xff);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out += char(block.size());
        out += block;
    }
    out += '\0';
    out += ';';
    return out;
}

QByteArray encoded(const QImage& image, const char* format)
{
    if (qstrcmp(format, "gif") == 0)
        return gifOf(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// The formats a kind of image is written in here: every format keeps what it can hold, and
// the comparison is checked against the file as decoded, lossy or not.
QList<const char*> formatsFor(PixelKind kind)
{
    switch (kind) {
    case PixelKind::rgb:
        return { "png", "bmp", "jpeg" };
    case PixelKind::rgba:
        return { "png", "bmp" };
    case PixelKind::grey:
        return { "png", "bmp", "jpeg" };
    case PixelKind::grey16:
    case PixelKind::rgba16:
    case PixelKind::rgb16:
        return { "png" };
    case PixelKind::palette:
        return { "png", "bmp", "gif" };
    case PixelKind::paletteAlpha:
        return { "png", "gif" };
    case PixelKind::mono:
        return { "png", "bmp", "gif" };
    }
    return {};
}

// The comparison of two decoded images, pixel by pixel and obviously so: each image placed at the
// top-left of the shared canvas in 8-bit premultiplied sRGB (zero beyond it); a pixel differs when
// its straight decoded values differ (every fully transparent value being transparent black) or
// when the two canvases hold different bytes; the largest difference of one channel in 8-bit
// steps over both; the ranges of each image's own pixels from its canvas, un-premultiplied.
struct Reference {
    ImagePixels::DiffResult result;
    QImage leftCanvas;
    QImage rightCanvas;
};

QImage canvasOf(const QImage& image, int width, int height)
{
    const QImage converted = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage canvas(width, height, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(0);
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(converted.constScanLine(y), qsizetype(image.width()) * 4, canvas.scanLine(y));
    return canvas;
}

int straight(int channel, int alpha)
{
    if (alpha == 0)
        return 0;
    if (alpha == 255)
        return channel;
    return std::min(255, (channel * 255 + alpha / 2) / alpha);
}

Reference reference(const QImage& left, const QImage& right)
{
    const int width = std::max(left.width(), right.width());
    const int height = std::max(left.height(), right.height());
    Reference made;
    made.leftCanvas = canvasOf(left, width, height);
    made.rightCanvas = canvasOf(right, width, height);
    ImagePixels::DiffResult& result = made.result;
    result.dimensionsMatch = left.size() == right.size();
    result.width = width;
    result.height = height;
    result.totalPixels = qint64(width) * height;
    const auto decoded = [](const QImage& image, int x, int y) {
        if (x >= image.width() || y >= image.height())
            return QRgba64::fromRgba64(0);
        const QRgba64 value = image.pixelColor(x, y).rgba64();
        return value.alpha() == 0 ? QRgba64::fromRgba64(0) : value;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uchar* l = made.leftCanvas.constScanLine(y) + x * 4;
            const uchar* r = made.rightCanvas.constScanLine(y) + x * 4;
            if (x < left.width() && y < left.height())
                result.leftRanges.include(straight(l[0], l[3]), straight(l[1], l[3]), straight(l[2], l[3]), l[3]);
            if (x < right.width() && y < right.height())
                result.rightRanges.include(straight(r[0], r[3]), straight(r[1], r[3]), straight(r[2], r[3]), r[3]);
            const QRgba64 a = decoded(left, x, y);
            const QRgba64 b = decoded(right, x, y);
            int decodedDelta = 0;
            for (auto [p, q] : { std::pair { a.red(), b.red() }, { a.green(), b.green() }, { a.blue(), b.blue() },
                     { a.alpha(), b.alpha() } })
                decodedDelta = std::max(decodedDelta, std::abs(int(p) - int(q)));
            int canvasDelta = 0;
            for (int c = 0; c < 4; ++c)
                canvasDelta = std::max(canvasDelta, std::abs(l[c] - r[c]));
            if (decodedDelta == 0 && canvasDelta == 0)
                continue;
            ++result.differingPixels;
            result.maxChannelDelta = std::max({ result.maxChannelDelta, canvasDelta, (decodedDelta + 256) / 257 });
        }
    }
    result.identical = result.differingPixels == 0;
    return made;
}

// The second image of a pair, made from the first as one of the shapes below.
enum class Shape { sameFile, samePixelsOtherFormat, onePixel, allDifferent, otherSize, transparentColours };

QImage variant(const QImage& first, PixelKind kind, Shape shape, Random& random)
{
    QImage second = first.copy();
    switch (shape) {
    case Shape::sameFile:
    case Shape::samePixelsOtherFormat:
        break;
    case Shape::onePixel:
        paint(second, kind, between(random, 0, first.width() - 1), between(random, 0, first.height() - 1), random);
        break;
    case Shape::allDifferent:
        second = randomImage(kind, first.width(), first.height(), random);
        break;
    case Shape::otherSize: {
        const int width = std::max(1, first.width() + between(random, -3, 3));
        const int height = std::max(1, first.height() + between(random, -3, 3));
        second = blank(kind, width, height, random);
        if (isPalette(kind))
            second.setColorTable(first.colorTable());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                paint(second, kind, x, y, random);
        // The part both cover is the first image's.
        const int sharedWidth = std::min(width, first.width());
        for (int y = 0; y < std::min(height, first.height()); ++y) {
            if (first.depth() >= 8)
                std::copy_n(first.constScanLine(y), qsizetype(sharedWidth) * first.depth() / 8, second.scanLine(y));
            else
                for (int x = 0; x < sharedWidth; ++x)
                    second.setPixel(x, y, uint(first.pixelIndex(x, y)));
        }
        break;
    }
    case Shape::transparentColours:
        // Every transparent pixel given another colour where the format keeps colour under no alpha.
        if (kind == PixelKind::rgba)
            for (int y = 0; y < second.height(); ++y)
                for (int x = 0; x < second.width(); ++x)
                    if (qAlpha(second.pixel(x, y)) == 0)
                        second.setPixel(
                            x, y, qRgba(between(random, 0, 255), between(random, 0, 255), between(random, 0, 255), 0));
        break;
    }
    return second;
}

constexpr const char* shapeNames[]
    = { "same file", "same pixels, other format", "one pixel", "all different", "other size", "transparent colours" };

QImage readBack(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
}

// The file with its header claiming another size: PNG's IHDR (its checksum made again, so the
// reader believes it), BMP's info header, GIF's screen and first frame. JPEG: none.
QByteArray claiming(QByteArray bytes, const char* format, qint64 width, qint64 height)
{
    if (qstrcmp(format, "png") == 0 && bytes.size() >= 33) {
        QByteArray header = bytes.mid(16, 13);
        qToBigEndian<quint32>(quint32(width), header.data());
        qToBigEndian<quint32>(quint32(height), header.data() + 4);
        return bytes.left(8) + images::pngChunk("IHDR", header) + bytes.mid(33);
    }
    if (qstrcmp(format, "bmp") == 0 && bytes.size() >= 26) {
        qToLittleEndian<qint32>(qint32(width), bytes.data() + 18);
        qToLittleEndian<qint32>(qint32(height), bytes.data() + 22);
        return bytes;
    }
    if (qstrcmp(format, "gif") == 0 && bytes.size() >= 13) {
        qToLittleEndian<quint16>(quint16(width), bytes.data() + 6);
        qToLittleEndian<quint16>(quint16(height), bytes.data() + 8);
        const qsizetype frame = bytes.indexOf(',', 13);
        if (frame > 0 && frame + 9 <= bytes.size()) {
            qToLittleEndian<quint16>(quint16(width), bytes.data() + frame + 5);
            qToLittleEndian<quint16>(quint16(height), bytes.data() + frame + 7);
        }
        return bytes;
    }
    return {};
}

// What a damaged file may give: nothing, or an image of the size its header states and within
// the cap, never a crash or an allocation of what the header claims.
void expectRefusedOrBounded(const QString& path)
{
    const std::optional<QImage> image = ImagePixels::loadImage(path);
    if (!image)
        return;
    EXPECT_EQ(std::optional(image->size()), ImagePixels::headerSize(path));
    EXPECT_LE(qint64(image->width()) * image->height(), ImageComparison::maximumCanvasPixels);
}

} // namespace

// Generated pairs of files, written with the image writers at test time (GIF by a plain encoder
// here), compared as the comparison reads them: each file decodes to what its reader gives, and
// the result and both canvases equal the reference's. A few pairs pass a million canvas pixels,
// where the comparison splits the canvas across threads.
TEST(ImagePixels, GeneratedPairsAgreeWithAPixelByPixelComparison)
{
    constexpr unsigned start = 20261217; // the generator's start: a failure names its case to replay
    constexpr int pairs = 300;
    Random random(start);
    TempFolder folder;
    for (int index = 0; index < pairs; ++index) {
        const bool large = index % 100 == 99;
        const PixelKind kind = large ? (index % 200 == 99 ? PixelKind::rgba : PixelKind::rgb)
                                     : pixelKinds[between(random, 0, int(std::size(pixelKinds)) - 1)];
        const auto shape = Shape(between(random, 0, int(std::size(shapeNames)) - 1));
        const int width
            = large ? between(random, 1000, 1100) : (between(random, 0, 9) == 0 ? 1 : between(random, 1, 37));
        const int height = large ? 1001 : (between(random, 0, 9) == 0 ? 1 : between(random, 1, 23));
        const QList<const char*> formats = formatsFor(kind);
        const char* leftFormat = formats[between(random, 0, int(formats.size()) - 1)];
        const char* rightFormat
            = shape == Shape::samePixelsOtherFormat ? formats[between(random, 0, int(formats.size()) - 1)] : leftFormat;
        const QString name
            = QStringLiteral("case %1 (generator's start %2): %3 %4×%5, %6 against %7, %8")
                  .arg(index)
                  .arg(start)
                  .arg(QLatin1String(kindName(kind)))
                  .arg(width)
                  .arg(height)
                  .arg(QLatin1String(leftFormat), QLatin1String(rightFormat), QLatin1String(shapeNames[int(shape)]));
        SCOPED_TRACE(name.toStdString());

        const QImage first = randomImage(kind, width, height, random);
        const QImage second = variant(first, kind, shape, random);
        const QByteArray leftBytes = encoded(first, leftFormat);
        const QByteArray rightBytes = shape == Shape::sameFile ? leftBytes : encoded(second, rightFormat);
        ASSERT_FALSE(leftBytes.isEmpty() || rightBytes.isEmpty());
        const QString leftPath
            = folder.write(QStringLiteral("%1-left.%2").arg(index).arg(QLatin1String(leftFormat)), leftBytes);
        const QString rightPath
            = folder.write(QStringLiteral("%1-right.%2").arg(index).arg(QLatin1String(rightFormat)), rightBytes);

        const QImage leftRead = readBack(leftPath);
        const QImage rightRead = readBack(rightPath);
        ASSERT_FALSE(leftRead.isNull() || rightRead.isNull());
        // Written untagged, read untagged: the canvases are the decoded pixels without conversion.
        ASSERT_FALSE(leftRead.colorSpace().isValid() && leftRead.colorSpace() != QColorSpace(QColorSpace::SRgb));
        ASSERT_FALSE(rightRead.colorSpace().isValid() && rightRead.colorSpace() != QColorSpace(QColorSpace::SRgb));

        const std::optional<QImage> left = ImagePixels::loadImage(leftPath);
        const std::optional<QImage> right = ImagePixels::loadImage(rightPath);
        ASSERT_TRUE(left && right);
        EXPECT_EQ(*left, leftRead);
        EXPECT_EQ(*right, rightRead);
        EXPECT_EQ(ImagePixels::headerSize(leftPath), leftRead.size());
        EXPECT_EQ(ImagePixels::headerSize(rightPath), rightRead.size());

        const Reference expected = reference(leftRead, rightRead);
        // Handed over unshared, as the comparison's load hands them, so a canvas may be made in place.
        const ImagePixels::Analysis analysis = ImagePixels::analyze(std::move(*left), std::move(*right));
        EXPECT_EQ(analysis.result, expected.result)
            << "differing " << analysis.result.differingPixels << " expected " << expected.result.differingPixels
            << "; largest delta " << analysis.result.maxChannelDelta << " expected " << expected.result.maxChannelDelta;
        ASSERT_TRUE(analysis.rasters);
        const auto& [leftRaster, rightRaster] = *analysis.rasters;
        EXPECT_EQ(leftRaster.canvas, expected.leftCanvas);
        EXPECT_EQ(rightRaster.canvas, expected.rightCanvas);
        EXPECT_EQ(QSize(leftRaster.width, leftRaster.height), leftRead.size());
        EXPECT_EQ(QSize(rightRaster.width, rightRaster.height), rightRead.size());
        EXPECT_EQ(QSize(leftRaster.canvasWidth, leftRaster.canvasHeight),
            QSize(expected.result.width, expected.result.height));
        if (shape == Shape::sameFile) {
            EXPECT_TRUE(analysis.result.identical);
        }

        // The left file cut short, and claiming another size: refused, or decoded within bounds.
        const QString cut = folder.write(QStringLiteral("%1-cut.%2").arg(index).arg(QLatin1String(leftFormat)),
            leftBytes.left(between(random, 0, int(leftBytes.size()) - 1)));
        expectRefusedOrBounded(cut);
        const qint64 claims[] = { 0, 1, width + 1, 65535, 100'000, 1'000'000'000, qint64(1) << 31, -3 };
        const QByteArray lying
            = claiming(leftBytes, leftFormat, claims[between(random, 0, 7)], claims[between(random, 0, 7)]);
        if (!lying.isEmpty())
            expectRefusedOrBounded(
                folder.write(QStringLiteral("%1-lies.%2").arg(index).arg(QLatin1String(leftFormat)), lying));

        if (::testing::Test::HasFailure())
            return; // one case in full is enough to replay
    }
}
