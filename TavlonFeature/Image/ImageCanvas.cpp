#include "Image/ImageCanvas.h"

#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <algorithm>

#include "Image/CanvasInteractionView.h"
#include "Image/Checkerboard.h"
#include "Image/ImageDiffViewModel.h"
#include "Image/ImagePyramid.h"
#include "Image/Minimap.h"
#include "Image/PixelCopyMenu.h"

namespace tavlon {

ImageCanvas::ImageCanvas(
    ImageDiffViewModel& model, QSizeF referenceSize, std::optional<PixelSample::Side> side, QWidget* parent)
    : ImageCanvasBase(model, referenceSize, QStringLiteral("tavlon.image.canvas"), parent)
    , side_(side)
{
    auto& callbacks = interaction_->callbacks;
    callbacks.onHover = [this](const std::optional<QPointF>& point, const QSizeF& size) {
        model_.hover(point, side_, size, referenceSize_);
    };
    callbacks.onContextMenu = [this](const QPointF& point, const QSizeF& size) -> QMenu* {
        model_.hover(point, side_, size, referenceSize_);
        return PixelCopyMenu::make(model_, this);
    };
}

void ImageCanvas::setLayers(QList<Layer> layers)
{
    layers_ = std::move(layers);
    startPyramids();
    // A large image's thumbnail waits for its pyramid rather than reducing it here.
    const QImage front = layers_.isEmpty() ? QImage() : layers_.front().image;
    const ImagePyramid* pyramid = pyramids_.isEmpty() ? nullptr : pyramids_.front().get();
    minimap_->setImage(pyramid || qint64(front.width()) * front.height() <= 4'000'000 ? front : QImage(), pyramid);
    update();
}

bool ImageCanvas::hasPyramids() const
{
    return std::ranges::all_of(pyramids_, [](const auto& pyramid) { return pyramid != nullptr; });
}

void ImageCanvas::startPyramids()
{
    pyramids_.clear();
    QList<QImage> missing;
    for (const Layer& layer : layers_) {
        // A preview (fewer pixels than the image it stands for) is small enough to draw from as it
        // is, and soon replaced: it gets no reductions, which would only take time from the decoding.
        const bool needsNone = layer.image.isNull() || layer.image.devicePixelRatio() < 1.0;
        pyramids_.append(needsNone ? std::make_shared<const ImagePyramid>(QImage())
                                   : ImagePyramid::cached(layer.image.cacheKey()));
        if (!pyramids_.back())
            missing.append(layer.image);
    }
    if (missing.isEmpty()) {
        pyramidTask_.cancel();
        return;
    }
    // Until they arrive, reductions are drawn straight from the full images.
    pyramidTask_.start(
        [missing](const CancelFlag& cancelled) {
            QList<std::pair<qint64, std::shared_ptr<const ImagePyramid>>> built;
            for (const QImage& image : missing) {
                if (cancelled->load())
                    break;
                built.append({image.cacheKey(), std::make_shared<const ImagePyramid>(image)});
            }
            return built;
        },
        [this](QList<std::pair<qint64, std::shared_ptr<const ImagePyramid>>> built) {
            for (auto& [key, pyramid] : built)
                ImagePyramid::remember(key, pyramid);
            for (qsizetype i = 0; i < layers_.size(); ++i)
                if (!pyramids_[i])
                    pyramids_[i] = ImagePyramid::cached(layers_[i].image.cacheKey());
            if (!layers_.isEmpty())
                minimap_->setImage(layers_.front().image, pyramids_.front().get());
            update();
        });
}

void ImageCanvas::setLayerOpacity(int index, double opacity)
{
    if (index < 0 || index >= layers_.size() || layers_[index].opacity == opacity)
        return;
    layers_[index].opacity = opacity;
    update();
}

QRectF ImageCanvas::imageRect() const
{
    const QSizeF view(size());
    const double scale = model_.displayedScale(view, referenceSize_);
    return QRectF(model_.imageOrigin(view, referenceSize_), referenceSize_ * scale);
}

void ImageCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds(rect());
    Checkerboard::paint(painter, bounds, 10);
    const QSizeF view(size());
    const double scale = model_.displayedScale(view, referenceSize_);
    const QPointF origin = model_.imageOrigin(view, referenceSize_);
    for (qsizetype i = 0; i < layers_.size(); ++i) {
        painter.setOpacity(layers_[i].opacity);
        drawLayer(painter, layers_[i].image, origin, scale, bounds, pyramids_.value(i).get());
    }
}

} // namespace tavlon
