#pragma once

#include "RowModel/ChangeBlock.h"
#include "RowModel/RowGeometry.h"

#include <QtCore/QPointer>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tavlon {

class DiffTextView;

// The strip between the two panes of the split editor. In the fluid layout it joins every change
// block's rows on the left to its rows on the right with a band at their current scroll positions
// and outlines the current block; in the aligned layout it shows only the divider. A click near a
// block selects it in both layouts. Nothing is cached: drawing and clicks read both panes' scroll
// positions as they are.
class RibbonView : public QWidget {
    Q_OBJECT
public:
    static constexpr double ribbonWidth = 16;

    explicit RibbonView(QWidget* parent = nullptr);

    std::vector<ChangeBlock> blocks;
    double lineHeight = 15;
    RowGeometry leftGeometry = RowGeometry::fixed(15, 0);
    RowGeometry rightGeometry = RowGeometry::fixed(15, 0);
    // Vertical offset of row 0 inside each pane's document; the panes have none.
    double textInset = 0;
    std::optional<std::int64_t> currentBlockIndex;
    bool showsConnectors = false;
    QPointer<DiffTextView> leftScroll;
    QPointer<DiffTextView> rightScroll;
    std::function<void(std::int64_t)> onSelectBlock;

    // A block's edges in the ribbon: the tops and bottoms of its rows on each side.
    struct Edges {
        double aTop = 0;
        double aBottom = 0;
        double bTop = 0;
        double bBottom = 0;
        bool leftEmpty = false;
        bool rightEmpty = false;
    };
    // The edges for the given vertical scroll offsets of the two panes.
    static Edges edges(const ChangeBlock& block, const RowGeometry& left, const RowGeometry& right, double leftOffset,
        double rightOffset, double textInset = 0);
    // The closed band of a block, `ribbonWidth` wide; the empty side of an insertion or deletion
    // narrows to one device pixel (`scale` pixels per point) at the pixel-aligned position.
    static QPainterPath bandPath(const Edges& edges, double ribbonWidth, double scale);
    // The first block whose rows, widened by 3 points, contain y; none when no scroll views exist.
    std::optional<std::int64_t> blockAt(double y) const;
    // The device pixel ratio used for pixel-aligned edges: the window's, 2 without a window.
    double backingScale() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Edges edgesOf(const ChangeBlock& block) const;
};

} // namespace tavlon
