/*
 * Paints a rounded square with one centred letter and supplies the words that name its side. The
 * corner radius and the letter height scale with the size given at construction.
 */
#include "Chrome/ABBadge.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace tavlon {

ABBadge::ABBadge(Side side, qreal size, QWidget* parent)
    : QWidget(parent)
    , side_(side)
    , size_(size)
{
    // A fractional size is rounded up so the square fits: 16.5 gives a 17-pixel widget, while
    // painting still uses 16.5.
    const int edge = qCeil(size);
    setFixedSize(edge, edge);
    setAccessibleName(accessibilityLabel(side));
}

QString ABBadge::letter(Side side)
{
    return rawValue(side);
}
QString ABBadge::titleWord(Side side)
{
    return side == Side::a ? QStringLiteral("Left") : QStringLiteral("Right");
}
QString ABBadge::lowerWord(Side side)
{
    return side == Side::a ? QStringLiteral("left") : QStringLiteral("right");
}
QString ABBadge::accessibilityLabel(Side side)
{
    return side == Side::a ? QStringLiteral("Left file") : QStringLiteral("Right file");
}
QColor ABBadge::fillColor()
{
    return QColor::fromRgbF(0.42f, 0.35f, 0.86f, 1.0f);
}

void ABBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, size_, size_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawRoundedRect(square, 0.28 * size_, 0.28 * size_);
    QFont font;
    // A size of 16 gives 10.88, rounded to 11 pixels; the lower bound of 1 is there because QFont
    // rejects a pixel size of zero.
    font.setPixelSize(std::max(1, qRound(0.68 * size_)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(square, Qt::AlignCenter, letter(side_));
}

} // namespace tavlon
