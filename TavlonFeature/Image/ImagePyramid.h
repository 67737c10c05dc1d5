#pragma once

#include <QtGui/QImage>
#include <QtCore/QList>

#include <memory>

namespace tavlon {

// Half-size reductions of an image, for drawing it at scales at or below one half. Qt's smooth
// transform is bilinear: at an 8:1 reduction it reads four of every 64 pixels, so fine detail
// aliases (stripes turn solid) and the draw reads the whole large image. Each level here averages
// the 2 × 2 pixels of the one before, so a reduced draw starts from the level just above the
// shown size and smooths at most 2:1. Built off the main thread, once per image.
class ImagePyramid {
public:
    // Builds every level down to a few pixels; costs about a third of the image's memory.
    explicit ImagePyramid(const QImage& image);

    // The level to draw from when the full image is shown at `scale`: the smallest level still at
    // least that size, or null when the full image is that level (a scale above one half).
    const QImage* levelFor(double scale) const;
    const QList<QImage>& levels() const { return levels_; }

    // Main thread only: the pyramid of an image of this key built lately, or null. The last few
    // are kept, so changing the view mode over the same images builds nothing again.
    static std::shared_ptr<const ImagePyramid> cached(qint64 imageKey);
    static void remember(qint64 imageKey, std::shared_ptr<const ImagePyramid> pyramid);

private:
    QList<QImage> levels_; // levels_[i] is the full image halved i + 1 times
    QSize fullSize_;
};

} // namespace tavlon
