/*
 * Keeps a height for every item but widgets only for those near the view, and turns the heights
 * into a running list of tops that drives the scroll bar and the placement. Scrolling, resizing
 * and showing lay out at once, while changed margins or spacing and a card's own layout request
 * wait for the next event loop turn. Both ways end in layoutNow(), which makes, measures, drops
 * and places cards. The per-item vectors are indexed by item and must match the item count before
 * a layout runs.
 */
#include "Support/LazyCardList.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace tavlon {

namespace {

// Height in pixels assumed for an item when no `estimatedHeight` is given, until its card is
// measured.
constexpr int fallbackEstimate = 40;

} // namespace

LazyCardList::LazyCardList(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
}

void LazyCardList::setItems(Items items, bool keepScroll)
{
    for (auto& [index, card] : cards_) {
        card->removeEventFilter(this);
        card->hide();
        // Deletion waits for the event loop, so a card whose own handler led here can still
        // finish.
        card->deleteLater();
    }
    cards_.clear();
    items_ = std::move(items);
    const int width = columnWidth();
    heights_.assign(std::size_t(std::max(0, items_.count)), 0);
    measured_.assign(heights_.size(), false);
    for (int i = 0; i < items_.count; ++i)
        heights_[std::size_t(i)] = items_.estimatedHeight ? items_.estimatedHeight(i, width) : fallbackEstimate;
    measuredWidth_ = width;
    recomputeTops();
    updateScrollBar();
    if (!keepScroll)
        verticalScrollBar()->setValue(0);
    if (isVisible())
        layoutNow();
    else
        scheduleLayout();
}

void LazyCardList::setMargins(int left, int top, int right, int bottom)
{
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    scheduleLayout();
}

void LazyCardList::setSpacing(int spacing)
{
    spacing_ = spacing;
    scheduleLayout();
}

void LazyCardList::setMaximumColumnWidth(std::optional<int> width)
{
    maximumColumnWidth_ = width;
    scheduleLayout();
}

int LazyCardList::columnWidth() const
{
    int outer = viewport()->width();
    if (maximumColumnWidth_)
        outer = std::min(outer, *maximumColumnWidth_);
    // A 900 pixel viewport with a maximum of 600 and side margins of 20 gives 560; the floor of 1
    // keeps the width positive in a tiny view.
    return std::max(1, outer - left_ - right_);
}

QRect LazyCardList::columnRect() const
{
    return { left_, top_, columnWidth(), std::max(0, contentHeight() - top_ - bottom_) };
}

int LazyCardList::spacingAfter(int index) const
{
    return items_.spacingAfter ? items_.spacingAfter(index) : spacing_;
}

void LazyCardList::recomputeTops()
{
    const int n = items_.count;
    tops_.assign(std::size_t(n + 1), top_);
    for (int i = 0; i < n; ++i) {
        const int gap = i + 1 < n ? spacingAfter(i) : 0;
        // With a top margin of 10, heights 40 and 60 and spacing 8, the tops are 10, 58 and 118.
        // The last entry is the end of the content, so no gap precedes it.
        tops_[std::size_t(i + 1)] = tops_[std::size_t(i)] + heights_[std::size_t(i)] + gap;
    }
}

int LazyCardList::contentHeight() const
{
    return (tops_.empty() ? top_ : tops_.back()) + bottom_;
}

int LazyCardList::firstItemAt(int y) const
{
    if (items_.count == 0)
        return -1;
    // The last item whose top is at or above y.
    const auto end = tops_.begin() + items_.count;
    // The search leaves out the extra end entry. With tops 10 and 58, y 60 gives item 1, y 50 in
    // the gap gives item 0, and y 5 in the margin is clamped to item 0.
    const auto found = std::upper_bound(tops_.begin(), end, y);
    return std::clamp(int(found - tops_.begin()) - 1, 0, items_.count - 1);
}

int LazyCardList::itemTop(int index) const
{
    return index >= 0 && index < int(tops_.size()) ? tops_[std::size_t(index)] : 0;
}

int LazyCardList::itemHeight(int index) const
{
    return index >= 0 && index < items_.count ? heights_[std::size_t(index)] : 0;
}

QWidget* LazyCardList::card(int index) const
{
    const auto found = cards_.find(index);
    return found == cards_.end() ? nullptr : found->second;
}

QWidget* LazyCardList::makeCard(int index)
{
    if (QWidget* made = card(index))
        return made;
    QWidget* made = items_.makeCard ? items_.makeCard(index, viewport()) : nullptr;
    // A plain widget stands in for a missing card, so the map never holds null.
    if (!made)
        made = new QWidget(viewport());
    made->setParent(viewport());
    made->installEventFilter(this);
    cards_[index] = made;
    return made;
}

int LazyCardList::measure(QWidget* card) const
{
    const int width = measuredWidth_;
    if (card->hasHeightForWidth())
        return std::max(0, card->heightForWidth(width));
    return std::max(0, card->sizeHint().height());
}

void LazyCardList::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(page);
    bar->setRange(0, std::max(0, contentHeight() - page));
}

void LazyCardList::scheduleLayout()
{
    if (layoutScheduled_)
        return;
    layoutScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the layout runs, so a request made during it gets a turn of its own.
        // Until then, further requests share this one timer.
        layoutScheduled_ = false;
        layoutNow();
    });
}

void LazyCardList::layoutNow()
{
    // Moving the scroll bar below calls scrollContentsBy(), which comes back here; the flag stops
    // that recursion.
    if (layingOut_)
        return;
    layingOut_ = true;
    const int width = columnWidth();
    if (width != measuredWidth_) {
        measuredWidth_ = width;
        // The old heights stay as estimates for the new width until their cards come near the view
        // again.
        std::fill(measured_.begin(), measured_.end(), false);
    }
    QScrollBar* bar = verticalScrollBar();
    const int page = std::max(1, viewport()->height());
    // The item at the top of the view keeps its place on screen while heights settle.
    recomputeTops();
    const int anchor = firstItemAt(bar->value());
    // An item at 500 with the scroll at 520 gives -20; if measuring moves it to 560, the scroll
    // becomes 580 and it stays put on screen.
    const int anchorOffset = anchor >= 0 ? tops_[std::size_t(anchor)] - bar->value() : 0;
    int first = 0;
    int last = -1;
    // Measured heights shift the tops, which can bring other items into range, so the pass repeats
    // until no height changes, eight times at most.
    for (int round = 0; round < 8; ++round) {
        recomputeTops();
        updateScrollBar();
        if (anchor >= 0)
            bar->setValue(tops_[std::size_t(anchor)] - anchorOffset);
        const int scroll = bar->value();
        // Half a page is added on both sides: scroll 1000 with a page of 600 covers 700 to 1900.
        first = firstItemAt(std::max(0, scroll - page / 2));
        last = firstItemAt(scroll + page + page / 2);
        if (first < 0)
            break;
        bool changed = false;
        for (int i = first; i <= last; ++i) {
            // Made even when the height is already known, since the card may have been dropped
            // after it was measured.
            QWidget* made = makeCard(i);
            if (measured_[std::size_t(i)])
                continue;
            const int height = measure(made);
            measured_[std::size_t(i)] = true;
            if (height != heights_[std::size_t(i)]) {
                heights_[std::size_t(i)] = height;
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    // Cards far from the view go, unless they keep what the user is doing.
    const int keepFirst = first - 8;
    const int keepLast = last + 8;
    for (auto it = cards_.begin(); it != cards_.end();) {
        const int index = it->first;
        const bool kept = items_.keepsCard && items_.keepsCard(index);
        // The margin of eight items spares cards from being remade on small scrolls: with 20 to 30
        // in range, 12 to 38 stay. A negative `first` means there are no items.
        if (!kept && (index < keepFirst || index > keepLast || first < 0)) {
            it->second->removeEventFilter(this);
            it->second->hide();
            it->second->deleteLater();
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    const int scroll = bar->value();
    for (auto& [index, made] : cards_) {
        made->setGeometry(left_, tops_[std::size_t(index)] - scroll, width, heights_[std::size_t(index)]);
        // Cards held by `keepsCard` far from the view are hidden, not destroyed, and an unmeasured
        // card stays hidden until its height is known.
        made->setVisible(measured_[std::size_t(index)] && index >= first - 8 && index <= last + 8);
    }
    layingOut_ = false;
}

void LazyCardList::scrollToItem(int index)
{
    if (index < 0 || index >= items_.count)
        return;
    layoutNow();
    // Subtracting the top margin leaves that much room above the item and puts item 0 at scroll 0.
    // The layout before this line brings the tops up to date.
    verticalScrollBar()->setValue(tops_[std::size_t(index)] - top_);
    layoutNow();
}

void LazyCardList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutNow();
}

void LazyCardList::scrollContentsBy(int, int)
{
    layoutNow();
}

void LazyCardList::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    layoutNow();
}

bool LazyCardList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        for (const auto& [index, made] : cards_) {
            if (made == watched) {
                // Only marked here and measured in the next turn, so several requests from cards
                // cost one layout. The event still goes on to the card.
                measured_[std::size_t(index)] = false;
                scheduleLayout();
                break;
            }
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace tavlon
