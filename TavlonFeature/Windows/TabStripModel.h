#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

#include "Sessions/ComparisonSession.h"
#include "Sessions/SessionTab.h"

namespace tavlon {

// The horizontal extent of one tab in its strip's tab row, half-open: it holds x when
// minX <= x < maxX. The row starts at the strip's leading edge and does not scroll, so a tab
// scrolled out of view on the left has a negative minX.
struct TabBounds {
    QUuid id;
    double minX = 0;
    double maxX = 0;

    bool contains(double x) const { return minX <= x && x < maxX; }
    bool operator==(const TabBounds&) const = default;
};

// The sizes of one tab cell, in points (device-independent pixels).
namespace TabCellMetrics {
inline constexpr double minimumWidth = 90;
inline constexpr double idealWidth = 170;
inline constexpr double maximumWidth = 200;
inline constexpr double height = 30;
inline constexpr double padding = 10;
inline constexpr double spacing = 6;
inline constexpr double closeSide = 14;
// The width a cell takes for a proposed width; the tab row proposes none, so tabs keep their
// ideal width and the row scrolls instead of squeezing them.
double naturalWidth(std::optional<double> proposal = std::nullopt);
// The width a cell wants to show a title `titleWidth` wide whole: its ideal width, or more.
double widthForTitle(double titleWidth);
} // namespace TabCellMetrics

// The arithmetic of a tab strip, free of any display: the tabs' extents, the visible width,
// the scroll offset and the tab waiting to be scrolled into view. The offset only ever changes
// through clampedOffset(), so it stays between 0 and the width hidden past the trailing edge.
struct TabStripModel {
    QList<TabBounds> tabBounds; // sorted by minX
    double viewportWidth = 0;
    double scrollOffset = 0; // how far the row is scrolled to the left; never negative
    std::optional<QUuid> pendingReveal;

    bool canScrollLeft() const;
    bool canScrollRight() const;
    bool showsScrollButtons() const { return canScrollLeft() || canScrollRight(); }
    double clampedOffset(double value) const;

    // Takes the row's new width and re-clamps the offset (a change under 0.5 pt is left alone).
    // Answers whether the offset changed.
    bool setViewportWidth(double width);
    // A wheel or trackpad delta: moves the row when it can move by more than 0.01 pt and
    // answers whether it did (an unused scroll passes on to whatever lies behind).
    bool handleScroll(double delta);
    // The delta of the scroll buttons: the right-most tab beginning left of the visible area is
    // brought to the leading edge; the left-most tab ending past the trailing edge is brought
    // fully into view. None when there is no such tab.
    std::optional<double> scrollLeftDelta() const;
    std::optional<double> scrollRightDelta() const;
    void scrollBy(double delta) { scrollOffset = clampedOffset(scrollOffset + delta); }

    // Stores newly measured extents, sorted by minX (stable).
    void setBounds(QList<TabBounds> bounds);
    // Scrolls the pending tab into view. Answers whether the offset moved (by more than 0.5 pt);
    // the pending tab then stays set until a later run finds it visible. A pending tab whose
    // extent is not known yet stays pending.
    bool revealPending();

    // Where the drop marker for insertion index k stands: the start of tab k, the end of the
    // last tab past the end, 0 in an empty row; never left of the row.
    double dropMarkerX(qsizetype index) const;

    // Extents of tabs side by side, shifted left by the offset: at `widths` (one per tab), or at
    // their natural widths without them.
    static QList<TabBounds> layout(const QList<QUuid>& tabIDs, double offset, const QList<double>& widths = {});
    // The widths of tabs that want `wanted` each (see TabCellMetrics::widthForTitle) in a row
    // `rowWidth` wide: what they want while the row has room; else the widest give way, evenly,
    // down to the ideal width, below which none goes (the row scrolls instead).
    static QList<double> fittedWidths(const QList<double>& wanted, double rowWidth);
};

// Captions of one tab.
QString tabTitle(const SessionTab& tab);
// A symbol name: "sparkles", "arrow.triangle.merge", "folder" or "doc.on.doc".
QString tabIcon(const SessionTab& tab);
// "Welcome"; a merge's output path; the one path of a comparison of a path with itself; else
// "A  <left>\nB  <right>".
QString tabTooltip(const SessionTab& tab);

// Whether the cell at index shows its trailing separator: not after the last tab and never on
// either side of the active tab.
bool showsSeparator(qsizetype index, const QList<SessionTab>& tabs, const std::optional<QUuid>& activeTabID);

// The name a rename commits for the typed draft: none (clearing the custom name) when the
// trimmed draft is the automatic title, else the draft as typed (the store trims it and clears
// the name when nothing is left).
std::optional<QString> committedName(const ComparisonSession& session, const QString& draft);

// One live reorder step: the arguments of SessionStore::moveTab(from, to) that put the dragged
// tab where the tab under x stands. None when x is over no tab, over the dragged tab itself, or
// when a tab is missing from the store.
struct ReorderStep {
    qsizetype from = 0;
    qsizetype to = 0; // an insertion offset into the list before the move
    qsizetype target = 0; // the index the dragged tab ends at
    bool operator==(const ReorderStep&) const = default;
};
std::optional<ReorderStep> reorderStep(
    const QList<SessionTab>& tabs, const QList<TabBounds>& bounds, const QUuid& dragged, double x);

// The insertion index for a drop at x (in the strip's row): the number of tabs whose middle is
// strictly left of x.
qsizetype dropIndex(const QList<TabBounds>& bounds, double x);

// The tear-off band: a strip's screen frame grown by 18 points above and below, half-open
// (it holds its left and top edges, not its right and bottom ones).
inline constexpr double tearOffBand = 18;
bool bandContains(const QRectF& frame, const QPointF& point);

} // namespace tavlon
