/*
 * Turns mouse, wheel and trackpad input into calls to optional callbacks for panning, zooming,
 * clicking, hovering and dragging handles. A left press starts either a handle drag, held in
 * activeHandle_, or a pan, held in lastDragPoint_; moves follow whichever is set, and the release
 * ends it. Hover is reported only when neither is set.
 */
#include "Image/CanvasInteractionView.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QStyleHints>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <cmath>
#include <memory>

namespace tavlon {

CanvasInteractionView::CanvasInteractionView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends moves only while a button is down, and hover would not work.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::ClickFocus);
    setObjectName(QStringLiteral("tavlon.image.interaction"));
}

// Each press is compared with the one before, not with the first: with an interval of 400 ms,
// presses at 0, 300 and 600 ms in one spot count 1, 2, 3. The second press zooms or acts on a
// handle and starts no drag; other presses do.
void CanvasInteractionView::press(const QPointF& point)
{
    // Presses close together in time and place count up: 1, 2, 3 …
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QApplication::startDragDistance();
    if (lastPress_.isValid() && lastPress_.elapsed() <= interval
        && (point - lastPressPoint_).manhattanLength() <= distance)
        ++clickCount_;
    else
        clickCount_ = 1;
    lastPress_.start();
    lastPressPoint_ = point;

    // Only the first press of a series can become a click on release. That click is not held back,
    // so a double click reports onClick first.
    pressPoint_ = clickCount_ == 1 ? std::optional(point) : std::nullopt;
    if (clickCount_ == 2) {
        if (callbacks.onCustomDoubleClick && callbacks.hitTest) {
            if (const auto handle = callbacks.hitTest(point, size())) {
                callbacks.onCustomDoubleClick(*handle);
                return;
            }
        }
        if (callbacks.onSmartZoom)
            callbacks.onSmartZoom(point, size());
        return;
    }
    if (callbacks.hitTest) {
        if (const auto handle = callbacks.hitTest(point, size())) {
            activeHandle_ = handle;
            if (callbacks.onCustomDragBegin)
                callbacks.onCustomDragBegin(*handle, point, size());
            return;
        }
    }
    activeHandle_.reset();
    lastDragPoint_ = point;
    setCursor(Qt::ClosedHandCursor);
}

void CanvasInteractionView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    press(event->position());
    event->accept();
}

void CanvasInteractionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Counted in press(): Qt's double click is just the second press here.
    mousePressEvent(event);
}

void CanvasInteractionView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (activeHandle_) {
        if (callbacks.onCustomDragChanged)
            callbacks.onCustomDragChanged(*activeHandle_, point, size());
        return;
    }
    // Pans by the step since the last move, not since the press: from x 100 to 104 to 110 reports
    // 4, then 6.
    if (lastDragPoint_ && (event->buttons() & Qt::LeftButton)) {
        if (callbacks.onPan)
            callbacks.onPan(QSizeF(point.x() - lastDragPoint_->x(), point.y() - lastDragPoint_->y()));
        lastDragPoint_ = point;
        return;
    }
    if (lastDragPoint_)
        return;
    if (callbacks.onHover && (!requiresActiveWindow || (window() && window()->isActiveWindow())))
        callbacks.onHover(point, size());
}

void CanvasInteractionView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = event->position();
    // Remembered before the reset below, because releasing a handle must not also count as a
    // click.
    const bool wasCustom = activeHandle_.has_value();
    if (!wasCustom) {
        if (lastDragPoint_) {
            lastDragPoint_.reset();
            unsetCursor();
        }
    } else {
        activeHandle_.reset();
        if (callbacks.onCustomDragEnd)
            callbacks.onCustomDragEnd();
    }
    // A click may stray less than 2 pixels on each axis: 1.5 across and 1 down still counts, 2
    // across does not.
    if (!wasCustom && pressPoint_ && std::abs(point.x() - pressPoint_->x()) < 2 && std::abs(point.y() - pressPoint_->y()) < 2
        && callbacks.onClick)
        callbacks.onClick(point, size());
    pressPoint_.reset();
}

void CanvasInteractionView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // An empty point tells the host that the pointer has left; it is sent even when the window is
    // inactive.
    if (callbacks.onHover)
        callbacks.onHover(std::nullopt, size());
}

void CanvasInteractionView::wheelEvent(QWheelEvent* event)
{
    const QPointF point = event->position();
    const bool precise = !event->pixelDelta().isNull();
    // Devices without pixel deltas report 120 per usual wheel notch, so one notch becomes 1 and
    // zooms by 1.01, or 0.99 the other way.
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        // With Alt, Qt reports a vertical wheel as horizontal; either axis zooms.
        const double d = delta.y() != 0 ? delta.y() : delta.x();
        if (d != 0 && callbacks.onZoom)
            callbacks.onZoom(1.0 + 0.01 * d, point, size());
        event->accept();
        return;
    }
    if ((delta.x() != 0 || delta.y() != 0) && callbacks.onPan)
        callbacks.onPan(QSizeF(delta.x(), delta.y()));
    event->accept();
}

void CanvasInteractionView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    if (!callbacks.onContextMenu)
        return;
    // The callback hands over ownership: exec() blocks until the menu closes, then the menu is
    // deleted. Null means no menu.
    std::unique_ptr<QMenu> menu(callbacks.onContextMenu(event->pos(), size()));
    if (menu)
        menu->exec(event->globalPos());
}

// QWidget has no handler of its own for native gestures, so they are caught here. The rest must
// reach QWidget::event(), which calls the mouse and wheel handlers above.
bool CanvasInteractionView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        const QPointF point = mapFromGlobal(gesture->globalPosition());
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (gesture->value() != 0 && callbacks.onZoom)
                callbacks.onZoom(1.0 + gesture->value(), point, size());
            return true;
        }
        if (gesture->gestureType() == Qt::SmartZoomNativeGesture) {
            if (callbacks.onSmartZoom)
                callbacks.onSmartZoom(point, size());
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace tavlon
