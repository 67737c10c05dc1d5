#pragma once

#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace tavlon {

// The outline of a floppy disk: the save symbol, stroked in the foreground colour.
class FloppyDiskIcon : public QWidget {
    Q_OBJECT
public:
    explicit FloppyDiskIcon(QWidget* parent = nullptr);
    void setColor(const QColor& color);

    // The icon's edge in a space of `width` × `height`, its three outlines, and its line width.
    static qreal edge(qreal width, qreal height) { return std::min(width, height); }
    static QPainterPath path(qreal edge);
    static qreal lineWidth(qreal edge) { return std::max(0.085 * edge, 1.0); }
    // The icon drawn into a pixmap of `edge` × `edge` pixels.
    static QPixmap pixmap(qreal edge, const QColor& color, qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace tavlon
