#pragma once

#include "Git/BlameResult.h"
#include "Panes/BlameColumn.h"
#include "Panes/FoldControls.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/DiffPane.h"
#include "RowModel/DisplayRow.h"
#include "RowModel/PaneDocument.h"
#include "RowModel/RowGeometry.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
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
class LineNumberRulerView : public QWidget {
    Q_OBJECT
public:
    static constexpr double markerColumnWidth = 24;
    static constexpr double chipWidth = 17;
    static constexpr double chipHeight = 15;

    explicit LineNumberRulerView(DiffTextView* client, QWidget* parent = nullptr);
    ~LineNumberRulerView() override;

    DiffTextView* client() const { return client_.data(); }

    // --- state set by the owner -------------------------------------------------------------------

    // The pane's rows, shared with the owner's document; call `rowsDidChange()` afterwards.
    void setRows(std::shared_ptr<const PaneDocument> document);
    const std::vector<DisplayRow>& rows() const { return document_->rows; }
    // Rebuilds what depends on the rows (the blame runs) and redraws.
    void rowsDidChange();

    // Rows inside the band of a closed fold: no change tint.
    void setFoldRows(std::unordered_set<std::int64_t> rows);
    const std::unordered_set<std::int64_t>& foldRows() const { return foldRows_; }
    void setOpenFolds(std::vector<OpenFold> folds);
    void setClosedFolds(std::vector<FoldRow> folds);
    const FoldControls& foldControls() const { return foldControls_; }

    void setLineHeight(double height);
    double lineHeight() const { return lineHeight_; }
    void setRowGeometry(RowGeometry geometry);
    const RowGeometry& rowGeometry() const { return rowGeometry_; }
    void setCurrentBlockRows(std::optional<RowRange> rows);
    std::optional<RowRange> currentBlockRows() const { return currentBlockRows_; }
    void setPane(DiffPane pane);
    DiffPane pane() const { return pane_; }
    void setEmphasisConnectsAcross(bool connects);
    void setDecorationsAreStale(bool stale);
    bool decorationsAreStale() const { return decorationsAreStale_; }
    // The font of the line numbers.
    void setNumberFont(const QFont& font);
    const QFont& numberFont() const { return font_; }

    BlameColumn& blameColumn() { return blameColumn_; }
    const BlameColumn& blameColumn() const { return blameColumn_; }
    void setBlame(std::optional<BlameResult> blame);
    const std::optional<BlameResult>& blame() const { return blame_; }

    // Inline review comments on this pane's lines while a pull-request review offers them; none
    // clears them.
    void setReviewBinding(std::shared_ptr<PaneReviewBinding> binding);
    GutterReviewLayer* reviewLayer() const { return review_.get(); }

    // Called with a chip's fold id, its open state before the click and whether Alt was held.
    std::function<void(std::int64_t, bool, bool)> onToggleFold;
    // Offered as "Open Changeset" in the blame popover.
    std::function<void(const GitCommit&)> onOpenBlameCommit;

    // --- width ------------------------------------------------------------------------------------

    // The width for rows in a font: a run of "8" as long as the largest line number (at least
    // three digits), + 14 + 24, + 180 with the blame column.
    static double thickness(std::span<const DisplayRow> rows, const QFont& font, bool showsBlame,
        double blameWidth = BlameColumn::fullWidth);
    // Applies the width rule, shifting the text sideways by the change so it stays put on screen.
    void updateThickness();
    double ruleThickness() const { return thickness_; }

    // --- geometry and hit tests (the gutter's coordinates) ---------------------------------------

    // Top and height of a row in the gutter.
    double rowTop(std::int64_t row) const;
    double rowHeight(std::int64_t row) const;
    // Where the numbers end on the right (they are right-aligned there).
    double numberColumnRight() const;
    // The left edge of the blame column.
    double blameColumnX() const;
    std::optional<std::int64_t> row(QPointF point) const;
    // The click area of a fold chip: the marker cell of its row, at least 15 high.
    std::optional<QRectF> foldChipRect(std::int64_t row) const;
    std::optional<BlameColumn::Run> blameRun(QPointF point) const;

    // The text shown while blame is read and no runs exist yet.
    static QString readingBlameText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double originY() const;
    bool hasClient() const;
    void foldControlsChanged();
    void drawSeparator(QPainter& painter, double top, double bottom);
    void drawRowTints(QPainter& painter, std::int64_t first, std::int64_t last);
    void drawCurrentBlock(QPainter& painter, const QRectF& dirty);
    void drawNumbersAndChips(QPainter& painter, std::int64_t first, std::int64_t last);
    void drawChangeChip(QPainter& painter, RowKind kind, const QRectF& chip);
    void drawBlame(QPainter& painter, std::int64_t first, std::int64_t last);

    QPointer<DiffTextView> client_;
    std::shared_ptr<const PaneDocument> document_;
    std::unordered_set<std::int64_t> foldRows_;
    std::vector<OpenFold> openFolds_;
    std::vector<FoldRow> closedFolds_;
    FoldControls foldControls_;
    BlameColumn blameColumn_;
    std::optional<BlameResult> blame_;
    double lineHeight_ = 15;
    RowGeometry rowGeometry_ = RowGeometry::fixed(15, 0);
    double textInset_ = 0;
    std::optional<RowRange> currentBlockRows_;
    DiffPane pane_ = DiffPane::left;
    bool emphasisConnectsAcross_ = false;
    bool decorationsAreStale_ = false;
    QFont font_;
    double thickness_ = 48;
    std::unique_ptr<GutterReviewLayer> review_;
};

} // namespace tavlon
