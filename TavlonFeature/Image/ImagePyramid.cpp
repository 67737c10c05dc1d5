#include "Image/ImagePyramid.h"

#include <QtCore/QThread>
#include <QtCore/QCoreApplication>

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>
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
    if (result.isNull())
        return result;
    const auto rows = [&](int first, int last) {
        for (int y = first; y < last; ++y) {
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
    };
    // Rows across threads for a large image: a canvas that zooms in waits for its finer levels.
    const int threads = qint64(width) * height < 1'000'000 ? 1 : std::clamp(QThread::idealThreadCount(), 1, 4);
    if (threads == 1) {
        rows(0, height);
        return result;
    }
    const int band = (height + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        const int first = t * band;
        if (first < height)
            workers.emplace_back(rows, first, std::min(height, first + band));
    }
    rows(0, std::min(height, band));
    for (std::thread& worker : workers)
        worker.join();
    return result;
}

// Whether a level follows one of this size.
bool hasNextLevel(const QSize& size) { return qMax(size.width(), size.height()) / 2 >= smallestLevel; }

std::deque<std::pair<qint64, std::shared_ptr<const ImagePyramid>>>& cache()
{
    static std::deque<std::pair<qint64, std::shared_ptr<const ImagePyramid>>> pyramids;
    return pyramids;
}

} // namespace

ImagePyramid::ImagePyramid(const QImage& image, int firstKept)
    : fullSize_(image.size())
    , firstKept_(qMax(0, firstKept))
{
    if (image.isNull())
        return;
    QImage level = image.format() == QImage::Format_RGBA8888_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int index = 0; hasNextLevel(level.size()); ++index) {
        level = halved(level);
        if (level.isNull())
            break;
        if (index >= firstKept_)
            levels_.append(level);
    }
}

void ImagePyramid::keepFrom(int firstKept)
{
    const int dropped = qBound(0, firstKept - firstKept_, int(levels_.size()));
    levels_.remove(0, dropped);
    firstKept_ += dropped;
}

int ImagePyramid::levelIndex(const QSize& size, double scale)
{
    int chosen = -1;
    QSize level = size;
    for (int index = 0; hasNextLevel(level); ++index) {
        level = QSize((level.width() + 1) / 2, (level.height() + 1) / 2);
        // A level is fine while it is at least as large as what is shown, on both axes.
        if (level.width() < size.width() * scale || level.height() < size.height() * scale)
            break;
        chosen = index;
    }
    return chosen;
}

const QImage* ImagePyramid::levelFor(double scale) const
{
    const int index = levelIndex(fullSize_, scale) - firstKept_;
    return index >= 0 && index < levels_.size() ? &levels_[index] : nullptr;
}

bool ImagePyramid::holdsLevelFor(double scale) const
{
    const int index = levelIndex(fullSize_, scale);
    return index < 0 || (index >= firstKept_ && index - firstKept_ < levels_.size());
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
