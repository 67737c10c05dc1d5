#pragma once

#include "Git/BlameResult.h"
#include "Panes/BlameColumn.h"
#include "Panes/FoldControls.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/RowGeometry.h"
#include "RowModel/UnifiedMap.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

namespace tavlon {

class DiffTextView;

// The gutter of the unified column. Every row may carry a line of the old file (A), of the new
// file (B) or both: two number columns, a letter badge in front of the number of a row that belongs
// to one side only, the change chips and fold chips in a marker column, and an optional blame
// column that reads each row's blame from the file the row came from. Rows are placed from the
// text view's row geometry and scroll position, so the gutter follows the text.
//
// Layout from the left: 8, the A badge column (15), 4, the A numbers ending at `aNumberRight`, 10,
// the B badge column, 4, the B numbers ending at `bNumberRight`, 6, the blame column (180 while
// it shows), the 22-wide marker column from `markerX`, then 6.
class UnifiedRulerView : public QWidget {
    Q_OBJECT
public:
    static constexpr double leadingPad = 8;
    static constexpr double badgeSize = 15;
    static constexpr double chipGap = 4;
    static constexpr double columnGap = 10;
    static constexpr double markerColumnWidth = 22;
    static constexpr double markerChipWidth = 16;
    static constexpr double markerChipHeight = 14;

    explicit UnifiedRulerView(DiffTextView* client, QWidget* parent = nullptr);

    DiffTextView* client() const { return client_.data(); }

    // --- state set by the owner -------------------------------------------------------------------

    // The rows; call `refreshBlameRuns()` and `updateThickness()` afterwards.
    void setRows(std::vector<UnifiedRow> rows);
    // The same without a copy: the ruler keeps a share of the owner's rows.
    void setRows(std::shared_ptr<const std::vector<UnifiedRow>> rows);
    const std::vector<UnifiedRow>& rows() const { return *rows_; }
    void setFoldRows(std::unordered_set<std::int64_t> rows);
    const std::unordered_set<std::int64_t>& foldRows() const { return foldRows_; }
    void setOpenFolds(std::vector<OpenFold> folds);
    void setClosedFolds(std::vector<FoldRow> folds);
    FoldControls& foldControls() { return foldControls_; }
    const FoldControls& foldControls() const { return foldControls_; }
    void setLineHeight(double height);
    double lineHeight() const { return lineHeight_; }
    void setRowGeometry(RowGeometry geometry);
    const RowGeometry& rowGeometry() const { return rowGeometry_; }
    void setCurrentBlockRows(std::optional<RowRange> rows);
    std::optional<RowRange> currentBlockRows() const { return currentBlockRows_; }
    void setNumberFont(const QFont& font);
    const QFont& numberFont() const { return font_; }

    BlameColumn& blameColumn() { return blameColumn_; }
    const BlameColumn& blameColumn() const { return blameColumn_; }
    // The blame of the old and the new file; call `refreshBlameRuns()` afterwards.
    void setBlame(std::optional<BlameResult> before, std::optional<BlameResult> after);
    const std::optional<BlameResult>& beforeBlame() const { return beforeBlame_; }
    const std::optional<BlameResult>& afterBlame() const { return afterBlame_; }

    // Called with a chip's fold id, its open state before the click and whether Alt was held.
    std::function<void(std::int64_t, bool, bool)> onToggleFold;
    // Offered as "Open Changeset" in the blame popover.
    std::function<void(const GitCommit&)> onOpenBlameCommit;

    // --- width ------------------------------------------------------------------------------------

    struct Columns {
        double aNumberRight = 0;
        double bNumberRight = 0;
        double markerX = 0;
        double thickness = 0;
        friend bool operator==(const Columns&, const Columns&) = default;
    };
    // The column positions for rows in a font: each number column as wide as its largest line
    // number in "8"s (at least two), the blame column adding 180 before the marker column.
    static Columns columns(std::span<const UnifiedRow> rows, const QFont& font, bool showsBlame);
    // The largest line number of each file among the rows (one past the largest 0-based line; 0 for none).
    struct LineMaxima {
        std::int64_t before = 0;
        std::int64_t after = 0;
        friend bool operator==(const LineMaxima&, const LineMaxima&) = default;
    };
    static LineMaxima lineMaxima(std::span<const UnifiedRow> rows);
    static Columns columnsFor(LineMaxima maxima, const QFont& font, bool showsBlame);
    // Applies the width rule, shifting the text sideways by the change so it stays put on screen.
    void updateThickness();
    double aNumberRight() const { return columns_.aNumberRight; }
    double bNumberRight() const { return columns_.bNumberRight; }
    double markerX() const { return columns_.markerX; }
    double ruleThickness() const { return columns_.thickness; }

    // --- blame --------------------------------------------------------------------------------------

    // A row on the old side reads the old file's blame, every other row the new file's.
    std::optional<BlameLine> blameLine(std::int64_t row) const;
    // Rebuilds the runs from both blames and the rows; answers whether they changed.
    bool refreshBlameRuns();

    // --- what a row shows -----------------------------------------------------------------------

    struct RowLabels {
        QString aNumber; // empty without an old line
        QString bNumber; // empty without a new line
        QString badge; // "A", "B" or empty
        friend bool operator==(const RowLabels&, const RowLabels&) = default;
    };
    RowLabels labels(std::int64_t row) const;
    // Where a row's badge is drawn (gutter coordinates); none for a row without a side.
    std::optional<QRectF> badgeRect(std::int64_t row) const;

    // --- geometry and hit tests (the gutter's coordinates) ---------------------------------------

    double rowTop(std::int64_t row) const;
    std::optional<std::int64_t> row(QPointF point) const;
    // The click area of a fold chip: the marker cell of its row, at least 14 high.
    std::optional<QRectF> foldChipRect(std::int64_t row) const;
    std::optional<FoldControls::Control> foldControl(QPointF point) const;
    std::optional<BlameColumn::Run> blameRun(QPointF point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double originY() const;
    double rowHeight(std::int64_t row) const;
    void drawCurrentBlock(QPainter& painter, const QRectF& dirty);
    void drawRow(QPainter& painter, const QFontMetricsF& metrics, std::int64_t row);
    void drawNumber(QPainter& painter, const QFontMetricsF& metrics, const QString& number, double right, double top,
        RowKind kind, bool inBlock);
    void drawMarkerChip(QPainter& painter, RowKind kind, const QRectF& chip);
    void drawBlame(QPainter& painter, std::int64_t first, std::int64_t last);

    QPointer<DiffTextView> client_;
    std::shared_ptr<const std::vector<UnifiedRow>> rows_ = std::make_shared<const std::vector<UnifiedRow>>();
    std::unordered_set<std::int64_t> foldRows_;
    std::vector<OpenFold> openFolds_;
    std::vector<FoldRow> closedFolds_;
    FoldControls foldControls_;
    BlameColumn blameColumn_;
    std::optional<BlameResult> beforeBlame_;
    std::optional<BlameResult> afterBlame_;
    double lineHeight_ = 15;
    RowGeometry rowGeometry_ = RowGeometry::fixed(15, 0);
    std::optional<RowRange> currentBlockRows_;
    QFont font_;
    Columns columns_;
    // Of `rows_`, read once when they are set: the width rule runs at every load and font change.
    LineMaxima lineMaxima_;
};

} // namespace tavlon
