#pragma once

#include "Merge/MergeDecisionRole.h"
#include "RowModel/RowGeometry.h"
#include "RowModel/RowRange.h"

#include <QtCore/QPointer>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tavlon {

class DiffTextView;

// The strip between a side pane and the result pane of the merge editor: for every decision that
// takes lines from that side, a band joining its rows in the left pane to its rows in the right
// pane with two curves, at both panes' present scroll positions, in its role's colour. The current
// decision is filled again and outlined, closed on the edge facing the side pane (`outerCap`). A
// click within 3 points of a band makes its decision current. Positions come from the two row
// geometries and scroll offsets alone.
class MergeRibbonView : public QWidget {
    Q_OBJECT
public:
    struct Connection {
        RowRange leftRows;
        RowRange rightRows;
        std::optional<std::int64_t> decisionID;
        MergeDecisionRole role = MergeDecisionRole::change;
        friend bool operator==(const Connection&, const Connection&) = default;
    };
    enum class OuterCap { leading, trailing };
    static constexpr double ribbonWidth = 32;

    explicit MergeRibbonView(QWidget* parent = nullptr);

    OuterCap outerCap = OuterCap::leading;
    std::vector<Connection> connections;
    double lineHeight = 15;
    RowGeometry leftGeometry = RowGeometry::fixed(15, 0);
    RowGeometry rightGeometry = RowGeometry::fixed(15, 0);
    double textInset = 0;
    QPointer<DiffTextView> leftScroll;
    QPointer<DiffTextView> rightScroll;
    std::function<void(std::int64_t decisionID)> onSelectDecision;

    void setCurrentDecisionID(std::optional<std::int64_t> id);
    std::optional<std::int64_t> currentDecisionID() const { return currentDecisionID_; }

    struct Edges {
        double leftTop = 0;
        double leftBottom = 0;
        double rightTop = 0;
        double rightBottom = 0;
    };
    // A connection's edges at the two panes' present scroll positions.
    Edges edges(const Connection& connection) const;
    // The band from the left edges to the right ones; empty ranges show as 2-point slivers.
    static QPainterPath bandPath(Edges edges, double width);
    // The first decision whose band, widened by 3 points, holds y.
    std::optional<std::int64_t> decisionAt(double y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::optional<std::int64_t> currentDecisionID_;
};

} // namespace tavlon
