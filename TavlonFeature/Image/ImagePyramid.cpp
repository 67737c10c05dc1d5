#include "Image/ImagePyramid.h"

#include <QtCore/QThread>
#include <QtCore/QCoreApplication>

#include <deque>
#include <utility>

namespace tavlon {

namespace {

// Levels stop once the next would be smaller than this on its longer side: below it a bilinear
// draw from the last level loses nothing that matters.
constexpr int smallestLevel = 16;
// Images whose pyramids are kept: the two sides and the difference image of the shown comparison.
constexpr std::size_t keptPyramids = 4;

// The average of each 2 × 2 block (a lone last row or column averages with itself), on straight
// premultiplied values, so transparent pixels add no colour.
QImage halved(const QImage& source)
{
    const int width = (source.width() + 1) / 2;
    const int height = (source.height() + 1) / 2;
    QImage result(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        const int y0 = 2 * y;
        const int y1 = qMin(y0 + 1, source.height() - 1);
        const uchar* top = source.constScanLine(y0);
        const uchar* bottom = source.constScanLine(y1);
        uchar* out = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int x0 = 8 * x;
            const int x1 = qMin(2 * x + 1, source.width() - 1) * 4;
            for (int c = 0; c < 4; ++c)
                out[4 * x + c] = uchar((top[x0 + c] + top[x1 + c] + bottom[x0 + c] + bottom[x1 + c] + 2) / 4);
        }
    }
    return result;
}

std::deque<std::pair<qint64, std::shared_ptr<const ImagePyramid>>>& cache()
{
    static std::deque<std::pair<qint64, std::shared_ptr<const ImagePyramid>>> pyramids;
    return pyramids;
}

} // namespace

ImagePyramid::ImagePyramid(const QImage& image)
    : fullSize_(image.size())
{
    if (image.isNull())
        return;
    QImage level = image.format() == QImage::Format_RGBA8888_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    while (qMax(level.width(), level.height()) / 2 >= smallestLevel) {
        level = halved(level);
        levels_.append(level);
    }
}

const QImage* ImagePyramid::levelFor(double scale) const
{
    const QImage* chosen = nullptr;
    for (const QImage& level : levels_) {
        // A level is fine while it is at least as large as what is shown, on both axes.
        if (level.width() < fullSize_.width() * scale || level.height() < fullSize_.height() * scale)
            break;
        chosen = &level;
    }
    return chosen;
}

std::shared_ptr<const ImagePyramid> ImagePyramid::cached(qint64 imageKey)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    for (const auto& [key, pyramid] : cache())
        if (key == imageKey)
            return pyramid;
    return nullptr;
}

void ImagePyramid::remember(qint64 imageKey, std::shared_ptr<const ImagePyramid> pyramid)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    auto& pyramids = cache();
    std::erase_if(pyramids, [imageKey](const auto& entry) { return entry.first == imageKey; });
    pyramids.emplace_back(imageKey, std::move(pyramid));
    while (pyramids.size() > keptPyramids)
        pyramids.pop_front();
}

} // namespace tavlon
