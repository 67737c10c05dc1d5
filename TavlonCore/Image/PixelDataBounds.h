#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace tavlon::ImagePixels {

// Whether the file has bytes enough for the pixels its header states, judged from the header
// and the file's length alone, before anything is decoded. Qt's readers of BMP, GIF and JPEG
// take a file cut short for a whole image, allocate the raster its header claims and fill what
// is missing, so a few dozen bytes could cost hundreds of megabytes. False only for those formats
// when the header is whole and the file is too short for any encoding of the pixels it claims:
// - uncompressed BMP: every row (the last one without its padding);
// - GIF: the first frame, at the most an LZW stream of that length can unpack to;
// - Huffman-coded JPEG: at least one bit for every 8 × 8 block of the image.
// True wherever the bound is unknown (other formats, compressed BMP, arithmetic-coded JPEG, a
// header we cannot read): those are left to the readers and the canvas cap.
bool holdsStatedPixels(const QString& path, const QByteArray& format);

} // namespace tavlon::ImagePixels
