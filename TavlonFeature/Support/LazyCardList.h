#pragma once

#include <QtWidgets/QAbstractScrollArea>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tavlon {

// A vertical list of cards (any widgets) that makes only the cards on screen and around it, so
// that a list of thousands of rich cards opens at once. Items not yet measured take an estimated
// height; a card is measured at the column's width (its height for width, else its size hint)
// when it is first made and again when it asks for a new layout or the width changes. The item at
// the top of the view stays put while heights above it settle. Main thread only.
class LazyCardList : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Items {
        int count = 0;
        // Makes the card of an item; the list owns it.
        std::function<QWidget*(int index, QWidget* parent)> makeCard;
        // A guess of an item's height at a width, before its card is measured.
        std::function<int(int index, int width)> estimatedHeight;
        // Space below an item, before the next one; `spacing` when unset.
        std::function<int(int index)> spacingAfter;
        // Items whose cards, once made, stay until the items are replaced (form fields, which
        // must keep focus and what is being typed).
        std::function<bool(int index)> keepsCard;
    };

    explicit LazyCardList(QWidget* parent = nullptr);

    // Replaces every item: the cards made so far are dropped and the view goes back to the top
    // unless `keepScroll`.
    void setItems(Items items, bool keepScroll = false);
    int count() const { return items_.count; }

    // Margins around the column, the space between items, and the column's greatest width (the
    // column stays at the leading side of a wider view).
    void setMargins(int left, int top, int right, int bottom);
    void setSpacing(int spacing);
    void setMaximumColumnWidth(std::optional<int> width);
    // The column's rectangle in content coordinates (margins excluded), at the current width.
    QRect columnRect() const;

    // The card of an item when it is made.
    QWidget* card(int index) const;
    int madeCardCount() const { return int(cards_.size()); }
    // Where an item lies in the content (its top and height; estimated until measured).
    int itemTop(int index) const;
    int itemHeight(int index) const;
    void scrollToItem(int index);
    // Measures and places the cards now (otherwise at the next turn of the event loop).
    void layoutNow();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleLayout();
    int columnWidth() const;
    int spacingAfter(int index) const;
    void recomputeTops();
    int contentHeight() const;
    int firstItemAt(int y) const;
    QWidget* makeCard(int index);
    int measure(QWidget* card) const;
    void updateScrollBar();

    Items items_;
    int left_ = 0;
    int top_ = 0;
    int right_ = 0;
    int bottom_ = 0;
    int spacing_ = 0;
    std::optional<int> maximumColumnWidth_;
    std::vector<int> heights_;
    std::vector<bool> measured_;
    std::vector<int> tops_; // content y of each item, then the end of the last one
    int measuredWidth_ = -1;
    std::map<int, QWidget*> cards_;
    bool layoutScheduled_ = false;
    bool layingOut_ = false;
};

} // namespace tavlon
