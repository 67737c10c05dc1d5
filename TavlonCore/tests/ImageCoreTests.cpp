#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>
#include <QtGui/QColorSpace>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <cmath>
#include <cstring>
#include <iostream>

#include <zlib.h>

#include "Image/ImageComparison.h"
#include "Image/ImageMetadata.h"
#include "Image/ImagePixels.h"
#include "Image/PixelValue.h"
#include "ImageFiles.h"
#include "BuildLocations.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
namespace images = tavlon::testing::images;

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

QImage filled(int w, int h, QColor colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

// The PNG with its pHYs chunk replaced by `phys` (none: removed).
QByteArray withPhys(const QByteArray& png, const QByteArray& phys)
{
    QByteArray out = png.left(8);
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IHDR") {
            out += png.mid(at, 12 + length);
            if (!phys.isEmpty())
                out += images::pngChunk("pHYs", phys);
        } else if (type != "pHYs") {
            out += png.mid(at, 12 + length);
        }
        at += 12 + length;
    }
    return out;
}

QByteArray physOf(double xDpi, double yDpi)
{
    QByteArray data(9, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(std::lround(xDpi / 0.0254)), data.data());
    qToBigEndian<quint32>(static_cast<quint32>(std::lround(yDpi / 0.0254)), data.data() + 4);
    data[8] = 1;
    return data;
}

// An animated GIF of two 1 × 1 frames, each after its graphic control block.
QByteArray twoFrameGif()
{
    const QByteArray control = QByteArray::fromHex("21f9040100000000");
    const QByteArray frame = QByteArray::fromHex("2c000000000100010000" "0202440100");
    return QByteArray::fromHex("47494638396101000100800000ffffff000000") + control + frame + control + frame
        + QByteArray::fromHex("3b");
}

} // namespace

TEST(ImageComparison, DecidesByContent)
{
    TempFolder folder;
    const QByteArray png = encoded(filled(4, 3, Qt::red), "png");
    struct Case {
        QString name;
        QByteArray bytes;
        bool image;
    };
    const QList<Case> cases {
        {"png.txt", png, true},
        {"text.png", "just some words\n", false},
        {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>", false},
        {"doc.pdf", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n", false},
        {"empty.png", "", false},
        {"header.h", "#define x_width 1\n#define x_height 1\nstatic char x_bits[] = {0x00};\n", false},
        {"anim.gif", twoFrameGif(), true},
        {"photo.tif", encoded(filled(2, 2, Qt::blue), "tiff"), true},
        // Text that starts like an image's signature is text: only a file that decodes is an image.
        {"cars.csv", "BMW,320i,2019,blue\nAudi,A4,2020,red\n", false},
        {"todo.txt", "P1: ship the fix\nP2: write the tests\n", false},
        {"peers.md", "P2P networks share files between equals.\n", false},
        {"formats.txt", "GIF89a is the version of the format that brought animation.\n", false},
        {"pnm.txt", "P6\n4 4\n255\nnot enough pixels\n", false},
        {"truncated.png", png.left(png.size() - 20), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageComparison::isImage(folder.write(c.name, c.bytes)), c.image) << qPrintable(c.name);
    EXPECT_FALSE(ImageComparison::isImage(folder.filePath("missing.png")));
    const auto kind = ImageComparison::pairKind(folder.filePath("drawing.svg"), folder.filePath("png.txt"));
    EXPECT_EQ(kind, (ImageComparison::PairKind {ImageComparison::PairKind::Kind::imageVsText, false}));
    EXPECT_EQ(ImageComparison::pairKind(folder.filePath("png.txt"), folder.filePath("anim.gif")).kind,
        ImageComparison::PairKind::Kind::bothImages);
    const auto gif = ImageMetadata::read(folder.filePath("anim.gif"));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->dimensionsText(), "1 \u00d7 1");
}

TEST(ImageMetadata, ResolutionCaption)
{
    struct Case {
        std::optional<double> x, y;
        std::optional<QString> text;
    };
    const QList<Case> cases {
        {72, 72, "72 dpi"},
        {72.4, 71.6, "72 dpi"},
        {300, 150, "300 \u00d7 150 dpi"},
        {300.5, 300.4, "301 \u00d7 300 dpi"},
        {std::nullopt, 72, std::nullopt},
        {72, std::nullopt, "72 dpi"},
    };
    for (const Case& c : cases) {
        ImageMetadata metadata;
        metadata.dpiWidth = c.x;
        metadata.dpiHeight = c.y;
        EXPECT_EQ(metadata.resolutionText(), c.text);
    }
    ImageMetadata huge;
    huge.dpiWidth = 1e300;
    EXPECT_TRUE(huge.resolutionText().has_value());
}

TEST(ImageMetadata, ReadsTheContainerWithoutDecoding)
{
    TempFolder folder;
    const QByteArray png = encoded(filled(40, 30, QColor(0, 0, 255, 128)), "png");
    const auto at = ImageMetadata::read(folder.write("a.png", withPhys(png, physOf(300, 150))));
    ASSERT_TRUE(at);
    EXPECT_EQ(at->pixelWidth, 40);
    EXPECT_EQ(at->pixelHeight, 30);
    EXPECT_TRUE(at->hasAlpha);
    EXPECT_EQ(at->typeIdentifier, "image/png");
    EXPECT_EQ(at->formatName, "PNG image");
    EXPECT_EQ(at->resolutionText(), "300 \u00d7 150 dpi");
    EXPECT_EQ(at->byteCount, QFileInfo(folder.filePath("a.png")).size());

    const auto none = ImageMetadata::read(folder.write("b.png", withPhys(png, {})));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->dpiWidth.has_value()); // never Qt's 96 dpi default
    QByteArray zero = physOf(0, 72);
    EXPECT_FALSE(ImageMetadata::read(folder.write("c.png", withPhys(png, zero)))->resolutionText());

    QImage tagged = filled(8, 8, Qt::green, QImage::Format_RGB32);
    tagged.setColorSpace(QColorSpace::DisplayP3);
    tagged.setDotsPerMeterX(std::lround(72 / 0.0254));
    tagged.setDotsPerMeterY(std::lround(72 / 0.0254));
    const auto jpeg = ImageMetadata::read(folder.write("p3.jpg", encoded(tagged, "jpeg")));
    ASSERT_TRUE(jpeg);
    EXPECT_FALSE(jpeg->hasAlpha);
    EXPECT_EQ(jpeg->typeIdentifier, "image/jpeg");
    EXPECT_EQ(jpeg->resolutionText(), "72 dpi");
    EXPECT_TRUE(jpeg->colorSpaceName.has_value());
    EXPECT_FALSE(ImageMetadata::read(folder.write("t.txt", "words")).has_value());
}

// The window's check reads headers only: an image whose header is whole counts even when its
// pixels are damaged (its comparison reports that), while text is refused as the decoding check
// refuses it, a PNG signature followed by text included.
TEST(ImageComparison, DecidesFromTheHeaderWithoutDecoding)
{
    TempFolder folder;
    // Noise does not compress, so half of the file ends well inside its pixel data.
    QImage noise(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y * 31) % 253, (x + y * 17) % 241));
    const QByteArray png = encoded(noise, "png");
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    struct Case {
        QString name;
        QByteArray bytes;
        bool looksLikeImage;
        bool decodes;
    };
    const QList<Case> cases {
        {"photo.png", png, true, true},
        {"photo.jpg", encoded(noise, "jpeg"), true, true},
        {"photo.tif", encoded(noise, "tiff"), true, true},
        {"half.png", png.left(png.size() / 2), true, false},
        {"damaged.png", png.left(png.size() - 40) + QByteArray(28, '\x55') + png.right(12), true, false},
        {"header-only.png", png.left(33), false, false},
        {"notes.txt", signature + "then plain text, line after line\nsecond line\n", false, false},
        {"padding.bin", signature + QByteArray(40, 'x'), false, false},
        {"empty.png", "", false, false},
        {"cars.csv", "BMW,320i,2019,blue\nAudi,A4,2020,red\n", false, false},
        {"formats.txt", "GIF89a is the version of the format that brought animation.\n", false, false},
        {"anim.gif", twoFrameGif(), true, true},
    };
    for (const Case& c : cases) {
        const QString path = folder.write(c.name, c.bytes);
        EXPECT_EQ(ImageComparison::looksLikeImage(path), c.looksLikeImage) << qPrintable(c.name);
        EXPECT_EQ(ImageComparison::isImage(path), c.decodes) << qPrintable(c.name);
    }
    EXPECT_FALSE(ImageComparison::looksLikeImage(folder.filePath("missing.png")));
    EXPECT_FALSE(ImageComparison::looksLikeImage(folder.path()));
}

// Files cut short inside or just after their headers: nothing is read beyond what they hold, and
// none is an image, but for a PNG whose whole header is followed by a chunk cut short before its
// image data: an image that does not decode.
TEST(ImageMetadata, TruncatedHeadersReadWithoutACrash)
{
    TempFolder folder;
    const QImage image = filled(20, 10, QColor(10, 20, 30, 200));
    QImage tagged = image.convertToFormat(QImage::Format_RGB32);
    tagged.setColorSpace(QColorSpace::DisplayP3);
    tagged.setDotsPerMeterX(2835);
    const struct {
        const char* name;
        QByteArray whole;
    } formats[] = {
        {"png", withPhys(encoded(image, "png"), physOf(300, 300))},
        {"jpeg", encoded(tagged, "jpeg")},
        {"gif", twoFrameGif()},
        {"tiff", encoded(tagged, "tiff")},
    };
    for (const auto& format : formats) {
        ASSERT_GT(format.whole.size(), 60) << format.name;
        for (const qsizetype length : {qsizetype(2), qsizetype(6), qsizetype(8), qsizetype(12), qsizetype(16),
                 qsizetype(20), qsizetype(26), qsizetype(33), qsizetype(41)}) {
            // The GIF's first frame is whole at 41 bytes.
            if (length == 41 && std::strcmp(format.name, "gif") == 0)
                continue;
            SCOPED_TRACE(std::string(format.name) + " cut at " + std::to_string(length));
            const QString path = folder.write(QStringLiteral("cut-%1-%2").arg(format.name).arg(length),
                format.whole.left(length));
            EXPECT_EQ(ImageComparison::isImage(path), std::strcmp(format.name, "png") == 0 && length > 33);
            if (const auto metadata = ImageMetadata::read(path)) {
                EXPECT_EQ(metadata->byteCount, length);
                EXPECT_GE(metadata->pixelWidth, 0);
            }
            EXPECT_FALSE(ImagePixels::loadImage(path).has_value());
        }
    }
}

TEST(ImagePixels, RefusesHeadersThatClaimHugeCanvases)
{
    TempFolder folder;
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(100000, ihdr.data());
    qToBigEndian<quint32>(100000, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    const QByteArray bomb = QByteArray("\x89PNG\r\n\x1a\n", 8) + images::pngChunk("IHDR", ihdr)
        + images::pngChunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) + images::pngChunk("IEND", {});
    const QString path = folder.write("bomb.png", bomb);
    ASSERT_TRUE(ImagePixels::headerSize(path));
    EXPECT_EQ(*ImagePixels::headerSize(path), QSize(100000, 100000));
    EXPECT_FALSE(ImagePixels::loadImage(path).has_value());
    EXPECT_FALSE(ImagePixels::rasterize(QImage(1, 1, QImage::Format_ARGB32), 100001, 1000).has_value());
}

TEST(ImagePixels, Analysis)
{
    const QImage wide = filled(100, 50, Qt::white);
    const QImage tall = filled(80, 60, Qt::white);
    const ImagePixels::Analysis sizes = ImagePixels::analyze(wide, tall);
    EXPECT_EQ(sizes.result.width, 100);
    EXPECT_EQ(sizes.result.height, 60);
    EXPECT_EQ(sizes.result.totalPixels, 6000);
    EXPECT_FALSE(sizes.result.dimensionsMatch);
    EXPECT_EQ(sizes.result.differingPixels, 20 * 50 + 80 * 10);

    QImage padded = filled(100, 60, Qt::transparent);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            padded.setPixelColor(x, y, Qt::white);
    EXPECT_TRUE(ImagePixels::compare(wide, padded).identical);

    EXPECT_TRUE(ImagePixels::compare(filled(3, 3, QColor(255, 0, 0, 0)), filled(3, 3, QColor(0, 0, 255, 0))).identical);
    QImage redder = filled(3, 3, QColor(10, 10, 10));
    redder.setPixelColor(1, 1, QColor(11, 10, 10));
    const ImagePixels::DiffResult one = ImagePixels::compare(filled(3, 3, QColor(10, 10, 10)), redder);
    EXPECT_FALSE(one.identical);
    EXPECT_EQ(one.differingPixels, 1);
    EXPECT_GE(one.maxChannelDelta, 1);
    EXPECT_EQ(one.leftRanges.red.text(), "10\u201310");
    EXPECT_EQ(one.rightRanges.red.text(), "10\u201311");
    EXPECT_EQ(ImagePixels::ChannelRange {}.text(), "\u2014");

    // The same pixels through PNG and uncompressed TIFF.
    QImage pattern(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pattern.setPixelColor(x, y, QColor(x * 16, y * 16, 128, 255));
    QImage fromPng, fromTiff;
    fromPng.loadFromData(encoded(pattern, "png"), "png");
    fromTiff.loadFromData(encoded(pattern, "tiff"), "tiff");
    EXPECT_TRUE(ImagePixels::compare(fromPng, fromTiff).identical);
}

namespace {

// An 8-bit RGB PNG of one colour with a gAMA chunk of 1/2.2 and no sRGB or ICC chunk, as image
// tools write by default.
QByteArray gammaTaggedPng(int width, int height, QColor colour)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB
    QByteArray gamma(4, '\0');
    qToBigEndian<quint32>(45455, gamma.data());
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0'; // no filter
        for (int x = 0; x < width; ++x)
            rows += char(colour.red()), rows += char(colour.green()), rows += char(colour.blue());
    }
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + images::pngChunk("IHDR", header) + images::pngChunk("gAMA", gamma)
        + images::pngChunk("IDAT", qCompress(rows).mid(4)) + images::pngChunk("IEND", {});
}

} // namespace

// Which pixels differ is decided on the decoded values: the conversion to sRGB for display
// merges dark tones of a gamma-tagged image, 16-bit values that round to the same byte, and
// partly transparent colours that premultiply alike; none of them may make different images
// "identical". Fully transparent pixels stay equal whatever their colour, and the same values
// shown through different colour profiles differ.
TEST(ImagePixels, IdentityIsDecidedOnTheDecodedValues)
{
    TempFolder folder;
    // Read from files, as the comparison reads them.
    const QString dark = folder.write("dark.png", gammaTaggedPng(2, 2, QColor(2, 2, 2)));
    const QString darker = folder.write("darker.png", gammaTaggedPng(2, 2, QColor(4, 3, 4)));
    const std::optional<QImage> left = ImagePixels::loadImage(dark);
    const std::optional<QImage> right = ImagePixels::loadImage(darker);
    ASSERT_TRUE(left && right);
    ASSERT_TRUE(left->colorSpace().isValid());
    EXPECT_NE(left->colorSpace(), QColorSpace(QColorSpace::SRgb)); // converted for display
    const ImagePixels::Analysis tagged = ImagePixels::analyze(*left, *right);
    ASSERT_TRUE(tagged.rasters);
    // What shows is the same black on both sides: the verdict does not come from it.
    EXPECT_EQ(tagged.rasters->first.pixel(0, 0), tagged.rasters->second.pixel(0, 0));
    EXPECT_FALSE(tagged.result.identical);
    EXPECT_EQ(tagged.result.differingPixels, 4);
    EXPECT_GE(tagged.result.maxChannelDelta, 1);
    const ImagePixels::Analysis same = ImagePixels::analyze(*ImagePixels::loadImage(dark), *ImagePixels::loadImage(dark));
    EXPECT_TRUE(same.result.identical);

    const auto deep = [](int w, int h, quint16 value) {
        QImage image(w, h, QImage::Format_RGBA64);
        image.fill(QColor::fromRgba64(value, value, value));
        return image;
    };
    QImage faint = filled(3, 3, QColor(100, 0, 0, 10));
    faint.setPixelColor(2, 2, QColor(101, 0, 0, 10));
    QImage tagged3 = filled(3, 3, QColor(200, 100, 50));
    tagged3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QImage grey(3, 3, QImage::Format_Grayscale8);
    grey.fill(QColor(7, 7, 7));
    QImage indexed(3, 3, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(9, 9, 9), qRgb(7, 7, 7)});
    indexed.fill(1);
    struct Case {
        const char* name;
        QImage left;
        QImage right;
        qint64 differing;
    } cases[] = {
        {"16-bit values one step apart", deep(3, 2, 1000), deep(3, 2, 1001), 6},
        {"16-bit, equal", deep(3, 2, 1000), deep(3, 2, 1000), 0},
        {"partly transparent, straight red 100 against 101", filled(3, 3, QColor(100, 0, 0, 10)), faint, 1},
        {"transparent in different colours", filled(3, 3, QColor(9, 0, 0, 0)), filled(3, 3, QColor(0, 9, 0, 0)), 0},
        {"the same values through another profile", filled(3, 3, QColor(200, 100, 50)), tagged3, 9},
        {"grey and palette images of the same grey", grey, indexed, 0},
        {"a smaller image padded with transparency", filled(2, 3, Qt::white), [] {
             QImage padded = filled(3, 3, Qt::transparent);
             for (int y = 0; y < 3; ++y)
                 for (int x = 0; x < 2; ++x)
                     padded.setPixelColor(x, y, Qt::white);
             return padded;
         }(), 0},
        {"16-bit against 8-bit of the same colour", deep(2, 2, 0xFFFF), filled(2, 2, Qt::white), 0},
    };
    for (const Case& c : cases) {
        const ImagePixels::DiffResult result = ImagePixels::compare(c.left, c.right);
        EXPECT_EQ(result.differingPixels, c.differing) << c.name;
        EXPECT_EQ(result.identical, c.differing == 0) << c.name;
    }
}

TEST(ImagePixels, PixelReads)
{
    QImage stored(3, 1, QImage::Format_RGBA8888_Premultiplied);
    const uchar values[] = {128, 0, 0, 128, 1, 1, 1, 2, 0, 0, 0, 0};
    std::memcpy(stored.bits(), values, sizeof values);
    const ImagePixels::Raster raster {4, 2, 3, 1, [&] {
        QImage canvas(4, 2, QImage::Format_RGBA8888_Premultiplied);
        canvas.fill(Qt::transparent);
        std::memcpy(canvas.bits(), values, sizeof values);
        return canvas;
    }()};
    EXPECT_EQ(raster.pixel(0, 0), (PixelValue {255, 0, 0, 128}));
    EXPECT_EQ(raster.pixel(1, 0), (PixelValue {128, 128, 128, 2}));
    EXPECT_FALSE(raster.pixel(-1, 0));
    EXPECT_FALSE(raster.pixel(3, 0)); // inside the canvas, outside the image
    EXPECT_FALSE(raster.pixel(0, 1));
}

TEST(ColorDifference, DeltaEAndSamples)
{
    struct Case {
        PixelValue a, b;
        QString text;
    };
    const QList<Case> cases {
        {{0, 0, 0, 255}, {255, 255, 255, 255}, "100.00"},
        {{255, 0, 0, 255}, {0, 0, 255, 255}, "52.88"},
        {{128, 128, 128, 255}, {130, 128, 128, 255}, "1.14"},
        {{255, 0, 0, 255}, {254, 0, 0, 255}, "0.21"},
        {{10, 20, 30, 255}, {10, 20, 30, 0}, "0.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ((PixelSample {0, 0, c.a, c.b}.deltaEText()), c.text);
    const PixelSample alphaOnly {3, 4, PixelValue {10, 20, 30, 255}, PixelValue {10, 20, 30, 0}};
    EXPECT_EQ(alphaOnly.isExactMatch(), false);
    EXPECT_EQ(alphaOnly.deltaText(), "0, 0, 0, -255");
    EXPECT_EQ(alphaOnly.coordinatesText(), "3, 4");
    const PixelSample leftOnly {0, 0, PixelValue {30, 144, 255, 255}, std::nullopt};
    EXPECT_EQ(leftOnly.copyText(PixelCopyFormat::hex), "#1E90FF");
    EXPECT_FALSE(leftOnly.deltaE());
    EXPECT_EQ(alphaOnly.copyText(PixelCopyFormat::components), "A 10, 20, 30, 255  B 10, 20, 30, 0");
}

TEST(PixelCopyFormat, Texts)
{
    struct Case {
        PixelCopyFormat format;
        QString opaque;
        QString half;
    };
    const QList<Case> cases {
        {PixelCopyFormat::hex, "#1E90FF", "#1E90FF80"},
        {PixelCopyFormat::css, "rgb(30 144 255)", "rgb(30 144 255 / 50%)"},
        {PixelCopyFormat::components, "30, 144, 255, 255", "30, 144, 255, 128"},
        {PixelCopyFormat::swiftUI, "Color(.sRGB, red: 0.118, green: 0.565, blue: 1.000)",
            "Color(.sRGB, red: 0.118, green: 0.565, blue: 1.000, opacity: 0.502)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formattedColor(c.format, 30, 144, 255, 255), c.opaque);
        EXPECT_EQ(formattedColor(c.format, 30, 144, 255, 128), c.half);
        EXPECT_EQ(formatSample(c.format), c.opaque);
    }
    EXPECT_EQ(formattedColor(PixelCopyFormat::hex, 0, 0, 0, 0), "#00000000");
    EXPECT_EQ(formattedColor(PixelCopyFormat::css, 0, 0, 0, 254), "rgb(0 0 0 / 100%)");
    EXPECT_EQ(formattedColor(PixelCopyFormat::css, 0, 0, 0, 1), "rgb(0 0 0 / 0%)");
    EXPECT_EQ(formattedColor(PixelCopyFormat::css, 0, 0, 0, 0), "rgb(0 0 0 / 0%)");
}

namespace {

// A BMP header (14 + 40 bytes) of an uncompressed image, followed by `pixelBytes` bytes.
QByteArray bmpHeader(qint32 width, qint32 height, quint16 bitsPerPixel, qint64 pixelBytes)
{
    QByteArray bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    qToLittleEndian<quint32>(quint32(54 + pixelBytes), bytes.data() + 2);
    qToLittleEndian<quint32>(54, bytes.data() + 10);
    qToLittleEndian<quint32>(40, bytes.data() + 14);
    qToLittleEndian<qint32>(width, bytes.data() + 18);
    qToLittleEndian<qint32>(height, bytes.data() + 22);
    qToLittleEndian<quint16>(1, bytes.data() + 26);
    qToLittleEndian<quint16>(bitsPerPixel, bytes.data() + 28);
    return bytes + QByteArray(pixelBytes, '\x7f');
}

// The JPEG with the size in its frame header replaced.
QByteArray withJpegSize(QByteArray jpeg, quint16 width, quint16 height)
{
    const qsizetype frame = jpeg.indexOf(QByteArray::fromHex("ffc0"));
    EXPECT_GT(frame, 0);
    qToBigEndian<quint16>(height, jpeg.data() + frame + 5);
    qToBigEndian<quint16>(width, jpeg.data() + frame + 7);
    return jpeg;
}

// A GIF whose screen and only frame are `width` × `height`, with a few bytes of LZW data.
QByteArray gifClaiming(quint16 width, quint16 height) { return images::gifAfterComments(0, width, height); }

// A 1 × 1 GIF on a screen of `screenWidth` × `screenHeight`, whose whole frame follows `comments`
// empty comment extensions.
QByteArray gifOfOnePixel(int comments, quint16 screenWidth = 1, quint16 screenHeight = 1)
{
    QByteArray bytes = images::gifScreen(screenWidth, screenHeight);
    bytes[10] = char(0x80); // a global colour table of two entries
    bytes += QByteArray::fromHex("ffffff000000");
    for (int i = 0; i < comments; ++i)
        bytes += QByteArray::fromHex("21fe00");
    return bytes + images::gifFrame(1, 1) + QByteArray::fromHex("0202440100" "3b");
}

// An 8-bit BMP of `width` × `height` with a grey colour table, run-length coded as `rle`.
QByteArray rle8Bitmap(qint32 width, qint32 height, const QByteArray& rle)
{
    QByteArray bytes = images::rle8Bmp(width, height).left(54);
    qToLittleEndian<quint32>(0, bytes.data() + 46); // all 256 colours
    qToLittleEndian<quint32>(54 + 1024, bytes.data() + 10);
    for (int i = 0; i < 256; ++i)
        bytes += QByteArray(3, char(i)) + '\0';
    return bytes + rle;
}

// The JPEG with `count` empty comment segments after its start, and `stray` bytes before them.
QByteArray withJpegComments(const QByteArray& jpeg, int count, const QByteArray& stray = {})
{
    return jpeg.left(2) + stray + QByteArray::fromHex("fffe0002").repeated(count) + jpeg.mid(2);
}

// An icon whose only directory entry says 256 × 256 (0 × 0), holding `image` at offset 22.
QByteArray iconHolding(const QByteArray& image, quint16 bitCount)
{
    QByteArray directory(22, '\0');
    qToLittleEndian<quint16>(1, directory.data() + 2);
    qToLittleEndian<quint16>(1, directory.data() + 4);
    qToLittleEndian<quint16>(1, directory.data() + 6 + 4);
    qToLittleEndian<quint16>(bitCount, directory.data() + 6 + 6);
    qToLittleEndian<quint32>(quint32(image.size()), directory.data() + 6 + 8);
    qToLittleEndian<quint32>(22, directory.data() + 6 + 12);
    return directory + image;
}

// The BMP header of an icon of `width` × `height` (the stored height counts the mask too) and
// `dataBytes` bytes of rows after it.
QByteArray iconBitmapClaiming(qint32 width, qint32 height, quint16 bits, qint64 dataBytes)
{
    QByteArray header(40, '\0');
    qToLittleEndian<quint32>(40, header.data());
    qToLittleEndian<qint32>(width, header.data() + 4);
    qToLittleEndian<qint32>(height * 2, header.data() + 8);
    qToLittleEndian<quint16>(1, header.data() + 12);
    qToLittleEndian<quint16>(bits, header.data() + 14);
    return header + QByteArray(dataBytes, '\0');
}


} // namespace

// Qt's BMP, GIF and JPEG readers take a file cut short for a whole image and fill in what is
// missing, so a file of a few dozen bytes could claim (and cost) a raster of 66 million pixels. A
// whole header over too few bytes is an image that does not decode: refused before the reader
// allocates anything, while whole files and files short only of what the format lets them leave
// out still decode, and text is still text.
TEST(ImagePixels, AFileTooShortForThePixelsItClaimsIsAnImageThatDoesNotDecode)
{
    TempFolder folder;
    const QImage small = filled(16, 16, QColor(200, 40, 10));
    const QByteArray bmp = encoded(small.convertToFormat(QImage::Format_RGB32), "bmp");
    const QByteArray jpeg = encoded(small, "jpeg");
    struct Case {
        QString name;
        QByteArray bytes;
        bool isImage;
        bool decodes;
    };
    const QList<Case> cases {
        // 70 bytes that claim 16,647,168 × 4 pixels.
        { "claims.bmp", bmpHeader(16647168, 4, 24, 16), true, false },
        { "whole.bmp", bmp, true, true },
        { "row short.bmp", bmp.left(bmp.size() - 16 * 4), true, false },
        // 4 × 2 at 24 bits: rows of 12 bytes, the last without padding is the same 12.
        { "exact.bmp", bmpHeader(4, 2, 24, 24), true, true },
        { "last row unpadded.bmp", bmpHeader(5, 2, 24, 16 + 15), true, true },
        { "claims.gif", gifClaiming(10000, 6000), true, false },
        { "two frames.gif", twoFrameGif(), true, true },
        { "whole.jpg", jpeg, true, true },
        { "claims.jpg", withJpegSize(jpeg, 10000, 6000), true, false },
        { "cars.csv", "BMW,320i,2019,blue\nAudi,A4,2020,red\n", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = folder.write(c.name, c.bytes);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(ImageComparison::isImage(path), c.isImage);
        EXPECT_EQ(ImagePixels::loadImage(path).has_value(), c.decodes);
        EXPECT_LT(clock.elapsed(), 1000) << "decided without filling a claimed raster";
    }
}

// Qt's readers believe headers: the GIF reader allocates and clears the logical screen before it
// reads a pixel and takes a frame's height for a screen of none, the BMP reader allocates the
// whole raster of a run-length coded file whatever its runs cover, and an icon takes its size
// from the BMP inside it, past the canvas cap. A header that cannot be the file is refused before
// anything is decoded (an image that does not decode), a walk that cannot reach the first image
// refuses the file, and the same files made whole still decode.
TEST(ImagePixels, AHeaderThatCannotBeItsFileIsRefusedBeforeDecoding)
{
    TempFolder folder;
    const QByteArray jpeg = encoded(filled(16, 16, QColor(30, 90, 200)), "jpeg");
    const QByteArray greyJpeg = encoded(filled(16, 16, Qt::gray, QImage::Format_Grayscale8), "jpeg");
    const QByteArray smallPng = encoded(filled(300, 200, Qt::red), "png");
    // A BMP whose rows run top-down states a negative height.
    const QByteArray topDown = bmpHeader(4, -3, 24, 3 * 12);
    struct Case {
        QString name;
        QByteArray bytes;
        bool isImage;
        bool decodes;
    };
    const QList<Case> cases {
        { "9999 comments, whole frame.gif", gifOfOnePixel(9999), true, true },
        { "10001 comments, whole frame.gif", gifOfOnePixel(10001), true, false },
        { "10001 comments, 10000 x 10000.gif", images::gifAfterComments(10001, 10000, 10000), true, false },
        { "screen 1072 x 0, frame 0 x 65351.gif", images::gifOfNoArea(), true, false },
        { "screen of no height, whole frame.gif", gifOfOnePixel(0, 1, 0), true, false },
        { "screen a little larger than its frame.gif", gifOfOnePixel(0, 3, 2), true, true },
        { "screen of 4000 x 4000 over one pixel.gif", gifOfOnePixel(0, 4000, 4000), true, false },
        { "rows top-down.bmp", topDown, true, true },
        { "rle8 claiming 10000 x 10000.bmp", images::rle8Bmp(10000, 10000), true, false },
        { "rle8 whole.bmp", rle8Bitmap(4, 2, QByteArray::fromHex("0405 0000 0406 0001")), true, true },
        { "10001 segments before the frame.jpg", withJpegComments(jpeg, 10001), true, false },
        // 60 KB of comment before a 4:2:0 frame of 10000 × 10000, whose 2.3 million blocks need
        // 290 KB of scans after it: the comment is no part of them.
        { "a long comment before 10000 x 10000.jpg",
            jpeg.left(2) + QByteArray::fromHex("fffeea62") + QByteArray(60000, 'c') + withJpegSize(jpeg, 10000, 10000).mid(2),
            true, false },
        { "9990 segments and stray bytes.jpg", withJpegComments(jpeg, 9990, "\x01\x02\x03"), true, true },
        { "jpeg strip.tif", images::tiffOfOneStrip(16, 16, 7, greyJpeg), true, true },
        { "jpeg strip claiming 10000 x 10000.tif",
            images::tiffOfOneStrip(10000, 10000, 7, withJpegSize(greyJpeg, 10000, 10000)), true, false },
        { "icon claiming 5000 x 5000.ico", iconHolding(iconBitmapClaiming(5000, 5000, 32, 4096), 32), true, false },
        { "icon holding a 300 x 200 png.ico", iconHolding(smallPng, 32), true, true },
        { "icon written by Qt.ico", encoded(filled(48, 32, Qt::blue), "ico"), true, true },
        // Past the canvas cap: a whole binary header is an image (too large to compare, never
        // decoded); a text header says nothing of the file.
        { "png of 16000 x 16000.png",
            images::pngSignature() + images::pngChunk("IHDR", images::pngHeader(16000, 16000, 8, 0))
                + images::pngChunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) + images::pngChunk("IEND", {}),
            true, false },
        { "text claiming 20000 x 20000.pgm", "P2\n20000 20000\n255\n0 0 0 0\n", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = folder.write(c.name, c.bytes);
        EXPECT_EQ(ImageComparison::isImage(path), c.isImage);
        EXPECT_EQ(ImagePixels::loadImage(path).has_value(), c.decodes);
    }
    EXPECT_EQ(ImagePixels::loadImage(folder.filePath("rows top-down.bmp"))->size(), QSize(4, 3));
    // An icon's size is the one its reader decodes, past the 256 its directory can state.
    EXPECT_EQ(ImagePixels::headerSize(folder.filePath("icon holding a 300 x 200 png.ico")), QSize(300, 200));
    EXPECT_EQ(ImagePixels::loadImage(folder.filePath("icon holding a 300 x 200 png.ico"))->size(), QSize(300, 200));
    EXPECT_EQ(ImagePixels::headerSize(folder.filePath("icon claiming 5000 x 5000.ico")), QSize(5000, 5000));
    // 12000 × 12000 in a 2-bit icon whose bytes hold every row of its mask: over the cap, so no
    // longer decoded to a 576 MB raster and its mask. Still an image: one too large to compare.
    const QString overCap = folder.write("icon over the cap.ico",
        iconHolding(iconBitmapClaiming(12000, 12000, 2, qint64(12000) / 8 * 12000 + 1024), 2));
    EXPECT_EQ(ImagePixels::headerSize(overCap), QSize(12000, 12000));
    EXPECT_TRUE(ImageComparison::isImage(overCap));
    EXPECT_FALSE(ImagePixels::loadImage(overCap).has_value());
}

// What one decode costs, measured in a process of its own: the raster a short file or a lying
// header claims is never allocated, and the colour profile a PNG packs with zlib is unpacked only
// up to the largest a profile may be, not to the gigabyte a megabyte of zlib can hold. A
// legitimate 100-megapixel PNG (one grey, a few hundred kilobytes on disk) still opens.
TEST(ImagePixels, WhatAFileClaimsCostsNoMoreMemoryThanItsRealPicture)
{
    TempFolder folder;
    // About 270 KB of zlib that unpacks to 256 MB.
    QByteArray packed;
    {
        z_stream stream {};
        ASSERT_EQ(deflateInit(&stream, 9), Z_OK);
        const QByteArray zeros(1024 * 1024, '\0');
        char out[64 * 1024];
        for (int block = 0; block <= 256; ++block) {
            const bool last = block == 256;
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
            stream.avail_in = last ? 0 : uInt(zeros.size());
            do {
                stream.next_out = reinterpret_cast<Bytef*>(out);
                stream.avail_out = sizeof out;
                deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
                packed.append(out, qsizetype(sizeof out - stream.avail_out));
            } while (stream.avail_out == 0);
        }
        deflateEnd(&stream);
    }
    const QByteArray png = encoded(filled(8, 8, Qt::blue), "png");
    const QByteArray profileBomb = png.left(33) + images::pngChunk("iCCP", QByteArray("bomb\0\0", 6) + packed) + png.mid(33);
    QImage tagged = filled(8, 8, Qt::green, QImage::Format_RGB32);
    tagged.setColorSpace(QColorSpace::DisplayP3);
    const QString taggedPath = folder.write("tagged.png", encoded(tagged, "png"));
    ASSERT_TRUE(ImageMetadata::read(taggedPath)->colorSpaceName.has_value()) << "a real profile is still read";
    const QString bombPath = folder.write("profile.png", profileBomb);
    const auto read = ImageMetadata::read(bombPath);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->colorSpaceName.has_value());

    const struct {
        QString name;
        QByteArray bytes;
        const char* outcome;
    } files[] = {
        { "claims.bmp", bmpHeader(16647168, 4, 24, 16), "image=1 decoded=0" },
        { "claims.gif", gifClaiming(10000, 6000), "image=1 decoded=0" },
        { "claims.jpg", withJpegSize(encoded(tagged, "jpeg"), 10000, 6000), "image=1 decoded=0" },
        { "profile.png", profileBomb, "image=1 decoded=1" },
        { "comments.gif", images::gifAfterComments(10001, 10000, 10000), "image=1 decoded=0" },
        { "no area.gif", images::gifOfNoArea(), "image=1 decoded=0" },
        { "rle8.bmp", images::rle8Bmp(10000, 10000), "image=1 decoded=0" },
        { "segments.jpg", withJpegComments(withJpegSize(encoded(tagged, "jpeg"), 10000, 10000), 10001),
            "image=1 decoded=0" },
        { "jpeg strip.tif",
            images::tiffOfOneStrip(
                10000, 10000, 7, withJpegSize(encoded(filled(16, 16, Qt::gray, QImage::Format_Grayscale8), "jpeg"), 10000, 10000)),
            "image=1 decoded=0" },
        { "grey 10000 x 10000.png", images::greyPng(10000, 10000, 128), "image=1 decoded=1" },
    };
    const auto measured = [&folder](const QString& name, const QByteArray& bytes) {
        tavlon::testing::ChildRun decode;
        decode.program = tavlon::testing::builtProgram("tavlon-test-probe");
        decode.arguments = { QStringLiteral("decode"), folder.write(name, bytes) };
        const QByteArray output = tavlon::testing::runChild(decode).output.trimmed();
        std::cout << "[ decode   ] " << name.toStdString() << " (" << bytes.size() << " bytes): " << output.toStdString()
                  << '\n';
        const qsizetype peak = output.indexOf("peakKiB=");
        return std::pair { output, peak < 0 ? -1 : output.mid(peak + 8).toLongLong() };
    };
    // Blocks that declare far more than their files hold (a PNG text chunk of 1.9 GB …): the
    // metadata, the test and the decoding read none of it.
    for (const images::HeaderLie& lie : images::headerLies()) {
        SCOPED_TRACE(lie.name);
        const auto [output, peakKiB] = measured(QString::fromLatin1(lie.name), lie.bytes);
        EXPECT_TRUE(output.contains("decoded=0")) << output.toStdString();
        EXPECT_GT(peakKiB, 0) << output.toStdString();
        EXPECT_LT(peakKiB, 100 * 1024) << "a declared length was allocated";
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.name.toStdString());
        const auto [output, peakKiB] = measured(file.name, file.bytes);
        EXPECT_TRUE(output.startsWith(file.outcome)) << output.toStdString();
        ASSERT_GE(peakKiB, 0) << output.toStdString();
        if (!file.name.startsWith(u"grey")) {
            EXPECT_LT(peakKiB, 100 * 1024) << "a raster or a profile was allocated";
        }
    }
}

// A block that declares more than its file holds is refused before any reader is asked anything,
// even the size, as some allocate what a block declares before reading it (libpng a whole text
// chunk, before or after the image data): an image that does not decode, whose size is the one its
// header states; so is a text chunk larger than any real one. The same formats with blocks that
// honestly hold what they declare still decode: a large text chunk under the cap, text after the
// image data, a large chunk libpng skips, a JPEG with Exif, a TIFF of many strips with a
// description, WebP and icons as Qt writes them.
TEST(ImagePixels, ABlockThatRunsPastTheEndOfItsFileIsRefusedUnread)
{
    TempFolder folder;
    for (const images::HeaderLie& lie : images::headerLies()) {
        SCOPED_TRACE(lie.name);
        const QString path = folder.write(QString::fromLatin1(lie.name), lie.bytes);
        EXPECT_EQ(ImageComparison::isImage(path), lie.isImage);
        EXPECT_FALSE(ImagePixels::loadImage(path).has_value());
        if (lie.isImage) {
            EXPECT_EQ(ImagePixels::headerSize(path), QSize(16, 16));
            const std::optional<ImageMetadata> metadata = ImageMetadata::read(path);
            ASSERT_TRUE(metadata);
            EXPECT_EQ(metadata->dimensionsText(), "16 \u00d7 16");
        }
    }

    // Exif: the TIFF structure of one orientation entry, after "Exif\0\0".
    QByteArray exif = QByteArray("Exif\0\0", 6) + "II" + QByteArray::fromHex("2a0008000000" "0100" "120103000100000001000000" "00000000");
    QByteArray app1 = QByteArray::fromHex("ffe1") + QByteArray(2, '\0') + exif;
    qToBigEndian<quint16>(quint16(exif.size() + 2), app1.data() + 2);
    const QByteArray jpeg = images::written("jpeg", 40, 30);
    // A 16 × 16 grey TIFF in four strips of four rows, its strips' offsets and counts and its
    // description after the pixels.
    QByteArray stripped(256, '\x60');
    QByteArray offsets(16, '\0');
    QByteArray counts(16, '\0');
    for (int strip = 0; strip < 4; ++strip) {
        qToLittleEndian<quint32>(quint32(8 + 64 * strip), offsets.data() + 4 * strip);
        qToLittleEndian<quint32>(64, counts.data() + 4 * strip);
    }
    const QByteArray description("sixteen rows in four strips");
    QList<images::TiffEntry> entries = images::tiffStripEntries(16, 16, 1, 64);
    entries[5] = { 273, 4, 8 + 256, 4 };
    entries[7] = { 278, 4, 4 };
    entries[8] = { 279, 4, 8 + 256 + 16, 4 };
    entries.append({ 270, 2, 8 + 256 + 32, quint32(description.size() + 1) });
    const QByteArray tiff = images::tiffOf(stripped + offsets + counts + description + '\0', entries);
    const QByteArray xmp = QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + QByteArray(12 * 1024 * 1024, 'x');
    const struct {
        const char* name;
        QByteArray bytes;
        QSize size;
    } honest[] = {
        { "12 MB of iTXt.png", images::pngHolding("iTXt", xmp), QSize(16, 16) },
        { "text after the image.png", images::pngHolding("tEXt", QByteArray("Comment\0after", 13), true),
            QSize(16, 16) },
        // A chunk libpng does not know it skips, whatever its length: an animation's frame.
        { "20 MB of an unknown chunk.png", images::pngHolding("fdAT", QByteArray(20 * 1024 * 1024, 'f'), true),
            QSize(16, 16) },
        { "exif.jpg", jpeg.left(2) + app1 + jpeg.mid(2), QSize(40, 30) },
        { "strips and a description.tif", tiff, QSize(16, 16) },
        { "qt.webp", images::written("webp", 20, 10), QSize(20, 10) },
        { "qt.ico", images::written("ico", 24, 24), QSize(24, 24) },
        { "two frames.gif", twoFrameGif(), QSize(1, 1) },
    };
    // A text chunk larger than any real one, though the file holds it: not decoded.
    const QString overCap = folder.write("20 MB of text.png", images::pngHolding("tEXt", QByteArray(20 * 1024 * 1024, 't')));
    EXPECT_TRUE(ImageComparison::isImage(overCap));
    EXPECT_FALSE(ImagePixels::loadImage(overCap).has_value());
    for (const auto& file : honest) {
        SCOPED_TRACE(file.name);
        const QString path = folder.write(QString::fromLatin1(file.name), file.bytes);
        EXPECT_TRUE(ImageComparison::isImage(path));
        const std::optional<QImage> image = ImagePixels::loadImage(path);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), file.size);
        EXPECT_EQ(ImageMetadata::read(path)->dimensionsText(),
            QStringLiteral("%1 \u00d7 %2").arg(file.size.width()).arg(file.size.height()));
    }
}
