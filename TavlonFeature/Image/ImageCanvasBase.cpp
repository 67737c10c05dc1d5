#include "Image/ImageCanvasBase.h"

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

#include <utility>

#include "Image/CanvasInteractionView.h"
#include "Image/ImageDiffViewModel.h"
#include "Image/ImagePyramid.h"
#include "Image/Minimap.h"
#include "Support/MemoryRelease.h"

namespace tavlon {

ImageCanvasBase::ImageCanvasBase(
    ImageDiffViewModel& model, QSizeF referenceSize, const QString& objectName, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , referenceSize_(referenceSize)
{
    setObjectName(objectName);
    setMinimumSize(40, 40);
    interaction_ = new CanvasInteractionView(this);
    auto& callbacks = interaction_->callbacks;
    callbacks.onPan = [this](const QSizeF& delta) { model_.panBy(delta); };
    callbacks.onZoom = [this](double factor, const QPointF& anchor, const QSizeF& size) {
        model_.zoomBy(factor, anchor, size, referenceSize_);
    };
    callbacks.onSmartZoom = [this](const QPointF& anchor, const QSizeF& size) {
        model_.smartZoom(anchor, size, referenceSize_);
    };
    callbacks.onClick = [this](const QPointF&, const QSizeF&) { model_.copyHoveredValue(); };
    minimap_ = new Minimap(model_, referenceSize_, this);
    connect(&model_, &ImageDiffViewModel::changed, this, [this](ImageDiffViewModel::Field field) {
        if (field == ImageDiffViewModel::Field::zoom || field == ImageDiffViewModel::Field::pan)
            update();
    });
}

double ImageCanvasBase::fitScale() const { return ImageDiffViewModel::fitScale(QSizeF(size()), referenceSize_); }

void ImageCanvasBase::drawLayer(QPainter& painter, const QImage& image, const QPointF& origin, double scale,
    const QRectF& visible, const ImagePyramid* pyramid)
{
    if (image.isNull() || !(scale > 0))
        return;
    // A reduced image (a preview) has a device pixel ratio below one: it covers its
    // device-independent size, the full image's, and its own pixels are shown that much larger.
    const double ratio = image.devicePixelRatio();
    const QRectF full(origin, image.deviceIndependentSize() * scale);
    const QRectF shown = full.intersected(visible);
    if (shown.isEmpty())
        return;
    const QRectF source((shown.topLeft() - origin) / scale * ratio, shown.size() / scale * ratio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale <= 1.0);
    if (const QImage* level = pyramid ? pyramid->levelFor(scale / ratio) : nullptr) {
        const double sx = double(level->width()) / image.width();
        const double sy = double(level->height()) / image.height();
        painter.drawImage(shown, *level,
            QRectF(source.x() * sx, source.y() * sy, source.width() * sx, source.height() * sy));
        return;
    }
    painter.drawImage(shown, image, source);
}

bool ImageCanvasBase::hasPyramids() const
{
    const double scale = currentScale();
    for (qsizetype i = 0; i < reduced_.size(); ++i) {
        if (!pyramids_[i])
            return false;
        if (!pyramids_[i]->holdsLevelFor(scale / reduced_[i].devicePixelRatio()))
            return false;
    }
    return true;
}

double ImageCanvasBase::currentScale() const { return model_.displayedScale(QSizeF(size()), referenceSize_); }

void ImageCanvasBase::setReducedImages(QList<QImage> images)
{
    reduced_ = std::move(images);
    pyramids_.clear();
    for (const QImage& image : std::as_const(reduced_)) {
        const bool needsNone = image.isNull() || image.devicePixelRatio() < 1.0;
        pyramids_.append(
            needsNone ? std::make_shared<const ImagePyramid>(QImage()) : ImagePyramid::cached(image.cacheKey()));
    }
    pyramidTask_.cancel();
    building_ = false;
    buildScale_.reset();
    builtScale_ = 0;
    // What is missing is built from the first paint on (ensureLevels), once the canvas is laid out:
    // its scale decides which levels are kept, and a build for the size it had before would be
    // made again at once.
}

void ImageCanvasBase::ensureLevels(double scale)
{
    if (building_) {
        buildScale_->store(scale);
        return;
    }
    // A build kept the levels of every scale up to its own: one that still lacks a level at or
    // below it fell short (no memory for it) and is not asked for again.
    if (scale <= builtScale_)
        return;
    for (qsizetype i = 0; i < reduced_.size(); ++i) {
        if (!pyramids_[i] || !pyramids_[i]->holdsLevelFor(scale / reduced_[i].devicePixelRatio())) {
            buildPyramids(scale);
            return;
        }
    }
}

void ImageCanvasBase::buildPyramids(double scale)
{
    QList<QImage> missing;
    for (qsizetype i = 0; i < reduced_.size(); ++i) {
        const std::shared_ptr<const ImagePyramid>& pyramid = pyramids_[i];
        if (!pyramid || !pyramid->holdsLevelFor(scale / reduced_[i].devicePixelRatio()))
            missing.append(reduced_[i]);
    }
    if (missing.isEmpty())
        return;
    building_ = true;
    buildScale_ = std::make_shared<std::atomic<double>>(scale);
    const double thumbnailScale = minimap_->thumbnailScale();
    struct Built {
        double scale = 0; // the scale the levels were kept for
        QList<std::pair<qint64, std::shared_ptr<const ImagePyramid>>> pyramids;
    };
    pyramidTask_.start(
        [missing, wanted = buildScale_, thumbnailScale](const CancelFlag& cancelled) {
            Built built;
            built.scale = wanted->load();
            bool dropped = false;
            for (const QImage& image : missing) {
                if (cancelled->load())
                    break;
                auto pyramid = std::make_shared<ImagePyramid>(image);
                // Kept: the levels the canvas and its minimap draw from, and all below them. The
                // scale is read once the levels are made: the canvas may have zoomed meanwhile.
                const double scale = wanted->load();
                built.scale = qMin(built.scale, scale);
                int firstKept = -1;
                for (const int level : { ImagePyramid::levelIndex(image.size(), scale),
                         ImagePyramid::levelIndex(image.size(), thumbnailScale) })
                    if (level >= 0)
                        firstKept = firstKept < 0 ? level : qMin(firstKept, level);
                pyramid->keepFrom(firstKept);
                dropped = dropped || firstKept > 0;
                built.pyramids.append({image.cacheKey(), std::move(pyramid)});
            }
            // The finer levels were made in the heap of this thread, where freeing them leaves
            // their pages with the process: they go back to the system.
            if (dropped)
                releaseFreedMemory();
            return built;
        },
        [this](Built built) {
            building_ = false;
            for (const auto& [key, pyramid] : built.pyramids) {
                // A pyramid that keeps finer levels than the one built stays where it is.
                const std::shared_ptr<const ImagePyramid> known = ImagePyramid::cached(key);
                if (!known || known->firstKept() >= pyramid->firstKept())
                    ImagePyramid::remember(key, pyramid);
            }
            for (qsizetype i = 0; i < reduced_.size(); ++i) {
                if (const auto found = ImagePyramid::cached(reduced_[i].cacheKey());
                    found && (!pyramids_[i] || found->firstKept() <= pyramids_[i]->firstKept()))
                    pyramids_[i] = found;
            }
            builtScale_ = built.scale;
            pyramidsArrived();
        });
}

void ImageCanvasBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    interaction_->setGeometry(rect());
    minimap_->place();
    if (onFitScale && reportedFirst_)
        onFitScale(fitScale());
}

void ImageCanvasBase::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    interaction_->setGeometry(rect());
    minimap_->place();
    if (!reportedFirst_) {
        reportedFirst_ = true;
        if (onFitScale)
            onFitScale(fitScale());
    }
}

} // namespace tavlon
