/*
 * Paints a horizontal header view in theme colours, in layers. paintEvent fills the exposed area,
 * hands over to the base class, which calls paintSection for the visible columns, and then draws
 * the bottom line over the result. Colours are read from the palettes while painting and not
 * stored, so a repaint is enough to pick up new ones.
 */
#include "Folder/ThemedTableHeaderView.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "Syntax/DiffPalette.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

ThemedTableHeaderView::ThemedTableHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QSize ThemedTableHeaderView::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    // The height comes from the font alone, with 10 pixels to spare: a 16 pixel font gives 26. The
    // width stays the base class's.
    size.setHeight(fontMetrics().height() + 10);
    return size;
}

void ThemedTableHeaderView::paintEvent(QPaintEvent* event)
{
    {
        // This painter must be gone before the base class paints, because it opens its own on the
        // same viewport and a widget takes one active painter at a time.
        QPainter painter(viewport());
        painter.fillRect(event->rect(), ThemePalette::shared().shadedBackground.current());
    }
    QHeaderView::paintEvent(event);
    // The line comes last because paintSection fills its whole rectangle and would cover it.
    QPainter painter(viewport());
    // One device pixel in logical units: 0.5 at a ratio of 2.
    const qreal hairline = 1.0 / devicePixelRatioF();
    painter.fillRect(QRectF(0, height() - hairline, width(), hairline), DiffPalette::separator().current());
}

void ThemedTableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const ThemePalette& palette = ThemePalette::shared();
    painter->save();
    painter->fillRect(rect, palette.shadedBackground.current());
    QRect textRect = rect.adjusted(8, 0, -8, 0);

    if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex) {
        // A chevron pointing up when ascending, down when descending.
        const qreal w = 8;
        const qreal h = 4.5;
        const QPointF centre(rect.right() - 8 - w / 2, rect.center().y() + 0.5);
        const bool ascending = sortIndicatorOrder() == Qt::AscendingOrder;
        QPainterPath chevron;
        // Y grows downwards, so ascending starts 2.25 below the centre, rises to 2.25 above it and
        // comes back down.
        chevron.moveTo(centre.x() - w / 2, centre.y() + (ascending ? h / 2 : -h / 2));
        chevron.lineTo(centre.x(), centre.y() + (ascending ? -h / 2 : h / 2));
        chevron.lineTo(centre.x() + w / 2, centre.y() + (ascending ? h / 2 : -h / 2));
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(palette.secondaryText.current(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(chevron);
        // Ends the title 12 pixels before the chevron. In a section spanning 0 to 99 the text's
        // right edge moves from 91 to 71, and the chevron starts at 83.
        textRect.setRight(textRect.right() - static_cast<int>(w) - 12);
    }

    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(palette.text.current());
    const QString title = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(title, Qt::ElideRight, textRect.width()));

    // Compares the visual position, so the column shown last goes without a separator even after
    // columns were moved.
    if (visualIndex(logicalIndex) < count() - 1) {
        const qreal hairline = 1.0 / devicePixelRatioF();
        // QRect::right() is one less than the true edge, hence the + 1. At a ratio of 2 a section
        // spanning 0 to 99 gets its line from 99.5 to 100, inside its own rectangle.
        painter->fillRect(QRectF(rect.right() + 1 - hairline, rect.top() + 4, hairline, rect.height() - 8),
            DiffPalette::separator().current());
    }
    painter->restore();
}

} // namespace tavlon
