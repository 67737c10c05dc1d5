#pragma once

#include "Git/GitCommit.h"
#include "Panes/BlameColumn.h"
#include "Panes/FoldControls.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/RowGeometry.h"
#include "RowModel/RowKind.h"
#include "RowModel/RowRange.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QFontMetricsF;

namespace tavlon {

class DiffTextView;

// What the line-number gutters beside a text view share (the side-by-side pane's
// `LineNumberRulerView` and the unified column's `UnifiedRulerView`): following the text view's
// rows and scroll position, the row tints and the outline of the current block, the numbers and
// their pill in the current block, the change chips, the fold chips in the marker column with
// their hover and toggle, and the blame column with its hover, "Reading blame…" text and commit
// popover. A gutter says how many rows it has, each row's kind, where its marker column and its
// blame column stand, and draws its own numbers; it never changes the document.
class GutterRulerBase : public QWidget {
    Q_OBJECT
public:
    DiffTextView* client() const;

    // --- state set by the owner -------------------------------------------------------------------

    // Rows inside the band of a closed fold: no change tint.
    void setFoldRows(FoldBands rows);
    const FoldBands& foldRows() const { return foldRows_; }
    void setOpenFolds(std::vector<OpenFold> folds);
    void setClosedFolds(std::vector<FoldRow> folds);
    // A loaded document's folds at once: the bands of its closed folds (sharing its list) and the
    // chips of its open and closed folds, made once.
    void setFolds(std::shared_ptr<const std::vector<FoldRow>> closed, std::vector<OpenFold> open);
    FoldControls& foldControls() { return foldControls_; }
    const FoldControls& foldControls() const { return foldControls_; }

    void setLineHeight(double height);
    double lineHeight() const { return lineHeight_; }
    void setRowGeometry(RowGeometry geometry);
    const RowGeometry& rowGeometry() const { return rowGeometry_; }
    void setCurrentBlockRows(std::optional<RowRange> rows);
    std::optional<RowRange> currentBlockRows() const { return currentBlockRows_; }
    // The font of the line numbers.
    void setNumberFont(const QFont& font);
    const QFont& numberFont() const { return font_; }

    BlameColumn& blameColumn() { return blameColumn_; }
    const BlameColumn& blameColumn() const { return blameColumn_; }

    // Called with a chip's fold id, its open state before the click and whether Alt was held.
    std::function<void(std::int64_t, bool, bool)> onToggleFold;
    // Offered as "Open Changeset" in the blame popover.
    std::function<void(const GitCommit&)> onOpenBlameCommit;

    // --- geometry and hit tests (the gutter's coordinates) ---------------------------------------

    // Top of a row in the gutter.
    double rowTop(std::int64_t row) const;
    std::optional<std::int64_t> row(QPointF point) const;
    // The click area of a fold chip: the marker cell of its row.
    std::optional<QRectF> foldChipRect(std::int64_t row) const;
    // The fold chip under a point.
    std::optional<FoldControls::Control> foldControl(QPointF point) const;
    // The left edge of the blame column (180 wide while it shows).
    virtual double blameColumnX() const = 0;
    std::optional<BlameColumn::Run> blameRun(QPointF point) const;

    // The text shown while blame is read and no runs exist yet.
    static QString readingBlameText();

protected:
    GutterRulerBase(DiffTextView* client, QWidget* parent);

    virtual std::int64_t rowCount() const = 0;
    virtual RowKind rowKind(std::int64_t row) const = 0;
    virtual double rowHeight(std::int64_t row) const = 0;
    // The marker cell of a row whose top is `top`: where its fold chip is clicked.
    virtual QRectF markerCell(double top) const = 0;

    // Where the text's first row stands in the gutter.
    double originY() const;
    // Sets the gutter's width; the text view narrows by the change, so its contents scroll sideways
    // by the same amount and the text stays where it is on screen.
    void applyThickness(double thickness, double delta);

    // --- drawing ----------------------------------------------------------------------------------

    // Fills the background and answers the first and last row on screen, or none when there is
    // nothing more to draw.
    std::optional<std::pair<std::int64_t, std::int64_t>> paintBackground(QPainter& painter, const QRectF& dirty);
    // Each row's change fill and, in the current block, its tint; washed while decorations are stale.
    void drawRowTints(QPainter& painter, std::int64_t first, std::int64_t last, bool stale);
    // The hairline at the right edge, and the accent outline of the current block (open on the
    // left unless `closedOnLeft`).
    void drawCurrentBlock(QPainter& painter, const QRectF& dirty, bool closedOnLeft);
    // A line number right-aligned at `right`, on the accent pill in the current block.
    void drawNumber(QPainter& painter, const QFontMetricsF& metrics, const QString& number, double right, double top,
        RowKind kind, bool inBlock);
    // The chip of a removed, added or changed row.
    static void drawChangeChip(QPainter& painter, RowKind kind, const QRectF& chip);
    void drawBlame(QPainter& painter, std::int64_t first, std::int64_t last);

    // --- pointer ----------------------------------------------------------------------------------

    // Follows the fold chip and the blame run under the pointer (and the cursor over a chip);
    // answers whether either changed.
    bool trackHover(QPointF point);
    // Forgets both; answers whether either was hovered.
    bool clearHover();
    // A click on a fold chip toggles its fold; answers whether one was hit.
    bool pressFoldChip(QPointF point, Qt::KeyboardModifiers modifiers);
    // A click in the blame column opens the commit popover of its run (a run without a commit,
    // uncommitted lines, opens nothing); answers the run hit.
    std::optional<BlameColumn::Run> pressBlameRun(QPointF point);

    QPointer<DiffTextView> client_;
    FoldBands foldRows_;
    std::vector<OpenFold> openFolds_;
    std::shared_ptr<const std::vector<FoldRow>> closedFolds_;
    FoldControls foldControls_;
    BlameColumn blameColumn_;
    double lineHeight_ = 15;
    RowGeometry rowGeometry_ = RowGeometry::fixed(15, 0);
    std::optional<RowRange> currentBlockRows_;
    QFont font_;

private:
    void foldControlsChanged();
};

} // namespace tavlon
