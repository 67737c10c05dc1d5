#pragma once

#include "RowModel/RowGeometry.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tavlon {

class DiffTextView;

// Keeps the local, result and remote panes of the merge editor scrolled together. The panes do
// not have the same rows, so a vertical position travels through anchor tables: piecewise-linear
// maps between a side pane's offsets and the result's. In blocks both sides share one table (and
// one offset; a side scrolled sideways takes the other along); in fluid each side has its own.
// A pane moved by the synchronisation does not start another one, so `onScroll` runs once per
// user scroll. Before the first tables all three panes move point for point.
//
// In blocks a decision stacks the local lines above the remote ones. Where such a block is taller
// than the side panes' view (a conflict of long wrapped lines, of a minified file's one line), one
// offset cannot show both sides' lines beside the result: while the result's top stands in such a
// decision's rows, each side stands as far into its own lines of the decision as the result is
// into its rows.
class MergeScrollSync : public QObject {
    Q_OBJECT
public:
    struct Anchor {
        double side = 0;
        double result = 0;
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };
    // A (side row, result row) pair.
    using RowPair = std::pair<std::int64_t, std::int64_t>;

    MergeScrollSync(DiffTextView* left, DiffTextView* result, DiffTextView* right, QObject* parent = nullptr);

    bool fluid = false;
    RowGeometry sideGeometry = RowGeometry::fixed(15, 0);
    RowGeometry resultGeometry = RowGeometry::fixed(15, 0);
    RowGeometry localGeometry = RowGeometry::fixed(15, 0);
    RowGeometry remoteGeometry = RowGeometry::fixed(15, 0);
    std::function<void()> onScroll;

    // A decision of the blocks arrangement taller than the side panes' view: the offsets where its
    // rows start and end in the result and where each side's own lines of it start and end.
    struct TallBlock {
        double resultTop = 0;
        double resultBottom = 0;
        double localTop = 0;
        double localBottom = 0;
        double remoteTop = 0;
        double remoteBottom = 0;
        friend bool operator==(const TallBlock&, const TallBlock&) = default;
    };

    // Tables from row pairs, with the geometries set beforehand; in blocks also the tall blocks, in
    // result order.
    void setBlockAnchors(std::vector<RowPair> pairs, std::vector<TallBlock> tallBlocks = {});
    void setFluidAnchors(std::vector<RowPair> local, std::vector<RowPair> remote);
    // Moves both sides to the result's present position (after the owner scrolled the result).
    void resyncFromResult();
    // Puts one side at `y` (laid out first) and moves nothing else.
    void placeSide(bool remote, double y);

    const std::vector<Anchor>& anchors() const { return anchors_; }
    const std::vector<TallBlock>& tallBlocks() const { return tallBlocks_; }
    const std::vector<Anchor>& localAnchors() const { return localAnchors_; }
    const std::vector<Anchor>& remoteAnchors() const { return remoteAnchors_; }

    // (0, 0), the pairs by side row (stable) turned into offsets, the two totals; both columns
    // made non-decreasing.
    // With memos, the tops of rows read at the same place in the last table are not read again
    // while the geometries keep their heights.
    static std::vector<Anchor> table(std::vector<RowPair> pairs, const RowGeometry& side, const RowGeometry& result,
        RowTopsMemo* sideTops = nullptr, RowTopsMemo* resultTops = nullptr);
    // An offset mapped from one column to the other: clamped at both ends, linear in between, the
    // earlier anchor's value across a step of no length; a table of fewer than two entries maps y
    // to itself.
    static double map(const std::vector<Anchor>& table, double y, bool fromResult);
    // Where a side stands for the result at `y` when `y` falls in a tall block's rows and that side
    // has lines in it; none otherwise.
    static std::optional<double> sideInTallBlock(const std::vector<TallBlock>& blocks, double y, bool remote);
    // Where the result stands for a side at `y` when `y` falls in that side's own lines of a tall
    // block; none otherwise.
    static std::optional<double> resultInTallBlock(const std::vector<TallBlock>& blocks, double y, bool remote);

private:
    void moved(bool isResult, bool isRemote, bool horizontal);
    void fromResult();
    void fromSide(bool remote, bool horizontal);

    QPointer<DiffTextView> left_;
    QPointer<DiffTextView> result_;
    QPointer<DiffTextView> right_;
    bool syncing_ = false;
    std::vector<Anchor> anchors_ { Anchor {} };
    std::vector<TallBlock> tallBlocks_;
    std::vector<Anchor> localAnchors_ { Anchor {} };
    std::vector<Anchor> remoteAnchors_ { Anchor {} };
    // The tops the tables read last: blocks (side, result), fluid local and remote (side, result).
    RowTopsMemo blockSideTops_;
    RowTopsMemo blockResultTops_;
    RowTopsMemo localSideTops_;
    RowTopsMemo localResultTops_;
    RowTopsMemo remoteSideTops_;
    RowTopsMemo remoteResultTops_;
};

} // namespace tavlon
