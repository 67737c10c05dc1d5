/*
 * Draws one pane's line numbers, change chips, fold chips and blame, and lets an optional review
 * layer draw last and share the mouse. From left to right the width holds the number column, the
 * blame column while it shows, and the marker column, with positions measured from the right edge.
 * New data arrives in steps: setRows and setBlame only store, rowsDidChange rebuilds the blame
 * runs and repaints, and updateThickness refits the width. Presses go to fold chips first, then
 * blame, then the review layer.
 */
#include "Panes/LineNumberRulerView.h"

#include "Panes/GutterDrawing.h"
#include "Panes/GutterReviewLayer.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace tavlon {

LineNumberRulerView::LineNumberRulerView(DiffTextView* client, QWidget* parent)
    : GutterRulerBase(client, parent)
    , document_(std::make_shared<const PaneDocument>())
{
    setFixedWidth(int(thickness_));
}

LineNumberRulerView::~LineNumberRulerView() = default;

// --- state ------------------------------------------------------------------------------------------

void LineNumberRulerView::setRows(std::shared_ptr<const PaneDocument> document)
{
    // Null becomes an empty document, so document_ can be dereferenced below without a check.
    document_ = document ? std::move(document) : std::make_shared<const PaneDocument>();
}

void LineNumberRulerView::rowsDidChange()
{
    // Runs depend on both the blame and the rows, so this must follow a change of either before
    // the blame column is right again.
    blameColumn_.rebuildRuns(blame_, document_->rows);
    if (review_)
        review_->rowsDidChange();
    update();
}

void LineNumberRulerView::setChangesWithoutRows(std::vector<std::int64_t> rows)
{
    if (rows == changesWithoutRows_)
        return;
    changesWithoutRows_ = std::move(rows);
    if (review_)
        review_->rowsDidChange();
}

void LineNumberRulerView::setReviewBinding(std::shared_ptr<PaneReviewBinding> binding)
{
    review_ = binding ? std::make_unique<GutterReviewLayer>(*this, std::move(binding)) : nullptr;
    update();
}

void LineNumberRulerView::setPane(DiffPane pane)
{
    pane_ = pane;
    update();
}

void LineNumberRulerView::setEmphasisConnectsAcross(bool connects)
{
    emphasisConnectsAcross_ = connects;
    update();
}

void LineNumberRulerView::setDecorationsAreStale(bool stale)
{
    if (stale == decorationsAreStale_)
        return;
    decorationsAreStale_ = stale;
    update();
}

void LineNumberRulerView::setBlame(std::optional<BlameResult> blame)
{
    blame_ = std::move(blame);
}

// --- width ------------------------------------------------------------------------------------------

double LineNumberRulerView::thickness(
    std::span<const DisplayRow> rows, const QFont& font, bool showsBlame, double blameWidth)
{
    std::int64_t maxLine = 0;
    // Lines are counted from 0 but shown from 1, hence the added 1; rows without a line are passed
    // over.
    for (const DisplayRow& row : rows)
        if (const auto line = row.line())
            maxLine = std::max(maxLine, *line + 1);
    // At least three digits, so documents of up to 999 lines share one width and the text does not
    // shift between them.
    const int digits = std::max(3, gutter::decimalDigits(maxLine));
    const double w = QFontMetricsF(font).horizontalAdvance(QString(digits, u'8'));
    // With digits 28 wide, the 14 leaves 6 before the number and the 8 after it that
    // numberColumnRight takes off.
    return std::ceil(w) + 14 + markerColumnWidth + (showsBlame ? blameWidth : 0);
}

void LineNumberRulerView::updateThickness()
{
    const double next = thickness(document_->rows, font_, blameColumn_.isShowing, blameColumn_.width);
    if (next == thickness_)
        return;
    const double delta = next - thickness_;
    thickness_ = next;
    applyThickness(thickness_, delta);
}

// --- geometry ---------------------------------------------------------------------------------------

RowKind LineNumberRulerView::rowKind(std::int64_t row) const
{
    // The index is not checked, so row must lie within the document's rows.
    return document_->rows[static_cast<std::size_t>(row)].kind();
}

double LineNumberRulerView::rowHeight(std::int64_t row) const
{
    if (const auto* measured = std::get_if<RowGeometry::Measured>(&rowGeometry_.layout)) {
        // Measured heights may cover fewer rows than are asked for; such a row falls back to one
        // line height instead of reading past the end.
        if (row >= 0 && row < measured->rowCount())
            return measured->height(row);
        return lineHeight_;
    }
    return std::get<RowGeometry::Fixed>(rowGeometry_.layout).lineHeight;
}

double LineNumberRulerView::numberColumnRight() const
{
    return width() - markerColumnWidth - (blameColumn_.isShowing ? blameColumn_.width : 0) - 8;
}

double LineNumberRulerView::blameColumnX() const
{
    // Only meaningful while blame shows: the blame width is taken off unconditionally, unlike in
    // numberColumnRight.
    return width() - markerColumnWidth - blameColumn_.width;
}

QRectF LineNumberRulerView::markerCell(double top) const
{
    return QRectF(width() - markerColumnWidth, top, markerColumnWidth, std::max(15.0, lineHeight_));
}

// --- drawing ----------------------------------------------------------------------------------------

void LineNumberRulerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = QRectF(event->rect()).intersected(QRectF(rect()));
    const auto visible = paintBackground(painter, dirty);
    if (!visible)
        return;
    const auto [first, last] = *visible;
    // Later calls paint over earlier ones: tints, then the block outline, then numbers and chips,
    // so the tints cannot cover the numbers.
    drawRowTints(painter, first, last, decorationsAreStale_);
    // In the right pane of a connected presentation the outline stays open towards the ribbon.
    drawCurrentBlock(painter, dirty, !(pane_ == DiffPane::right && emphasisConnectsAcross_));
    drawNumbersAndChips(painter, first, last);
    if (blameColumn_.isShowing)
        drawBlame(painter, first, last);
    if (review_)
        review_->draw(painter, first, last);
}

void LineNumberRulerView::drawNumbersAndChips(QPainter& painter, std::int64_t first, std::int64_t last)
{
    const QFontMetricsF metrics(font_);
    const double right = numberColumnRight();
    const double chipX = width() - 20.5;
    painter.save();
    painter.setFont(font_);
    for (std::int64_t i = first; i <= last; ++i) {
        const DisplayRow& displayRow = document_->rows[static_cast<std::size_t>(i)];
        const double top = rowTop(i);
        // Centred in the first line of the row, so a taller, wrapped row keeps its chip at the
        // top.
        const double chipY = top + (lineHeight_ - chipHeight) / 2;
        const QRectF chip(chipX, chipY, chipWidth, chipHeight);
        if (const auto line = displayRow.line()) {
            const RowKind kind = displayRow.kind();
            const bool inBlock = currentBlockRows_ && currentBlockRows_->contains(i);
            drawNumber(painter, metrics, QString::number(*line + 1), right, top, kind, inBlock);
            drawChangeChip(painter, kind, chip);
        }
        // Outside the line check, because a row with a fold may have no line of its own; a fold
        // chip is drawn over a change chip in the same place.
        if (const auto control = foldControls_.control(i))
            foldControls_.draw(painter, *control, chip);
    }
    painter.restore();
}

// --- pointer ----------------------------------------------------------------------------------------

void LineNumberRulerView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    // A drag the review layer accepts ends here, so hover stays as it was until the drag is over.
    if (review_ && (event->buttons() & Qt::LeftButton) && review_->mouseDragged(point))
        return;
    if (trackHover(point))
        update();
    if (review_) {
        review_->mouseMoved(point);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void LineNumberRulerView::leaveEvent(QEvent* event)
{
    // No move event follows once the pointer is outside, so the hover has to be cleared here or it
    // would stay lit.
    if (clearHover())
        update();
    if (review_)
        review_->mouseLeft();
    QWidget::leaveEvent(event);
}

void LineNumberRulerView::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (pressFoldChip(point, event->modifiers()))
        return;
    // A click anywhere on a blame run is taken, with or without a commit to open.
    if (pressBlameRun(point))
        return;
    if (review_ && event->button() == Qt::LeftButton
        && review_->mousePressed(point, event->modifiers() & Qt::ShiftModifier))
        return;
    QWidget::mousePressEvent(event);
}

void LineNumberRulerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (review_ && event->button() == Qt::LeftButton && review_->mouseReleased())
        return;
    QWidget::mouseReleaseEvent(event);
}

} // namespace tavlon
