#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>

#include <optional>
#include <utility>

#include "Image/PixelValue.h"

namespace tavlon::ImagePixels {

// The span of one straight (not premultiplied) channel over an image; empty while max < min.
struct ChannelRange {
    int minimum = 255;
    int maximum = 0;
    void include(int value)
    {
        minimum = value < minimum ? value : minimum;
        maximum = value > maximum ? value : maximum;
    }
    bool isEmpty() const { return maximum < minimum; }
    // "0–255", "7–7", or "—" when empty.
    QString text() const;
    bool operator==(const ChannelRange&) const = default;
};

struct ChannelRanges {
    ChannelRange red, green, blue, alpha;
    static ChannelRanges empty() { return {}; }
    void include(int r, int g, int b, int a)
    {
        red.include(r);
        green.include(g);
        blue.include(b);
        alpha.include(a);
    }
    bool operator==(const ChannelRanges&) const = default;
};

// One image drawn at the top-left of the canvas both images share: sRGB, RGBA bytes
// premultiplied by alpha, zero where the image does not reach (QImage RGBA8888_Premultiplied
// of the canvas size, whose rows are exactly canvasWidth × 4 bytes).
struct Raster {
    int canvasWidth = 0;
    int canvasHeight = 0;
    int width = 0;
    int height = 0;
    QImage canvas;

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // The straight colour at a pixel of this image (none outside it, even inside the canvas).
    std::optional<PixelValue> pixel(int x, int y) const;
    bool operator==(const Raster&) const = default;
};

struct DiffResult {
    bool identical = false;
    bool dimensionsMatch = false;
    int width = 0;
    int height = 0;
    qint64 differingPixels = 0;
    qint64 totalPixels = 0;
    int maxChannelDelta = 0;
    ChannelRanges leftRanges;
    ChannelRanges rightRanges;
    bool operator==(const DiffResult&) const = default;
};

struct Analysis {
    DiffResult result;
    std::optional<std::pair<Raster, Raster>> rasters;
};

// Qt's readers refuse to allocate an image over one limit for the whole process (128 MB unless
// set): it is set, once, to what the largest canvas compared takes at 16 bits a channel. Called
// wherever an image reader is made, before it is.
void limitReaderAllocations();

// The size of the first image as the file's header states it and its reader decodes it, without
// decoding; none when it is not an image we compare. A file whose blocks run past its end (see
// statedBlocks in PixelDataBounds.h) is never shown to a reader: its size is the one its header
// states.
std::optional<QSize> headerSize(const QString& path);
// The first image of the file, decoded as stored (no orientation applied); none when it is not
// an image we compare, when it does not decode, when it is larger than the canvas cap, or when its
// header claims what the file cannot hold (see PixelDataBounds.h), which is refused unread.
std::optional<QImage> loadImage(const QString& path);
// The image in sRGB on a zeroed canvas of the size; none when the canvas cannot be made. An image
// handed over unshared (moved in) that already fills the canvas is converted in place, so the
// canvas is the decoded pixels themselves rather than a second full-size copy.
std::optional<QImage> rasterize(QImage image, int canvasWidth, int canvasHeight);
// One integer pass over the shared canvas. Images moved in are converted in place (see rasterize).
Analysis analyze(QImage left, QImage right);
inline DiffResult compare(const QImage& left, const QImage& right) { return analyze(left, right).result; }

// The straight value of a stored premultiplied channel (rounded to nearest, at most 255).
int unpremultiplied(int channel, int alpha);

} // namespace tavlon::ImagePixels
