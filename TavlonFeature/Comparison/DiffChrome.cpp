/*
 * Draws and lays out the small widgets around a diff: header rows, side badges, save controls, the
 * layout switch, footer buttons and whitespace controls. Apart from the floppy disk, icons come
 * from chromeSymbol, which paints a font glyph in a given colour or falls back to symbolIcon. The
 * colour is baked into the picture, so a change of state or palette means making the icon again,
 * and that is what the refresh methods do. Header rows and save controls keep a copy of their
 * content; a setter replaces it and then updates or rebuilds the children. Clicks leave through
 * stored callbacks or signals, looked up when they happen.
 */
#include "Comparison/DiffChrome.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QActionGroup>
#include <QtGui/QKeySequence>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <cmath>

#include "Comparison/SymbolIcon.h"
#include "RowModel/DiffPalette.h"
#include "Settings/DiffSettings.h"
#include "Settings/SettingChoices.h"
#include "Support/Appearance.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

// Ties a symbol name to the zero-terminated UTF-16 text that is drawn for it.
struct Glyph {
    const char* symbol;
    const char16_t* text;
};

// The chrome's symbols as characters of the interface font, so that every symbol can be drawn
// in the colour its state asks for.
constexpr Glyph glyphs[] = {
    { "doc.text", u"\u2263" },
    { "arrow.left.arrow.right", u"\u21C4" },
    { "arrow.uturn.backward", u"\u21B6" },
    { "exclamationmark.triangle.fill", u"\u26A0" },
    { "exclamationmark.triangle", u"\u26A0" },
    { "equal.circle.fill", u"\u229C" },
    { "arrow.2.circlepath", u"\u27F3" },
    { "doc.questionmark", u"?" },
    { "xmark.octagon", u"\u2297" },
    { "rectangle.split.2x1", u"\u25EB" },
    { "square.split.2x1.fill", u"\u25E7" },
    { "list.bullet.rectangle", u"\u2630" },
    { "space", u"\u2423" },
    { "paragraphsign", u"\u00B6" },
    { "chevron.up", u"\u2303" },
    { "chevron.down", u"\u2304" },
    { "chevron.right", u"\u203A" },
    { "arrow.up", u"\u2191" },
    { "arrow.down", u"\u2193" },
};

// Returns null for a name that is not in the table, such as "folder", which sends chromeSymbol to
// symbolIcon instead.
const char16_t* glyphFor(const QString& symbol)
{
    for (const Glyph& glyph : glyphs) {
        if (symbol == QLatin1String(glyph.symbol))
            return glyph.text;
    }
    return nullptr;
}

// Empty strings leave the widget's current value alone, so a caller can set just the identifier.
void setAccessibility(QWidget* widget, const QString& identifier, const QString& label = {})
{
    if (!identifier.isEmpty())
        widget->setObjectName(identifier);
    if (!label.isEmpty())
        widget->setAccessibleName(label);
}

// A label that cuts its text in the middle ("long…name.txt") when it is too narrow.
class MiddleElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // With the usual minimum, the layout would hold the label at the width of its text and there
    // would be nothing to cut. A width of zero lets it shrink; the height stays that of a normal
    // label.
    QSize minimumSizeHint() const override { return { 0, QLabel::minimumSizeHint().height() }; }

protected:
    // Replaces QLabel's own painting, and shortens only what is drawn: text() still returns the
    // full string, which fillHalf relies on when it measures the name.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
};

// The interface font at a size in pixels (the sizes of the chrome are given in pixels).
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The colour is fixed in the pixmap, so a label made here does not follow later palette changes;
// MergeHeaderRow makes new labels on each rebuild.
QLabel* symbolLabel(const QString& symbol, const QColor& color, int edge, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(chromeSymbol(symbol, color, edge).pixmap(edge, edge));
    label->setFixedSize(edge, edge);
    return label;
}

QToolButton* plainButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // An explicit cursor stops the button from inheriting its parent's.
    button->setCursor(Qt::ArrowCursor);
    return button;
}

} // namespace

// Native text follows the platform, so Ctrl+S is shown with the command sign on macOS.
QString shortcutText(const QKeySequence& sequence)
{
    return sequence.toString(QKeySequence::NativeText);
}

QIcon chromeSymbol(const QString& symbol, const QColor& color, int edge)
{
    const char16_t* glyph = glyphFor(symbol);
    // On this path neither the colour nor the edge is passed on, so symbols outside the table do
    // not take the colour the caller asked for.
    if (!glyph)
        return symbolIcon(symbol);
    QIcon icon;
    // One pixmap for normal and one for double-density screens: an edge of 16 gives 16 by 16 and
    // 32 by 32 pixels.
    for (const qreal ratio : { 1.0, 2.0 }) {
        QPixmap pixmap(QSize(edge, edge) * ratio);
        // Must be set before the painter starts. The painter then works in logical units, so the
        // same 0 to edge rectangle and font size fit both pixmaps.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font;
        // The glyph is a little smaller than its box: for an edge of 16, 14.4 rounds to 14 pixels.
        // The lower bound of 1 is there because Qt does not accept a pixel size of zero.
        font.setPixelSize(std::max(1, qRound(edge * 0.9)));
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(0, 0, edge, edge), Qt::AlignCenter, QString::fromUtf16(glyph));
        // The painter has to let go of the pixmap before it is added to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Resolved for the light or dark appearance of the widget's palette at the time of the call, so
// callers ask again after a palette change instead of keeping the result.
QColor chromeAccent(const QWidget* widget)
{
    return ThemePalette::shared().accent.resolved(appearanceFor(widget->palette()));
}

QColor chromeSecondaryText(const QWidget* widget)
{
    return ThemePalette::shared().secondaryText.resolved(appearanceFor(widget->palette()));
}

QColor chromeShadedBackground(const QWidget* widget)
{
    const QColor base = widget->palette().color(QPalette::Base);
    return DiffPalette::shadedBackground(base, base).resolved(appearanceFor(widget->palette()));
}

// --- ABBadge -------------------------------------------------------------------------------------

ABBadge::ABBadge(Side side, qreal size, QWidget* parent)
    : QWidget(parent)
    , side_(side)
    , size_(size)
{
    // A fractional size is rounded up so that the square still fits: 16.5 gives a widget of 17,
    // while painting goes on using 16.5.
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
    // Corner and letter scale with the badge: at size 16 the radius is 4.48 and the letter 10.88,
    // rounded to 11 pixels.
    painter.drawRoundedRect(square, 0.28 * size_, 0.28 * size_);
    QFont font;
    font.setPixelSize(std::max(1, qRound(0.68 * size_)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(square, Qt::AlignCenter, letter(side_));
}

// --- UnsavedDot ----------------------------------------------------------------------------------

UnsavedDot::UnsavedDot(QWidget* parent)
    : QWidget(parent)
{
    // The ellipse in paintEvent uses the same 7 by 7, so the two must change together.
    setFixedSize(7, 7);
    setAccessibility(this, QStringLiteral("tavlon.diff.unsavedDot"), QStringLiteral("Unsaved changes"));
}

bool UnsavedDot::reducesMotion()
{
    // Only the presence of the variable counts; setting it to 0 reduces motion as well.
    return qEnvironmentVariableIsSet("TAVLON_REDUCE_MOTION");
}

void UnsavedDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A dot can be shown many times as its side turns dirty and is saved again. The flag keeps
    // later shows from stacking a second animation on the first.
    if (pulsing_ || reducesMotion())
        return;
    // Full to 0.35 in 0.9 s and back, eased both ways, for as long as the dot lives.
    pulsing_ = true;
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(1800);
    animation_->setStartValue(1.0);
    // The low point lies halfway through the 1800 ms loop, at 900 ms. The easing curve runs over
    // the whole loop and maps 0.5 to 0.5, so it does not move that point. Start and end are equal,
    // so the loop repeats without a jump.
    animation_->setKeyValueAt(0.5, 0.35);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(QEasingCurve::InOutSine);
    animation_->setLoopCount(-1);
    // Each step stores the opacity and asks for a repaint; paintEvent is where it is applied.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toReal();
        update();
    });
    animation_->start();
}

void UnsavedDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 59, 48));
    painter.drawEllipse(QRectF(0, 0, 7, 7));
}

// --- FloppyDiskIcon -------------------------------------------------------------------------------

FloppyDiskIcon::FloppyDiskIcon(QWidget* parent)
    : QWidget(parent)
    , color_(palette().color(QPalette::WindowText))
{
    setAccessibleName(QStringLiteral("Save"));
}

void FloppyDiskIcon::setColor(const QColor& color)
{
    color_ = color;
    update();
}

// The outline of a floppy disk in a square of side s, with its parts as fractions of s. For s =
// 100 the top right corner is cut by 26, the upper box runs from x = 26 to 68 and 34 down, and the
// lower box from x = 22 to 78 and from y = 55 to the bottom edge.
QPainterPath FloppyDiskIcon::path(qreal s)
{
    const qreal c = 0.26 * s;
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(s - c, 0);
    path.lineTo(s, c);
    path.lineTo(s, s);
    path.lineTo(0, s);
    path.closeSubpath();
    path.addRect(QRectF(0.26 * s, 0, 0.42 * s, 0.34 * s));
    path.addRect(QRectF(0.22 * s, 0.55 * s, 0.56 * s, 0.45 * s));
    return path;
}

// Shared by pixmap and paintEvent, so the icon on a button and the widget look the same. The pen
// width is derived from s, which keeps the stroke in proportion.
static void strokeFloppy(QPainter& painter, qreal s, const QColor& color)
{
    QPen pen(color, FloppyDiskIcon::lineWidth(s), Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(FloppyDiskIcon::path(s));
}

QPixmap FloppyDiskIcon::pixmap(qreal edge, const QColor& color, qreal devicePixelRatio)
{
    // The buffer is in device pixels and the drawing in logical ones: an edge of 11 at ratio 2
    // gives 22 by 22 pixels, and the floppy is still stroked with s = 11.
    QPixmap pixmap(QSize(qCeil(edge), qCeil(edge)) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    strokeFloppy(painter, edge, color);
    return pixmap;
}

void FloppyDiskIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal s = edge(width(), height());
    // Centres the square drawing when the widget is larger than it in either direction.
    painter.translate((width() - s) / 2, (height() - s) / 2);
    strokeFloppy(painter, s, color_);
}

// --- PaneSaveControl ------------------------------------------------------------------------------

PaneSaveControl::PaneSaveControl(ABBadge::Side side, PaneHeaderEdit edit, QWidget* parent)
    : QWidget(parent)
    , side_(side)
    , edit_(std::move(edit))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QString word = ABBadge::lowerWord(side);

    changedOnDisk_ = plainButton(this);
    changedOnDisk_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    changedOnDisk_->setText(QStringLiteral("changed on disk"));
    changedOnDisk_->setFont(systemFont(11));
    // A click opens the menu directly, so the user has to pick between the two versions and
    // nothing is saved or dropped by the click itself.
    changedOnDisk_->setPopupMode(QToolButton::InstantPopup);
    changedOnDisk_->setStyleSheet(QStringLiteral("QToolButton { color: rgb(255,149,0); border: none; }"
                                                 "QToolButton::menu-indicator { image: none; width: 0; }"));
    changedOnDisk_->setToolTip(QStringLiteral("This file changed on disk while you were editing it."));
    setAccessibility(changedOnDisk_, QStringLiteral("tavlon.diff.changedOnDisk.") + word);
    auto* menu = new QMenu(changedOnDisk_);
    // Runs the same callback as the save button, and the entry below the same one as the revert
    // button. The lambdas read edit_ when triggered, so setEdit can replace the callbacks without
    // reconnecting, and an empty one is skipped.
    menu->addAction(QStringLiteral("Save Anyway, Replacing Theirs"), this, [this] {
        if (edit_.save)
            edit_.save();
    });
    menu->addAction(QStringLiteral("Reload and Discard My Changes"), this, [this] {
        if (edit_.discard)
            edit_.discard();
    });
    changedOnDisk_->setMenu(menu);
    // The text gives way first when the header runs out of room.
    changedOnDisk_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The ignored size policy alone would let the layout squeeze the button to nothing; this keeps
    // enough width for the 12-pixel triangle.
    changedOnDisk_->setMinimumWidth(22);
    layout->addWidget(changedOnDisk_);

    revert_ = plainButton(this);
    revert_->setToolTip(QStringLiteral("Revert %1 to the file on disk (%2 brings it back)")
                            .arg(ABBadge::titleWord(side), shortcutText(QKeySequence(Qt::CTRL | Qt::Key_Z))));
    setAccessibility(revert_, QStringLiteral("tavlon.diff.revert.") + word);
    connect(revert_, &QToolButton::clicked, this, [this] {
        if (edit_.discard)
            edit_.discard();
    });
    layout->addWidget(revert_);

    save_ = plainButton(this);
    save_->setIconSize(QSize(11, 11));
    setAccessibility(save_, QStringLiteral("tavlon.diff.save.") + word, QStringLiteral("Save"));
    connect(save_, &QToolButton::clicked, this, [this] {
        if (edit_.save)
            edit_.save();
    });
    layout->addWidget(save_);
    // Icons, visibility and the save tooltip are set nowhere else, so the control is incomplete
    // until this has run.
    refresh();
}

void PaneSaveControl::setEdit(PaneHeaderEdit edit)
{
    edit_ = std::move(edit);
    refresh();
}

// The icons have their colours painted in, so they are drawn again when the palette switches, for
// example between light and dark.
void PaneSaveControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void PaneSaveControl::refresh()
{
    // A side with unsaved changes keeps its controls even when it is not editable, so the changes
    // can still be saved or reverted.
    setVisible(edit_.isEditable || edit_.isDirty);
    const QColor secondary = chromeSecondaryText(this);
    changedOnDisk_->setIcon(chromeSymbol(QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 149, 0), 12));
    changedOnDisk_->setVisible(edit_.changedOnDisk);
    revert_->setIcon(chromeSymbol(QStringLiteral("arrow.uturn.backward"), secondary, 14));
    revert_->setVisible(edit_.isDirty);
    const QString word = ABBadge::lowerWord(side_);
    // The accent colour marks unsaved changes and goes together with the enabled state set next.
    // Ratio 2 keeps the 11-pixel icon sharp on dense screens.
    save_->setIcon(QIcon(FloppyDiskIcon::pixmap(11, edit_.isDirty ? chromeAccent(this) : secondary, 2)));
    save_->setEnabled(edit_.isDirty);
    save_->setToolTip(edit_.isDirty
            ? QStringLiteral("Save %1 (%2)")
                  .arg(ABBadge::titleWord(side_), shortcutText(QKeySequence(Qt::CTRL | Qt::Key_S)))
            : QStringLiteral("No unsaved changes on the ") + word);
}

// --- ABHeaderRow ---------------------------------------------------------------------------------

ABHeaderRow::Columns ABHeaderRow::columns(qreal width, qreal trailingReserved, std::optional<DiffPane> emptySide)
{
    // 16 pixels are kept free between the halves for the swap button. A width of 617 with nothing
    // reserved leaves 601, split into 300 and 301: the left half is rounded down and the right one
    // takes the odd pixel.
    qreal avail = width - 16 - trailingReserved;
    // Written as a negated test because a comparison with NaN is false; avail <= 0 would let NaN
    // through.
    if (!(avail > 0)) // negative or not a number
        avail = 0;
    const qreal half = std::floor(avail / 2);
    if (!emptySide)
        return { half, avail - half };
    // The side named by emptySide gets at most 200 and at most half, and the other side the rest.
    // With 600 available that is 200 and 400; with 300 it is 150 and 150.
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
    setObjectName(QStringLiteral("tavlon.diff.header"));
    leftHalf_ = makeHalf(ABBadge::Side::a);
    rightHalf_ = makeHalf(ABBadge::Side::b);
    swap_ = plainButton(this);
    swap_->setFixedSize(22, 22);
    swap_->setToolTip(
        QStringLiteral("Swap Left and Right (%1)").arg(shortcutText(QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S))));
    setAccessibility(swap_, QStringLiteral("tavlon.diff.swap"), QStringLiteral("Swap Left and Right"));
    connect(swap_, &QToolButton::clicked, this, [this] {
        if (content_.onSwap)
            content_.onSwap();
    });
    // Comes last because it fills both halves and places the swap button, which must exist by
    // then.
    setContent(std::move(content));
}

// Builds the fixed structure of one half; fillHalf puts the content in. The order of the layout
// items is a contract, since fillHalf finds them by index and casts them: 0 badge, 1 icon, 2 name,
// 3 dot, 4 stretch, 5 save control, 6 reveal button. Inserting an item shifts the rest and makes
// those casts wrong.
QWidget* ABHeaderRow::makeHalf(ABBadge::Side side)
{
    auto* half = new QWidget(this);
    auto* layout = new QHBoxLayout(half);
    layout->setSpacing(7);
    layout->addWidget(new ABBadge(side, 16, half));
    layout->addWidget(new QLabel(half)); // icon
    auto* name = new MiddleElidedLabel(half);
    name->setFont(systemFont(12, QFont::Medium));
    name->setObjectName(QStringLiteral("tavlon.diff.name.") + ABBadge::lowerWord(side));
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(name, 0);
    auto* dot = new UnsavedDot(half);
    layout->addWidget(dot);
    layout->addStretch(1);
    layout->addWidget(new PaneSaveControl(side, {}, half));
    auto* reveal = plainButton(half);
    reveal->setToolTip(QStringLiteral("Reveal %1 in Finder").arg(ABBadge::titleWord(side)));
    setAccessibility(reveal, QStringLiteral("tavlon.diff.reveal.") + ABBadge::lowerWord(side));
    // The side is captured but the action is looked up in content_ at the click, so new content
    // needs no new connection.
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
    // The swap button is 22 wide and the gap 16, so it reaches into the halves. The wider inner
    // margin keeps text and buttons out from under it; without a swap action both margins are 12.
    const int inner = content_.onSwap ? 26 : 12;
    layout->setContentsMargins(isLeft ? 12 : inner, 0, isLeft ? inner : 12, 0);
    const QColor secondary = chromeSecondaryText(this);
    auto* icon = static_cast<QLabel*>(layout->itemAt(1)->widget());
    icon->setPixmap(chromeSymbol(content_.icon, secondary, 14).pixmap(14, 14));
    auto* name = static_cast<QLabel*>(layout->itemAt(2)->widget());
    name->setText(isLeft ? content_.leftName : content_.rightName);
    // Capped at the full text width plus 2 pixels, so the dot stays right behind the name and
    // spare room goes to the stretch. The name is still cut when there is less room than that.
    name->setMaximumWidth(name->fontMetrics().horizontalAdvance(name->text()) + 2);
    const PaneHeaderEdit& edit = isLeft ? content_.leftEdit : content_.rightEdit;
    layout->itemAt(3)->widget()->setVisible(edit.isDirty);
    static_cast<PaneSaveControl*>(layout->itemAt(5)->widget())->setEdit(edit);
    auto* reveal = static_cast<QToolButton*>(layout->itemAt(6)->widget());
    reveal->setIcon(chromeSymbol(QStringLiteral("folder"), secondary, 14));
    // The button shows just for a side that has a reveal action.
    reveal->setVisible(static_cast<bool>(isLeft ? content_.onRevealLeft : content_.onRevealRight));
    // A side without a path gets an empty tooltip, which also clears the one from earlier content.
    half->setToolTip((isLeft ? content_.leftPath : content_.rightPath).value_or(QString()));
}

void ABHeaderRow::setContent(Content content)
{
    // Stored first, because fillHalf and placeChildren read content_ and not the argument.
    content_ = std::move(content);
    fillHalf(leftHalf_, ABBadge::Side::a);
    fillHalf(rightHalf_, ABBadge::Side::b);
    swap_->setIcon(chromeSymbol(QStringLiteral("arrow.left.arrow.right"), chromeSecondaryText(this), 13));
    swap_->setVisible(static_cast<bool>(content_.onSwap));
    // The reserved width and the empty side are part of the content, so the columns can move
    // without a resize.
    placeChildren();
    update();
}

void ABHeaderRow::placeChildren()
{
    // At a width of 616 with nothing reserved and no empty side, the left half covers 0 to 300 and
    // the right one 316 to 616.
    const Columns widths = columns(width(), content_.trailingReserved, content_.emptySide);
    leftHalf_->setGeometry(0, 0, int(widths.left), height);
    rightHalf_->setGeometry(int(widths.left) + 16, 0, int(widths.right), height);
    const qreal centre = swapCentreX(widths);
    swap_->move(qRound(centre - 11), (height - 22) / 2);
    // The button overlaps the halves, so it has to lie above them to be seen and clicked.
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
    painter.fillRect(rect(), chromeShadedBackground(this));
    if (swap_->isVisible()) {
        // The swap button sits on a disc outlined by a hairline.
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen of width 1 is centred on the path. Moving the path in by half a pixel keeps the
        // ring inside the button's 22 by 22 area. The button is a child and paints over the disc.
        const QRectF disc = QRectF(swap_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(chromeShadedBackground(this));
        QColor separator = palette().color(QPalette::Mid);
        painter.setPen(QPen(separator, 1));
        painter.drawEllipse(disc);
    }
}

// --- MergeHeaderRow ------------------------------------------------------------------------------

MergeHeaderRow::Columns MergeHeaderRow::columns(qreal width)
{
    // Two gaps of 32 make up the 64, and another 10 are held back from the even split and fall to
    // the last column. A width of 976 gives floor(902 / 3) = 300 for the first two and 976 - 600 -
    // 64 = 312 for the last. Narrow widths stop at zero instead of going negative.
    const qreal column = std::max(qreal(0), std::floor((width - 10 - 64) / 3));
    const qreal last = std::max(qreal(0), width - 2 * column - 64);
    return { column, last };
}

MergeHeaderRow::MergeHeaderRow(Content content, QWidget* parent)
    : QWidget(parent)
    , content_(std::move(content))
{
    setFixedHeight(ABHeaderRow::height);
    setObjectName(QStringLiteral("tavlon.merge.header"));
    rebuild();
}

void MergeHeaderRow::setContent(Content content)
{
    content_ = std::move(content);
    rebuild();
}

void MergeHeaderRow::rebuild()
{
    // Deleting a column takes its labels with it, since they are its children. The three pointers
    // are assigned again below, before placeChildren uses them.
    delete local_;
    delete middle_;
    delete remote_;
    const QColor secondary = chromeSecondaryText(this);
    auto side = [this](ABBadge::Side badge, const QString& label, const QString& tooltip) {
        auto* column = new QWidget(this);
        auto* layout = new QHBoxLayout(column);
        layout->setContentsMargins(12, 0, 12, 0);
        layout->setSpacing(7);
        layout->addWidget(new ABBadge(badge, 16, column));
        auto* text = new MiddleElidedLabel(label, column);
        text->setFont(systemFont(12, QFont::Medium));
        layout->addWidget(text, 1);
        column->setToolTip(tooltip);
        // Qt does not show a child by itself when it is added to a parent that is already visible,
        // as happens when setContent runs on a shown header.
        column->show();
        return column;
    };
    local_ = side(ABBadge::Side::a, content_.localLabel, content_.localTooltip);
    remote_ = side(ABBadge::Side::b, content_.remoteLabel, content_.remoteTooltip);

    middle_ = new QWidget(this);
    auto* layout = new QHBoxLayout(middle_);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(7);
    if (content_.folderCrumb) {
        layout->addWidget(symbolLabel(QStringLiteral("folder"), secondary, 13, middle_));
        // A plain label, unlike the file name after it: when room runs short the name is cut and
        // the crumb keeps its text.
        auto* crumb = new QLabel(*content_.folderCrumb, middle_);
        crumb->setFont(systemFont(12));
        QPalette palette = crumb->palette();
        palette.setColor(QPalette::WindowText, secondary);
        crumb->setPalette(palette);
        layout->addWidget(crumb);
        QColor tertiary = secondary;
        tertiary.setAlphaF(0.35);
        layout->addWidget(symbolLabel(QStringLiteral("chevron.right"), tertiary, 10, middle_));
    }
    layout->addWidget(symbolLabel(QStringLiteral("doc.text"), secondary, 13, middle_));
    auto* name = new MiddleElidedLabel(content_.fileName, middle_);
    name->setFont(systemFont(12, QFont::DemiBold));
    name->setObjectName(QStringLiteral("tavlon.merge.fileName"));
    layout->addWidget(name, 1);
    middle_->show();
    // The new columns have no useful geometry yet, and replacing the content brings no resize
    // event that would set it.
    placeChildren();
}

void MergeHeaderRow::placeChildren()
{
    // With a width of 974 the columns are 300, 300 and 310, placed at 0, 332 and 664, which leaves
    // 32 pixels between neighbours.
    const Columns widths = columns(width());
    const int h = ABHeaderRow::height;
    local_->setGeometry(0, 0, int(widths.column), h);
    middle_->setGeometry(int(widths.column) + 32, 0, int(widths.column), h);
    remote_->setGeometry(int(2 * widths.column) + 64, 0, int(widths.last), h);
}

void MergeHeaderRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void MergeHeaderRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), chromeShadedBackground(this));
}

// --- ViewModeControl ------------------------------------------------------------------------------

namespace {

// One segment: the mode's symbol, white on the accent while selected.
class ViewModeSegment : public QAbstractButton {
public:
    // The control is also the parent, so it outlives the segment and the stored pointer stays
    // valid.
    ViewModeSegment(DiffViewMode mode, ViewModeControl* control)
        : QAbstractButton(control)
        , mode_(mode)
        , control_(control)
    {
        setFixedSize(30, 22);
        setToolTip(title(mode) + QStringLiteral(" view"));
        setObjectName(QStringLiteral("tavlon.diff.viewMode.") + rawValue(mode));
        setAccessibleName(title(mode));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The selection is read from the control and not kept per segment, so two segments cannot
        // both look selected. In return the control must repaint them when its mode changes.
        const bool selected = control_->mode() == mode_;
        if (selected) {
            QColor fill = chromeAccent(this);
            fill.setAlphaF(0.9);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        const QColor ink = selected ? QColor(Qt::white) : palette().color(QPalette::WindowText);
        // Centres the 16-pixel symbol in the 30 by 22 segment: (30 - 16) / 2 = 7 and (22 - 16) / 2
        // = 3.
        chromeSymbol(ViewModeControl::symbol(mode_), ink, 16).paint(&painter, QRect(7, 3, 16, 16));
    }

private:
    DiffViewMode mode_;
    ViewModeControl* control_;
};

} // namespace

ViewModeControl::ViewModeControl(DiffViewMode mode, QWidget* parent)
    : QWidget(parent)
    , mode_(mode)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    const auto modes = allCases<DiffViewMode>();
    for (std::size_t i = 0; i < modes.size(); ++i) {
        auto* segment = new ViewModeSegment(modes[i], this);
        // The index is the position in allCases, and segment() searches the same list to find its
        // way back. It also sets the order from left to right.
        segments_[i] = segment;
        layout->addWidget(segment);
        const DiffViewMode chosen = modes[i];
        // The mode is set before the signal goes out, so a listener that asks for mode() gets the
        // new one. A click on the selected segment emits too, and listeners that care compare for
        // themselves.
        connect(segment, &QAbstractButton::clicked, this, [this, chosen] {
            setMode(chosen);
            emit modeSelected(chosen);
        });
    }
}

QString ViewModeControl::symbol(DiffViewMode mode)
{
    switch (mode) {
    case DiffViewMode::blocks:
        return QStringLiteral("rectangle.split.2x1");
    case DiffViewMode::fluid:
        return QStringLiteral("square.split.2x1.fill");
    case DiffViewMode::unified:
        return QStringLiteral("list.bullet.rectangle");
    }
    return {};
}

// Does not emit modeSelected, so an owner can bring the control in line with its model without
// triggering its own handler.
void ViewModeControl::setMode(DiffViewMode mode)
{
    mode_ = mode;
    refreshColors();
}

QAbstractButton* ViewModeControl::segment(DiffViewMode mode) const
{
    const auto modes = allCases<DiffViewMode>();
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (modes[i] == mode)
            return segments_[i];
    }
    return nullptr;
}

void ViewModeControl::refreshColors()
{
    update();
    // The segment that loses the selection must change as well as the one that gains it, so the
    // whole row is repainted.
    for (QAbstractButton* segment : segments_)
        segment->update();
}

void ViewModeControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    // Text colour at 5 percent opacity, which darkens a light window slightly and lightens a dark
    // one.
    fill.setAlphaF(0.1 * 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
}

// --- Footer buttons ------------------------------------------------------------------------------

FooterStepper::FooterStepper(
    const QString& system, const QString& help, const QString& accessibilityID, ChromeAction action, QWidget* parent)
    : QToolButton(parent)
    , system_(system)
    , action_(std::move(action))
{
    setAutoRaise(false);
    setIconSize(QSize(12, 12));
    setToolTip(help);
    if (!accessibilityID.isEmpty())
        setObjectName(accessibilityID);
    connect(this, &QToolButton::clicked, this, [this] {
        if (action_)
            action_();
    });
    refreshIcon();
}

void FooterStepper::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // The icon has its ink painted in, so both the enabled state and the palette decide when it
    // must be made again.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        refreshIcon();
}

void FooterStepper::refreshIcon()
{
    const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const QIcon icon = chromeSymbol(system_, ink, 12);
    // The same drawing for the disabled mode, so the style does not grey it a second time.
    QIcon both;
    // The ink already matches the enabled state, so each available size is registered unchanged
    // for both modes.
    for (const QSize& size : icon.availableSizes()) {
        both.addPixmap(icon.pixmap(size), QIcon::Normal);
        both.addPixmap(icon.pixmap(size), QIcon::Disabled);
    }
    // An icon that lists no sizes leaves the copy empty; the original is used then, so the button
    // does not end up blank.
    setIcon(both.isNull() ? icon : both);
}

FooterToggle::FooterToggle(const QString& system, bool active, const QString& help, const QString& accessibilityID,
    ChromeAction action, QWidget* parent)
    : QToolButton(parent)
    , system_(system)
    , active_(active)
    , action_(std::move(action))
{
    setAutoRaise(true);
    setFixedSize(24, 20);
    setIconSize(QSize(14, 14));
    setToolTip(help);
    if (!accessibilityID.isEmpty())
        setObjectName(accessibilityID);
    // A click runs the action but leaves active_ as it is. The look changes when the owner calls
    // setActive, so it reflects the real state and not the click.
    connect(this, &QToolButton::clicked, this, [this] {
        if (action_)
            action_();
    });
    refreshIcon();
}

void FooterToggle::setActive(bool active)
{
    active_ = active;
    refreshIcon();
}

QColor FooterToggle::symbolColor() const
{
    return active_ ? chromeAccent(this) : chromeSecondaryText(this);
}

void FooterToggle::refreshIcon()
{
    setIcon(chromeSymbol(system_, symbolColor(), 14));
}

// --- WhitespaceControls ---------------------------------------------------------------------------

WhitespaceControls::WhitespaceControls(DiffOptions::Whitespace whitespace, DiffSettings& settings, QWidget* parent)
    : QWidget(parent)
    , whitespace_(whitespace)
    , settings_(settings)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    menuButton_ = new QToolButton(this);
    menuButton_->setAutoRaise(true);
    menuButton_->setFixedSize(24, 20);
    menuButton_->setIconSize(QSize(14, 14));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menu_ = new QMenu(QStringLiteral("Whitespace"), menuButton_);
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    for (const DiffOptions::Whitespace mode : allCases<DiffOptions::Whitespace>()) {
        QAction* row = menu_->addAction(title(mode));
        row->setCheckable(true);
        // The raw value identifies the row later: refresh compares it with the current mode to set
        // the check mark.
        row->setData(rawValue(mode));
        group->addAction(row);
        // triggered comes from the user choosing a row and not from setChecked, so the check marks
        // set in refresh do not run this handler.
        connect(row, &QAction::triggered, this, [this, mode] {
            setWhitespace(mode);
            emit whitespaceChosen(mode);
        });
    }
    menuButton_->setMenu(menu_);
    layout->addWidget(menuButton_);

    showButton_ = new QToolButton(this);
    showButton_->setAutoRaise(true);
    showButton_->setFixedSize(24, 20);
    showButton_->setIconSize(QSize(14, 14));
    showButton_->setObjectName(QStringLiteral("tavlon.diff.showWhitespace"));
    // Switches between always and never; a setting that is neither goes to always first. The
    // button is not updated here but through invisiblesChanged, which also covers changes made
    // elsewhere.
    connect(showButton_, &QToolButton::clicked, this, [this] {
        settings_.setInvisibles(
            settings_.invisibles() == InvisiblesMode::always ? InvisiblesMode::never : InvisiblesMode::always);
    });
    layout->addWidget(showButton_);
    connect(&settings_, &DiffSettings::invisiblesChanged, this, &WhitespaceControls::refresh);
    refresh();
}

// Updates the display without emitting whitespaceChosen, so an owner can call it to follow its own
// state.
void WhitespaceControls::setWhitespace(DiffOptions::Whitespace whitespace)
{
    whitespace_ = whitespace;
    refresh();
}

void WhitespaceControls::refresh()
{
    const QColor secondary = chromeSecondaryText(this);
    menuButton_->setIcon(chromeSymbol(QStringLiteral("space"), secondary, 14));
    menuButton_->setToolTip(QStringLiteral("Whitespace Comparison: ") + title(whitespace_));
    for (QAction* row : menu_->actions())
        row->setChecked(row->data().toString() == rawValue(whitespace_));
    // Just the always mode counts as on. Other modes show the plain icon and offer to show the
    // characters, in line with what a click then does.
    const bool always = settings_.invisibles() == InvisiblesMode::always;
    showButton_->setIcon(chromeSymbol(QStringLiteral("paragraphsign"), always ? chromeAccent(this) : secondary, 14));
    showButton_->setToolTip(
        always ? QStringLiteral("Hide Whitespace Characters") : QStringLiteral("Show Whitespace Characters"));
}

} // namespace tavlon
