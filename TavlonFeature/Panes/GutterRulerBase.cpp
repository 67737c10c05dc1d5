/*
 * Maps between text rows and gutter pixels through one origin, and builds painting, hit testing
 * and hover on that mapping. originY is worked out from the client's viewport, scroll offset and
 * inset whenever it is needed, so no stored position can go stale when the text scrolls. A
 * subclass paints by calling paintBackground first and passing the row range it returns to the
 * drawing methods. Pointer events run the other way: a point becomes a row, then a fold chip or a
 * blame run, and the hover is kept as state for the next paint.
 */
#include "Panes/GutterRulerBase.h"

#include "Panes/BlameCommitPopover.h"
#include "Panes/DiffTextView.h"
#include "Panes/GutterDrawing.h"
#include "Syntax/DiffPalette.h"
#include "Syntax/ThemePalette.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace tavlon {

GutterRulerBase::GutterRulerBase(DiffTextView* client, QWidget* parent)
    : QWidget(parent)
    , client_(client)
    , font_(gutter::defaultNumberFont())
{
    setMouseTracking(true);
    // Qt skips erasing the widget before a paint event with this attribute, so each paint has to
    // cover its whole dirty area; paintBackground does that first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    if (client) {
        // The gutter follows the text as it scrolls.
        connect(client->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    }
}

DiffTextView* GutterRulerBase::client() const
{
    // The QPointer turns null once the text view is destroyed, so the result must be checked
    // before use.
    return client_.data();
}

// --- state ------------------------------------------------------------------------------------------

void GutterRulerBase::setFoldRows(FoldBands rows)
{
    foldRows_ = std::move(rows);
    update();
}

void GutterRulerBase::setOpenFolds(std::vector<OpenFold> folds)
{
    openFolds_ = std::move(folds);
    foldControlsChanged();
}

void GutterRulerBase::setClosedFolds(std::vector<FoldRow> folds)
{
    closedFolds_ = std::make_shared<const std::vector<FoldRow>>(std::move(folds));
    foldControlsChanged();
}

void GutterRulerBase::setFolds(std::shared_ptr<const std::vector<FoldRow>> closed, std::vector<OpenFold> open)
{
    // The bands are built from closed first, because it is moved away two statements later.
    foldRows_ = FoldBands(closed);
    openFolds_ = std::move(open);
    closedFolds_ = std::move(closed);
    foldControlsChanged();
    // Requested even when the chips are unchanged, since the new bands alone can alter which rows
    // are tinted; Qt merges repeated requests into one paint.
    update();
}

void GutterRulerBase::foldControlsChanged()
{
    const std::span<const FoldRow> closed = closedFolds_ ? std::span<const FoldRow>(*closedFolds_) : std::span<const FoldRow>();
    if (foldControls_.update(openFolds_, closed))
        update();
}

void GutterRulerBase::setLineHeight(double height)
{
    lineHeight_ = height;
    update();
}

void GutterRulerBase::setRowGeometry(RowGeometry geometry)
{
    rowGeometry_ = std::move(geometry);
    update();
}

void GutterRulerBase::setCurrentBlockRows(std::optional<RowRange> rows)
{
    currentBlockRows_ = rows;
    update();
}

void GutterRulerBase::setNumberFont(const QFont& font)
{
    font_ = font;
    update();
}

void GutterRulerBase::applyThickness(double thickness, double delta)
{
    setFixedWidth(int(std::ceil(thickness)));
    if (client_ && delta != 0) {
        // The layout is applied at once, so that the text view has its new width before the scroll
        // bar moves. A scroll bar clamps its value to its range, and with the old range the shift
        // could be cut short.
        if (QWidget* owner = parentWidget(); owner && owner->layout())
            owner->layout()->activate();
        QScrollBar* bar = client_->horizontalScrollBar();
        bar->setValue(bar->value() + int(std::round(delta)));
    }
    update();
}

// --- geometry ---------------------------------------------------------------------------------------

double GutterRulerBase::originY() const
{
    if (!client_)
        return 0;
    const QWidget* viewport = client_->viewport();
    // Going through global coordinates works even when the gutter and the viewport have different
    // parents.
    const double viewportTop = mapFromGlobal(viewport->mapToGlobal(QPoint(0, 0))).y();
    // With the viewport level with the gutter, a scroll offset of 300 and an inset of 5, row 0
    // starts at -295, above the visible part.
    return viewportTop - client_->verticalOffset() + client_->textInsetHeight();
}

double GutterRulerBase::rowTop(std::int64_t row) const
{
    return rowGeometry_.top(row) + originY();
}

std::optional<std::int64_t> GutterRulerBase::row(QPointF point) const
{
    const std::int64_t count = rowCount();
    if (!client_ || count == 0)
        return std::nullopt;
    const double y = point.y() - originY();
    // rowAtY clamps; a point above the first or below the last row finds none.
    if (y < 0 || y >= rowGeometry_.top(count))
        return std::nullopt;
    const std::int64_t found = rowGeometry_.rowAtY(y);
    if (found < 0 || found >= count)
        return std::nullopt;
    return found;
}

std::optional<QRectF> GutterRulerBase::foldChipRect(std::int64_t row) const
{
    // The range check matters when the controls still name rows that the current document no
    // longer has.
    if (!foldControls_.control(row) || !client_ || row < 0 || row >= rowCount())
        return std::nullopt;
    return markerCell(rowTop(row));
}

std::optional<FoldControls::Control> GutterRulerBase::foldControl(QPointF point) const
{
    if (foldControls_.controls().empty())
        return std::nullopt;
    const auto found = row(point);
    if (!found)
        return std::nullopt;
    const auto chip = foldChipRect(*found);
    if (!chip || !chip->contains(point))
        return std::nullopt;
    return foldControls_.control(*found);
}

std::optional<BlameColumn::Run> GutterRulerBase::blameRun(QPointF point) const
{
    if (!blameColumn_.isShowing || blameColumn_.runs().empty())
        return std::nullopt;
    if (!QRectF(blameColumnX(), 0, blameColumn_.width, height()).contains(point))
        return std::nullopt;
    const auto found = row(point);
    if (!found)
        return std::nullopt;
    return blameColumn_.run(*found);
}

QString GutterRulerBase::readingBlameText()
{
    return QStringLiteral("Reading blame\u2026");
}

// --- drawing ----------------------------------------------------------------------------------------

std::optional<std::pair<std::int64_t, std::int64_t>> GutterRulerBase::paintBackground(
    QPainter& painter, const QRectF& dirty)
{
    painter.fillRect(dirty, ThemePalette::shared().paneBackground.current());
    const std::int64_t count = rowCount();
    if (!client_ || lineHeight_ <= 0 || count == 0)
        return std::nullopt;
    const double origin = originY();
    // The gutter's top edge is -origin in text coordinates. With an origin of -295, a height of
    // 600 and rows of 15, the range runs from row 19 (295 / 15) to row 59 (895 / 15). The upper
    // end is capped at the last row.
    const std::int64_t first = std::max<std::int64_t>(0, rowGeometry_.rowAtY(-origin));
    const std::int64_t last = std::min<std::int64_t>(rowGeometry_.rowAtY(height() - origin), count - 1);
    if (last < first) {
        drawHairline(painter, *this, width(), dirty.top(), dirty.bottom());
        return std::nullopt;
    }
    return std::pair { first, last };
}

void GutterRulerBase::drawRowTints(QPainter& painter, std::int64_t first, std::int64_t last, bool stale)
{
    // The pane background at 0.6 of its opacity, laid over a stale row's colours so that they fade
    // without vanishing.
    const QColor wash = scaledAlpha(ThemePalette::shared().paneBackground.current(), 0.6);
    for (std::int64_t i = first; i <= last; ++i) {
        if (foldRows_.contains(i))
            continue;
        const RowKind kind = rowKind(i);
        const QRectF band(0, rowTop(i), width(), rowHeight(i));
        if (const auto fill = DiffPalette::rowBackground(kind))
            painter.fillRect(band, fill->current());
        if (currentBlockRows_ && currentBlockRows_->contains(i))
            if (const auto tint = DiffPalette::rowTint(kind))
                painter.fillRect(band, tint->current());
        if (stale && kind != RowKind::context)
            painter.fillRect(band, wash);
    }
}

void GutterRulerBase::drawCurrentBlock(QPainter& painter, const QRectF& dirty, bool closedOnLeft)
{
    if (!currentBlockRows_) {
        drawHairline(painter, *this, width(), dirty.top(), dirty.bottom());
        return;
    }
    // The range is half open, so the top of row upperBound is the bottom edge of the block. Rows 3
    // up to 6 at 15 each, with an origin of 0, give 45 and 90.
    const double top = rowTop(currentBlockRows_->lowerBound);
    const double bottom = rowTop(currentBlockRows_->upperBound);
    if (!(bottom >= dirty.top() && dirty.bottom() >= top)) {
        drawHairline(painter, *this, width(), dirty.top(), dirty.bottom());
        return;
    }
    // The hairline is left out beside the block, where the outline stays open on the right.
    drawHairline(painter, *this, width(), dirty.top(), top);
    drawHairline(painter, *this, width(), bottom, dirty.bottom());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(scaledAlpha(ThemePalette::shared().accent.current(), 0.9), 1.5));
    painter.drawLine(QPointF(0, top), QPointF(width(), top));
    painter.drawLine(QPointF(0, bottom), QPointF(width(), bottom));
    if (closedOnLeft)
        painter.drawLine(QPointF(0, top), QPointF(0, bottom));
    painter.restore();
}

void GutterRulerBase::drawNumber(QPainter& painter, const QFontMetricsF& metrics, const QString& number, double right,
    double top, RowKind kind, bool inBlock)
{
    const double w = metrics.horizontalAdvance(number);
    const double h = metrics.height();
    // Right alignment comes from measuring: a number 14 wide that ends at 40 starts at 26, and its
    // pill then spans 22 to 44.
    const double x = right - w;
    if (inBlock) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(x - 4, top + 1, w + 8, lineHeight_ - 2), 3, 3);
        painter.fillPath(pill, ThemePalette::shared().accent.current());
        painter.restore();
        painter.setPen(Qt::white);
    } else {
        const auto ink = DiffPalette::markerInk(kind);
        painter.setPen(ink ? ink->current() : DiffPalette::secondaryInk().current());
    }
    // Centred in one line height, not in the whole row, so the number of a wrapped row stays
    // beside its first line.
    painter.drawText(QRectF(x, top + (lineHeight_ - h) / 2, w, h), Qt::AlignLeft | Qt::AlignTop, number);
}

void GutterRulerBase::drawChangeChip(QPainter& painter, RowKind kind, const QRectF& chip)
{
    // Leaving early for other kinds keeps the palette lookups below, which are dereferenced
    // unchecked, to these three.
    if (kind != RowKind::removed && kind != RowKind::added && kind != RowKind::changed)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF mid = chip.center();
    const double w = chip.width();
    if (kind == RowKind::changed) {
        QPainterPath tilde;
        // Two mirrored curves meet at the centre, the left one bowing up and the right one down by
        // less than 1.4. For a chip 10 wide the stroke runs from 3 left to 3 right of the middle.
        tilde.moveTo(mid.x() - 0.3 * w, mid.y());
        tilde.cubicTo(QPointF(mid.x() - 0.15 * w, mid.y() - 1.4), QPointF(mid.x() - 0.15 * w, mid.y() - 1.4), mid);
        tilde.cubicTo(QPointF(mid.x() + 0.15 * w, mid.y() + 1.4), QPointF(mid.x() + 0.15 * w, mid.y() + 1.4),
            QPointF(mid.x() + 0.3 * w, mid.y()));
        painter.setPen(
            QPen(DiffPalette::markerInk(RowKind::changed)->current(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tilde);
    } else {
        QPainterPath body;
        body.addRoundedRect(chip, 3.5, 3.5);
        painter.fillPath(body, DiffPalette::chipFill(kind)->current());
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        // The strokes stop 4.5 short of each edge: a chip 15 wide gets arms of 3.
        const double dx = w / 2 - 4.5;
        painter.drawLine(QPointF(mid.x() - dx, mid.y()), QPointF(mid.x() + dx, mid.y()));
        if (kind == RowKind::added) {
            const double dy = chip.height() / 2 - 4.5;
            painter.drawLine(QPointF(mid.x(), mid.y() - dy), QPointF(mid.x(), mid.y() + dy));
        }
    }
    painter.restore();
}

void GutterRulerBase::drawBlame(QPainter& painter, std::int64_t first, std::int64_t last)
{
    const double x = blameColumnX();
    // Runs that already exist stay on screen during a reload; the placeholder appears only when
    // there are none.
    if (blameColumn_.isLoading && blameColumn_.runs().empty()) {
        QFont font = QGuiApplication::font();
        font.setPointSizeF(9.5);
        painter.save();
        painter.setFont(font);
        painter.setPen(scaledAlpha(DiffPalette::secondaryInk().current(), 0.6));
        const QFontMetricsF metrics(font);
        painter.drawText(QPointF(x + 8, rowTop(first) + 1 + metrics.ascent()),
            metrics.elidedText(readingBlameText(), Qt::ElideRight, blameColumn_.width - 16));
        painter.restore();
        return;
    }
    for (const BlameColumn::Run& run : blameColumn_.runs(first, last)) {
        const std::int64_t start = run.rows.lowerBound;
        // A run that begins above the screen is drawn at the first visible row, so its text stays
        // in view: with first at 19, a run from 10 to 30 draws at row 19.
        const double y = rowTop(std::max(start, first));
        const bool hovered = blameColumn_.hovered == start;
        if (hovered) {
            const double runTop = rowTop(start);
            const double runBottom = rowTop(std::min(last + 1, run.rows.upperBound));
            // At least one line high, so the highlight never falls below the space handed to
            // run.draw.
            painter.fillRect(QRectF(x, runTop, blameColumn_.width, std::max(runBottom - runTop, lineHeight_)),
                DiffPalette::foldBand().current());
        }
        if (start >= first)
            painter.fillRect(QRectF(x + 6, y, blameColumn_.width - 12, 1), DiffPalette::separator().current());
        run.draw(painter, hovered, x, blameColumn_.width, y, lineHeight_);
    }
}

// --- pointer ----------------------------------------------------------------------------------------

bool GutterRulerBase::trackHover(QPointF point)
{
    bool changed = false;
    std::optional<std::int64_t> foldHover;
    if (const auto control = foldControl(point))
        foldHover = control->id;
    if (foldHover != foldControls_.hovered) {
        foldControls_.hovered = foldHover;
        changed = true;
    }
    setCursor(foldHover ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A run is identified by its first row, the same key drawBlame compares with.
    std::optional<std::int64_t> blameHover;
    if (const auto run = blameRun(point))
        blameHover = run->rows.lowerBound;
    if (blameHover != blameColumn_.hovered) {
        blameColumn_.hovered = blameHover;
        changed = true;
    }
    return changed;
}

bool GutterRulerBase::clearHover()
{
    if (!foldControls_.hovered && !blameColumn_.hovered)
        return false;
    foldControls_.hovered.reset();
    blameColumn_.hovered.reset();
    return true;
}

bool GutterRulerBase::pressFoldChip(QPointF point, Qt::KeyboardModifiers modifiers)
{
    const auto control = foldControl(point);
    if (!control)
        return false;
    // The control is a copy, so the handler may replace the folds while its values are in use. The
    // press counts as taken even when no handler is set.
    if (onToggleFold)
        onToggleFold(control->id, control->isOpen, modifiers & Qt::AltModifier);
    return true;
}

std::optional<BlameColumn::Run> GutterRulerBase::pressBlameRun(QPointF point)
{
    auto run = blameRun(point);
    if (run && run->commit)
        BlameCommitPopover::show(*run, point.y(), this, blameColumnX(), onOpenBlameCommit, blameColumn_.width);
    return run;
}

} // namespace tavlon
