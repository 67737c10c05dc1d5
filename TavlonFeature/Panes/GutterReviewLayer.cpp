/*
 * Turns pointer events on the gutter into a selection of rows, and that selection into a composer
 * for the lines behind them. A press either opens the comment already on the line, extends the
 * last selection when Shift is held, or starts a drag that moves with the pointer and opens the
 * composer on release. Hover and drag state is held as row numbers, which draw() reads to paint
 * the band and the marks, while comments and commentable lines are looked up by line, with
 * lineOfRow() translating between the two. The cached set of commentable lines is valid only until
 * the rows change, so rowsDidChange() has to be called then.
 */
#include "Panes/GutterReviewLayer.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtGui/QScreen>

#include <algorithm>

#include "Panes/DiffTextView.h"
#include "Panes/GutterDrawing.h"
#include "Panes/LineNumberRulerView.h"
#include "ReviewComments/PaneReviewBinding.h"
#include "ReviewComments/ReviewComposerView.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

constexpr double markerSize = 13;

// The two marks, drawn as shapes so that they look the same under every icon theme: a speech
// bubble for a commented line, a filled circle with a plus for a line that takes a comment.
void drawBubble(QPainter& painter, const QRectF& box, const QColor& color)
{
    // In a box 13 high the body spans 1 to 10.36, which leaves the rest of the height to the tail.
    const QRectF body(box.left(), box.top() + 1, box.width(), box.height() * 0.72);
    QPainterPath shape;
    shape.addRoundedRect(body, 3, 3);
    QPolygonF tail;
    tail << QPointF(body.left() + 2.5, body.bottom() - 1) << QPointF(body.left() + 2, box.bottom())
         << QPointF(body.left() + 6.5, body.bottom() - 1);
    shape.addPolygon(tail);
    // The tail reaches one unit into the body. A path fills by the odd-even rule by default, so
    // without simplified() that overlap would stay unpainted.
    painter.fillPath(shape.simplified(), color);
}

void drawPlus(QPainter& painter, const QRectF& box, const QColor& color, const QColor& knockout)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(box);
    painter.setPen(QPen(knockout, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre = box.center();
    const double arm = box.width() * 0.27;
    painter.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
    painter.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
    painter.setBrush(Qt::NoBrush);
}

} // namespace

GutterReviewLayer::GutterReviewLayer(LineNumberRulerView& gutter, std::shared_ptr<PaneReviewBinding> binding)
    : gutter_(gutter)
    , binding_(std::move(binding))
{
}

GutterReviewLayer::~GutterReviewLayer()
{
    // The composer is a child of the gutter, not of this layer, so it would otherwise stay open
    // after the layer is gone.
    if (composer_)
        composer_->close();
}

ReviewComposerView* GutterReviewLayer::composer() const
{
    return composer_.data();
}

// The reference points into the cache, so it must not be kept across rowsDidChange().
const CommentableLines::LineSet& GutterReviewLayer::commentableLines()
{
    if (!commentableCache_)
        commentableCache_
            = CommentableLines::lines(gutter_.rows(), gutter_.documentFolds(), gutter_.changesWithoutRows());
    return *commentableCache_;
}

void GutterReviewLayer::rowsDidChange()
{
    commentableCache_.reset();
}

// Answers nothing for a row outside the list, so callers can pass a row number without checking
// its range first.
std::optional<std::int64_t> GutterReviewLayer::lineOfRow(std::int64_t row) const
{
    const auto& rows = gutter_.rows();
    if (row < 0 || row >= std::int64_t(rows.size()))
        return std::nullopt;
    return rows[std::size_t(row)].line();
}

bool GutterReviewLayer::isCommentableRow(std::int64_t row)
{
    const auto line = lineOfRow(row);
    return line && commentableLines().contains(*line);
}

// Does not ask whether the line is commentable, so an existing comment is still found on a line
// outside that set.
bool GutterReviewLayer::hasComment(std::int64_t row) const
{
    const auto line = lineOfRow(row);
    return line && binding_->comment(*line).has_value();
}

std::optional<std::int64_t> GutterReviewLayer::clampedRow(std::int64_t anchor, std::int64_t row)
{
    const auto anchorLine = lineOfRow(anchor);
    if (!anchorLine)
        return std::nullopt;
    const auto run = commentableLines().run(*anchorLine);
    if (!run)
        return std::nullopt;
    if (const auto line = lineOfRow(row); line && *line >= run->first && *line <= run->last)
        return row;
    // Outside the run: its end on the pointer's side, found between the anchor and the pointer.
    const std::int64_t target = row > anchor ? run->last : run->first;
    const std::int64_t step = row > anchor ? 1 : -1;
    std::int64_t found = anchor;
    // The end is row + step so that the pointer's own row is looked at too. Rows without a line
    // are stepped over and never become the answer: a pointer resting on one gets the last row of
    // the run passed on the way to it.
    for (std::int64_t i = anchor; i != row + step; i += step) {
        const auto line = lineOfRow(i);
        if (!line)
            continue;
        if (*line < run->first || *line > run->last)
            break;
        found = i;
        if (*line == target)
            break;
    }
    return found;
}

void GutterReviewLayer::draw(QPainter& painter, std::int64_t first, std::int64_t last)
{
    const QColor accent = ThemePalette::shared().accent.current();
    std::optional<std::int64_t> lo;
    std::optional<std::int64_t> hi;
    // A drag may go upward, so the two rows are put in order before the band is measured.
    if (dragAnchorRow_ && dragCurrentRow_) {
        lo = std::min(*dragAnchorRow_, *dragCurrentRow_);
        hi = std::max(*dragAnchorRow_, *dragCurrentRow_);
        const double top = gutter_.rowTop(*lo);
        const double bottom = gutter_.rowTop(*hi) + gutter_.rowHeight(*hi);
        painter.fillRect(QRectF(0, top, gutter_.width(), bottom - top), scaledAlpha(accent, 0.14));
    }
    const std::vector<std::int64_t>& commented = binding_->commentedLines();
    const QColor knockout = ThemePalette::shared().paneBackground.current();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::int64_t i = first; i <= last; ++i) {
        const auto line = lineOfRow(i);
        if (!line)
            continue;
        // Centred in one line height rather than in the whole row, so the mark stays at the top of
        // a row that is taller than a line.
        const QRectF box(2, gutter_.rowTop(i) + (gutter_.lineHeight() - markerSize) / 2, markerSize, markerSize);
        // The binary search needs the binding's commented lines in ascending order. A bubble also
        // rules out the plus on the same row, even inside a drag.
        if (std::binary_search(commented.begin(), commented.end(), *line)) {
            drawBubble(painter, box, accent);
            continue;
        }
        const bool inDrag = lo && i >= *lo && i <= *hi;
        if ((hoverRow_ == i || inDrag) && commentableLines().contains(*line))
            drawPlus(painter, box, scaledAlpha(accent, 0.9), knockout);
    }
    painter.restore();
}

void GutterReviewLayer::mouseMoved(QPointF point)
{
    std::optional<std::int64_t> hover;
    if (const auto row = gutter_.row(point); row && (isCommentableRow(*row) || hasComment(*row)))
        hover = row;
    // Repaints only when the hovered row changes, not on every move of the pointer within it.
    if (hover != hoverRow_) {
        hoverRow_ = hover;
        gutter_.update();
    }
}

void GutterReviewLayer::mouseLeft()
{
    if (hoverRow_) {
        hoverRow_.reset();
        gutter_.update();
    }
}

// Takes every press, even one that hits no row or a line without comments. The existing comment is
// tested before the commentable check, so it can be opened whether or not its line still takes new
// ones.
bool GutterReviewLayer::mousePressed(QPointF point, bool shift)
{
    const auto row = gutter_.row(point);
    if (!row)
        return true;
    if (const auto line = lineOfRow(*row))
        if (const auto existing = binding_->comment(*line)) {
            openComposer(existing, *row, *row);
            return true;
        }
    if (!isCommentableRow(*row))
        return true;
    // The remembered anchor is a row number and the rows may have changed since, so it is checked
    // again. With anchor 10, a Shift-click on row 6 of the same run opens 10 to 6 and leaves 6 as
    // the next anchor; a click on row 14 would leave 10.
    if (shift && lastAnchorRow_ && isCommentableRow(*lastAnchorRow_)) {
        const std::int64_t anchor = *lastAnchorRow_;
        const std::int64_t target = clampedRow(anchor, *row).value_or(anchor);
        openComposer(std::nullopt, anchor, target);
        lastAnchorRow_ = std::min(anchor, target);
        return true;
    }
    // Only marks the start; the composer waits for mouseReleased(), where a press without a drag
    // selects this single row.
    dragAnchorRow_ = row;
    dragCurrentRow_ = row;
    gutter_.update();
    return true;
}

bool GutterReviewLayer::mouseDragged(QPointF point)
{
    if (!dragAnchorRow_)
        return false;
    // Off the rows, or without a usable target, the selection keeps its last row while the drag
    // goes on.
    if (const auto row = gutter_.row(point)) {
        const auto target = clampedRow(*dragAnchorRow_, *row);
        if (target && target != dragCurrentRow_) {
            dragCurrentRow_ = target;
            gutter_.update();
        }
    }
    return true;
}

bool GutterReviewLayer::mouseReleased()
{
    if (!dragAnchorRow_)
        return false;
    // Both ends are copied before the reset that ends the drag. Dragging from row 9 up to row 7
    // opens the composer for 7 to 9 and leaves 7 as the anchor for a later Shift-click.
    const std::int64_t a = *dragAnchorRow_;
    const std::int64_t b = dragCurrentRow_.value_or(a);
    dragAnchorRow_.reset();
    dragCurrentRow_.reset();
    lastAnchorRow_ = std::min(a, b);
    gutter_.update();
    openComposer(std::nullopt, std::min(a, b), std::max(a, b));
    return true;
}

void GutterReviewLayer::openComposer(const std::optional<DraftComment>& existing, std::int64_t fromRow, std::int64_t toRow)
{
    const auto fromLine = lineOfRow(fromRow);
    const auto toLine = lineOfRow(toRow);
    // Returns before the current composer is closed, so a request for rows without lines leaves it
    // open.
    if (!fromLine || !toLine)
        return;
    if (composer_)
        composer_->close();
    // The composer closes itself through `dismiss`; it may outlive this layer.
    auto holder = std::make_shared<QPointer<ReviewComposerView>>();
    // The callback needs the composer before the constructor has returned it, so it goes through
    // the holder, which is filled right after. The QPointer turns null when the composer is
    // deleted, and a late call then does nothing.
    auto* composer = new ReviewComposerView(binding_, existing, *fromLine, *toLine, [holder] {
        if (*holder)
            (*holder)->close();
    }, &gutter_);
    *holder = composer;
    composer->setWindowFlags(Qt::Popup);
    // Closing deletes the widget, which also clears composer_, a QPointer, without any call back
    // into this layer.
    composer->setAttribute(Qt::WA_DeleteOnClose);
    // Captures the gutter instead of `this`, because the composer can be deleted after the layer.
    QObject::connect(composer, &QObject::destroyed, &gutter_, [gutter = &gutter_] { gutter->update(); });
    composer_ = composer;

    // Below the lower row of the selection, kept on the screen.
    const std::int64_t lower = std::max(fromRow, toRow);
    const double bottom = gutter_.rowTop(lower) + gutter_.rowHeight(lower);
    QPoint place = gutter_.mapToGlobal(QPoint(0, int(bottom)));
    // The size has to be settled before the placement below uses the width and height.
    composer->adjustSize();
    if (const QScreen* screen = gutter_.screen()) {
        const QRect room = screen->availableGeometry();
        // std::clamp needs its upper bound not to be less than the lower one. The inner max
        // ensures that when the composer is wider than the screen, and it then starts at the left
        // edge.
        place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - composer->width())));
        // Without room below, the composer goes above the upper row: with that row's top at 900
        // and a height of 200 it is placed at 700, but not higher than the top of the screen's
        // available area.
        if (place.y() + composer->height() > room.bottom())
            place.setY(std::max(room.top(), gutter_.mapToGlobal(QPoint(0, int(gutter_.rowTop(std::min(fromRow, toRow))))).y() - composer->height()));
    }
    composer->move(place);
    composer->show();
    gutter_.update();
}

} // namespace tavlon
