#include "Image/ImageCanvas.h"

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QMenu>

#include "Image/CanvasInteractionView.h"
#include "Image/Checkerboard.h"
#include "Image/ImageDiffViewModel.h"
#include "Image/Minimap.h"
#include "Image/PixelCopyMenu.h"

namespace tavlon {

ImageCanvas::ImageCanvas(
    ImageDiffViewModel& model, QSizeF referenceSize, std::optional<PixelSample::Side> side, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , referenceSize_(referenceSize)
    , side_(side)
{
    setObjectName(QStringLiteral("tavlon.image.canvas"));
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
    callbacks.onHover = [this](const std::optional<QPointF>& point, const QSizeF& size) {
        model_.hover(point, side_, size, referenceSize_);
    };
    callbacks.onClick = [this](const QPointF&, const QSizeF&) { model_.copyHoveredValue(); };
    callbacks.onContextMenu = [this](const QPointF& point, const QSizeF& size) -> QMenu* {
        model_.hover(point, side_, size, referenceSize_);
        return PixelCopyMenu::make(model_, this);
    };
    minimap_ = new Minimap(model_, referenceSize_, this);
    connect(&model_, &ImageDiffViewModel::changed, this, [this](ImageDiffViewModel::Field field) {
        if (field == ImageDiffViewModel::Field::zoom || field == ImageDiffViewModel::Field::pan)
            update();
    });
}

void ImageCanvas::setLayers(QList<Layer> layers)
{
    layers_ = std::move(layers);
    minimap_->setImage(layers_.isEmpty() ? QImage() : layers_.front().image);
    update();
}

void ImageCanvas::setLayerOpacity(int index, double opacity)
{
    if (index < 0 || index >= layers_.size() || layers_[index].opacity == opacity)
        return;
    layers_[index].opacity = opacity;
    update();
}

double ImageCanvas::fitScale() const { return ImageDiffViewModel::fitScale(QSizeF(size()), referenceSize_); }

QRectF ImageCanvas::imageRect() const
{
    const QSizeF view(size());
    const double scale = model_.displayedScale(view, referenceSize_);
    return QRectF(model_.imageOrigin(view, referenceSize_), referenceSize_ * scale);
}

void ImageCanvas::drawLayer(
    QPainter& painter, const QImage& image, const QPointF& origin, double scale, const QRectF& visible)
{
    if (image.isNull() || !(scale > 0))
        return;
    const QRectF full(origin, QSizeF(image.size()) * scale);
    const QRectF shown = full.intersected(visible);
    if (shown.isEmpty())
        return;
    const QRectF source((shown.topLeft() - origin) / scale, shown.size() / scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale <= 1.0);
    painter.drawImage(shown, image, source);
}

void ImageCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds(rect());
    Checkerboard::paint(painter, bounds, 10);
    const QSizeF view(size());
    const double scale = model_.displayedScale(view, referenceSize_);
    const QPointF origin = model_.imageOrigin(view, referenceSize_);
    for (const Layer& layer : layers_) {
        painter.setOpacity(layer.opacity);
        drawLayer(painter, layer.image, origin, scale, bounds);
    }
}

void ImageCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    interaction_->setGeometry(rect());
    minimap_->place();
    if (onFitScale && reportedFirst_)
        onFitScale(fitScale());
}

void ImageCanvas::showEvent(QShowEvent* event)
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
