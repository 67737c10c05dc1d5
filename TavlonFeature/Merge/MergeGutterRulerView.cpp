/*
 * Draws the strip beside a merge result and turns clicks on it into two callbacks. The setters
 * store what they are given and request a repaint, and the drawing itself is done in paintEvent.
 * Painting and hit testing share one coordinate path: originY places row 0 from the client's
 * scroll offset, the row geometry adds a row's own offset, and band and chevronRect build
 * rectangles from the two. Regions and closed folds have to arrive in ascending row order, because
 * painting searches and walks them in a single pass. Once the client is gone, only the background
 * is painted and hit tests find nothing.
 */
#include "Merge/MergeGutterRulerView.h"

#include "Syntax/MergePalette.h"
#include "Panes/DiffTextView.h"
#include "Panes/GutterDrawing.h"
#include "Syntax/ThemePalette.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavlon {

MergeGutterRulerView::MergeGutterRulerView(DiffTextView* client, QWidget* parent)
    : QWidget(parent)
    , client_(client)
    , font_(gutter::defaultNumberFont())
{
    setObjectName(QStringLiteral("tavlon.merge.resultGutter"));
    // Without tracking, move events come only while a button is held, and chevrons would not react
    // to hovering.
    setMouseTracking(true);
    // Qt no longer clears the widget before painting, so paintEvent has to fill the whole dirty
    // area before any early return.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Starts from the default number column, 34 + 20 = 54 wide, until updateThickness measures the
    // real one.
    setFixedWidth(int(std::ceil(ruleThickness())));
    if (client)
        connect(client->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
}

// Sets the height of chevrons and symbols and the centring of numbers, but moves no row: row tops
// come from setRowGeometry, so a caller has to keep the two in step.
void MergeGutterRulerView::setLineHeight(double height)
{
    lineHeight_ = height;
    update();
}

void MergeGutterRulerView::setShowLineNumbers(bool shows)
{
    if (shows == showLineNumbers_)
        return;
    showLineNumbers_ = shows;
    updateThickness();
    update();
}

void MergeGutterRulerView::setRowGeometry(RowGeometry geometry)
{
    rowGeometry_ = std::move(geometry);
    update();
}

void MergeGutterRulerView::setRegions(std::shared_ptr<const std::vector<MergeRegionLayout>> regions)
{
    // Null becomes an empty list, so regions_ can be dereferenced everywhere without a check.
    regions_ = regions ? std::move(regions) : std::make_shared<const std::vector<MergeRegionLayout>>();
    update();
}

void MergeGutterRulerView::setCurrentDecisionID(std::optional<std::int64_t> id)
{
    if (id == currentDecisionID_)
        return;
    currentDecisionID_ = id;
    update();
}

// Only repaints. The column width depends on the font and on the row count, so updateThickness has
// to be called after either changes.
void MergeGutterRulerView::setNumberFont(const QFont& font)
{
    font_ = font;
    update();
}

void MergeGutterRulerView::setFolds(const std::vector<FoldRow>& closed, const std::vector<OpenFold>& open)
{
    std::vector<RowRange> folded;
    folded.reserve(closed.size());
    for (const FoldRow& fold : closed)
        folded.push_back(fold.hiddenRows);
    // The controls are updated before the comparison below, so they take in the new folds even
    // when the hidden rows are the same.
    const bool controlsChanged = foldControls_.update(open, closed);
    if (controlsChanged || folded != foldedRows_) {
        foldedRows_ = std::move(folded);
        update();
    }
}

double MergeGutterRulerView::ruleThickness() const
{
    return showLineNumbers_ ? numberWidth_ + chipColumnWidth : chipColumnWidth;
}

void MergeGutterRulerView::updateThickness()
{
    if (showLineNumbers_) {
        // At least three digits keep the width steady for short merges: 42 rows measure "888",
        // 1234 rows "8888". If that run is 27.3 wide, the column is 28 + 10 = 38 and the gutter
        // 58.
        const int digits = std::max(3, gutter::decimalDigits(std::max<std::int64_t>(rowCount_, 1)));
        numberWidth_ = std::ceil(QFontMetricsF(font_).horizontalAdvance(QString(digits, u'8'))) + 10;
    }
    const int width = int(std::ceil(ruleThickness()));
    if (width != this->width())
        setFixedWidth(width);
}

// Goes through global coordinates, so it holds however the two widgets are nested. With the
// viewport 10 below the gutter's top, scrolled by 300 and an inset of 4, row 0 is at 10 - 300 + 4
// = -286; a row 300 down the content then lands at 14.
double MergeGutterRulerView::originY() const
{
    if (!client_)
        return 0;
    const QWidget* viewport = client_->viewport();
    const double viewportTop = mapFromGlobal(viewport->mapToGlobal(QPoint(0, 0))).y();
    return viewportTop - client_->verticalOffset() + client_->textInsetHeight();
}

// The result always holds a value, which paintEvent relies on. The upper bound is exclusive: with
// 15-high rows, 4 to 6 gives a band 30 high, and an empty range one of height 0.
std::optional<QRectF> MergeGutterRulerView::band(RowRange rows) const
{
    const double origin = originY();
    const double top = origin + rowGeometry_.top(rows.lowerBound);
    const double bottom = origin + rowGeometry_.top(rows.upperBound);
    return QRectF(0, top, width(), bottom - top);
}

QRectF MergeGutterRulerView::chevronRect(std::int64_t row) const
{
    return chevronRect(row, originY());
}

QRectF MergeGutterRulerView::chevronRect(std::int64_t row, double origin) const
{
    return QRectF(symbolX() - 2, origin + rowGeometry_.top(row), 16, lineHeight_);
}

QString MergeGutterRulerView::roleMark(MergeDecisionRole role)
{
    switch (role) {
    case MergeDecisionRole::addition:
        return QStringLiteral("+");
    case MergeDecisionRole::change:
        return QStringLiteral("~");
    case MergeDecisionRole::conflictUnresolved:
        return QStringLiteral("!");
    case MergeDecisionRole::conflictResolved:
        return QStringLiteral("\u2713");
    case MergeDecisionRole::unchanged:
        break;
    }
    return {};
}

std::optional<FoldControls::Control> MergeGutterRulerView::foldControl(QPointF point) const
{
    if (!client_)
        return std::nullopt;
    for (const FoldControls::Control& control : foldControls_.controls()) {
        if (chevronRect(control.row).contains(point))
            return control;
    }
    return std::nullopt;
}

std::optional<std::int64_t> MergeGutterRulerView::decisionAt(QPointF point) const
{
    if (!client_ || lineHeight_ <= 0)
        return std::nullopt;
    const double y = point.y() - originY();
    // The top of a row far past the end serves as the content's lower limit, so points above the
    // first row or beyond that limit select nothing.
    if (y < 0 || y > rowGeometry_.top(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    const std::int64_t row = rowGeometry_.rowAtY(y);
    for (const MergeRegionLayout& region : *regions_) {
        if (region.decisionID && region.rows.contains(row))
            return region.decisionID;
    }
    return std::nullopt;
}

void MergeGutterRulerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = QRectF(event->rect()).intersected(QRectF(rect()));
    painter.fillRect(dirty, ThemePalette::shared().paneBackground.current());
    if (!client_ || lineHeight_ <= 0)
        return;
    const auto meets = [&](const QRectF& r) { return r.bottom() >= dirty.top() && r.top() <= dirty.bottom(); };

    // Bands in their role colours.
    const auto firstRegion = std::lower_bound(regions_->begin(), regions_->end(), rowGeometry_.rowAtY(dirty.top() - originY()),
        [](const MergeRegionLayout& region, std::int64_t row) { return region.rows.upperBound <= row; });
    // firstRegion is the first region that ends after the topmost dirty row: if that is row 10, a
    // region 4 to 10 is skipped and one 10 to 12 is taken. Row order also allows the break at the
    // first band below the dirty area.
    for (auto region = firstRegion; region != regions_->end(); ++region) {
        const auto b = band(region->rows);
        if (b->top() > dirty.bottom())
            break;
        if (const auto fill = MergePalette::fillColor(region->role); fill && !region->rows.isEmpty() && meets(*b))
            painter.fillRect(*b, fill->current());
    }

    // The current decision: its band, the separator broken around it, and its outline, closed on
    // the left only when it does not reach the local side.
    const auto current = std::find_if(regions_->begin(), regions_->end(),
        [this](const MergeRegionLayout& region) { return currentDecisionID_ && region.decisionID == currentDecisionID_; });
    // The search above tests currentDecisionID_ itself first: two empty optionals compare equal,
    // so with no current decision it would otherwise pick a region without one.
    const std::optional<QRectF> emphasis = current != regions_->end() ? band(current->rows) : std::nullopt;
    if (emphasis && meets(*emphasis)) {
        painter.fillRect(*emphasis, MergePalette::currentDecisionFill().current());
        drawHairline(painter, *this, width(), dirty.top(), emphasis->top());
        drawHairline(painter, *this, width(), emphasis->bottom(), dirty.bottom());
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(scaledAlpha(ThemePalette::shared().accent.current(), 0.9), 1.5));
        painter.drawLine(QPointF(0, emphasis->top()), QPointF(width(), emphasis->top()));
        painter.drawLine(QPointF(0, emphasis->bottom()), QPointF(width(), emphasis->bottom()));
        // 0.75 is half the pen's width, which keeps the whole stroke inside the widget.
        if (!current->contributesLocal)
            painter.drawLine(QPointF(0.75, emphasis->top()), QPointF(0.75, emphasis->bottom()));
        painter.restore();
    } else {
        drawHairline(painter, *this, width(), dirty.top(), dirty.bottom());
    }

    // Row numbers of the rows in view, none for the rows of closed folds.
    const double origin = originY();
    if (showLineNumbers_ && rowCount_ > 0) {
        // -origin is the content position at the gutter's top. With origin -286 and 15-high rows,
        // 286 falls in row 19, the first one numbered.
        const std::int64_t first = std::max<std::int64_t>(0, rowGeometry_.rowAtY(-origin));
        const std::int64_t last = std::min<std::int64_t>(rowCount_ - 1, rowGeometry_.rowAtY(height() - origin));
        painter.save();
        painter.setFont(font_);
        painter.setPen(ThemePalette::shared().secondaryText.current());
        const QFontMetricsF metrics(font_);
        auto folded = foldedRows_.begin();
        for (std::int64_t row = first; row <= last; ++row) {
            // Rows and folds both ascend, so one cursor serves the whole loop and never goes back.
            while (folded != foldedRows_.end() && folded->upperBound <= row)
                ++folded;
            if (folded != foldedRows_.end() && folded->contains(row)) {
                // Jumps to the fold's last row and lets the loop step past it: for a fold 10 to
                // 200, row becomes 199 and then 200, so a long fold costs one step.
                row = folded->upperBound - 1;
                continue;
            }
            const QString number = QString::number(row + 1);
            const double w = metrics.horizontalAdvance(number);
            // Centred in one line height, not the row's, so a taller row has its number beside its
            // first line. drawText takes a baseline, hence the ascent added below.
            const double y = origin + rowGeometry_.top(row) + (lineHeight_ - metrics.height()) / 2;
            painter.drawText(QPointF(numberWidth_ - w - 2, y + metrics.ascent()), number);
        }
        painter.restore();
    }

    // Fold chevrons.
    // Where the view's origin is on this widget is asked once: a long merge has thousands of folds.
    // A chip is a line high whatever its row's height: the rows from a line above the dirty
    // stretch to its end hold every chip that reaches into it.
    const std::int64_t firstChipRow = rowGeometry_.rowAtY(dirty.top() - origin - lineHeight_ - 1);
    const std::int64_t lastChipRow = rowGeometry_.rowAtY(dirty.bottom() - origin + 1);
    for (const FoldControls::Control& control : foldControls_.controlsOnRows(firstChipRow, lastChipRow)) {
        const QRectF r = chevronRect(control.row, origin);
        if (meets(r))
            foldControls_.draw(painter, control, r);
    }

    // Decision symbols, at the row where each decision's band starts (also for empty ones).
    QFont bold = font();
    bold.setPointSizeF(10);
    bold.setBold(true);
    painter.save();
    painter.setFont(bold);
    const QFontMetricsF symbols(bold);
    for (auto region = firstRegion; region != regions_->end(); ++region) {
        const double top = origin + rowGeometry_.top(region->rows.lowerBound);
        if (top > dirty.bottom())
            break;
        const QString mark = roleMark(region->role);
        // Regions without a decision or a mark get no symbol, so the ink chosen below falls to
        // doneInk just for additions and resolved conflicts.
        if (!region->decisionID || mark.isEmpty())
            continue;
        const QRectF cell(symbolX(), top, chipWidth, lineHeight_);
        if (!meets(cell))
            continue;
        const DynamicColor& ink = region->role == MergeDecisionRole::change ? MergePalette::changeInk()
            : region->role == MergeDecisionRole::conflictUnresolved        ? MergePalette::conflictInk()
                                                                           : MergePalette::doneInk();
        painter.setPen(ink.current());
        painter.drawText(cell, Qt::AlignCenter, mark);
    }
    painter.restore();
}

void MergeGutterRulerView::mouseMoveEvent(QMouseEvent* event)
{
    const auto control = foldControl(event->position());
    const std::optional<std::int64_t> hovered = control ? std::optional(control->id) : std::nullopt;
    // Hovering is compared by fold id, so moving within one chevron does not repaint.
    if (hovered != foldControls_.hovered) {
        foldControls_.hovered = hovered;
        update();
    }
    setCursor(control ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MergeGutterRulerView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // No move event follows once the pointer has left, so the highlight has to be cleared here.
    if (foldControls_.hovered) {
        foldControls_.hovered.reset();
        update();
    }
}

void MergeGutterRulerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Chevrons are tested before decisions because they can lie over a decision's band. The return
    // also applies when no callback is set, so a click on a chevron never selects a decision.
    if (const auto control = foldControl(event->position())) {
        if (onToggleFold)
            onToggleFold(control->id, control->isOpen, event->modifiers() & Qt::AltModifier);
        return;
    }
    // Only reports the click; the emphasis moves when the owner answers with setCurrentDecisionID.
    if (const auto decision = decisionAt(event->position()); decision && onSelectDecision)
        onSelectDecision(*decision);
}

} // namespace tavlon
