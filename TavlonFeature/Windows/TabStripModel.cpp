/*
 * Works out how a scrolling tab row is sized, placed, scrolled and reordered, without touching a
 * widget. fittedWidths turns wanted widths into actual ones, layout sets them side by side shifted
 * by the offset, and setBounds stores extents in the order the scroll methods walk them. Stored
 * extents are relative to the visible area, so they agree with scrollOffset only if taken at that
 * offset: once a method moves it, fresh extents must be stored before the next calculation. The
 * free functions below work on the lists passed to them and share no state.
 */
#include "Windows/TabStripModel.h"

#include <algorithm>
#include <cmath>

namespace tavlon {

double TabCellMetrics::naturalWidth(std::optional<double> proposal)
{
    return std::clamp(proposal.value_or(idealWidth), minimumWidth, maximumWidth);
}

// The result is not capped at maximumWidth. The fixed parts add up to 20 + 14 + 12 + 14 = 60, so a
// title 150.2 wide gives 211, while any title up to 110 gives the ideal 170.
double TabCellMetrics::widthForTitle(double titleWidth)
{
    // Icon and close mark with their spacing, the title between them, padding on both ends.
    const double around = 2 * padding + 14 + 2 * spacing + closeSide;
    return std::max(idealWidth, std::ceil(titleWidth + around));
}

bool TabStripModel::canScrollLeft() const
{
    if (viewportWidth <= 0)
        return false;
    return std::any_of(tabBounds.begin(), tabBounds.end(), [](const TabBounds& b) { return b.minX < -0.5; });
}

bool TabStripModel::canScrollRight() const
{
    // With a viewport of 0, every tab ending past 0.5 would count as hidden on the right.
    if (viewportWidth <= 0)
        return false;
    return std::any_of(
        tabBounds.begin(), tabBounds.end(), [this](const TabBounds& b) { return b.maxX > viewportWidth + 0.5; });
}

double TabStripModel::clampedOffset(double value) const
{
    double largest = 0;
    bool any = false;
    for (const TabBounds& b : tabBounds) {
        // The first maxX is taken as it is, so a row lying wholly left of the edge yields a
        // negative value instead of 0.
        largest = any ? std::max(largest, b.maxX) : b.maxX;
        any = true;
    }
    // Adding scrollOffset undoes the shift in the extents and gives the full row width. A last
    // maxX of 410 at offset 100 means a row of 510; in a viewport of 300 the limit is 210.
    const double limit = std::max(largest + scrollOffset - viewportWidth, 0.0);
    return std::min(std::max(value, 0.0), limit);
}

bool TabStripModel::setViewportWidth(double width)
{
    // Stored before clamping, because clampedOffset() reads it.
    viewportWidth = width;
    const double clamped = clampedOffset(scrollOffset);
    if (std::abs(clamped - scrollOffset) <= 0.5)
        return false;
    scrollOffset = clamped;
    return true;
}

bool TabStripModel::handleScroll(double delta)
{
    // A positive delta moves back towards the start of the row, hence the minus. At either end the
    // clamped value equals the current offset and the scroll is reported as unused.
    const double next = clampedOffset(scrollOffset - delta);
    if (std::abs(next - scrollOffset) <= 0.01)
        return false;
    scrollOffset = next;
    return true;
}

std::optional<double> TabStripModel::scrollLeftDelta() const
{
    // Walking backwards through the sorted extents finds the nearest hidden tab first: with starts
    // at -200, -30 and 140 the result is -30, which scrollBy() adds to the offset.
    for (auto it = tabBounds.rbegin(); it != tabBounds.rend(); ++it) {
        if (it->minX < -0.5)
            return it->minX;
    }
    return std::nullopt;
}

std::optional<double> TabStripModel::scrollRightDelta() const
{
    // The first hit is the nearest one: with tabs ending at 170, 340 and 510 in a viewport of 300,
    // the result is 40.
    for (const TabBounds& b : tabBounds) {
        if (b.maxX > viewportWidth + 0.5)
            return b.maxX - viewportWidth;
    }
    return std::nullopt;
}

void TabStripModel::setBounds(QList<TabBounds> bounds)
{
    // scrollLeftDelta(), scrollRightDelta() and dropMarkerX() rely on this order.
    std::stable_sort(
        bounds.begin(), bounds.end(), [](const TabBounds& a, const TabBounds& b) { return a.minX < b.minX; });
    tabBounds = std::move(bounds);
}

bool TabStripModel::revealPending()
{
    if (viewportWidth <= 0 || !pendingReveal)
        return false;
    const auto entry = std::find_if(
        tabBounds.begin(), tabBounds.end(), [this](const TabBounds& b) { return b.id == *pendingReveal; });
    if (entry == tabBounds.end())
        return false;
    double delta = 0;
    if (entry->minX < -0.5) {
        delta = entry->minX;
    } else if (entry->maxX > viewportWidth + 0.5) {
        delta = entry->maxX - viewportWidth;
    } else {
        pendingReveal.reset();
        return false;
    }
    const double target = clampedOffset(scrollOffset + delta);
    // The offset is already at its limit, so waiting longer would not bring the tab closer; the
    // request is dropped.
    if (std::abs(target - scrollOffset) <= 0.5) {
        pendingReveal.reset();
        return false;
    }
    // tabBounds still describes the old offset here, so pendingReveal is kept for a run with new
    // extents to confirm.
    scrollOffset = target;
    return true;
}

double TabStripModel::dropMarkerX(qsizetype index) const
{
    double x = 0;
    if (index >= 0 && index < tabBounds.size())
        x = tabBounds[index].minX;
    else if (!tabBounds.isEmpty())
        x = tabBounds.last().maxX;
    return std::max(x - 1.5, 0.0);
}

QList<TabBounds> TabStripModel::layout(const QList<QUuid>& tabIDs, double offset, const QList<double>& widths)
{
    QList<TabBounds> bounds;
    bounds.reserve(tabIDs.size());
    double x = -offset;
    for (qsizetype i = 0; i < tabIDs.size(); ++i) {
        // Falls back per tab, so a list of widths shorter than tabIDs is accepted too.
        const double width = i < widths.size() ? widths[i] : TabCellMetrics::naturalWidth();
        bounds.append({ tabIDs[i], x, x + width });
        x += width;
    }
    return bounds;
}

QList<double> TabStripModel::fittedWidths(const QList<double>& wanted, double rowWidth)
{
    QList<double> widths;
    widths.reserve(wanted.size());
    for (double width : wanted)
        widths.append(std::max(width, TabCellMetrics::idealWidth));
    double total = 0;
    for (double width : std::as_const(widths))
        total += width;
    if (total <= rowWidth)
        return widths;
    // Too wide together: every tab wider than a common cap is cut to it, the cap chosen so
    // that the row is filled; never below the ideal width.
    QList<double> sorted = widths;
    std::sort(sorted.begin(), sorted.end());
    double remaining = rowWidth;
    double cap = TabCellMetrics::idealWidth;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        // Going from narrow to wide, each tab below an even share keeps its width and leaves the
        // rest to the others. Wanted 170, 200 and 400 in a row of 600: shares are 200, 215 and
        // 230, so only the last is cut, to 230.
        const double share = remaining / double(sorted.size() - i);
        if (sorted[i] > share) {
            // Rounding down keeps the sum within the row. When the ideal width wins instead, the
            // row overflows: four tabs of 200 in 600 have a share of 150, are set to 170 and take
            // 680.
            cap = std::max(std::floor(share), TabCellMetrics::idealWidth);
            break;
        }
        remaining -= sorted[i];
    }
    for (double& width : widths)
        width = std::min(width, cap);
    return widths;
}

QString tabTitle(const SessionTab& tab)
{
    return tab.session ? tab.session->title() : QStringLiteral("Welcome");
}

QString tabIcon(const SessionTab& tab)
{
    if (!tab.session)
        return QStringLiteral("sparkles");
    const ComparisonRequest& request = tab.session->request;
    if (request.as<ComparisonRequest::Merge>())
        return QStringLiteral("arrow.triangle.merge");
    if (request.as<ComparisonRequest::FolderDiff>())
        return QStringLiteral("folder");
    return QStringLiteral("doc.on.doc");
}

QString tabTooltip(const SessionTab& tab)
{
    if (!tab.session)
        return QStringLiteral("Welcome");
    const ComparisonRequest& request = tab.session->request;
    if (const auto* merge = request.as<ComparisonRequest::Merge>())
        return merge->output;
    const auto [left, right] = request.sideURLs();
    if (left == right)
        return left;
    // The two-argument arg() substitutes both in one pass, so a "%2" inside the left path is left
    // as it is.
    return QStringLiteral("A  %1\nB  %2").arg(left, right);
}

bool showsSeparator(qsizetype index, const QList<SessionTab>& tabs, const std::optional<QUuid>& activeTabID)
{
    if (index < 0 || index + 1 >= tabs.size())
        return false;
    // Without an active tab this is false throughout, and every tab but the last shows its
    // separator.
    const auto isActive = [&](qsizetype i) { return activeTabID && tabs[i].id == *activeTabID; };
    return !isActive(index) && !isActive(index + 1);
}

std::optional<QString> committedName(const ComparisonSession& session, const QString& draft)
{
    // Trimming serves the comparison alone; the draft is handed on with its spaces.
    if (draft.trimmed() == session.defaultTitle())
        return std::nullopt;
    return draft;
}

namespace {
qsizetype indexOf(const QList<SessionTab>& tabs, const QUuid& id)
{
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs[i].id == id)
            return i;
    }
    return -1;
}
} // namespace

std::optional<ReorderStep> reorderStep(
    const QList<SessionTab>& tabs, const QList<TabBounds>& bounds, const QUuid& dragged, double x)
{
    const qsizetype from = indexOf(tabs, dragged);
    if (from < 0)
        return std::nullopt;
    const auto under = std::find_if(bounds.begin(), bounds.end(), [x](const TabBounds& b) { return b.contains(x); });
    if (under == bounds.end() || under->id == dragged)
        return std::nullopt;
    const qsizetype to = indexOf(tabs, under->id);
    // The extents may still list a tab that is no longer in the store.
    if (to < 0)
        return std::nullopt;
    // Moving right needs one more, since the insertion offset counts the dragged tab itself. Of A,
    // B, C, dragging A over C gives from 0, to 3, target 2; dragging C over A gives from 2, to 0,
    // target 0.
    return ReorderStep { from, from < to ? to + 1 : to, to };
}

qsizetype dropIndex(const QList<TabBounds>& bounds, double x)
{
    // Tabs at 0 to 170 and 170 to 340 have their middles at 85 and 255: x = 100 gives index 1, and
    // x = 85 still gives 0.
    return std::count_if(bounds.begin(), bounds.end(), [x](const TabBounds& b) { return (b.minX + b.maxX) / 2 < x; });
}

bool bandContains(const QRectF& frame, const QPointF& point)
{
    const double top = frame.top() - tearOffBand;
    const double bottom = frame.bottom() + tearOffBand;
    return frame.left() <= point.x() && point.x() < frame.right() && top <= point.y() && point.y() < bottom;
}

} // namespace tavlon
