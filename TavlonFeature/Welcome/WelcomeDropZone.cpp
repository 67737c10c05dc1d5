/*
 * Shows the state of the welcome screen's drop box and reports drops, clicks and clearing through
 * callbacks, without deciding what a drop means. setContent() stores what the owner hands in;
 * face() reduces it to one of three looks, from which the texts, symbol and colours follow.
 * refresh() rebuilds everything that depends on content, width, font or theme, so each change of
 * those has to reach it. The drag highlight is separate: it lives in `targeted_` and affects only
 * paintEvent().
 */
#include "Welcome/WelcomeDropZone.h"

#include "Chrome/ChromeWidgetParts.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/SymbolIcon.h"
#include "Sessions/FileURL.h"
#include "Support/Appearance.h"
#include "Syntax/ThemePalette.h"
#include "Chrome/WelcomeColors.h"

namespace tavlon {

namespace {

constexpr int symbolSize = 30;
constexpr qreal cornerRadius = 14;
constexpr int detailLines = 2;

// `text` as it fits in at most `lines` lines of `width`: unchanged when it fits (the label wraps
// it), else the lines that fit with the last one cut by an ellipsis.
QString elidedLines(const QString& text, const QFont& font, int width, int lines)
{
    // A widget that has not been laid out yet may have no width; the text is then left whole until
    // a later refresh() cuts it.
    if (width <= 0)
        return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList shown;
    bool cut = false;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line ends before the text does. Everything from its start is handed to
        // elidedText(), not just the part that fitted, because only a text that is too wide gets
        // an ellipsis. With two lines, the second starting at 40, the text from 40 on is cut.
        if (i == lines - 1 && line.textStart() + line.textLength() < text.size()) {
            shown.append(QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            cut = true;
            break;
        }
        shown.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // The cut text carries its own line breaks, so the label shows the same lines that were
    // measured here.
    return cut ? shown.join(QLatin1Char('\n')) : text;
}

} // namespace

WelcomeDropZone::WelcomeDropZone(QWidget* parent)
    : QWidget(parent)
    , symbol_(new QLabel(this))
    , headline_(new QLabel(this))
    , detail_(new QLabel(this))
    , clear_(new QToolButton(this))
{
    setObjectName(QStringLiteral("tavlon.welcome.dropZone"));
    setAccessibleName(QStringLiteral("Drop Zone"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    // As tall as it is meant to be where the column has the room; where it has not, it gives up
    // what its content can spare before the column scrolls.
    setMaximumHeight(zoneHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    symbol_->setObjectName(QStringLiteral("tavlon.welcome.dropZone.symbol"));
    symbol_->setAlignment(Qt::AlignCenter);
    symbol_->setFixedHeight(symbolSize + 4);
    headline_->setObjectName(QStringLiteral("tavlon.welcome.dropZone.headline"));
    headline_->setAlignment(Qt::AlignCenter);
    headline_->setTextFormat(Qt::PlainText);
    QFont headlineFont = headline_->font();
    headlineFont.setWeight(QFont::DemiBold);
    headline_->setFont(headlineFont);
    // Ignored drops the label's own width from the layout. Otherwise a long file name would keep
    // the zone from becoming narrower than its text.
    headline_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    detail_->setObjectName(QStringLiteral("tavlon.welcome.dropZone.detail"));
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setTextFormat(Qt::PlainText);
    QFont detailFont = detail_->font();
    detailFont.setPointSizeF(detailFont.pointSizeF() * 0.85);
    detail_->setFont(detailFont);
    detail_->setContentsMargins(12, 0, 12, 0);
    // Room for two lines is kept even when the text needs one, so the other labels do not shift as
    // the message changes.
    detail_->setFixedHeight(QFontMetrics(detailFont).lineSpacing() * detailLines + 2);
    // The text hangs from the top, so that a single line stays close to the headline and not in
    // the middle of the reserved room.
    detail_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    detail_->setWordWrap(true);
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addStretch();
    layout->addWidget(symbol_);
    layout->addWidget(headline_);
    layout->addWidget(detail_);
    layout->addStretch();

    // The button is in no layout; refresh() places it in the top right corner.
    clear_->setObjectName(QStringLiteral("tavlon.welcome.dropZone.clear"));
    clear_->setAutoRaise(true);
    // Without a cursor of its own the button would show the zone's pointing hand.
    clear_->setCursor(Qt::ArrowCursor);
    clear_->setToolTip(QStringLiteral("Clear the staged item"));
    clear_->setAccessibleName(QStringLiteral("Clear the staged item"));
    // The callback is looked up at the click, so the owner may set or replace it after
    // construction.
    connect(clear_, &QToolButton::clicked, this, [this] {
        if (onClear)
            onClear();
    });
    refresh();
}

QSize WelcomeDropZone::sizeHint() const
{
    // The width comes from the layout, but the height is the wanted one. The Preferred policy
    // still lets the zone shrink to what the layout needs at least.
    return { QWidget::sizeHint().width(), zoneHeight };
}

void WelcomeDropZone::setContent(const std::optional<DropItem>& pending, const std::optional<QString>& rejection)
{
    pending_ = pending;
    rejection_ = rejection;
    refresh();
}

WelcomeDropZone::Face WelcomeDropZone::face() const
{
    // The staged item stays in `pending_` behind a refusal and shows again once the owner passes
    // no rejection.
    if (rejection_)
        return Face::refused;
    return pending_ ? Face::staged : Face::waiting;
}

QString WelcomeDropZone::symbol(Face face)
{
    switch (face) {
    case Face::refused:
        return QStringLiteral("exclamationmark.triangle");
    case Face::staged:
        return QStringLiteral("doc.badge.plus");
    case Face::waiting:
        break;
    }
    return QStringLiteral("arrow.down.doc");
}

QString WelcomeDropZone::headlineText() const
{
    switch (face()) {
    case Face::refused:
        return QStringLiteral("Can't compare those");
    case Face::staged:
        // Face::staged implies that `pending_` is set, so it can be read without a check;
        // `rejection_` stands in the same relation to Face::refused.
        return lastPathComponent(pending_->path);
    case Face::waiting:
        break;
    }
    return QStringLiteral("Drop two files or folders");
}

QString WelcomeDropZone::detailText() const
{
    switch (face()) {
    case Face::refused:
        return *rejection_;
    case Face::staged:
        return QStringLiteral("Now drop the second item to compare.");
    case Face::waiting:
        break;
    }
    return QStringLiteral("Or drop one, then the other. Two folders compare as folders.");
}

// An empty list, also for null data, means there is nothing to take. The drag handlers and
// dropEvent() all ask here, so the zone lights up only for a drag whose paths it would pass on.
QStringList WelcomeDropZone::localPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // Read with the one rule for paths from other programs: "file://localhost/x" is /x (not the
    // share "//localhost/x"), and a path that would name another file than the URL (a NUL, bytes
    // that are not UTF-8, "..") is left out like any URL that names no local file.
    for (const QUrl& url : data->urls()) {
        if (const std::optional<QString> path = plainLocalPath(url))
            paths.append(*path);
    }
    return paths;
}

// The number itself is not used: the call alone says that colours have changed, and refresh()
// reads them again.
void WelcomeDropZone::setThemeGeneration(qint64)
{
    refresh();
}

void WelcomeDropZone::refresh()
{
    const Face shown = face();
    const WelcomeColors colors = WelcomeColors::of(this);
    QColor symbolColor = colors.secondary;
    QColor detailColor = colors.secondary;
    if (shown == Face::refused)
        symbolColor = detailColor = colors.orange;
    else if (shown == Face::staged)
        symbolColor = colors.accent;
    symbol_->setPixmap(chromeSymbol(symbol(shown), symbolColor, symbolSize).pixmap(symbolSize, symbolSize));
    // One line, cut in the middle so that a long name keeps its start and its end.
    const int headlineWidth = std::max(0, width() - 16);
    headline_->setText(headline_->fontMetrics().elidedText(headlineText(), Qt::ElideMiddle, headlineWidth));
    headline_->setToolTip(shown == Face::staged ? plainTextToolTip(pending_->path) : QString());
    detail_->setText(elidedLines(detailText(), detail_->font(), detail_->contentsRect().width(), detailLines));
    // The colour goes on the label and not on the zone, whose own PaletteChange would lead back
    // here through changeEvent().
    QPalette detailPalette = detail_->palette();
    detailPalette.setColor(QPalette::WindowText, detailColor);
    detail_->setPalette(detailPalette);

    const int edge = 16;
    clear_->setIcon(chromeSymbol(QStringLiteral("xmark.circle.fill"), colors.secondary, edge));
    clear_->setIconSize(QSize(edge, edge));
    // Sized before it is moved, because its place is counted from the right edge with its own
    // width.
    clear_->adjustSize();
    clear_->move(width() - clear_->width() - 6, 6);
    // Follows the staged item, not the face, so the item can also be cleared while a refusal is
    // showing.
    clear_->setVisible(pending_.has_value());
    update();
}

void WelcomeDropZone::paintEvent(QPaintEvent*)
{
    const WelcomeColors colors = WelcomeColors::of(this);
    QColor border = colors.quaternary;
    switch (face()) {
    case Face::refused:
        border = colors.orange;
        break;
    case Face::staged:
        border = colors.accent;
        border.setAlphaF(0.6);
        break;
    case Face::waiting:
        break;
    }
    // A drag over the zone wins over the border of every face.
    if (targeted_)
        border = colors.accent;
    QColor fill = colors.secondary;
    fill.setAlphaF(targeted_ ? 0.16 : 0.06);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is drawn inside the edge: the path is inset by half its width.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.fillPath(path, fill);
    QPen pen(border, 2);
    // Other caps would lengthen each dash by half the pen's width at both ends and so narrow the
    // gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Dash lengths are in units of the pen's width: 7 on, 5 off.
    pen.setDashPattern({ 7.0 / 2, 5.0 / 2 });
    painter.setPen(pen);
    painter.drawPath(path);
}

void WelcomeDropZone::mouseReleaseEvent(QMouseEvent* event)
{
    // The release also arrives when the pointer has left the zone with the button down; moving off
    // before letting go thus cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        if (onPick)
            onPick();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void WelcomeDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    if (localPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Accepting here is what makes Qt send the moves and the drop that follow; after an ignored
    // enter the zone hears nothing more of the drag.
    event->acceptProposedAction();
    setTargeted(true);
}

void WelcomeDropZone::dragMoveEvent(QDragMoveEvent* event)
{
    // Each move is answered on its own, so the test from the enter is repeated.
    if (localPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void WelcomeDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    setTargeted(false);
}

void WelcomeDropZone::dropEvent(QDropEvent* event)
{
    // A drop ends the drag without a leave event, so the highlight has to go here, and before the
    // early return below.
    setTargeted(false);
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (onDrop)
        onDrop(paths);
}

void WelcomeDropZone::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Symbol pixmaps have their colour drawn in and the texts are cut to the font's metrics, so
    // neither follows such a change by itself.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        refresh();
}

void WelcomeDropZone::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cut texts and the clear button's place both depend on the width.
    refresh();
}

void WelcomeDropZone::setTargeted(bool targeted)
{
    if (targeted_ == targeted)
        return;
    targeted_ = targeted;
    update();
}

} // namespace tavlon
