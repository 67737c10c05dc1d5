#pragma once

// Image files made byte by byte for the tests and the benchmarks: whole images too large to
// write through QImage, and files whose headers claim far more than their bytes hold.

#include <QtCore/QByteArray>
#include <QtCore/QtEndian>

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

// A little-endian TIFF of `width` × `height` grey pixels of `bits` bits in one strip of `data`,
// coded by `compression` (1 none, 7 JPEG …).
inline QByteArray tiffOfOneStrip(
    quint32 width, quint32 height, quint16 compression, const QByteArray& data, quint16 bits = 8)
{
    struct Entry {
        quint16 tag;
        quint16 type;
        quint32 value;
    };
    const Entry entries[] = {
        { 256, 4, width },
        { 257, 4, height },
        { 258, 3, bits },
        { 259, 3, compression },
        { 262, 3, quint32(bits == 1 ? 0 : 1) },
        { 273, 4, 8 }, // strip offset: the data follows the 8-byte header
        { 277, 3, 1 },
        { 278, 4, height },
        { 279, 4, quint32(data.size()) },
    };
    QByteArray bytes("II\x2a\x00", 4);
    bytes += QByteArray(4, '\0');
    qToLittleEndian<quint32>(quint32(8 + data.size()), bytes.data() + 4);
    bytes += data;
    QByteArray ifd(2, '\0');
    qToLittleEndian<quint16>(quint16(std::size(entries)), ifd.data());
    for (const Entry& entry : entries) {
        QByteArray e(12, '\0');
        qToLittleEndian<quint16>(entry.tag, e.data());
        qToLittleEndian<quint16>(entry.type, e.data() + 2);
        qToLittleEndian<quint32>(1, e.data() + 4);
        if (entry.type == 3)
            qToLittleEndian<quint16>(quint16(entry.value), e.data() + 8);
        else
            qToLittleEndian<quint32>(entry.value, e.data() + 8);
        ifd += e;
    }
    return bytes + ifd + QByteArray(4, '\0');
}

} // namespace tavlon::testing::images
