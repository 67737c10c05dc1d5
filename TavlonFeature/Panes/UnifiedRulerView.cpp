#include "Panes/UnifiedRulerView.h"

#include "Panes/BlameCommitPopover.h"
#include "Panes/GutterDrawing.h"
#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"
#include "Syntax/DiffPalette.h"
#include "Syntax/ThemePalette.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace tavlon {

namespace {

// The side badge's fill: the same violet for both letters, in both appearances.
QColor badgeColor()
{
    return QColor::fromRgbF(0.42f, 0.35f, 0.86f, 1.0f);
}

void drawSideBadge(QPainter& painter, const QString& letter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(rect, 3.5, 3.5);
    painter.fillPath(body, badgeColor());
    QFont font = QGuiApplication::font();
    font.setPointSizeF(9.9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, letter);
    painter.restore();
}

} // namespace

UnifiedRulerView::UnifiedRulerView(DiffTextView* client, QWidget* parent)
    : QWidget(parent)
    , client_(client)
    , font_(gutter::defaultNumberFont())
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    columns_ = columns({}, font_, false);
    setFixedWidth(int(std::ceil(columns_.thickness)));
    if (client) {
        // The gutter follows the text as it scrolls.
        connect(client->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    }
}

// --- state ------------------------------------------------------------------------------------------

void UnifiedRulerView::setRows(std::vector<UnifiedRow> rows)
{
    setRows(std::make_shared<const std::vector<UnifiedRow>>(std::move(rows)));
}

void UnifiedRulerView::setRows(std::shared_ptr<const std::vector<UnifiedRow>> rows)
{
    rows_ = rows ? std::move(rows) : std::make_shared<const std::vector<UnifiedRow>>();
    lineMaxima_ = lineMaxima(*rows_);
    update();
}

void UnifiedRulerView::setFoldRows(std::unordered_set<std::int64_t> rows)
{
    foldRows_ = std::move(rows);
    update();
}

void UnifiedRulerView::setOpenFolds(std::vector<OpenFold> folds)
{
    openFolds_ = std::move(folds);
    if (foldControls_.update(openFolds_, closedFolds_))
        update();
}

void UnifiedRulerView::setClosedFolds(std::vector<FoldRow> folds)
{
    closedFolds_ = std::move(folds);
    if (foldControls_.update(openFolds_, closedFolds_))
        update();
}

void UnifiedRulerView::setLineHeight(double height)
{
    lineHeight_ = height;
    update();
}

void UnifiedRulerView::setRowGeometry(RowGeometry geometry)
{
    rowGeometry_ = std::move(geometry);
    update();
}

void UnifiedRulerView::setCurrentBlockRows(std::optional<RowRange> rows)
{
    currentBlockRows_ = rows;
    update();
}

void UnifiedRulerView::setNumberFont(const QFont& font)
{
    font_ = font;
    update();
}

void UnifiedRulerView::setBlame(std::optional<BlameResult> before, std::optional<BlameResult> after)
{
    beforeBlame_ = std::move(before);
    afterBlame_ = std::move(after);
}

// --- width ------------------------------------------------------------------------------------------

UnifiedRulerView::LineMaxima UnifiedRulerView::lineMaxima(std::span<const UnifiedRow> rows)
{
    LineMaxima maxima;
    for (const UnifiedRow& row : rows) {
        if (row.aLine)
            maxima.before = std::max<std::int64_t>(maxima.before, std::int64_t { *row.aLine } + 1);
        if (row.bLine)
            maxima.after = std::max<std::int64_t>(maxima.after, std::int64_t { *row.bLine } + 1);
    }
    return maxima;
}

UnifiedRulerView::Columns UnifiedRulerView::columns(
    std::span<const UnifiedRow> rows, const QFont& font, bool showsBlame)
{
    return columnsFor(lineMaxima(rows), font, showsBlame);
}

UnifiedRulerView::Columns UnifiedRulerView::columnsFor(LineMaxima maxima, const QFont& font, bool showsBlame)
{
    const std::int64_t maxA = maxima.before;
    const std::int64_t maxB = maxima.after;
    const QFontMetricsF metrics(font);
    const double wA = std::ceil(metrics.horizontalAdvance(QString(std::max(2, gutter::decimalDigits(maxA)), u'8')));
    const double wB = std::ceil(metrics.horizontalAdvance(QString(std::max(2, gutter::decimalDigits(maxB)), u'8')));
    Columns columns;
    columns.aNumberRight = wA + leadingPad + badgeSize + chipGap;
    columns.bNumberRight = columns.aNumberRight + columnGap + badgeSize + chipGap + wB;
    columns.markerX = columns.bNumberRight + 6 + (showsBlame ? BlameColumn::fullWidth : 0);
    columns.thickness = columns.markerX + markerColumnWidth + 6;
    return columns;
}

void UnifiedRulerView::updateThickness()
{
    const Columns next = columnsFor(lineMaxima_, font_, blameColumn_.isShowing);
    if (next == columns_)
        return;
    const double delta = next.thickness - columns_.thickness;
    columns_ = next;
    setFixedWidth(int(std::ceil(columns_.thickness)));
    // Keep the text where it is on screen: the text view narrows by the change, so its contents
    // scroll sideways by the same amount.
    if (client_ && delta != 0) {
        if (QWidget* owner = parentWidget(); owner && owner->layout())
            owner->layout()->activate();
        QScrollBar* bar = client_->horizontalScrollBar();
        bar->setValue(bar->value() + int(std::round(delta)));
    }
    update();
}

// --- blame ------------------------------------------------------------------------------------------

std::optional<BlameLine> UnifiedRulerView::blameLine(std::int64_t row) const
{
    if (row < 0 || row >= static_cast<std::int64_t>(rows_->size()))
        return std::nullopt;
    const UnifiedRow& unified = (*rows_)[static_cast<std::size_t>(row)];
    if (unified.side == DiffPane::left) {
        if (!beforeBlame_ || !unified.aLine)
            return std::nullopt;
        return beforeBlame_->line(*unified.aLine);
    }
    if (!afterBlame_ || !unified.bLine)
        return std::nullopt;
    return afterBlame_->line(*unified.bLine);
}

bool UnifiedRulerView::refreshBlameRuns()
{
    bool changed = false;
    if (!beforeBlame_ && !afterBlame_) {
        changed = blameColumn_.setRuns({});
    } else {
        std::vector<std::optional<BlameLine>> lines;
        lines.reserve(rows_->size());
        for (std::int64_t row = 0; row < static_cast<std::int64_t>(rows_->size()); ++row)
            lines.push_back(blameLine(row));
        // The new file's commits win where both name the same hash.
        QHash<QString, GitCommit> commits = beforeBlame_ ? beforeBlame_->commits : QHash<QString, GitCommit> {};
        if (afterBlame_)
            for (auto it = afterBlame_->commits.cbegin(); it != afterBlame_->commits.cend(); ++it)
                commits.insert(it.key(), it.value());
        changed = blameColumn_.setRuns(BlameColumn::runs(lines, commits));
    }
    if (changed)
        update();
    return changed;
}

// --- labels -----------------------------------------------------------------------------------------

UnifiedRulerView::RowLabels UnifiedRulerView::labels(std::int64_t row) const
{
    if (row < 0 || row >= static_cast<std::int64_t>(rows_->size()))
        return {};
    const UnifiedRow& unified = (*rows_)[static_cast<std::size_t>(row)];
    RowLabels labels;
    if (unified.aLine)
        labels.aNumber = QString::number(*unified.aLine + 1);
    if (unified.bLine)
        labels.bNumber = QString::number(*unified.bLine + 1);
    if (unified.side == DiffPane::left && unified.aLine)
        labels.badge = QStringLiteral("A");
    else if (unified.side == DiffPane::right && unified.bLine)
        labels.badge = QStringLiteral("B");
    return labels;
}

std::optional<QRectF> UnifiedRulerView::badgeRect(std::int64_t row) const
{
    const RowLabels text = labels(row);
    if (text.badge.isEmpty())
        return std::nullopt;
    const QFontMetricsF metrics(font_);
    const bool isA = text.badge == QStringLiteral("A");
    const double right = isA ? columns_.aNumberRight : columns_.bNumberRight;
    const double w = metrics.horizontalAdvance(isA ? text.aNumber : text.bNumber);
    return QRectF(right - w - 4 - badgeSize, rowTop(row) + (lineHeight_ - badgeSize) / 2, badgeSize, badgeSize);
}

// --- geometry ---------------------------------------------------------------------------------------

double UnifiedRulerView::originY() const
{
    if (!client_)
        return 0;
    const QWidget* viewport = client_->viewport();
    const double viewportTop = mapFromGlobal(viewport->mapToGlobal(QPoint(0, 0))).y();
    return viewportTop - client_->verticalOffset() + client_->textInsetHeight();
}

double UnifiedRulerView::rowTop(std::int64_t row) const
{
    return rowGeometry_.top(row) + originY();
}

double UnifiedRulerView::rowHeight(std::int64_t row) const
{
    return rowGeometry_.top(row + 1) - rowGeometry_.top(row);
}

std::optional<std::int64_t> UnifiedRulerView::row(QPointF point) const
{
    if (!client_ || rows_->empty())
        return std::nullopt;
    const double y = point.y() - originY();
    const auto count = static_cast<std::int64_t>(rows_->size());
    if (y < 0 || y >= rowGeometry_.top(count))
        return std::nullopt;
    const std::int64_t found = rowGeometry_.rowAtY(y);
    if (found < 0 || found >= count)
        return std::nullopt;
    return found;
}

std::optional<QRectF> UnifiedRulerView::foldChipRect(std::int64_t row) const
{
    if (!foldControls_.control(row) || !client_ || row < 0 || row >= static_cast<std::int64_t>(rows_->size()))
        return std::nullopt;
    return QRectF(columns_.markerX, rowTop(row), markerColumnWidth, std::max(14.0, lineHeight_));
}

std::optional<FoldControls::Control> UnifiedRulerView::foldControl(QPointF point) const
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

std::optional<BlameColumn::Run> UnifiedRulerView::blameRun(QPointF point) const
{
    if (!blameColumn_.isShowing || blameColumn_.runs().empty())
        return std::nullopt;
    if (!QRectF(columns_.markerX - BlameColumn::fullWidth, 0, BlameColumn::fullWidth, height()).contains(point))
        return std::nullopt;
    const auto found = row(point);
    if (!found)
        return std::nullopt;
    return blameColumn_.run(*found);
}

// --- drawing ----------------------------------------------------------------------------------------

void UnifiedRulerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = QRectF(event->rect()).intersected(QRectF(rect()));
    painter.fillRect(dirty, ThemePalette::shared().paneBackground.current());
    if (!client_ || lineHeight_ <= 0 || rows_->empty())
        return;
    const auto count = static_cast<std::int64_t>(rows_->size());
    const double origin = originY();
    const std::int64_t first = std::max<std::int64_t>(0, rowGeometry_.rowAtY(-origin));
    const std::int64_t last = std::min<std::int64_t>(rowGeometry_.rowAtY(height() - origin), count - 1);
    if (last < first) {
        drawHairline(painter, *this, width(), dirty.top(), dirty.bottom());
        return;
    }
    for (std::int64_t i = first; i <= last; ++i) {
        if (foldRows_.contains(i))
            continue;
        const RowKind kind = (*rows_)[static_cast<std::size_t>(i)].kind;
        const QRectF band(0, rowTop(i), width(), rowHeight(i));
        if (const auto fill = DiffPalette::rowBackground(kind))
            painter.fillRect(band, fill->current());
        if (currentBlockRows_ && currentBlockRows_->contains(i))
            if (const auto tint = DiffPalette::rowTint(kind))
                painter.fillRect(band, tint->current());
    }
    drawCurrentBlock(painter, dirty);
    const QFontMetricsF metrics(font_);
    painter.setFont(font_);
    for (std::int64_t i = first; i <= last; ++i)
        drawRow(painter, metrics, i);
    if (blameColumn_.isShowing)
        drawBlame(painter, first, last);
}

void UnifiedRulerView::drawCurrentBlock(QPainter& painter, const QRectF& dirty)
{
    if (!currentBlockRows_) {
        drawHairline(painter, *this, width(), dirty.top(), dirty.bottom());
        return;
    }
    const double top = rowTop(currentBlockRows_->lowerBound);
    const double bottom = rowTop(currentBlockRows_->upperBound);
    if (!(bottom >= dirty.top() && dirty.bottom() >= top)) {
        drawHairline(painter, *this, width(), dirty.top(), dirty.bottom());
        return;
    }
    drawHairline(painter, *this, width(), dirty.top(), top);
    drawHairline(painter, *this, width(), bottom, dirty.bottom());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(scaledAlpha(ThemePalette::shared().accent.current(), 0.9), 1.5));
    painter.drawLine(QPointF(0, top), QPointF(width(), top));
    painter.drawLine(QPointF(0, bottom), QPointF(width(), bottom));
    // One column: the outline is always closed on the left.
    painter.drawLine(QPointF(0, top), QPointF(0, bottom));
    painter.restore();
}

void UnifiedRulerView::drawNumber(QPainter& painter, const QFontMetricsF& metrics, const QString& number, double right,
    double top, RowKind kind, bool inBlock)
{
    const double w = metrics.horizontalAdvance(number);
    const double h = metrics.height();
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
    painter.drawText(QRectF(x, top + (lineHeight_ - h) / 2, w, h), Qt::AlignLeft | Qt::AlignTop, number);
}

void UnifiedRulerView::drawRow(QPainter& painter, const QFontMetricsF& metrics, std::int64_t row)
{
    const UnifiedRow& unified = (*rows_)[static_cast<std::size_t>(row)];
    const double top = rowTop(row);
    const bool inBlock = currentBlockRows_ && currentBlockRows_->contains(row);
    const RowLabels text = labels(row);
    if (!text.aNumber.isEmpty())
        drawNumber(painter, metrics, text.aNumber, columns_.aNumberRight, top, unified.kind, inBlock);
    if (!text.bNumber.isEmpty())
        drawNumber(painter, metrics, text.bNumber, columns_.bNumberRight, top, unified.kind, inBlock);
    if (const auto badge = badgeRect(row))
        drawSideBadge(painter, text.badge, *badge);
    drawMarkerChip(painter, unified.kind,
        QRectF(columns_.markerX + 3, top + (lineHeight_ - markerChipHeight) / 2, markerChipWidth, markerChipHeight));
    if (const auto control = foldControls_.control(row))
        foldControls_.draw(painter, *control,
            QRectF(columns_.markerX, top, markerColumnWidth, std::max(markerChipHeight, lineHeight_)));
    painter.setFont(font_);
}

void UnifiedRulerView::drawMarkerChip(QPainter& painter, RowKind kind, const QRectF& chip)
{
    if (kind != RowKind::removed && kind != RowKind::added && kind != RowKind::changed)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF mid = chip.center();
    if (kind == RowKind::changed) {
        const double w = markerChipWidth;
        QPainterPath tilde;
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
        const double dx = markerChipWidth / 2 - 4.5;
        painter.drawLine(QPointF(mid.x() - dx, mid.y()), QPointF(mid.x() + dx, mid.y()));
        if (kind == RowKind::added) {
            const double dy = markerChipHeight / 2 - 4.5;
            painter.drawLine(QPointF(mid.x(), mid.y() - dy), QPointF(mid.x(), mid.y() + dy));
        }
    }
    painter.restore();
}

void UnifiedRulerView::drawBlame(QPainter& painter, std::int64_t first, std::int64_t last)
{
    const double x = columns_.markerX - BlameColumn::fullWidth;
    if (blameColumn_.isLoading && blameColumn_.runs().empty()) {
        QFont font = QGuiApplication::font();
        font.setPointSizeF(9.5);
        painter.save();
        painter.setFont(font);
        painter.setPen(scaledAlpha(DiffPalette::secondaryInk().current(), 0.6));
        painter.drawText(
            QPointF(x + 8, rowTop(first) + 1 + QFontMetricsF(font).ascent()), LineNumberRulerView::readingBlameText());
        painter.restore();
        return;
    }
    for (const BlameColumn::Run& run : blameColumn_.runs(first, last)) {
        const std::int64_t start = run.rows.lowerBound;
        const double y = rowTop(std::max(start, first));
        const bool hovered = blameColumn_.hovered == start;
        if (hovered) {
            const double runTop = rowTop(start);
            const double runBottom = rowTop(std::min(last + 1, run.rows.upperBound));
            painter.fillRect(QRectF(x, runTop, BlameColumn::fullWidth, std::max(runBottom - runTop, lineHeight_)),
                DiffPalette::foldBand().current());
        }
        if (start >= first)
            painter.fillRect(QRectF(x + 6, y, 168, 1), DiffPalette::separator().current());
        run.draw(painter, hovered, x, BlameColumn::fullWidth, y, lineHeight_);
    }
}

// --- pointer ----------------------------------------------------------------------------------------

void UnifiedRulerView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    bool changed = false;
    std::optional<std::int64_t> foldHover;
    if (const auto control = foldControl(point))
        foldHover = control->id;
    if (foldHover != foldControls_.hovered) {
        foldControls_.hovered = foldHover;
        changed = true;
    }
    setCursor(foldHover ? Qt::PointingHandCursor : Qt::ArrowCursor);
    std::optional<std::int64_t> blameHover;
    if (const auto run = blameRun(point))
        blameHover = run->rows.lowerBound;
    if (blameHover != blameColumn_.hovered) {
        blameColumn_.hovered = blameHover;
        changed = true;
    }
    if (changed)
        update();
}

void UnifiedRulerView::leaveEvent(QEvent* event)
{
    if (foldControls_.hovered || blameColumn_.hovered) {
        foldControls_.hovered.reset();
        blameColumn_.hovered.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

void UnifiedRulerView::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (const auto control = foldControl(point)) {
        if (onToggleFold)
            onToggleFold(control->id, control->isOpen, event->modifiers() & Qt::AltModifier);
        return;
    }
    if (const auto run = blameRun(point); run && run->commit) {
        BlameCommitPopover::show(*run, point.y(), this, columns_.markerX - BlameColumn::fullWidth, onOpenBlameCommit);
        return;
    }
    // A run without a commit (uncommitted lines) opens nothing.
    QWidget::mousePressEvent(event);
}

} // namespace tavlon
