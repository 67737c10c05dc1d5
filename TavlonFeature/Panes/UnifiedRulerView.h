#pragma once

#include "Git/BlameResult.h"
#include "Panes/GutterRulerBase.h"
#include "RowModel/UnifiedMap.h"

#include <QtGui/QFont>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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
class UnifiedRulerView : public GutterRulerBase {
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

    // --- state set by the owner -------------------------------------------------------------------

    // The rows; call `refreshBlameRuns()` and `updateThickness()` afterwards.
    void setRows(std::vector<UnifiedRow> rows);
    // The same without a copy: the ruler keeps a share of the owner's rows.
    void setRows(std::shared_ptr<const std::vector<UnifiedRow>> rows);
    const std::vector<UnifiedRow>& rows() const { return *rows_; }

    // The blame of the old and the new file; call `refreshBlameRuns()` afterwards.
    void setBlame(std::optional<BlameResult> before, std::optional<BlameResult> after);
    const std::optional<BlameResult>& beforeBlame() const { return beforeBlame_; }
    const std::optional<BlameResult>& afterBlame() const { return afterBlame_; }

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

    double blameColumnX() const override { return columns_.markerX - BlameColumn::fullWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    std::int64_t rowCount() const override { return static_cast<std::int64_t>(rows_->size()); }
    RowKind rowKind(std::int64_t row) const override { return (*rows_)[static_cast<std::size_t>(row)].kind; }
    double rowHeight(std::int64_t row) const override;
    // The 22-wide cell from `markerX`, at least 14 high.
    QRectF markerCell(double top) const override;

private:
    void drawRow(QPainter& painter, const QFontMetricsF& metrics, std::int64_t row);

    std::shared_ptr<const std::vector<UnifiedRow>> rows_ = std::make_shared<const std::vector<UnifiedRow>>();
    std::optional<BlameResult> beforeBlame_;
    std::optional<BlameResult> afterBlame_;
    Columns columns_;
    // Of `rows_`, read once when they are set: the width rule runs at every load and font change.
    LineMaxima lineMaxima_;
};

} // namespace tavlon
