/*
 * Draws a reduced copy of the reference area over the canvas with a frame around the part in view,
 * and turns presses and drags into a new pan on the model. setImage() renders the thumbnail; later
 * zoom and pan changes only move the frame and decide again whether to show the map. shown_ holds
 * the wanted state and the fade moves the opacity towards it. thumbnailScale() links image and
 * thumbnail coordinates in both directions.
 */
#include "Image/Minimap.h"

#include <QtCore/QPropertyAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>

#include "Image/ImageDiffViewModel.h"
#include "Image/ImagePyramid.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

Minimap::Minimap(ImageDiffViewModel& model, QSizeF referenceSize, QWidget* canvas)
    : QWidget(canvas)
    , model_(model)
    , referenceSize_(referenceSize)
{
    setObjectName(QStringLiteral("tavlon.image.minimap"));
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(0.0);
    setGraphicsEffect(opacity_);
    fade_ = new QPropertyAnimation(opacity_, "opacity", this);
    fade_->setDuration(180);
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        // A fade in finishes here as well, so shown_ decides whether the widget goes; it stays
        // visible until a fade out has ended.
        if (!shown_)
            hide();
    });
    connect(&model_, &ImageDiffViewModel::changed, this, [this](ImageDiffViewModel::Field field) {
        if (field == ImageDiffViewModel::Field::zoom || field == ImageDiffViewModel::Field::pan) {
            refreshVisibility();
            update();
        }
    });
    // A child hidden explicitly does not appear along with its canvas.
    hide();
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    refreshVisibility();
}

bool Minimap::isShownForZoom() const { return model_.zoom() > 1.001; }

void Minimap::refreshVisibility()
{
    const bool show = isShownForZoom() && !thumbnail_.isNull();
    // Set before the early return and the fade, so clicks pass through as soon as a fade out
    // begins, while the map can still be seen.
    setAttribute(Qt::WA_TransparentForMouseEvents, !show);
    if (show == shown_)
        return;
    shown_ = show;
    fade_->stop();
    // Starting from the current opacity keeps a fade that is reversed halfway from jumping.
    fade_->setStartValue(opacity_->opacity());
    fade_->setEndValue(show ? 1.0 : 0.0);
    if (show) {
        place();
        QWidget::show();
        raise();
    }
    fade_->start();
}

void Minimap::setImage(const QImage& image, const ImagePyramid* pyramid)
{
    // Cleared first, so a null image or an empty reference size leaves no thumbnail and
    // refreshVisibility() hides the map.
    thumbnail_ = QImage();
    if (!image.isNull() && referenceSize_.width() > 0 && referenceSize_.height() > 0) {
        const QSizeF size = thumbnailSize();
        // The whole reference rectangle, the image at its top-left like on the canvas.
        thumbnail_ = QImage(qMax(1, qRound(size.width())), qMax(1, qRound(size.height())), QImage::Format_ARGB32_Premultiplied);
        thumbnail_.fill(Qt::transparent);
        QPainter painter(&thumbnail_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double t = thumbnailScale();
        // The device-independent size: a preview's pixels are fewer than the image's.
        const QSizeF shown = image.deviceIndependentSize() * t;
        // levelFor() counts stored pixels, while t is per device-independent pixel: at t 0.04 and
        // a pixel ratio of 0.5, each stored pixel is drawn at 0.08.
        const QImage* level = pyramid ? pyramid->levelFor(t / image.devicePixelRatio()) : nullptr;
        const QImage& source = level ? *level : image;
        // A very narrow image can round to a side of 0, and scaling to an empty size gives a null
        // image, hence the minimum of 1 × 1.
        painter.drawImage(QRectF(QPointF(0, 0), shown),
            source.scaled(shown.toSize().expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    place();
    refreshVisibility();
    update();
}

double Minimap::thumbnailScale() const
{
    // The longer side is fitted to maxEdge: 4000 × 3000 gives 160 / 4000 = 0.04 and a thumbnail of
    // 160 × 120. A smaller reference is enlarged.
    const double longest = qMax(referenceSize_.width(), referenceSize_.height());
    return longest > 0 ? maxEdge / longest : 1.0;
}

QSizeF Minimap::thumbnailSize() const { return referenceSize_ * thumbnailScale(); }

void Minimap::place()
{
    if (!parentWidget())
        return;
    // The 8 extra pixels are a margin of 4 on each side; paintEvent() and centreOn() shift by the
    // same 4, so the three must change together.
    const QSize size = thumbnailSize().toSize() + QSize(8, 8);
    setGeometry(parentWidget()->width() - size.width() - 10, 10, size.width(), size.height());
}

QRectF Minimap::viewportRect() const
{
    if (!parentWidget())
        return {};
    const QSizeF view(parentWidget()->size());
    const QPointF topLeft = model_.imagePoint(QPointF(0, 0), view, referenceSize_);
    const QPointF bottomRight = model_.imagePoint(QPointF(view.width(), view.height()), view, referenceSize_);
    // Clipped to the image, since the canvas can show space around it. The minimum of 3 comes
    // after scaling: 50 visible pixels at 0.04 would give a frame only 2 wide.
    QRectF visible = QRectF(topLeft, bottomRight).intersected(QRectF(QPointF(0, 0), referenceSize_));
    const double t = thumbnailScale();
    QRectF frame(visible.topLeft() * t, visible.size() * t);
    if (frame.width() < 3)
        frame.setWidth(3);
    if (frame.height() < 3)
        frame.setHeight(3);
    return frame;
}

void Minimap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& theme = ThemePalette::shared();
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.shadedBackground.current());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.translate(4, 4);
    painter.drawImage(QPointF(0, 0), thumbnail_);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme.accent.current(), 1.5));
    painter.drawRect(viewportRect());
}

void Minimap::centreOn(const QPointF& point)
{
    const double t = thumbnailScale();
    if (!(t > 0) || !parentWidget())
        return;
    const QPointF imagePoint = (point - QPointF(4, 4)) / t;
    // The pan is the distance from the chosen point to the reference centre, in canvas pixels.
    // With a width of 4000 and t 0.04, a press at x 44 means image x 1000, and at a displayed
    // scale of 0.5 the pan is (2000 - 1000) × 0.5 = 500.
    const double scale = model_.displayedScale(QSizeF(parentWidget()->size()), referenceSize_);
    model_.setPan(QSizeF((referenceSize_.width() / 2 - imagePoint.x()) * scale,
        (referenceSize_.height() / 2 - imagePoint.y()) * scale));
}

void Minimap::mousePressEvent(QMouseEvent* event)
{
    centreOn(event->position());
    // An accepted press does not go on to the canvas underneath.
    event->accept();
}

void Minimap::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        centreOn(event->position());
    event->accept();
}

} // namespace tavlon
