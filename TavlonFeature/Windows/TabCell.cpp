/*
 * Draws one tab of the strip and turns mouse and keyboard input on it into callbacks. The cell
 * decides nothing about the tabs: its owner supplies the state through `setContent`, `setColors`
 * and `setDraftName`, the cell reports clicks, drags and rename steps, and the owner answers with
 * new content. Painting, hit testing and the name field share the same rectangles, so what is seen
 * and what reacts stay aligned. A press sets the flags that the following moves and the release
 * read, which is how a click is told from a drag.
 */
#include "Windows/TabCell.h"

#include "Chrome/ChromeWidgetParts.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QEnterEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolTip>

#include <cmath>

#include "Windows/TabStripModel.h"

namespace tavlon {

// Resolves the dynamic colours for the palette's own appearance. The result holds plain colours
// that don't follow a later palette change, so it has to be built again then.
TabStripColors TabStripColors::fromPalette(const QPalette& palette)
{
    const Appearance appearance = appearanceFor(palette);
    const QColor base = palette.color(QPalette::Base);
    TabStripColors colors;
    colors.deepBackground = DiffPalette::deepBackground(base, base).resolved(appearance);
    colors.shadedBackground = DiffPalette::shadedBackground(base, base).resolved(appearance);
    colors.accent = palette.color(QPalette::Highlight);
    colors.foreground = palette.color(QPalette::Text);
    colors.secondaryForeground = colors.foreground;
    colors.secondaryForeground.setAlphaF(0.6);
    colors.hairline = DiffPalette::hairline().resolved(appearance);
    return colors;
}

// The enum's value is the index, so the order of the table must match `TabAccent`, and a new
// accent needs its entry at the same position. The table is built once, and the returned reference
// stays valid while the program runs.
const DynamicColor& tabAccentColor(TabAccent accent)
{
    static const std::array<DynamicColor, 8> colors = {
        DynamicColor(QColor(255, 59, 48), QColor(255, 69, 58)),
        DynamicColor(QColor(255, 149, 0), QColor(255, 159, 10)),
        DynamicColor(QColor(255, 204, 0), QColor(255, 214, 10)),
        DynamicColor(QColor(52, 199, 89), QColor(48, 209, 88)),
        DynamicColor(QColor(0, 122, 255), QColor(10, 132, 255)),
        DynamicColor(QColor(175, 82, 222), QColor(191, 90, 242)),
        DynamicColor(QColor(255, 45, 85), QColor(255, 55, 95)),
        DynamicColor(QColor(142, 142, 147), QColor(152, 152, 157)),
    };
    return colors[size_t(accent)];
}

QPixmap accentSwatch(const std::optional<QColor>& color, bool selected, double side, double scale)
{
    // Sized in device pixels and rounded up so that nothing is cut off: side 14 at scale 1.25
    // gives 17.5, so 18 pixels. With the pixel ratio set, the drawing below uses logical units.
    QPixmap pixmap(QSize(int(std::ceil(side * scale)), int(std::ceil(side * scale))));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = currentAppearance();
    const QColor label = appearance == Appearance::dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
    const QColor tertiary = appearance == Appearance::dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 66);
    // The margin of 2 leaves room for the selection ring. For side 16 the disc spans 2 to 14,
    // while the ring's 1.5 wide line covers 0 to 1.5, leaving a gap of 0.5 between them.
    const QRectF disc(2, 2, side - 4, side - 4);
    if (color) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*color);
        painter.drawEllipse(disc);
    } else {
        painter.setPen(QPen(tertiary, 1));
        painter.setBrush(Qt::NoBrush);
        // Half the pen's width inwards, so the outline ends where a filled disc would.
        painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (selected) {
        painter.setPen(QPen(label, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(0.75, 0.75, side - 1.5, side - 1.5));
    }
    return pixmap;
}

// Draws a symbol by name as a line drawing. An unknown name gets the shape of the last branch, so
// a misspelt symbol shows up as two sheets and not as an error.
QPixmap tintedSymbol(const QString& symbol, const QColor& color, double side, double scale)
{
    QPixmap pixmap(QSize(int(std::ceil(side * scale)), int(std::ceil(side * scale))));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 14.0, side / 14.0);
    QPen pen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (symbol == QLatin1String("xmark")) {
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4, 4), QPointF(10, 10));
        painter.drawLine(QPointF(10, 4), QPointF(4, 10));
    } else if (symbol == QLatin1String("plus")) {
        painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(7, 2), QPointF(7, 12));
        painter.drawLine(QPointF(2, 7), QPointF(12, 7));
    } else if (symbol == QLatin1String("chevron.left") || symbol == QLatin1String("chevron.right")) {
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const bool left = symbol == QLatin1String("chevron.left");
        // Swapping the two x positions mirrors the shape: the left chevron runs from (9, 2.5)
        // through its tip (5, 7) to (9, 11.5).
        const double tip = left ? 5 : 9;
        const double back = left ? 9 : 5;
        painter.drawPolyline(QList<QPointF> { { back, 2.5 }, { tip, 7 }, { back, 11.5 } });
    } else if (symbol == QLatin1String("folder")) {
        QPainterPath path;
        path.moveTo(1.5, 3);
        path.lineTo(5.5, 3);
        path.lineTo(7, 4.5);
        path.lineTo(12.5, 4.5);
        path.lineTo(12.5, 11.5);
        path.lineTo(1.5, 11.5);
        path.closeSubpath();
        painter.drawPath(path);
    } else if (symbol == QLatin1String("arrow.triangle.merge")) {
        painter.drawLine(QPointF(3.5, 12.5), QPointF(3.5, 8));
        painter.drawLine(QPointF(10.5, 12.5), QPointF(10.5, 8));
        painter.drawLine(QPointF(3.5, 8), QPointF(7, 4.5));
        painter.drawLine(QPointF(10.5, 8), QPointF(7, 4.5));
        painter.drawLine(QPointF(7, 4.5), QPointF(7, 1.5));
        painter.drawPolyline(QList<QPointF> { { 5, 3.5 }, { 7, 1.5 }, { 9, 3.5 } });
    } else if (symbol == QLatin1String("sparkles")) {
        QPainterPath star;
        star.moveTo(6, 1.5);
        star.quadTo(6.5, 6.5, 11, 7);
        star.quadTo(6.5, 7.5, 6, 12.5);
        star.quadTo(5.5, 7.5, 1, 7);
        star.quadTo(5.5, 6.5, 6, 1.5);
        // This symbol is filled, unlike the outlined ones, and the brush also fills the small dot
        // drawn after it.
        painter.setBrush(color);
        painter.drawPath(star);
        painter.drawEllipse(QPointF(11.5, 2.5), 0.8, 0.8);
    } else { // doc.on.doc
        painter.drawRoundedRect(QRectF(4.5, 1.5, 8, 9.5), 1.2, 1.2);
        // Left open on purpose of the shape: only the edges that show from behind the front sheet
        // are drawn, so no line crosses that sheet.
        QPainterPath back;
        back.moveTo(3, 3.5);
        back.lineTo(1.5, 3.5);
        back.lineTo(1.5, 12.5);
        back.lineTo(9, 12.5);
        back.lineTo(9, 11.5);
        painter.drawPath(back);
    }
    return pixmap;
}

TabCell::TabCell(QWidget* parent)
    : QWidget(parent)
    , colors_(TabStripColors::fromPalette(palette()))
    , nameField_(new QLineEdit(this))
{
    setObjectName(QStringLiteral("tavlon.tab"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    nameField_->setObjectName(QStringLiteral("tavlon.tab.nameField"));
    nameField_->setFrame(false);
    nameField_->setPlaceholderText(QString());
    QFont fieldFont = nameField_->font();
    fieldFont.setPixelSize(12);
    nameField_->setFont(fieldFont);
    nameField_->hide();
    // Lets this cell see the field's Escape key and loss of focus, which have to end the rename.
    nameField_->installEventFilter(this);
    // `textEdited` reports typing but not `setText`, so a draft set through `setDraftName` isn't
    // sent back to its owner.
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onDraftChanged)
            onDraftChanged(text);
    });
    connect(nameField_, &QLineEdit::returnPressed, this, [this] {
        if (content_.isRenaming && onCommitRename)
            onCommitRename();
    });
    QFont titleFont = font();
    // The same size as the name field, so the text doesn't jump when a rename starts;
    // `wantedWidth` and the eliding measure with this font too.
    titleFont.setPixelSize(12);
    setFont(titleFont);
}

// Takes over the tab's new state and shows or hides the name field to match. Equal content returns
// early and costs no repaint.
void TabCell::setContent(const Content& content)
{
    if (content == content_)
        return;
    // Compared before `content_` is replaced, since the change from not renaming to renaming can't
    // be seen afterwards.
    const bool startsRenaming = content.isRenaming && !content_.isRenaming;
    content_ = content;
    if (content_.isRenaming) {
        placeNameField();
        nameField_->show();
        // Only the start of a rename takes the focus and selects the text. A content update in the
        // middle of one would otherwise select what the user has typed, and the next key would
        // replace it.
        if (startsRenaming) {
            nameField_->setFocus(Qt::OtherFocusReason);
            nameField_->selectAll();
        }
    } else if (nameField_->isVisible()) {
        // `content_` already says that the rename is over, so if hiding the field makes it lose
        // focus, `eventFilter` doesn't commit the name a second time.
        nameField_->hide();
    }
    update();
}

void TabCell::setColors(const TabStripColors& colors)
{
    if (colors == colors_)
        return;
    colors_ = colors;
    QPalette fieldPalette = nameField_->palette();
    fieldPalette.setColor(QPalette::Text, colors_.foreground);
    // A transparent base lets the tab's own background show behind the name being edited.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    nameField_->setPalette(fieldPalette);
    update();
}

void TabCell::setDraftName(const QString& text)
{
    // Setting even the same text would move the cursor to the end, which would disturb typing when
    // the owner passes the draft back.
    if (nameField_->text() != text)
        nameField_->setText(text);
}

double TabCell::wantedWidth() const
{
    // Measures the full title and not the elided one, so the result doesn't depend on the cell's
    // present width.
    return TabCellMetrics::widthForTitle(QFontMetricsF(font()).horizontalAdvance(content_.title));
}

QString TabCell::shownTitle() const
{
    // Eliding in the middle keeps both ends of the title readable, such as the start of a file
    // name and its extension.
    return fontMetrics().elidedText(content_.title, Qt::ElideMiddle, int(titleRect().width()));
}

QRectF TabCell::titleRect() const
{
    // The 14 is the side of the icon that `paintEvent` draws at the left padding. The room for the
    // close mark is kept even while it is hidden, so the title doesn't shift on hover.
    const double left = TabCellMetrics::padding + 14 + TabCellMetrics::spacing;
    const double right = closeRect().left() - TabCellMetrics::spacing;
    // A cell too narrow for icon and close mark gives a width of 0, never a negative one.
    return QRectF(left, 0, std::max(right - left, 0.0), height());
}

QRectF TabCell::closeRect() const
{
    const double side = TabCellMetrics::closeSide;
    return QRectF(width() - TabCellMetrics::padding - side, (height() - side) / 2, side, side);
}

void TabCell::placeNameField()
{
    const double left = TabCellMetrics::padding + 14 + TabCellMetrics::spacing;
    const double right = closeRect().left() - TabCellMetrics::spacing;
    // Spans the same width as the title, with 4 units free above and below: a cell 30 high gets a
    // field 22 high. No layout manages the field, so resizing has to place it again.
    nameField_->setGeometry(QRectF(left, 4, std::max(right - left, 0.0), height() - 8).toRect());
}

void TabCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeNameField();
}

void TabCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    const QColor text = content_.isActive ? colors_.foreground : colors_.secondaryForeground;

    // Background layers, bottom to top.
    std::optional<QColor> tint;
    if (content_.tag)
        tint = tabAccentColor(*content_.tag).current();
    if (tint) {
        QColor fill = *tint;
        // The tag's tint is the bottom layer, a little stronger on the active tab because the
        // shaded background goes over it.
        fill.setAlphaF(content_.isActive ? 0.14 : 0.1);
        painter.fillRect(bounds, fill);
    }
    if (content_.isActive) {
        QColor fill = colors_.shadedBackground;
        // On a tagged tab the shade is made slightly transparent: an alpha of 1.0 becomes 0.86, so
        // the tint below still comes through.
        fill.setAlphaF(fill.alphaF() * (content_.tag ? 0.86 : 1.0));
        painter.fillRect(bounds, fill);
        // Drawn after the shade, which would cover it otherwise.
        painter.fillRect(QRectF(0, 0, bounds.width(), 2), colors_.accent);
    } else if (hovering_) {
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06);
        painter.fillRect(bounds, fill);
    }

    // Icon, title, close mark.
    const double scale = devicePixelRatioF();
    const QRectF iconRect(TabCellMetrics::padding, (bounds.height() - 14) / 2, 14, 14);
    // A tagged tab's icon takes the tag's colour, others the text colour.
    painter.drawPixmap(iconRect.topLeft(), tintedSymbol(content_.icon, tint.value_or(text), 14, scale));
    if (!content_.isRenaming) {
        painter.setPen(text);
        painter.drawText(titleRect(), Qt::AlignVCenter | Qt::AlignLeft, shownTitle());
    }
    // While renaming, the mark stays away along with the painted title.
    if (hovering_ && !content_.isRenaming) {
        painter.setOpacity(0.9);
        const QRectF mark = closeRect();
        painter.drawPixmap(mark.topLeft(), tintedSymbol(QStringLiteral("xmark"), text, mark.width(), scale));
        painter.setOpacity(1);
    }

    if (content_.showsTrailingSeparator)
        painter.fillRect(QRectF(bounds.width() - 1, (bounds.height() - 16) / 2, 1, 16), colors_.hairline);
}

void TabCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        dragging_ = false;
        // Asked once per press, so the answer holds for the whole gesture. Without a callback the
        // tab can't be dragged, and its release stays a click.
        dragArmed_ = dragEnabled ? dragEnabled() : false;
        // Global coordinates, because the cell may itself be moved during a drag, which would
        // shift local ones under a resting pointer.
        pressPoint_ = event->globalPosition();
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        event->accept(); // closes on release
        return;
    }
    QWidget::mousePressEvent(event);
}

void TabCell::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF point = event->globalPosition();
    // Once begun, a drag lasts until the release, even if the pointer comes back to within the
    // threshold. The move that crosses the threshold is already reported.
    if (!dragging_ && dragArmed_ && QLineF(pressPoint_, point).length() >= dragThreshold)
        dragging_ = true;
    if (dragging_ && onDragChanged)
        onDragChanged(point);
}

void TabCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        // Releasing outside the cell takes the middle click back.
        if (rect().contains(event->position().toPoint()) && onClose)
            onClose();
        return;
    }
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The flags are cleared before any callback runs, so code called from here finds the gesture
    // finished.
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        if (onDragEnded)
            onDragEnded(event->globalPosition());
        // The end of a drag isn't a click as well, so it neither selects nor closes the tab.
        return;
    }
    const QPointF point = event->position();
    if (!rect().contains(point.toPoint()))
        return;
    // Tested before selection, so a click on the mark doesn't also select the tab.
    if (closeRect().contains(point)) {
        if (onClose)
            onClose();
        return;
    }
    if (!content_.isRenaming && onSelect)
        onSelect();
}

void TabCell::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The double click's press also starts a press, so its release is a click as usual.
    pressed_ = true;
    dragging_ = false;
    // A double click can't turn into a drag, even if the pointer moves before the release.
    dragArmed_ = false;
    pressPoint_ = event->globalPosition();
    // Two quick clicks on the close mark don't start a rename; the release that follows still
    // counts as a click on the mark.
    if (closeRect().contains(event->position()))
        return;
    if (!content_.isRenaming && onBeginRename)
        onBeginRename();
}

void TabCell::contextMenuEvent(QContextMenuEvent* event)
{
    if (onContextMenu)
        onContextMenu(event->globalPos());
}

void TabCell::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void TabCell::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

bool TabCell::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const bool overClose = closeRect().contains(help->pos());
        // The text is converted so that characters such as "<" aren't read as markup and line
        // breaks are kept. An empty text hides a tip that is still showing.
        QToolTip::showText(help->globalPos(),
            overClose ? QStringLiteral("Close (%1)")
                            .arg(QKeySequence(Qt::CTRL | Qt::Key_W).toString(QKeySequence::NativeText))
                      : content_.tooltip.isEmpty() ? QString() : Qt::convertFromPlainText(content_.tooltip, Qt::WhiteSpacePre),
            this);
        return true;
    }
    return QWidget::event(event);
}

bool TabCell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == nameField_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (content_.isRenaming && onCancelRename)
                onCancelRename();
            // Escape is consumed even when there is nothing to cancel, so it doesn't go on to the
            // window, where it could close a dialog.
            return true;
        }
        // Leaving the field keeps the typed name, as Return does. The event is then passed on,
        // because the field must handle its loss of focus too.
        if (event->type() == QEvent::FocusOut && content_.isRenaming && onCommitRename)
            onCommitRename();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlon
