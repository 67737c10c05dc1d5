/*
 * Draws one clickable row of recent comparisons by hand: a symbol in a tinted box, a title over a
 * smaller subtitle, and the date at the right edge. The size hints and the painting share the same
 * metrics and the font from subtitleFont(), so a change to the layout in one has to be repeated in
 * the other. The date is worked out afresh at each measuring or painting, never stored.
 */
#include "Welcome/RecentRow.h"

#include "Chrome/ChromeWidgetParts.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/WelcomeColors.h"

namespace tavlon {

namespace {

constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 7;
constexpr int spacing = 11;
constexpr int iconBox = 30;
constexpr int symbolEdge = 15;
constexpr int minimumGap = 8;

} // namespace

RecentRow::RecentRow(RecentRowModel model, QWidget* parent)
    : QAbstractButton(parent)
    , model_(std::move(model))
{
    setObjectName(QStringLiteral("tavlon.welcome.recentRow"));
    // WA_Hover is what delivers the HoverEnter and HoverLeave events that event() turns into
    // repaints.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reads model_, not the parameter, which has already been moved from.
    setAccessibleName(model_.title);
    setAccessibleDescription(model_.subtitle);
    // Built from the whole strings, because paintEvent() may cut both texts in the middle.
    setToolTip(plainTextToolTip(model_.title + QLatin1Char('\n') + model_.subtitle));
}

QString RecentRow::dateText() const
{
    return relativeDateText(model_.date, QDateTime::currentDateTimeUtc());
}

QFont RecentRow::subtitleFont() const
{
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    return small;
}

QSize RecentRow::sizeHint() const
{
    // Two lines with one pixel between them, as paintEvent() stacks them. With heights of 18 and
    // 14 that makes 33, more than the 30 of the icon box, so the row is 33 + 14 = 47 high.
    const int text = fontMetrics().height() + 1 + QFontMetrics(subtitleFont()).height();
    return { 320, std::max(iconBox, text) + 2 * verticalPadding };
}

QSize RecentRow::minimumSizeHint() const
{
    // The date never shrinks; the texts may shrink to nothing.
    const int date = QFontMetrics(subtitleFont()).horizontalAdvance(dateText());
    return { 2 * horizontalPadding + iconBox + spacing + minimumGap + date, sizeHint().height() };
}

bool RecentRow::event(QEvent* event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

void RecentRow::paintEvent(QPaintEvent*)
{
    const WelcomeColors colors = WelcomeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Keyboard focus gets the same background as the pointer, so a row reached with Tab can be
    // seen.
    if (underMouse() || hasFocus()) {
        QColor hover = colors.secondary;
        hover.setAlphaF(0.14);
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(background, hover);
    }

    const QRect content = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    // QRect::center() rounds down for an even height, hence the + 1: in a row 44 high the content
    // spans 7 to 36, its centre is 21, and 21 - 15 + 1 puts the box at 7.
    const QRect box(content.left(), content.center().y() - iconBox / 2 + 1, iconBox, iconBox);
    QColor boxFill = colors.secondary;
    boxFill.setAlphaF(0.1);
    QPainterPath boxPath;
    boxPath.addRoundedRect(QRectF(box), 7, 7);
    painter.fillPath(boxPath, boxFill);
    const QIcon icon = chromeSymbol(model_.iconSystemName, colors.accent, symbolEdge);
    icon.paint(&painter, QRect(box.center() - QPoint(symbolEdge / 2, symbolEdge / 2), QSize(symbolEdge, symbolEdge)));

    const QFont small = subtitleFont();
    const QFontMetrics titleMetrics = fontMetrics();
    const QFontMetrics smallMetrics(small);
    // Taken once, so that the measured width and the drawn text agree even if the clock moves on
    // in between.
    const QString date = dateText();
    const int dateWidth = smallMetrics.horizontalAdvance(date);
    const QRect dateRect(content.right() - dateWidth, content.top(), dateWidth, content.height());
    painter.setFont(small);
    painter.setPen(colors.tertiary);
    painter.drawText(dateRect, Qt::AlignVCenter | Qt::AlignRight, date);

    const int textLeft = box.right() + 1 + spacing;
    // The title and subtitle get what the date leaves. In a row 320 wide with a date of 60, the
    // date starts at 249 and the texts at 51, which leaves 249 - 8 - 51 = 190. At the minimum
    // width the sum is -1, so it is held at 0.
    const int textWidth = std::max(0, dateRect.left() - minimumGap - textLeft);
    const int textHeight = titleMetrics.height() + 1 + smallMetrics.height();
    const int top = content.center().y() - textHeight / 2 + 1;
    painter.setFont(font());
    painter.setPen(colors.primary);
    painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(model_.title, Qt::ElideMiddle, textWidth));
    painter.setFont(small);
    painter.setPen(colors.tertiary);
    painter.drawText(QRect(textLeft, top + titleMetrics.height() + 1, textWidth, smallMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, smallMetrics.elidedText(model_.subtitle, Qt::ElideMiddle, textWidth));
}

} // namespace tavlon
