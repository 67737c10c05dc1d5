/*
 * Stacks images over a checkerboard and draws them at the scale and origin the view model gives
 * for the widget's size. setLayers hands the same images in the same order to the base class, so a
 * layer's index also finds its pyramid. Painting uses the pyramids present and then asks for the
 * levels its scale lacks; when they arrive, the minimap is refreshed and the canvas repaints.
 */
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
        // The model's hover is moved to the click first, before the menu is made from that model.
        model_.hover(point, side_, size, referenceSize_);
        return PixelCopyMenu::make(model_, this);
    };
}

void ImageCanvas::setLayers(QList<Layer> layers)
{
    layers_ = std::move(layers);
    QList<QImage> images;
    for (const Layer& layer : std::as_const(layers_))
        images.append(layer.image);
    setReducedImages(images);
    // A large image's thumbnail waits for its pyramid rather than reducing it here.
    const QImage front = layers_.isEmpty() ? QImage() : layers_.front().image;
    const ImagePyramid* pyramid = pyramidAt(0);
    // Without a pyramid, 2000 by 2000 (exactly 4,000,000 pixels) still goes to the minimap
    // directly. The qint64 keeps the product from overflowing int.
    minimap_->setImage(pyramid || qint64(front.width()) * front.height() <= 4'000'000 ? front : QImage(), pyramid);
    update();
}

void ImageCanvas::pyramidsArrived()
{
    if (!layers_.isEmpty())
        minimap_->setImage(layers_.front().image, pyramidAt(0));
    update();
}

void ImageCanvas::setLayerOpacity(int index, double opacity)
{
    // An index outside the layers is ignored, and an unchanged opacity causes no repaint.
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
        drawLayer(painter, layers_[i].image, origin, scale, bounds, pyramidAt(i));
    }
    ensureLevels(scale);
}

} // namespace tavlon
