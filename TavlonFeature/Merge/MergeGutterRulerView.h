#pragma once

#include "Merge/MergeRegionLayout.h"
#include "Panes/FoldControls.h"
#include "RowModel/RowGeometry.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavlon {

class DiffTextView;

// The gutter left of the merge result text: row numbers, a column with one symbol per decision
// ("+" addition, "~" change, "!" unresolved conflict, "✓" resolved conflict) and the chevrons of
// folds, and behind them the decision bands and the gutter's part of the current decision's
// emphasis (its separator broken where the emphasis continues into the text). Everything is placed
// from the result's row geometry and scroll position. A click on a decision makes it current; a
// click on a chevron opens or closes its fold (Alt: every fold).
//
// Layout from the left: the number column (`numberWidth`, numbers right-aligned 2 before its end)
// when numbers show, then the 20-wide symbol column; the symbol cell starts at `numberWidth` (4
// without numbers) and is 12 wide, a chevron 16 wide starts 2 before it.
class MergeGutterRulerView : public QWidget {
    Q_OBJECT
public:
    static constexpr double chipWidth = 12;
    static constexpr double chipColumnWidth = 20;

    explicit MergeGutterRulerView(DiffTextView* client, QWidget* parent = nullptr);

    DiffTextView* client() const { return client_.data(); }

    void setLineHeight(double height);
    double lineHeight() const { return lineHeight_; }
    void setRowCount(std::int64_t rows) { rowCount_ = rows; }
    std::int64_t rowCount() const { return rowCount_; }
    void setShowLineNumbers(bool shows);
    bool showLineNumbers() const { return showLineNumbers_; }
    void setRowGeometry(RowGeometry geometry);
    const RowGeometry& rowGeometry() const { return rowGeometry_; }
    // Shared with the result controller, which never changes layouts it handed out.
    void setRegions(std::shared_ptr<const std::vector<MergeRegionLayout>> regions);
    const std::vector<MergeRegionLayout>& regions() const { return *regions_; }
    void setCurrentDecisionID(std::optional<std::int64_t> id);
    std::optional<std::int64_t> currentDecisionID() const { return currentDecisionID_; }
    void setNumberFont(const QFont& font);
    const QFont& numberFont() const { return font_; }
    // Rows hidden by the closed folds get no number; the chevrons of open and closed folds.
    void setFolds(const std::vector<FoldRow>& closed, const std::vector<OpenFold>& open);
    const FoldControls& foldControls() const { return foldControls_; }
    const std::vector<RowRange>& foldedRows() const { return foldedRows_; }

    // The width rule: a run of "8" as long as the row count's digits (at least three) measured in
    // the number font, rounded up, + 10 is the number column; the gutter is that + 20, or 20
    // without numbers.
    void updateThickness();
    double numberWidth() const { return numberWidth_; }
    double ruleThickness() const;

    // The y of row 0's top in the gutter's coordinates.
    double originY() const;
    // Hit tests in the gutter's coordinates.
    std::optional<FoldControls::Control> foldControl(QPointF point) const;
    std::optional<std::int64_t> decisionAt(QPointF point) const;
    // The text mark of a role ("+", "~", "!", a check); empty for unchanged lines.
    static QString roleMark(MergeDecisionRole role);

    std::function<void(std::int64_t decisionID)> onSelectDecision;
    // A chevron's fold id, whether it showed the fold open, and whether Alt was held.
    std::function<void(std::int64_t id, bool isOpen, bool all)> onToggleFold;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<QRectF> band(RowRange rows) const;
    QRectF chevronRect(std::int64_t row) const;
    // The same, with the view's origin on this widget (`originY`) already known.
    QRectF chevronRect(std::int64_t row, double origin) const;
    double symbolX() const { return showLineNumbers_ ? numberWidth_ : 4; }

    QPointer<DiffTextView> client_;
    double lineHeight_ = 15;
    std::int64_t rowCount_ = 0;
    bool showLineNumbers_ = true;
    RowGeometry rowGeometry_ = RowGeometry::fixed(15, 0);
    std::shared_ptr<const std::vector<MergeRegionLayout>> regions_ = std::make_shared<const std::vector<MergeRegionLayout>>();
    std::optional<std::int64_t> currentDecisionID_;
    QFont font_;
    FoldControls foldControls_;
    std::vector<RowRange> foldedRows_;
    double numberWidth_ = 34;
};

} // namespace tavlon
