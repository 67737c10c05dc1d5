#pragma once

#include "RowModel/RowGeometry.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <cstdint>
#include <functional>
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

    // Tables from row pairs, with the geometries set beforehand.
    void setBlockAnchors(std::vector<RowPair> pairs);
    void setFluidAnchors(std::vector<RowPair> local, std::vector<RowPair> remote);
    // Moves both sides to the result's present position (after the owner scrolled the result).
    void resyncFromResult();
    // Puts one side at `y` (laid out first) and moves nothing else.
    void placeSide(bool remote, double y);

    const std::vector<Anchor>& anchors() const { return anchors_; }
    const std::vector<Anchor>& localAnchors() const { return localAnchors_; }
    const std::vector<Anchor>& remoteAnchors() const { return remoteAnchors_; }

    // (0, 0), the pairs by side row (stable) turned into offsets, the two totals; both columns
    // made non-decreasing.
    static std::vector<Anchor> table(std::vector<RowPair> pairs, const RowGeometry& side, const RowGeometry& result);
    // An offset mapped from one column to the other: clamped at both ends, linear in between, the
    // earlier anchor's value across a step of no length; a table of fewer than two entries maps y
    // to itself.
    static double map(const std::vector<Anchor>& table, double y, bool fromResult);

private:
    void moved(bool isResult, bool isRemote, bool horizontal);
    void fromResult();
    void fromSide(bool remote, bool horizontal);

    QPointer<DiffTextView> left_;
    QPointer<DiffTextView> result_;
    QPointer<DiffTextView> right_;
    bool syncing_ = false;
    std::vector<Anchor> anchors_ { Anchor {} };
    std::vector<Anchor> localAnchors_ { Anchor {} };
    std::vector<Anchor> remoteAnchors_ { Anchor {} };
};

} // namespace tavlon
