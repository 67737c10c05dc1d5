/*
 * Carries a scroll of one merge pane over to the other two. A scroll bar change enters moved(),
 * which raises a guard flag, works out the other panes' offsets and scrolls them; the changes this
 * causes come back to moved() and stop at the flag. Offsets are converted by map() over ordered
 * anchor tables, which must be rebuilt through the set functions after a geometry or row pair
 * changes. Positions inside tall blocks bypass the tables and use a direct proportion.
 */
#include "Merge/MergeScrollSync.h"

#include "Panes/DiffTextView.h"
#include "Panes/ScrollSyncCoordinator.h"

#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavlon {

namespace {

// Asks for the top of the largest possible row, counting on the geometry to answer with its full
// height for a row past the end.
double total(const RowGeometry& geometry)
{
    return geometry.top(std::numeric_limits<std::int64_t>::max());
}

// NaN needs its own test: comparing it with 0 is false, so `y < 0` alone would let it through to
// the scroll position.
double clampedAtZero(double y)
{
    return std::isnan(y) || y < 0 ? 0 : y;
}

} // namespace

MergeScrollSync::MergeScrollSync(DiffTextView* left, DiffTextView* result, DiffTextView* right, QObject* parent)
    : QObject(parent)
    , left_(left)
    , result_(result)
    , right_(right)
{
    connect(left->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { moved(false, false, false); });
    connect(right->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { moved(false, true, false); });
    connect(result->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { moved(true, false, false); });
    connect(left->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { moved(false, false, true); });
    connect(right->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { moved(false, true, true); });
}

std::vector<MergeScrollSync::Anchor> MergeScrollSync::table(std::vector<RowPair> pairs, const RowGeometry& side,
    const RowGeometry& result, RowTopsMemo* sideTops, RowTopsMemo* resultTops)
{
    // Mostly in order already (a pair a decision, in the decisions' order): checked before sorting.
    const auto bySide = [](const RowPair& a, const RowPair& b) { return a.first < b.first; };
    if (!std::is_sorted(pairs.begin(), pairs.end(), bySide))
        std::stable_sort(pairs.begin(), pairs.end(), bySide);
    std::vector<Anchor> anchors;
    anchors.reserve(pairs.size() + 2);
    anchors.push_back({ 0, 0 });
    if (sideTops)
        sideTops->begin(side);
    if (resultTops)
        resultTops->begin(result);
    // The memos are read by a pair's place in the list, so this has to follow the sort.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [sideRow, resultRow] = pairs[i];
        anchors.push_back({ sideTops ? sideTops->top(i, sideRow) : side.top(sideRow),
            resultTops ? resultTops->top(i, resultRow) : result.top(resultRow) });
    }
    anchors.push_back({ total(side), total(result) });
    // Sorting orders the side column alone; a result row may still step back. With 15-point rows,
    // pairs (2, 4) and (3, 2) give (30, 60) and (45, 30), and the second becomes (45, 60). The
    // binary search in map() needs both columns in order.
    for (std::size_t i = 0; i + 1 < anchors.size(); ++i) {
        anchors[i + 1].side = std::max(anchors[i + 1].side, anchors[i].side);
        anchors[i + 1].result = std::max(anchors[i + 1].result, anchors[i].result);
    }
    return anchors;
}

double MergeScrollSync::map(const std::vector<Anchor>& table, double y, bool fromResult)
{
    if (table.size() < 2)
        return y;
    const auto source = [fromResult](const Anchor& a) { return fromResult ? a.result : a.side; };
    const auto target = [fromResult](const Anchor& a) { return fromResult ? a.side : a.result; };
    if (y <= source(table.front()))
        return target(table.front());
    // The first entry from the second on whose source reaches y (the column never decreases).
    const auto found = std::lower_bound(
        table.begin() + 1, table.end(), y, [&](const Anchor& a, double value) { return source(a) < value; });
    if (found == table.end())
        return target(table.back());
    // previous lies below y and next at or above it. Between (30, 60) and (60, 120), side offset
    // 45 gives 60 + 60 * 15 / 30 = 90. Where two anchors share a source, as (30, 60) and (30, 90),
    // y = 30 gives 60 and an offset just above starts from 90.
    const Anchor& next = *found;
    const Anchor& previous = *(found - 1);
    const double span = source(next) - source(previous);
    if (span <= 0)
        return target(previous);
    return target(previous) + (target(next) - target(previous)) * (y - source(previous)) / span;
}

void MergeScrollSync::setBlockAnchors(std::vector<RowPair> pairs, std::vector<TallBlock> tallBlocks)
{
    anchors_ = table(std::move(pairs), sideGeometry, resultGeometry, &blockSideTops_, &blockResultTops_);
    // A call that leaves the tall blocks out clears those of the last one.
    tallBlocks_ = std::move(tallBlocks);
}

std::optional<double> MergeScrollSync::sideInTallBlock(const std::vector<TallBlock>& blocks, double y, bool remote)
{
    // The last block starting at or above y, if y is inside its rows.
    const auto after = std::upper_bound(
        blocks.begin(), blocks.end(), y, [](double value, const TallBlock& block) { return value < block.resultTop; });
    if (after == blocks.begin())
        return std::nullopt;
    const TallBlock& block = *(after - 1);
    const double top = remote ? block.remoteTop : block.localTop;
    const double bottom = remote ? block.remoteBottom : block.localBottom;
    if (y >= block.resultBottom || bottom <= top || block.resultBottom <= block.resultTop)
        return std::nullopt;
    // With result rows at 100 to 300, local lines at 100 to 200 and remote ones at 200 to 300, y =
    // 150 is a quarter of the way in: 125 for the local side, 225 for the remote.
    return top + (y - block.resultTop) * (bottom - top) / (block.resultBottom - block.resultTop);
}

std::optional<double> MergeScrollSync::resultInTallBlock(const std::vector<TallBlock>& blocks, double y, bool remote)
{
    for (const TallBlock& block : blocks) {
        const double top = remote ? block.remoteTop : block.localTop;
        const double bottom = remote ? block.remoteBottom : block.localBottom;
        // The reverse of sideInTallBlock(): with its numbers, local 125 gives 150 back. A y inside
        // top and bottom already means that the divisor is above zero.
        if (y >= top && y < bottom && block.resultBottom > block.resultTop)
            return block.resultTop + (y - top) * (block.resultBottom - block.resultTop) / (bottom - top);
    }
    return std::nullopt;
}

void MergeScrollSync::setFluidAnchors(std::vector<RowPair> local, std::vector<RowPair> remote)
{
    localAnchors_ = table(std::move(local), localGeometry, resultGeometry, &localSideTops_, &localResultTops_);
    remoteAnchors_ = table(std::move(remote), remoteGeometry, resultGeometry, &remoteSideTops_, &remoteResultTops_);
}

void MergeScrollSync::resyncFromResult()
{
    if (!result_ || syncing_)
        return;
    // The flag stays up through onScroll, so a scroll made inside the callback starts no second
    // round.
    syncing_ = true;
    fromResult();
    if (onScroll)
        onScroll();
    syncing_ = false;
}

void MergeScrollSync::placeSide(bool remote, double y)
{
    DiffTextView* side = remote ? right_.data() : left_.data();
    if (!side || syncing_)
        return;
    syncing_ = true;
    ScrollSyncCoordinator::layOutAndScroll(*side, clampedAtZero(y));
    if (onScroll)
        onScroll();
    syncing_ = false;
}

void MergeScrollSync::moved(bool isResult, bool isRemote, bool horizontal)
{
    if (syncing_)
        return;
    // Scrolling the result sideways moves nothing else.
    if (isResult && horizontal)
        return;
    syncing_ = true;
    if (isResult)
        fromResult();
    else
        fromSide(isRemote, horizontal);
    if (onScroll)
        onScroll();
    syncing_ = false;
}

void MergeScrollSync::fromResult()
{
    if (!left_ || !right_ || !result_)
        return;
    const double y = result_->verticalOffset();
    if (fluid) {
        ScrollSyncCoordinator::setVerticalOrigin(*left_, clampedAtZero(map(localAnchors_, y, true)));
        ScrollSyncCoordinator::setVerticalOrigin(*right_, clampedAtZero(map(remoteAnchors_, y, true)));
        return;
    }
    // The offset both sides take, unless a side has lines of its own in a tall block at y.
    const double side = clampedAtZero(map(anchors_, y, true));
    ScrollSyncCoordinator::setVerticalOrigin(*left_, sideInTallBlock(tallBlocks_, y, false).value_or(side));
    ScrollSyncCoordinator::setVerticalOrigin(*right_, sideInTallBlock(tallBlocks_, y, true).value_or(side));
}

void MergeScrollSync::fromSide(bool remote, bool horizontal)
{
    if (!left_ || !right_ || !result_)
        return;
    DiffTextView& source = remote ? *right_ : *left_;
    DiffTextView& other = remote ? *left_ : *right_;
    const double y = source.verticalOffset();
    if (fluid) {
        // Each side keeps its own column; nothing follows a sideways scroll.
        if (horizontal)
            return;
        // The route runs from this side to the result and on to the other side. The second step
        // starts from r itself, not from where the result came to rest, so a result stopped at the
        // end of its range does not hold the other side back.
        const double r = map(remote ? remoteAnchors_ : localAnchors_, y, false);
        ScrollSyncCoordinator::setVerticalOrigin(*result_, clampedAtZero(r));
        ScrollSyncCoordinator::setVerticalOrigin(other, clampedAtZero(map(remote ? localAnchors_ : remoteAnchors_, r, true)));
        return;
    }
    // The gutters sit beside the text areas: equal scroll values keep the text columns in line.
    other.horizontalScrollBar()->setValue(source.horizontalScrollBar()->value());
    if (const auto r = resultInTallBlock(tallBlocks_, y, remote)) {
        // Inside its own lines of a tall block: the result follows them, the other side its own.
        ScrollSyncCoordinator::setVerticalOrigin(*result_, clampedAtZero(*r));
        // A side with no lines in this block falls back to the shared offset y.
        ScrollSyncCoordinator::setVerticalOrigin(other, sideInTallBlock(tallBlocks_, *r, !remote).value_or(y));
        return;
    }
    // The sides share one grid in blocks, so the offset passes over unchanged and the result alone
    // goes through the table.
    ScrollSyncCoordinator::setVerticalOrigin(other, y);
    ScrollSyncCoordinator::setVerticalOrigin(*result_, clampedAtZero(map(anchors_, y, false)));
}

} // namespace tavlon
