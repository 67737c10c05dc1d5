/*
 * Draws a small card with two hand-painted buttons, one to use and one to add the selected lines,
 * and reports a press on either through a callback. Painting, sizing and hit testing all rest on
 * the same title widths and spacing, so a change to a title, the font or the padding moves them
 * together. The bar starts hidden and has to be shown by its owner.
 */
#include "Merge/MergeSideActionBar.h"

#include "Syntax/MergePalette.h"
#include "Support/Appearance.h"
#include "Support/RoundedCard.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace tavlon {

MergeSideActionBar::MergeSideActionBar(bool pointsRight, QWidget* parent)
    : QWidget(parent)
    , pointsRight_(pointsRight)
    , chipFont_(font())
{
    setObjectName(pointsRight ? QStringLiteral("tavlon.merge.leftActionBar") : QStringLiteral("tavlon.merge.rightActionBar"));
    chipFont_.setPointSizeF(10);
    chipFont_.setWeight(QFont::Medium);
    setToolTip(tr("Take the selected lines into the current change"));
    // The corners outside the rounded card let what lies behind show through.
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

QString MergeSideActionBar::useTitle() const
{
    return pointsRight_ ? QStringLiteral("Use \u25B8") : QStringLiteral("\u25C2 Use");
}

QString MergeSideActionBar::addTitle() const
{
    return pointsRight_ ? QStringLiteral("Add \u25B8") : QStringLiteral("\u25C2 Add");
}

double MergeSideActionBar::chipWidth(const QString& title) const
{
    // Measured in the chip font, the one paintEvent() draws with; the inset counts once at each
    // end.
    return QFontMetricsF(chipFont_).horizontalAdvance(title) + 2 * chipInset;
}

QRectF MergeSideActionBar::useChip() const
{
    return { pad, pad, chipWidth(useTitle()), chipHeight };
}

QRectF MergeSideActionBar::addChip() const
{
    const double first = chipWidth(useTitle());
    return { pad + first + gap, pad, chipWidth(addTitle()), chipHeight };
}

QSize MergeSideActionBar::sizeHint() const
{
    const double width = pad + chipWidth(useTitle()) + gap + chipWidth(addTitle()) + pad;
    // Rounded up, so a fractional width does not cut into the right padding.
    return { int(std::ceil(width)), int(barHeight) };
}

void MergeSideActionBar::setActionable(bool actionable)
{
    if (actionable == actionable_)
        return;
    actionable_ = actionable;
    update();
}

void MergeSideActionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor border = MergePalette::actionBorder().current();
    paintRoundedCard(painter, rect(), 6, MergePalette::actionBarFill().current(), border);
    painter.setFont(chipFont_);
    // Greyed through the palette's disabled colours while setActionable() leaves the widget itself
    // enabled, so presses still arrive and are swallowed below.
    const QColor ink = palette().color(actionable_ ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    for (const auto& [chip, title] : { std::pair { useChip(), useTitle() }, std::pair { addChip(), addTitle() } }) {
        QPainterPath shape;
        shape.addRoundedRect(chip, 3, 3);
        painter.fillPath(shape, MergePalette::actionChipFill().current());
        painter.setPen(QPen(border, 1));
        painter.drawPath(shape);
        painter.setPen(ink);
        painter.drawText(chip, Qt::AlignCenter, title);
    }
}

void MergeSideActionBar::mousePressEvent(QMouseEvent* event)
{
    // Taken on the press; never passed on.
    event->accept();
    if (!actionable_)
        return;
    const QPointF point = event->position();
    // The chip's left edge belongs to it, its right edge does not.
    const auto hits = [&](const QRectF& chip) {
        // Written out because QRectF::contains() counts points on both edges as inside.
        return point.x() >= chip.left() && point.x() < chip.right() && point.y() >= chip.top() && point.y() < chip.bottom();
    };
    // A press on the padding or in the gap between the chips does nothing.
    if (hits(useChip())) {
        if (onUse)
            onUse();
    } else if (hits(addChip())) {
        if (onAdd)
            onAdd();
    }
}

} // namespace tavlon
