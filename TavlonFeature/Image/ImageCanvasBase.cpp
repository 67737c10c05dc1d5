#include "Image/ImageCanvasBase.h"

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

#include "Image/CanvasInteractionView.h"
#include "Image/ImageDiffViewModel.h"
#include "Image/ImagePyramid.h"
#include "Image/Minimap.h"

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
