#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <optional>

namespace tavlon::ImagePixels {

// What a file's header and length tell of its first image, judged before anything is decoded.
// Qt's readers believe what a header says: those of BMP, GIF and JPEG take a file cut short for
// a whole image, allocate the raster the header claims and fill what is missing, the GIF reader
// takes a frame's height for a logical screen of none, and the ICO reader takes an icon's size
// from the BMP header inside it. A few dozen bytes could cost hundreds of megabytes and seconds.
enum class PixelData {
    // The header is whole, and the file has bytes enough for some encoding of the pixels it states.
    held,
    // The header is whole, but the file cannot be the image it states: a side of no pixels, too
    // few bytes for any encoding of its pixels, or more blocks before the first image than are
    // walked. An image that does not decode; nothing of it is decoded.
    notHeld,
    // No whole header of the format: a file cut short inside it, or text that starts with the
    // format's signature. Not an image of the format; nothing of it is decoded.
    noHeader,
};

// The judgement for a file whose reader (of `format`) states `size` for its first image, before
// its pixels are decoded: the blocks of statedBlocks, a PNG's to its end (its reader reads the
// chunks after the image data too), and the bounds below. For
// formats other than BMP, GIF, JPEG, TIFF and ICO, whose readers state a size only from a whole
// header and stop where their data does, only the size is judged.
// - uncompressed BMP: every row (the last one without its padding) after the headers, the colour
//   table and the data offset; run-length coded BMP: at the most 255 pixels for every two bytes;
// - GIF: the larger of the logical screen and the first frame, at the most an LZW stream of the
//   frame's length can unpack to;
// - JPEG (Huffman or arithmetic coding): at least one bit for every 8 × 8 block of every
//   component, after the frame header; TIFF whose strips are JPEG: one for every block of grey;
// - ICO: the rows and the mask of its first icon's BMP, or the PNG's own header.
PixelData statedPixelData(const QString& path, const QByteArray& format, QSize size);
PixelData statedPixelData(QIODevice& device, const QByteArray& format, QSize size);

// What a file's blocks declare, judged before any reader of `format` is asked anything, its size
// included. Some decoders allocate a block's declared length before they read it: libpng (as Qt
// sets it up) allocates and clears the whole of a text chunk while reading the header, so 155
// bytes whose tEXt chunk declares 1.9 GB cost 1.9 GB for a size. A file whose blocks run past its
// end, or whose metadata block is larger than any real one, is refused unread.
// - PNG: every chunk up to the first image data (all the reader reads for a size) fits in the
//   file, and one the reader keeps whole (text, Exif, a profile …) is at most
//   `maximumMetadataBlock`;
// - TIFF: the first directory, the values of its tags and its strips or tiles lie in the file;
// - WebP: the RIFF container and its chunks lie in the file;
// - ICO: the first icon's image lies in the file.
// JPEG segments (at most 64 KB by their 16-bit lengths) and GIF sub-blocks (255 bytes) cannot
// declare a large block; their walks, to the frame, are those of statedPixelData.
struct StatedBlocks {
    PixelData data = PixelData::held;
    // The sides the header states, read here without a reader (PNG, TIFF, WebP, ICO); none where
    // the header has none or the format is not walked.
    std::optional<QSize> size;
};
StatedBlocks statedBlocks(const QString& path, const QByteArray& format);
// The same for bytes in memory or any device that seeks (read from its start; its position moves).
StatedBlocks statedBlocks(QIODevice& device, const QByteArray& format);

// The largest metadata block (a PNG text, Exif or profile chunk) a file may hold: a reader takes
// such a block whole, and Qt's PNG reader keeps a text chunk several times over (a 20 MB one costs
// 120 MB).
inline constexpr qint64 maximumMetadataBlock = 16 * 1024 * 1024;

// The size of the first icon of an ICO file as Qt's reader decodes it: the directory states 256
// for any larger icon, and the reader takes the size from the BMP or PNG header inside the file.
// None when the file has no whole directory entry and header.
std::optional<QSize> iconSize(const QString& path);

} // namespace tavlon::ImagePixels
