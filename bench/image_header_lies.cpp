// Measures what image files whose headers or blocks claim more than their bytes hold cost the image
// comparison, beside a legitimate 100-megapixel PNG: each file is written into a folder, then,
// in a process of its own, told apart and decoded as the comparison does (isImage, loadImage),
// and in another loaded as one side of a pair beside a small PNG (the comparison model's load).
// Prints one line per file and step: the wall time, the peak resident memory (VmHWM) and what came
// of it.
//
//   image_header_lies [--folder FOLDER] [--only NAME]
//
// The files are kept in FOLDER (default: a temporary folder, removed at the end).
#include <QtCore/QBuffer>
#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <cstdio>
#include <functional>

#include "../testing/ImageFiles.h"
#include "Image/ImageComparison.h"
#include "Image/ImageDiffViewModel.h"
#include "Image/ImagePixels.h"

using namespace tavlon;
namespace images = tavlon::testing::images;

namespace {

double peakMegabytes()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0 / 1e6;
    return -1;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// A JPEG of 16 × 16 whose frame header claims `width` × `height`, after `comments` empty COM
// segments, and whose frame marker is `frameMarker` (0xC0 Huffman, 0xC9 arithmetic coding).
QByteArray jpegClaiming(quint16 width, quint16 height, int comments, unsigned char frameMarker = 0xC0)
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    QByteArray jpeg = encoded(small, "jpeg");
    const qsizetype frame = jpeg.indexOf(QByteArray::fromHex("ffc0"));
    if (frame < 0)
        return {};
    jpeg[frame + 1] = char(frameMarker);
    qToBigEndian<quint16>(height, jpeg.data() + frame + 5);
    qToBigEndian<quint16>(width, jpeg.data() + frame + 7);
    QByteArray segments;
    for (int i = 0; i < comments; ++i)
        segments += QByteArray::fromHex("fffe0002");
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// A lossless WebP whose header claims `width` × `height` (at most 16384 each), with a few bytes of
// data.
QByteArray webpLosslessClaiming(quint32 width, quint32 height)
{
    QByteArray vp8l(5, '\0');
    vp8l[0] = char(0x2f);
    const quint32 bits = (width - 1) | ((height - 1) << 14);
    qToLittleEndian<quint32>(bits, vp8l.data() + 1);
    vp8l += QByteArray(24, '\0');
    QByteArray chunk = QByteArray("VP8L") + QByteArray(4, '\0') + vp8l;
    qToLittleEndian<quint32>(quint32(vp8l.size()), chunk.data() + 4);
    QByteArray riff = QByteArray("RIFF") + QByteArray(4, '\0') + "WEBP" + chunk;
    qToLittleEndian<quint32>(quint32(riff.size() - 8), riff.data() + 4);
    return riff;
}

// A lossy WebP whose frame header claims `width` × `height`, with a few bytes of data.
QByteArray webpLossyClaiming(quint16 width, quint16 height)
{
    QByteArray vp8 = QByteArray::fromHex("500100"
                                         "9d012a");
    vp8 += QByteArray(4, '\0');
    qToLittleEndian<quint16>(width, vp8.data() + 6);
    qToLittleEndian<quint16>(height, vp8.data() + 8);
    vp8 += QByteArray(20, '\0');
    QByteArray chunk = QByteArray("VP8 ") + QByteArray(4, '\0') + vp8;
    qToLittleEndian<quint32>(quint32(vp8.size()), chunk.data() + 4);
    QByteArray riff = QByteArray("RIFF") + QByteArray(4, '\0') + "WEBP" + chunk;
    qToLittleEndian<quint32>(quint32(riff.size() - 8), riff.data() + 4);
    return riff;
}

// An icon whose only entry says 0 × 0 (256) while its BMP header claims `width` × `height` at
// `bits` per pixel; holds `dataBytes` bytes after the header.
QByteArray icoClaiming(qint32 width, qint32 height, quint16 bits, qint64 dataBytes)
{
    QByteArray bytes(6 + 16 + 40, '\0');
    qToLittleEndian<quint16>(1, bytes.data() + 2);
    qToLittleEndian<quint16>(1, bytes.data() + 4);
    qToLittleEndian<quint16>(1, bytes.data() + 6 + 4);
    qToLittleEndian<quint16>(bits, bytes.data() + 6 + 6);
    qToLittleEndian<quint32>(quint32(40 + dataBytes), bytes.data() + 6 + 8);
    qToLittleEndian<quint32>(22, bytes.data() + 6 + 12);
    char* header = bytes.data() + 22;
    qToLittleEndian<quint32>(40, header);
    qToLittleEndian<qint32>(width, header + 4);
    qToLittleEndian<qint32>(height * 2, header + 8);
    qToLittleEndian<quint16>(1, header + 12);
    qToLittleEndian<quint16>(bits, header + 14);
    return bytes + QByteArray(dataBytes, '\0');
}

// An MNG whose header claims `width` × `height` and which ends there.
QByteArray mngClaiming(quint32 width, quint32 height)
{
    QByteArray mhdr(28, '\0');
    qToBigEndian<quint32>(width, mhdr.data());
    qToBigEndian<quint32>(height, mhdr.data() + 4);
    qToBigEndian<quint32>(1, mhdr.data() + 8); // ticks per second
    return QByteArray("\x8aMNG\r\n\x1a\n", 8) + images::pngChunk("MHDR", mhdr) + images::pngChunk("MEND", {});
}

struct Case {
    const char* name;
    std::function<QByteArray()> make;
};

const QList<Case>& cases()
{
    static const QList<Case> list {
        { "gif-10001-comments-10000x10000.gif", [] { return images::gifAfterComments(10001, 10000, 10000); } },
        { "gif-screen-1072x0-frame-0x65351.gif", [] { return images::gifOfNoArea(); } },
        { "bmp-rle8-10000x10000.bmp", [] { return images::rle8Bmp(10000, 10000); } },
        { "png-grey-10000x10000.png", [] { return images::greyPng(10000, 10000, 128); } },
        { "png-10000x10000-idat-64-bytes.png",
            [] {
                return images::pngSignature() + images::pngChunk("IHDR", images::pngHeader(10000, 10000, 8, 6))
                    + images::pngChunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) + images::pngChunk("IEND", {});
            } },
        { "jpeg-10001-comments-10000x10000.jpg", [] { return jpegClaiming(10000, 10000, 10001); } },
        { "jpeg-arithmetic-10000x10000.jpg", [] { return jpegClaiming(10000, 10000, 0, 0xC9); } },
        { "tiff-10000x10000-raw-strip-64.tif",
            [] { return images::tiffOfOneStrip(10000, 10000, 1, QByteArray(64, '\0')); } },
        { "tiff-10000x10000-deflate-strip.tif",
            [] { return images::tiffOfOneStrip(10000, 10000, 8, qCompress(QByteArray(64, '\0')).mid(4)); } },
        { "tiff-10000x10000-packbits-strip-64.tif",
            [] { return images::tiffOfOneStrip(10000, 10000, 32773, QByteArray::fromHex("81ff").repeated(32)); } },
        { "tiff-10000x10000-jpeg-strip.tif",
            [] {
                QImage grey(16, 16, QImage::Format_Grayscale8);
                grey.fill(90);
                QByteArray jpeg = encoded(grey, "jpeg");
                const qsizetype frame = jpeg.indexOf(QByteArray::fromHex("ffc0"));
                qToBigEndian<quint16>(10000, jpeg.data() + frame + 5);
                qToBigEndian<quint16>(10000, jpeg.data() + frame + 7);
                return images::tiffOfOneStrip(10000, 10000, 7, jpeg);
            } },
        { "tiff-10000x10000-fax4-strip.tif",
            [] { return images::tiffOfOneStrip(10000, 10000, 4, QByteArray::fromHex("00112233445566778899"), 1); } },
        { "tiff-10000x10000-lzw-strip.tif",
            [] { return images::tiffOfOneStrip(10000, 10000, 5, QByteArray::fromHex("8000"), 8); } },
        { "webp-lossy-10000x10000.webp", [] { return webpLossyClaiming(10000, 10000); } },
        { "webp-lossless-16384x6000.webp", [] { return webpLosslessClaiming(16384, 6000); } },
        { "ico-entry-256-bmp-12000x12000-2bit.ico",
            [] { return icoClaiming(12000, 12000, 2, 16 + qint64(12000) / 8 * 12000); } },
        { "mng-10000x10000-no-frame.mng", [] { return mngClaiming(10000, 10000); } },
        { "pgm-raw-10000x10000.pgm", [] { return QByteArray("P5\n10000 10000\n255\n") + QByteArray(64, '\x40'); } },
        { "pbm-ascii-10000x10000.pbm", [] { return QByteArray("P1\n10000 10000\n0 1 0\n"); } },
    };
    static const QList<Case> withLies = [] {
        // Blocks that declare far more than their files hold: a PNG text chunk of 1.9 GB …
        QList<Case> all = list;
        for (const images::HeaderLie& lie : images::headerLies())
            all.append({ lie.name, [bytes = lie.bytes] { return bytes; } });
        return all;
    }();
    return withLies;
}

// The child: one step for one file.
int measure(const QString& step, const QString& path, const QString& small)
{
    QElapsedTimer clock;
    clock.start();
    QString outcome;
    if (step == u"decode") {
        const bool isImage = ImageComparison::isImage(path);
        const std::optional<QImage> image = ImagePixels::loadImage(path);
        outcome
            = QStringLiteral("image=%1 decoded=%2")
                  .arg(int(isImage))
                  .arg(image ? QStringLiteral("%1x%2").arg(image->width()).arg(image->height()) : QStringLiteral("no"));
    } else {
        const ImageDiffViewModel::LoadOutcome loaded = ImageDiffViewModel::decodePair(path, small);
        using Kind = ImageDiffViewModel::LoadOutcome::Kind;
        outcome = loaded.kind == Kind::ready ? QStringLiteral("ready")
            : loaded.kind == Kind::mismatch  ? QStringLiteral("image beside text")
                                             : QStringLiteral("\"%1\"").arg(loaded.message);
    }
    std::printf("  %-6s %8lld ms %6.0f MB  %s\n", qPrintable(step), static_cast<long long>(clock.elapsed()),
        peakMegabytes(), qPrintable(outcome));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("folder"), QStringLiteral("Keep the files here."), QStringLiteral("folder") });
    parser.addOption(
        { QStringLiteral("only"), QStringLiteral("Only the files whose name contains this."), QStringLiteral("name") });
    parser.addOption({ QStringLiteral("step"), QStringLiteral("(child) decode or load."), QStringLiteral("step") });
    parser.addOption(
        { QStringLiteral("small"), QStringLiteral("(child) the other side of a load."), QStringLiteral("file") });
    parser.process(app);
    if (parser.isSet(QStringLiteral("step")) && parser.positionalArguments().size() == 1)
        return measure(parser.value(QStringLiteral("step")), parser.positionalArguments()[0],
            parser.value(QStringLiteral("small")));

    QTemporaryDir temporary;
    const QDir folder(
        parser.isSet(QStringLiteral("folder")) ? parser.value(QStringLiteral("folder")) : temporary.path());
    folder.mkpath(QStringLiteral("."));
    const QString small = folder.filePath(QStringLiteral("small.png"));
    {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::gray);
        image.save(small, "png");
    }
    for (const Case& c : cases()) {
        if (parser.isSet(QStringLiteral("only"))
            && !QString::fromLatin1(c.name).contains(parser.value(QStringLiteral("only"))))
            continue;
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        if (!QFile::exists(path)) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(c.make()) < 0)
                return 1;
        }
        std::printf("%s (%lld bytes)\n", c.name, static_cast<long long>(QFileInfo(path).size()));
        // The children write straight to the same output: ours goes first.
        std::fflush(stdout);
        for (const char* step : { "decode", "load" }) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--step"), QString::fromLatin1(step), QStringLiteral("--small"), small, path });
            child.waitForFinished(-1);
            std::fflush(stdout);
        }
    }
    return 0;
}
