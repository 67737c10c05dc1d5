#pragma once

#include "Git/BlameResult.h"
#include "Panes/GutterRulerBase.h"
#include "RowModel/DiffPane.h"
#include "RowModel/DisplayRow.h"
#include "RowModel/PaneDocument.h"

#include <QtGui/QFont>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tavlon {

class DiffTextView;
class GutterReviewLayer;
class PaneReviewBinding;

// The gutter left of a pane's text: per row the change tint, the 1-based line number, a chip for
// removed, added and changed rows and the chip of a foldable run; optionally a blame column with
// one label per run of rows from one commit. It outlines the current block, toggles folds and
// opens a blame run's commit on click. Rows are placed from the text view's row geometry and
// scroll position, so the gutter follows the text exactly. It never changes the document.
//
// Layout, W the width: the number column from 0 to W − 24 − B (numbers right-aligned 8 before its
// end), the blame column (B = 180 wide while it shows) and the 24-wide marker column at the right.
class LineNumberRulerView : public GutterRulerBase {
    Q_OBJECT
public:
    static constexpr double markerColumnWidth = 24;
    static constexpr double chipWidth = 17;
    static constexpr double chipHeight = 15;

    explicit LineNumberRulerView(DiffTextView* client, QWidget* parent = nullptr);
    ~LineNumberRulerView() override;

    // --- state set by the owner -------------------------------------------------------------------

    // The pane's rows, shared with the owner's document; call `rowsDidChange()` afterwards.
    void setRows(std::shared_ptr<const PaneDocument> document);
    const std::vector<DisplayRow>& rows() const { return document_->rows; }
    // The closed folds of those rows, in row order.
    const std::vector<FoldRow>& documentFolds() const { return document_->folds; }
    // The rows just before which a change lies that has no row in this pane (the fluid layout);
    // set after the rows.
    void setChangesWithoutRows(std::vector<std::int64_t> rows);
    const std::vector<std::int64_t>& changesWithoutRows() const { return changesWithoutRows_; }
    // Rebuilds what depends on the rows (the blame runs) and redraws.
    void rowsDidChange();

    void setPane(DiffPane pane);
    DiffPane pane() const { return pane_; }
    void setEmphasisConnectsAcross(bool connects);
    void setDecorationsAreStale(bool stale);
    bool decorationsAreStale() const { return decorationsAreStale_; }

    void setBlame(std::optional<BlameResult> blame);
    const std::optional<BlameResult>& blame() const { return blame_; }

    // Inline review comments on this pane's lines while a pull-request review offers them; none
    // clears them.
    void setReviewBinding(std::shared_ptr<PaneReviewBinding> binding);
    GutterReviewLayer* reviewLayer() const { return review_.get(); }

    // --- width ------------------------------------------------------------------------------------

    // The width for rows in a font: a run of "8" as long as the largest line number (at least
    // three digits), + 14 + 24, + 180 with the blame column.
    static double thickness(std::span<const DisplayRow> rows, const QFont& font, bool showsBlame,
        double blameWidth = BlameColumn::fullWidth);
    // Applies the width rule, shifting the text sideways by the change so it stays put on screen.
    void updateThickness();
    double ruleThickness() const { return thickness_; }

    // --- geometry (the gutter's coordinates) ------------------------------------------------------

    // Height of a row in the gutter.
    double rowHeight(std::int64_t row) const override;
    // Where the numbers end on the right (they are right-aligned there).
    double numberColumnRight() const;
    double blameColumnX() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    std::int64_t rowCount() const override { return document_->rowCount(); }
    RowKind rowKind(std::int64_t row) const override;
    // The 24-wide cell at the right, at least 15 high.
    QRectF markerCell(double top) const override;

private:
    void drawNumbersAndChips(QPainter& painter, std::int64_t first, std::int64_t last);

    std::shared_ptr<const PaneDocument> document_;
    std::optional<BlameResult> blame_;
    DiffPane pane_ = DiffPane::left;
    bool emphasisConnectsAcross_ = false;
    bool decorationsAreStale_ = false;
    double thickness_ = 48;
    std::unique_ptr<GutterReviewLayer> review_;
    std::vector<std::int64_t> changesWithoutRows_;
};

} // namespace tavlon
