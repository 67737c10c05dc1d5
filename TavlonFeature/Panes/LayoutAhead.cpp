/*
 * Advances layout one slice per timer shot, with each finished slice arming the next until no text
 * is left. schedule picks the delay, layOutNextSlice does the work and sizes the next slice from
 * the time taken, and ensureLayout is where the view asks whether to hold back. That question can
 * set isHoldingText_, and a later slice clears it and redraws once the layout has passed the
 * visible part.
 */
#include "Panes/LayoutAhead.h"

#include <algorithm>
#include <chrono>

namespace tavlon {

namespace {

std::uint64_t steadyNanoseconds()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

LayoutAhead::LayoutAhead(LaysOutAhead& view, QObject* guard, Clock clock)
    : view_(view)
    , guard_(guard)
    , clock_(clock ? std::move(clock) : Clock(steadyNanoseconds))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &LayoutAhead::layOutNextSlice);
}

LayoutAhead::~LayoutAhead()
{
    timer_.stop();
}

void LayoutAhead::schedule()
{
    if (timer_.isActive() || !viewIsAlive())
        return;
    if (view_.firstUnlaidCharacter() >= view_.textLength())
        return;
    const std::uint64_t now = clock_();
    const std::uint64_t sinceEdit = now > lastEdit_ ? now - lastEdit_ : 0;
    // After an edit 100 ms ago the wait is 200 ms. A zero lastEdit_ means no edit yet and so no
    // wait.
    const std::uint64_t wait
        = sinceEdit >= editPauseNanoseconds || lastEdit_ == 0 ? 0 : editPauseNanoseconds - sinceEdit;
    timer_.start(static_cast<int>(wait / 1'000'000));
}

void LayoutAhead::layOutNextSlice()
{
    timer_.stop();
    const std::uint64_t now = clock_();
    // An edit made after the timer was armed does not restart it, so the pause is checked again
    // here.
    if (lastEdit_ != 0 && now - lastEdit_ < editPauseNanoseconds) {
        schedule();
        return;
    }
    if (!viewIsAlive() || !view_.isShownForLayout())
        return;
    const std::int64_t length = view_.textLength();
    const std::int64_t first = view_.firstUnlaidCharacter();
    if (first < length) {
        // While this is set ensureLayout answers true, so a request made from within
        // layOutCharacters cannot start layout of its own.
        isSlicing_ = true;
        const std::uint64_t started = clock_();
        view_.layOutCharacters(first, std::min(first + charactersPerSlice_, length));
        isSlicing_ = false;
        const double seconds = double(clock_() - started) / 1e9;
        // Aims at 5 ms: 4000 characters in 10 ms give a factor of 0.5 and a next slice of 2000.
        // Growth is at most double, and the near-zero case avoids a division by zero.
        const double factor = seconds <= 0.0001 ? 2.0 : std::min(0.005 / seconds, 2.0);
        const double size
            = std::clamp(double(charactersPerSlice_) * factor, double(smallestSlice), double(largestSlice));
        charactersPerSlice_ = static_cast<std::int64_t>(size);
    }
    if (isHoldingText_ && viewIsAlive()) {
        const QRectF visible = view_.visibleRect();
        const std::optional<double> bottom = laidOutBottom();
        if (!bottom || visible.bottom() <= *bottom) {
            isHoldingText_ = false;
            view_.redraw(visible);
        }
    }
    schedule();
}

std::optional<double> LayoutAhead::laidOutBottom() const
{
    if (!viewIsAlive())
        return std::nullopt;
    const std::int64_t length = view_.textLength();
    const std::int64_t first = view_.firstUnlaidCharacter();
    if (first >= length)
        return std::nullopt;
    const double inset = view_.textInsetHeight();
    if (first <= 0)
        return inset;
    const std::optional<double> bottom = view_.laidOutBottomOfCharacter(first - 1);
    return inset + bottom.value_or(0);
}

double LayoutAhead::rowsBetween(double bottom, double laidOut) const
{
    const double distance = bottom - laidOut;
    const double height = view_.lineHeight();
    return height < 1 ? distance : distance / height;
}

bool LayoutAhead::ensureLayout(const QRectF& rect)
{
    if (isSlicing_)
        return true;
    if (!viewIsAlive())
        return false;
    const std::optional<double> laidOut = laidOutBottom();
    if (rect.isEmpty() || !laidOut || rect.bottom() <= *laidOut)
        return false;
    if (rowsBetween(rect.bottom(), *laidOut) <= rowsLaidOutOnDemand)
        return false;
    schedule();
    const QRectF visible = rect.intersected(view_.visibleRect());
    const std::optional<double> visibleLaidOut = laidOutBottom();
    // Text is marked as held only if the gap within the visible part is large too; a request far
    // off screen needs no later redraw.
    if (!visible.isEmpty() && visibleLaidOut && visible.bottom() > *visibleLaidOut
        && rowsBetween(visible.bottom(), *visibleLaidOut) > rowsLaidOutOnDemand)
        isHoldingText_ = true;
    return true;
}

void LayoutAhead::textDidChange(std::int64_t from, std::int64_t to, std::int64_t newLength)
{
    if (!viewIsAlive())
        return;
    // Replacing the whole text, from 0 to newLength, does not count as an edit and adds no delay.
    if (from > 0 || to < newLength)
        lastEdit_ = clock_();
    schedule();
}

} // namespace tavlon
