#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace tavlon {

class LayoutAhead;

// What a text view offers so that its text can be laid out ahead of the viewport in timed slices.
// Positions are in the view's document coordinates (y grows downward from the top of the text).
class LaysOutAhead {
public:
    virtual ~LaysOutAhead() = default;

    virtual LayoutAhead* layoutAhead() const = 0;
    // The height of one unwrapped row.
    virtual double lineHeight() const = 0;

    virtual std::int64_t textLength() const = 0;
    // The first character whose row has not been laid out yet; the text length when all have.
    virtual std::int64_t firstUnlaidCharacter() const = 0;
    // Lays out the rows of the characters from `from` up to `to`.
    virtual void layOutCharacters(std::int64_t from, std::int64_t to) = 0;
    // The bottom of the laid-out line that holds `index`, without laying anything out.
    virtual std::optional<double> laidOutBottomOfCharacter(std::int64_t index) const = 0;
    virtual double textInsetHeight() const = 0;
    // Whether the view is on screen (in a window, not hidden), so slicing may go on.
    virtual bool isShownForLayout() const = 0;
    virtual QRectF visibleRect() const = 0;
    virtual void redraw(const QRectF& rect) = 0;
};

// Lays a view's text out from the start in slices of about 5 ms on the main event loop while the
// user is idle, and, until the layout has caught up, tells the view to hold back the text of
// regions far below the laid-out part (it then draws only its background decorations there).
class LayoutAhead : public QObject {
    Q_OBJECT
public:
    // Monotonic time in nanoseconds.
    using Clock = std::function<std::uint64_t()>;

    static constexpr std::int64_t initialSliceSize = 4000;
    static constexpr std::int64_t smallestSlice = 1000;
    static constexpr std::int64_t largestSlice = 500000;
    // Rows beyond the laid-out text that the view may lay out on its own when asked.
    static constexpr double rowsLaidOutOnDemand = 5000;
    // Slicing waits this long after the last partial edit.
    static constexpr std::uint64_t editPauseNanoseconds = 300'000'000;

    // `guard` is the view as a QObject: once it is destroyed every operation does nothing.
    LayoutAhead(LaysOutAhead& view, QObject* guard, Clock clock = {});
    ~LayoutAhead() override;

    // Arms the slice timer when there is text left to lay out and no timer is armed.
    void schedule();
    // True: do not lay out or draw the text of `rect` now, draw decorations only.
    bool ensureLayout(const QRectF& rect);
    // The timer's action: lays out one slice and adapts the slice size.
    void layOutNextSlice();
    // Just below the laid-out text; none when everything is laid out or the view is gone.
    std::optional<double> laidOutBottom() const;
    // The view's text changed from `from` up to `to`; a change of less than the whole text counts
    // as an edit and delays slicing.
    void textDidChange(std::int64_t from, std::int64_t to, std::int64_t newLength);

    std::int64_t charactersPerSlice() const { return charactersPerSlice_; }
    bool isTimerArmed() const { return timer_.isActive(); }
    int timerInterval() const { return timer_.interval(); }
    bool isHoldingText() const { return isHoldingText_; }

private:
    bool viewIsAlive() const { return !guard_.isNull(); }
    double rowsBetween(double bottom, double laidOut) const;

    LaysOutAhead& view_;
    QPointer<QObject> guard_;
    Clock clock_;
    std::int64_t charactersPerSlice_ = initialSliceSize;
    QTimer timer_;
    bool isSlicing_ = false;
    bool isHoldingText_ = false;
    std::uint64_t lastEdit_ = 0;
};

} // namespace tavlon
