/*
 * Paints the gutter of the one-column diff: both sides' line numbers, a lettered badge for the
 * row's side, change chips, fold controls and an optional blame column. Row data and blame are
 * stored by setters that leave the layout alone: `updateThickness` turns the cached largest line
 * numbers into column positions, and `refreshBlameRuns` turns the stored blame into runs. Both
 * have to run after their inputs change. Painting then reads the rows, the column positions and
 * the row geometry, so these must describe the same document.
 */
#include "Panes/UnifiedRulerView.h"

#include "Panes/GutterDrawing.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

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
    // Font, pen and antialiasing are changed below; saving the state keeps them from leaking into
    // the rest of the row.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(rect, 3.5, 3.5);
    painter.fillPath(body, badgeColor());
    // The letter uses the application font at a fixed size, so it fits the badge whatever font the
    // gutter has.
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
    : GutterRulerBase(client, parent)
{
    // Without rows the columns still get their two-digit minimum, so the gutter has a usable width
    // before the first document.
    columns_ = columns({}, font_, false);
    setFixedWidth(int(std::ceil(columns_.thickness)));
}

// --- state ------------------------------------------------------------------------------------------

void UnifiedRulerView::setRows(std::vector<UnifiedRow> rows)
{
    setRows(std::make_shared<const std::vector<UnifiedRow>>(std::move(rows)));
}

void UnifiedRulerView::setRows(std::shared_ptr<const std::vector<UnifiedRow>> rows)
{
    // A null pointer becomes an empty list, because the other methods dereference `rows_` without
    // a check.
    rows_ = rows ? std::move(rows) : std::make_shared<const std::vector<UnifiedRow>>();
    // Cached here so that `updateThickness` need not scan every row again when only the font or
    // the blame column changes.
    lineMaxima_ = lineMaxima(*rows_);
    update();
}

// Stores the results without repainting. The visible runs stay as they were until
// `refreshBlameRuns` is called.
void UnifiedRulerView::setBlame(std::optional<BlameResult> before, std::optional<BlameResult> after)
{
    beforeBlame_ = std::move(before);
    afterBlame_ = std::move(after);
}

// --- width ------------------------------------------------------------------------------------------

UnifiedRulerView::LineMaxima UnifiedRulerView::lineMaxima(std::span<const UnifiedRow> rows)
{
    // Stored lines count from zero and shown numbers from one, hence the + 1: line index 99 needs
    // room for "100". A row may lack either side, so each side is tracked on its own.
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
    // Each number column is as wide as a run of 8s with the digits of its largest number, at least
    // two: 7 reserves "88" and 1234 reserves "8888".
    const double wA = std::ceil(metrics.horizontalAdvance(QString(std::max(2, gutter::decimalDigits(maxA)), u'8')));
    const double wB = std::ceil(metrics.horizontalAdvance(QString(std::max(2, gutter::decimalDigits(maxB)), u'8')));
    Columns columns;
    // Positions build up from left to right. Numbers are right-aligned, so each side reserves its
    // badge and gap to the left of the widest number.
    columns.aNumberRight = wA + leadingPad + badgeSize + chipGap;
    columns.bNumberRight = columns.aNumberRight + columnGap + badgeSize + chipGap + wB;
    // The blame column sits between the second number and the markers, so showing it moves the
    // markers and the gutter's edge by the same amount.
    columns.markerX = columns.bNumberRight + 6 + (showsBlame ? BlameColumn::fullWidth : 0);
    columns.thickness = columns.markerX + markerColumnWidth + 6;
    return columns;
}

void UnifiedRulerView::updateThickness()
{
    const Columns next = columnsFor(lineMaxima_, font_, blameColumn_.isShowing);
    if (next == columns_)
        return;
    // Positive when the gutter grows. It has to be taken before `columns_` is overwritten, and
    // `columns_` is replaced before the new width is applied.
    const double delta = next.thickness - columns_.thickness;
    columns_ = next;
    applyThickness(columns_.thickness, delta);
}

// --- blame ------------------------------------------------------------------------------------------

std::optional<BlameLine> UnifiedRulerView::blameLine(std::int64_t row) const
{
    if (row < 0 || row >= static_cast<std::int64_t>(rows_->size()))
        return std::nullopt;
    const UnifiedRow& unified = (*rows_)[static_cast<std::size_t>(row)];
    // Only rows of the left side read the old file's blame; all others, even those with lines on
    // both sides, read the new file's.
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
        // One entry per row, empty ones included, so that a position in this list is also a row
        // index.
        std::vector<std::optional<BlameLine>> lines;
        lines.reserve(rows_->size());
        for (std::int64_t row = 0; row < static_cast<std::int64_t>(rows_->size()); ++row)
            lines.push_back(blameLine(row));
        // The new file's commits win where both name the same hash.
        QHash<QString, GitCommit> commits = beforeBlame_ ? beforeBlame_->commits : QHash<QString, GitCommit> {};
        // `insert` replaces the value of an existing key, so the new file's commits have to be
        // added second.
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
    // A badge is given only together with that side's number, which `badgeRect` relies on when it
    // measures the text.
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
    // Uses the width of this row's number, not the column's, so the badge stays next to short
    // numbers: with the right edge at 60 and text 14 wide, it ends at 42. Vertically it is centred
    // on the row's first text line, even if the row is taller.
    const double w = metrics.horizontalAdvance(isA ? text.aNumber : text.bNumber);
    return QRectF(right - w - 4 - badgeSize, rowTop(row) + (lineHeight_ - badgeSize) / 2, badgeSize, badgeSize);
}

// --- geometry ---------------------------------------------------------------------------------------

double UnifiedRulerView::rowHeight(std::int64_t row) const
{
    // For the last row this asks the geometry for the top one past the end.
    return rowGeometry_.top(row + 1) - rowGeometry_.top(row);
}

QRectF UnifiedRulerView::markerCell(double top) const
{
    // Never lower than a marker chip, so with a small font the cell reaches below the text line.
    return QRectF(columns_.markerX, top, markerColumnWidth, std::max(markerChipHeight, lineHeight_));
}

// --- drawing ----------------------------------------------------------------------------------------

void UnifiedRulerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = QRectF(event->rect()).intersected(QRectF(rect()));
    const auto visible = paintBackground(painter, dirty);
    if (!visible)
        return;
    // Both ends are included. Tints and the block outline come first so that numbers, badges and
    // chips are drawn over them.
    const auto [first, last] = *visible;
    drawRowTints(painter, first, last, false);
    // One column: the outline is always closed on the left.
    drawCurrentBlock(painter, dirty, true);
    const QFontMetricsF metrics(font_);
    painter.setFont(font_);
    for (std::int64_t i = first; i <= last; ++i)
        drawRow(painter, metrics, i);
    if (blameColumn_.isShowing)
        drawBlame(painter, first, last);
}

void UnifiedRulerView::drawRow(QPainter& painter, const QFontMetricsF& metrics, std::int64_t row)
{
    // Read without a bounds check, so the caller must pass a row that exists.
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
    drawChangeChip(painter, unified.kind,
        QRectF(columns_.markerX + 3, top + (lineHeight_ - markerChipHeight) / 2, markerChipWidth, markerChipHeight));
    if (const auto control = foldControls_.control(row))
        foldControls_.draw(painter, *control, markerCell(top));
    // The painter is shared by all rows, so the gutter font is set again after the fold control
    // for the next row's numbers.
    painter.setFont(font_);
}

// --- pointer ---------------------------------------------------------------------------------------

void UnifiedRulerView::mouseMoveEvent(QMouseEvent* event)
{
    if (trackHover(event->position()))
        update();
}

void UnifiedRulerView::leaveEvent(QEvent* event)
{
    if (clearHover())
        update();
    QWidget::leaveEvent(event);
}

void UnifiedRulerView::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    // The fold chip is tried before blame, and a press it takes goes no further.
    if (pressFoldChip(point, event->modifiers()))
        return;
    if (const auto run = pressBlameRun(point); run && run->commit)
        return;
    // A run without a commit (uncommitted lines) opens nothing.
    QWidget::mousePressEvent(event);
}

} // namespace tavlon
