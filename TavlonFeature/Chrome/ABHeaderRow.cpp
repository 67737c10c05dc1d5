/*
 * Lays out and paints a fixed-height row with one half per file and a swap button over the gap
 * between them. The constructor builds the widgets once, and each setContent stores new content,
 * refills both halves and places them again. Button clicks read the stored content when they
 * happen, so replacing the content also replaces the actions without reconnecting anything.
 */
#include "Chrome/ABHeaderRow.h"

#include <QtGui/QKeySequence>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <cmath>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/CommandKeys.h"
#include "Chrome/MiddleElidedLabel.h"
#include "Chrome/PaneSaveControl.h"
#include "Chrome/UnsavedDot.h"

namespace tavlon {

// Splits what remains after the 16-wide gap and the reserved trailing space. A width of 816 with
// nothing reserved leaves 800: two columns of 400, or 200 and 600 when the left side is empty. The
// two widths always add up to the available space.
ABHeaderRow::Columns ABHeaderRow::columns(qreal width, qreal trailingReserved, std::optional<DiffPane> emptySide)
{
    qreal avail = width - 16 - trailingReserved;
    // Written as a negated comparison because every comparison with NaN is false, so NaN ends up
    // as 0 too.
    if (!(avail > 0)) // negative or not a number
        avail = 0;
    // Rounding down keeps the left column whole, and the right one takes the remainder: 801 splits
    // into 400 and 401.
    const qreal half = std::floor(avail / 2);
    if (!emptySide)
        return { half, avail - half };
    if (*emptySide == DiffPane::left) {
        const qreal left = std::min(half, qreal(200));
        return { left, avail - left };
    }
    const qreal right = std::min(half, qreal(200));
    return { avail - right, right };
}

ABHeaderRow::ABHeaderRow(Content content, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(height);
    // Each paint fills the whole row: nothing behind it needs filling first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("tavlon.diff.header"));
    leftHalf_ = makeHalf(ABBadge::Side::a);
    rightHalf_ = makeHalf(ABBadge::Side::b);
    swap_ = chromePlainButton(this);
    swap_->setFixedSize(22, 22);
    swap_->setToolTip(QStringLiteral("Swap Left and Right (%1)").arg(shortcutText(CommandKeys::swapSides())));
    setChromeAccessibility(swap_, QStringLiteral("tavlon.diff.swap"), QStringLiteral("Swap Left and Right"));
    connect(swap_, &QToolButton::clicked, this, [this] {
        if (content_.onSwap)
            content_.onSwap();
    });
    // Comes last because it fills the halves and the swap button, which must exist by then.
    setContent(std::move(content));
}

// The order in which items are added is a contract with fillHalf, which finds them by index: 0
// badge, 1 icon, 2 name, 3 unsaved dot, 4 stretch, 5 save control, 6 reveal button. Adding or
// moving an item here means changing the indexes there, since its static casts would not notice a
// wrong widget.
QWidget* ABHeaderRow::makeHalf(ABBadge::Side side)
{
    auto* half = new QWidget(this);
    auto* layout = new QHBoxLayout(half);
    layout->setSpacing(7);
    layout->addWidget(new ABBadge(side, 16, half));
    layout->addWidget(new QLabel(half)); // icon
    auto* name = new MiddleElidedLabel(half);
    name->setFont(chromeFont(12, QFont::Medium));
    name->setObjectName(QStringLiteral("tavlon.diff.name.") + ABBadge::lowerWord(side));
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(name, 0);
    auto* dot = new UnsavedDot(half);
    layout->addWidget(dot);
    layout->addStretch(1);
    layout->addWidget(new PaneSaveControl(side, {}, half));
    auto* reveal = chromePlainButton(half);
    reveal->setToolTip(QStringLiteral("Show %1 in File Manager").arg(ABBadge::titleWord(side)));
    setChromeAccessibility(reveal, QStringLiteral("tavlon.diff.reveal.") + ABBadge::lowerWord(side));
    connect(reveal, &QToolButton::clicked, this, [this, side] {
        const ChromeAction& action = side == ABBadge::Side::a ? content_.onRevealLeft : content_.onRevealRight;
        if (action)
            action();
    });
    layout->addWidget(reveal);
    return half;
}

void ABHeaderRow::fillHalf(QWidget* half, ABBadge::Side side)
{
    const bool isLeft = side == ABBadge::Side::a;
    auto* layout = static_cast<QHBoxLayout*>(half->layout());
    // The 22-wide swap button is wider than the 16-wide gap and covers 3 pixels of each half, so
    // the inner margin grows to keep the contents clear of it.
    const int inner = content_.onSwap ? 26 : 12;
    layout->setContentsMargins(isLeft ? 12 : inner, 0, isLeft ? inner : 12, 0);
    const QColor secondary = chromeSecondaryText(this);
    auto* icon = static_cast<QLabel*>(layout->itemAt(1)->widget());
    icon->setPixmap(chromeSymbol(content_.icon, secondary, 14).pixmap(14, 14));
    auto* name = static_cast<QLabel*>(layout->itemAt(2)->widget());
    name->setText(isLeft ? content_.leftName : content_.rightName);
    // Capping the name at its full text width keeps the unsaved dot right beside it; the spare
    // room goes to the stretch after the dot. In a narrow half the label can still shrink.
    name->setMaximumWidth(name->fontMetrics().horizontalAdvance(name->text()) + 2);
    const PaneHeaderEdit& edit = isLeft ? content_.leftEdit : content_.rightEdit;
    layout->itemAt(3)->widget()->setVisible(edit.isDirty);
    static_cast<PaneSaveControl*>(layout->itemAt(5)->widget())->setEdit(edit);
    auto* reveal = static_cast<QToolButton*>(layout->itemAt(6)->widget());
    reveal->setIcon(chromeSymbol(QStringLiteral("folder"), secondary, 14));
    reveal->setVisible(static_cast<bool>(isLeft ? content_.onRevealLeft : content_.onRevealRight));
    // A path is outside text: Qt reads a tooltip that looks like markup as markup, so such a path
    // is handed over escaped and shows as written.
    const QString path = (isLeft ? content_.leftPath : content_.rightPath).value_or(QString());
    half->setToolTip(Qt::mightBeRichText(path) ? plainTextToolTip(path) : path);
}

void ABHeaderRow::setContent(Content content)
{
    // Stored first because fillHalf and placeChildren read content_ rather than taking an
    // argument.
    content_ = std::move(content);
    fillHalf(leftHalf_, ABBadge::Side::a);
    fillHalf(rightHalf_, ABBadge::Side::b);
    swap_->setIcon(chromeSymbol(QStringLiteral("arrow.left.arrow.right"), chromeSecondaryText(this), 13));
    swap_->setVisible(static_cast<bool>(content_.onSwap));
    placeChildren();
    update();
}

void ABHeaderRow::placeChildren()
{
    const Columns widths = columns(width(), content_.trailingReserved, content_.emptySide);
    leftHalf_->setGeometry(0, 0, int(widths.left), height);
    rightHalf_->setGeometry(int(widths.left) + 16, 0, int(widths.right), height);
    const qreal centre = swapCentreX(widths);
    // With a left column of 400 the centre is 408, so the button starts at x 397 and y 4.
    swap_->move(qRound(centre - 11), (height - 22) / 2);
    // The button overlaps both halves, so it has to stay on top of them to be seen whole and to
    // get the clicks.
    swap_->raise();
}

void ABHeaderRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void ABHeaderRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The widget is marked as painting opaquely, so this fill must cover the whole row or stale
    // pixels could remain.
    painter.fillRect(rect(), chromeShadedBackground(this));
    if (swap_->isVisible()) {
        // The swap button sits on a disc outlined by a hairline.
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the one-pixel outline inside the button's geometry, where an
        // uninset one would spill half a pixel outside.
        const QRectF disc = QRectF(swap_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(chromeShadedBackground(this));
        QColor separator = palette().color(QPalette::Mid);
        painter.setPen(QPen(separator, 1));
        painter.drawEllipse(disc);
    }
}

} // namespace tavlon
