#pragma once

// Image files made byte by byte for the tests and the benchmarks: whole images too large to
// write through QImage, and files whose headers claim far more than their bytes hold.

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <algorithm>
#include <iterator>

#include <zlib.h>

namespace tavlon::testing::images {

// A PNG chunk: length, type, data and checksum.
inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    out += type + data;
    QByteArray crc(4, '\0');
    const QByteArray covered = type + data;
    qToBigEndian<quint32>(
        quint32(::crc32(0, reinterpret_cast<const Bytef*>(covered.constData()), uInt(covered.size()))), crc.data());
    return out + crc;
}

// The 13 bytes of an IHDR chunk's data.
inline QByteArray pngHeader(quint32 width, quint32 height, int bitDepth, int colourType)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = char(bitDepth);
    ihdr[9] = char(colourType);
    return ihdr;
}

inline QByteArray pngSignature()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

// A whole 8-bit greyscale PNG of one grey, deflated row by row as it is made: 100 megapixels
// take a few hundred kilobytes and no raster in memory.
inline QByteArray greyPng(quint32 width, quint32 height, unsigned char grey)
{
    z_stream stream {};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    QByteArray row(qsizetype(width) + 1, char(grey));
    row[0] = 0; // no filter
    QByteArray packed;
    char out[64 * 1024];
    for (quint32 y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            packed.append(out, qsizetype(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return pngSignature() + pngChunk("IHDR", pngHeader(width, height, 8, 0)) + pngChunk("IDAT", packed)
        + pngChunk("IEND", {});
}

// A GIF89a whose logical screen is `screenWidth` × `screenHeight`, without a colour table.
inline QByteArray gifScreen(quint16 screenWidth, quint16 screenHeight)
{
    QByteArray bytes = QByteArray("GIF89a") + QByteArray(7, '\0');
    qToLittleEndian<quint16>(screenWidth, bytes.data() + 6);
    qToLittleEndian<quint16>(screenHeight, bytes.data() + 8);
    return bytes;
}

// A GIF image descriptor of a frame at the top-left, without a colour table.
inline QByteArray gifFrame(quint16 width, quint16 height)
{
    QByteArray descriptor(10, '\0');
    descriptor[0] = ',';
    qToLittleEndian<quint16>(width, descriptor.data() + 5);
    qToLittleEndian<quint16>(height, descriptor.data() + 7);
    return descriptor;
}

// A GIF of `width` × `height` whose frame follows `blocks` empty comment extensions and holds
// two bytes of LZW data: about 3 bytes per block.
inline QByteArray gifAfterComments(int blocks, quint16 width, quint16 height)
{
    QByteArray comments;
    comments.reserve(qsizetype(blocks) * 3);
    for (int i = 0; i < blocks; ++i)
        comments += QByteArray::fromHex("21fe00");
    return gifScreen(width, height) + comments + gifFrame(width, height)
        + QByteArray::fromHex("0802"
                              "4c01"
                              "00"
                              "3b");
}

// 218 bytes that a fuzzer found: a logical screen 1072 pixels wide and none high, whose global
// colour table of 32 entries is followed by a frame no pixel wide and 65,351 high with 95 bytes of
// LZW data. Qt's reader takes the frame's height for the screen's.
inline QByteArray gifOfNoArea()
{
    QByteArray bytes = gifScreen(1072, 0);
    bytes[10] = char(0x84); // a global colour table of 2 << 4 entries
    for (int i = 0; i < 32; ++i)
        bytes += QByteArray(3, char(i * 8));
    bytes += gifFrame(0, 65351);
    bytes += char(5); // LZW minimum code size
    bytes += char(95);
    for (int i = 0; i < 95; ++i)
        bytes += char(0x5a ^ i);
    return bytes
        + QByteArray::fromHex("00"
                              "3b");
}

// A BMP (14 + 40 bytes of headers, a colour table of two entries) of 8 bits per pixel, run-length
// coded, whose data is only the end-of-bitmap code: 64 bytes that claim `width` × `height`.
inline QByteArray rle8Bmp(qint32 width, qint32 height)
{
    QByteArray bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    qToLittleEndian<quint32>(64, bytes.data() + 2);
    qToLittleEndian<quint32>(62, bytes.data() + 10); // the data after the colour table
    qToLittleEndian<quint32>(40, bytes.data() + 14);
    qToLittleEndian<qint32>(width, bytes.data() + 18);
    qToLittleEndian<qint32>(height, bytes.data() + 22);
    qToLittleEndian<quint16>(1, bytes.data() + 26);
    qToLittleEndian<quint16>(8, bytes.data() + 28);
    qToLittleEndian<quint32>(1, bytes.data() + 30); // RLE8
    qToLittleEndian<quint32>(2, bytes.data() + 46); // colours used
    return bytes
        + QByteArray::fromHex("00000000"
                              "ffffff00")
        + QByteArray::fromHex("0001");
}

// One entry of a TIFF directory: `count` values of `type` (3 SHORT, 4 LONG …), the value itself
// when one fits, else where the values lie.
struct TiffEntry {
    quint16 tag;
    quint16 type;
    quint32 value;
    quint32 count = 1;
};

// A little-endian TIFF: `data` after the 8-byte header, then one directory of `entries`.
inline QByteArray tiffOf(const QByteArray& data, QList<TiffEntry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    QByteArray bytes("II\x2a\x00", 4);
    bytes += QByteArray(4, '\0');
    qToLittleEndian<quint32>(quint32(8 + data.size()), bytes.data() + 4);
    bytes += data;
    QByteArray ifd(2, '\0');
    qToLittleEndian<quint16>(quint16(entries.size()), ifd.data());
    for (const TiffEntry& entry : entries) {
        QByteArray e(12, '\0');
        qToLittleEndian<quint16>(entry.tag, e.data());
        qToLittleEndian<quint16>(entry.type, e.data() + 2);
        qToLittleEndian<quint32>(entry.count, e.data() + 4);
        if (entry.type == 3 && entry.count == 1)
            qToLittleEndian<quint16>(quint16(entry.value), e.data() + 8);
        else
            qToLittleEndian<quint32>(entry.value, e.data() + 8);
        ifd += e;
    }
    return bytes + ifd + QByteArray(4, '\0');
}

// The entries of a TIFF of `width` × `height` grey pixels of `bits` bits in one strip of
// `dataBytes` bytes right after the header, coded by `compression` (1 none, 7 JPEG …).
inline QList<TiffEntry> tiffStripEntries(
    quint32 width, quint32 height, quint16 compression, qint64 dataBytes, quint16 bits = 8)
{
    return {
        { 256, 4, width },
        { 257, 4, height },
        { 258, 3, bits },
        { 259, 3, compression },
        { 262, 3, quint32(bits == 1 ? 0 : 1) },
        { 273, 4, 8 }, // strip offset: the data follows the 8-byte header
        { 277, 3, 1 },
        { 278, 4, height },
        { 279, 4, quint32(dataBytes) },
    };
}

inline QByteArray tiffOfOneStrip(
    quint32 width, quint32 height, quint16 compression, const QByteArray& data, quint16 bits = 8)
{
    return tiffOf(data, tiffStripEntries(width, height, compression, data.size(), bits));
}

// A PNG of a 16 × 16 grey picture with a whole chunk `type` of `data` before its image
// data, or after it.
inline QByteArray pngHolding(const QByteArray& type, const QByteArray& data, bool afterImageData = false)
{
    QByteArray rows;
    for (int y = 0; y < 16; ++y)
        rows += '\0' + QByteArray(16, char(y * 16));
    const QByteArray chunk = pngChunk(type, data);
    return pngSignature() + pngChunk("IHDR", pngHeader(16, 16, 8, 0)) + (afterImageData ? QByteArray() : chunk)
        + pngChunk("IDAT", qCompress(rows).mid(4)) + (afterImageData ? chunk : QByteArray()) + pngChunk("IEND", {});
}

// A PNG of a 16 × 16 grey header whose chunk `type` declares `declared` bytes, holds a few of them
// and ends there: right after the header (155 bytes in all), or after the image data of the whole
// picture above.
inline QByteArray pngDeclaring(const QByteArray& type, quint32 declared, bool afterImageData = false)
{
    QByteArray png = afterImageData ? pngHolding("tEXt", QByteArray("Title\0grey", 10)).chopped(12)
                                    : pngSignature() + pngChunk("IHDR", pngHeader(16, 16, 8, 0));
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(declared, chunk.data());
    png += chunk + type + "Comment";
    return png + QByteArray(std::max<qsizetype>(155 - png.size(), 16), '\0');
}


// A small picture as Qt's writer of `format` writes it.
inline QByteArray written(const char* format, int width = 16, int height = 16)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// A file of a few hundred bytes or less, one of whose blocks declares far more than the file
// holds: a PNG chunk of 1,929,969,701 bytes, a TIFF tag's values or strip, a WebP chunk, an icon's
// image, a JPEG segment, a GIF sub-block. `isImage`: whether the file is still an image (one that
// does not decode); the JPEG and the GIF end before their first frame, so are not.
struct HeaderLie {
    const char* name;
    QByteArray bytes;
    bool isImage;
};

inline QList<HeaderLie> headerLies()
{
    QByteArray stripPastTheEnd = tiffOf(QByteArray(64, '\x40'), tiffStripEntries(16, 16, 8, 0xfffffff0u));
    QList<TiffEntry> manyStrips = tiffStripEntries(16, 16, 1, 256);
    manyStrips[5] = { 273, 4, 8, 0x10000000 }; // 268 million strip offsets and counts at offset 8
    manyStrips[8] = { 279, 4, 8, 0x10000000 };
    QList<TiffEntry> described = tiffStripEntries(16, 16, 1, 256);
    described.append({ 270, 2, 8, 0x7ffffff0 }); // an ImageDescription of 2 GB
    QByteArray icon = written("ico");
    qToLittleEndian<quint32>(0xfffffff0u, icon.data() + 6 + 8);
    const QByteArray webp = written("webp");
    QByteArray webpChunk = webp + "EXIF" + QByteArray(4, '\0') + QByteArray(32, '\0');
    qToLittleEndian<quint32>(900'000'000, webpChunk.data() + webp.size() + 4);
    qToLittleEndian<quint32>(quint32(webpChunk.size() - 8), webpChunk.data() + 4);
    QByteArray webpRiff = webp;
    qToLittleEndian<quint32>(0xfffffff0u, webpRiff.data() + 4);
    QByteArray gif = gifScreen(16, 16) + QByteArray::fromHex("21fe") + char(255) + QByteArray(10, 'x');
    return {
        { "png-text-1929969701.png", pngDeclaring("tEXt", 1'929'969'701), true },
        { "png-ztxt-past-the-end.png", pngDeclaring("zTXt", 900'000'000), true },
        { "png-itxt-past-the-end.png", pngDeclaring("iTXt", 900'000'000), true },
        { "png-text-after-the-image.png", pngDeclaring("tEXt", 1'929'969'701, true), true },
        { "tiff-strip-past-the-end.tif", stripPastTheEnd, true },
        { "tiff-strip-offsets-past-the-end.tif", tiffOf(QByteArray(256, '\x40'), manyStrips), true },
        { "tiff-description-past-the-end.tif", tiffOf(QByteArray(256, '\x40'), described), true },
        { "webp-chunk-past-the-end.webp", webpChunk, true },
        { "webp-riff-past-the-end.webp", webpRiff, true },
        { "ico-image-past-the-end.ico", icon, true },
        { "jpeg-segment-past-the-end.jpg", QByteArray::fromHex("ffd8ffe1ffff") + "Exif" + QByteArray(34, '\0'), false },
        { "gif-sub-block-past-the-end.gif", gif, false },
    };
}

} // namespace tavlon::testing::images
