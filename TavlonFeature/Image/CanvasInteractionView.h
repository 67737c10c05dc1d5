#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace tavlon {

// A transparent surface laid over an image canvas that turns pointer, wheel and gesture input
// into a few callbacks: pan, zoom about an anchor, smart zoom, hover, click, the press, drag,
// release and double-click of handles the host defines, and a context menu. Points are in the
// surface's own coordinates; sizes are its size. An absent callback leaves its event alone.
//
// Linux forms: Ctrl or Alt with the wheel zooms (precise pixel deltas where the device gives
// them, else wheel steps), pinch and smart zoom come from native gestures, clicks are counted
// here (Qt reports double clicks but not triples), and the closed hand is the widget's own
// cursor so a lost release cannot leave it stuck.
class CanvasInteractionView : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const QSizeF& translation)> onPan;
        std::function<void(double factor, const QPointF& anchor, const QSizeF& size)> onZoom;
        std::function<void(const QPointF& anchor, const QSizeF& size)> onSmartZoom;
        std::function<std::optional<int>(const QPointF& point, const QSizeF& size)> hitTest;
        std::function<void(int handle, const QPointF& point, const QSizeF& size)> onCustomDragBegin;
        std::function<void(int handle, const QPointF& point, const QSizeF& size)> onCustomDragChanged;
        std::function<void()> onCustomDragEnd;
        std::function<void(int handle)> onCustomDoubleClick;
        std::function<void(const std::optional<QPointF>& point, const QSizeF& size)> onHover;
        std::function<void(const QPointF& point, const QSizeF& size)> onClick;
        // The menu to show (the surface deletes it after), or null for none.
        std::function<QMenu*(const QPointF& point, const QSizeF& size)> onContextMenu;
    };

    explicit CanvasInteractionView(QWidget* parent = nullptr);

    Callbacks callbacks;
    // Hover is reported only while the window is active; tests switch that off.
    bool requiresActiveWindow = true;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    void press(const QPointF& point);
    QSizeF size() const { return QSizeF(width(), height()); }

    std::optional<QPointF> lastDragPoint_;
    std::optional<int> activeHandle_;
    std::optional<QPointF> pressPoint_;
    QElapsedTimer lastPress_;
    QPointF lastPressPoint_;
    int clickCount_ = 0;
};

} // namespace tavlon
