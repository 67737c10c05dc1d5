/*
 * Draws a red dot that fades once when first shown. showEvent starts the animation, each step
 * stores an opacity and asks for a repaint, and paintEvent draws with the latest value.
 */
#include "Chrome/UnsavedDot.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include "Chrome/ChromeWidgetParts.h"

namespace tavlon {

UnsavedDot::UnsavedDot(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(7, 7);
    setChromeAccessibility(this, QStringLiteral("tavlon.diff.unsavedDot"), QStringLiteral("Unsaved changes"));
}

bool UnsavedDot::reducesMotion()
{
    // Being set is enough: an empty value or "0" reduces motion too.
    return qEnvironmentVariableIsSet("TAVLON_REDUCE_MOTION");
}

void UnsavedDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // pulsing_ is never cleared, so hiding and showing the dot again does not repeat the fade.
    if (pulsing_ || reducesMotion())
        return;
    // Full to 0.35 in 0.9 s and back, eased both ways, once.
    pulsing_ = true;
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(1800);
    animation_->setStartValue(1.0);
    animation_->setKeyValueAt(0.5, 0.35);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(QEasingCurve::InOutSine);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toReal();
        update();
    });
    animation_->start();
}

bool UnsavedDot::isFading() const
{
    // The pointer stays null until a fade has started.
    return animation_ && animation_->state() == QAbstractAnimation::Running;
}

void UnsavedDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 59, 48));
    painter.drawEllipse(QRectF(0, 0, 7, 7));
}

} // namespace tavlon
