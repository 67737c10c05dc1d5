/*
 * Fills a rectangle with repeats of a two-by-two cell tile, made on first use for a cell size and
 * device pixel ratio and then reused from a static cache.
 */
#include "Image/Checkerboard.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

namespace tavlon {

void Checkerboard::paint(QPainter& painter, const QRectF& rect, qreal square)
{
    if (square <= 0 || rect.isEmpty())
        return;
    static QHash<qint64, QPixmap> tiles;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qint64 key = qRound64(square * 1000) * 10 + qRound(ratio * 2);
    QPixmap tile = tiles.value(key);
    if (tile.isNull()) {
        // The pixmap is sized in device pixels but painted in logical units: cells of 10 at ratio
        // 2 need 40 by 40 pixels, while the fills below still cover 20 by 20.
        tile = QPixmap(QSize(qCeil(2 * square * ratio), qCeil(2 * square * ratio)));
        tile.setDevicePixelRatio(ratio);
        QPainter tilePainter(&tile);
        tilePainter.fillRect(QRectF(0, 0, 2 * square, 2 * square), QColor::fromRgbF(0.82, 0.82, 0.82));
        tilePainter.fillRect(QRectF(square, 0, square, square), QColor::fromRgbF(0.70, 0.70, 0.70));
        tilePainter.fillRect(QRectF(0, square, square, square), QColor::fromRgbF(0.70, 0.70, 0.70));
        tilePainter.end();
        tiles.insert(key, tile);
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawTiledPixmap(rect, tile, QPointF(0, 0));
    painter.restore();
}

} // namespace tavlon
