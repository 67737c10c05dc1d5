#pragma once

#include <QtGui/QImage>
#include <QtCore/QList>

#include <memory>

namespace tavlon {

// Half-size reductions of an image, for drawing it at scales at or below one half. Qt's smooth
// transform is bilinear: at an 8:1 reduction it reads four of every 64 pixels, so fine detail
// aliases (stripes turn solid) and the draw reads the whole large image. Each level here averages
// the 2 × 2 pixels of the one before, so a reduced draw starts from the level just above the
// shown size and smooths at most 2:1. Built off the main thread.
//
// Only the levels from the one a canvas draws from down are kept: the half-size level alone is a
// quarter of the image, and a canvas at its fit scale draws from a far smaller one. A canvas that
// zooms in past what its pyramid keeps has it built again with the finer levels.
class ImagePyramid {
public:
    // Builds every level down to a few pixels, keeping those from level `firstKept` (0: the
    // half-size one) down; all of them cost about a third of the image's memory.
    explicit ImagePyramid(const QImage& image, int firstKept = 0);

    // The index of the level a draw at `scale` of an image of `size` uses (0: the half-size one),
    // or -1 when the full image is drawn (a scale above one half, or too small an image).
    static int levelIndex(const QSize& size, double scale);

    // The level to draw from when the full image is shown at `scale`: the smallest level still at
    // least that size, or null when the full image is that level (a scale above one half) or when
    // that level is not kept (see holdsLevelFor).
    const QImage* levelFor(double scale) const;
    // Whether a draw at `scale` finds what it needs: the full image, or a kept level.
    bool holdsLevelFor(double scale) const;
    // Drops the levels finer than level `firstKept` (kept ones stay).
    void keepFrom(int firstKept);
    // The kept levels, the finest first.
    const QList<QImage>& levels() const { return levels_; }
    int firstKept() const { return firstKept_; }

    // Main thread only: the pyramid of an image of this key built lately, or null. The last few
    // are kept, so changing the view mode over the same images builds nothing again.
    static std::shared_ptr<const ImagePyramid> cached(qint64 imageKey);
    static void remember(qint64 imageKey, std::shared_ptr<const ImagePyramid> pyramid);

private:
    QList<QImage> levels_; // levels_[i] is the full image halved firstKept_ + i + 1 times
    QSize fullSize_;
    int firstKept_ = 0;
};

} // namespace tavlon
