#pragma once

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include <cstdint>
#include <memory>
#include <optional>

#include "Review/CommentableLines.h"
#include "Review/ReviewDraft.h"

class QMouseEvent;
class QPainter;

namespace tavlon {

class LineNumberRulerView;
class PaneReviewBinding;
class ReviewComposerView;

// The review-comment layer of a pane's gutter while a pull-request review offers comments: a
// bubble on lines that carry a draft comment, a plus on commentable lines under the pointer and
// over a selection being dragged, press and drag (or Shift-click from the last selection) to pick
// lines, and the composer for them on release; a click on a commented line edits its comment.
// A selection never leaves the run of consecutive commentable lines where it started (GitHub
// refuses a range across two hunks, and with it the whole review). Main thread only.
class GutterReviewLayer {
public:
    GutterReviewLayer(LineNumberRulerView& gutter, std::shared_ptr<PaneReviewBinding> binding);
    ~GutterReviewLayer();

    const std::shared_ptr<PaneReviewBinding>& binding() const { return binding_; }

    // The commentable 0-based lines of the pane, computed once per set of rows.
    const CommentableLines::LineSet& commentableLines();
    void rowsDidChange();
    bool hasComment(std::int64_t row) const;

    std::optional<std::int64_t> hoverRow() const { return hoverRow_; }
    std::optional<std::int64_t> dragAnchorRow() const { return dragAnchorRow_; }
    std::optional<std::int64_t> dragCurrentRow() const { return dragCurrentRow_; }
    std::optional<std::int64_t> lastAnchorRow() const { return lastAnchorRow_; }
    // The composer on screen, if any.
    ReviewComposerView* composer() const;

    // The last drawing step, over the visible rows.
    void draw(QPainter& painter, std::int64_t first, std::int64_t last);
    // The gutter's pointer events; each returns whether the layer took it.
    void mouseMoved(QPointF point);
    bool mousePressed(QPointF point, bool shift);
    bool mouseDragged(QPointF point);
    bool mouseReleased();
    void mouseLeft();

    // Shows the composer for a comment, or for new lines from one row to another (either order).
    void openComposer(const std::optional<DraftComment>& existing, std::int64_t fromRow, std::int64_t toRow);

private:
    std::optional<std::int64_t> lineOfRow(std::int64_t row) const;
    bool isCommentableRow(std::int64_t row);
    // The row to use for `row` in a selection anchored at `anchor`: the same one inside the
    // anchor's run of commentable lines, else the run's end on that side.
    std::optional<std::int64_t> clampedRow(std::int64_t anchor, std::int64_t row);
    void composerClosed();

    LineNumberRulerView& gutter_;
    std::shared_ptr<PaneReviewBinding> binding_;
    std::optional<CommentableLines::LineSet> commentableCache_;
    std::optional<std::int64_t> hoverRow_;
    std::optional<std::int64_t> dragAnchorRow_;
    std::optional<std::int64_t> dragCurrentRow_;
    std::optional<std::int64_t> lastAnchorRow_;
    QPointer<ReviewComposerView> composer_;
};

} // namespace tavlon
