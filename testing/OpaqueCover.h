#pragma once

// Which part of a window its widgets paint whole themselves. Qt fills nothing behind a widget
// that says it paints all of its pixels (or fills itself with an opaque brush); whatever no such
// widget covers, the window fills on every repaint before its children paint over it.
// Header-only: the resize benchmark reads it as well as the tests.

#include <QtGui/QBrush>
#include <QtGui/QPalette>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

namespace tavlon::testing {

// Whether Qt takes `widget` to paint all of its pixels: then nothing behind it is filled first.
inline bool paintsItsWholeRect(const QWidget& widget)
{
    if (widget.testAttribute(Qt::WA_OpaquePaintEvent) || widget.testAttribute(Qt::WA_PaintOnScreen))
        return true;
    const QBrush& fill = widget.palette().brush(widget.backgroundRole());
    return widget.autoFillBackground() && fill.style() != Qt::NoBrush && fill.isOpaque();
}

// The part of `widget` (in its own coordinates) that its visible descendants painting their whole
// rectangles cover.
inline QRegion opaqueCover(const QWidget& widget)
{
    QRegion cover;
    for (QObject* object : widget.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || !child->isVisible() || child->isWindow())
            continue;
        const QRegion own = paintsItsWholeRect(*child) ? QRegion(child->rect()) : opaqueCover(*child);
        cover += own.translated(child->pos());
    }
    return cover & widget.rect();
}

} // namespace tavlon::testing
