/*
 * Shifts runs of changed lines over equal neighbouring lines by swapping flags, so the number of
 * changed lines stays the same. `run` takes the groups from top to bottom: `nextGroup` finds one
 * and the place facing it on the other side, the slides move both together, and the resting place
 * is picked among those reached. The four bounds are shared state, ready for the slides once
 * `nextGroup` has returned true. The unchanged lines of both sides must pair up in order.
 */
#include "Slider.h"

#include <cassert>

namespace tavlon::Slider {

Postprocessor::Postprocessor(std::span<std::uint8_t> changed, std::span<const std::uint8_t> other,
    std::span<const Token> tokens, std::span<const std::uint8_t> blank, DiffOptions::SliderMode mode)
    : changed_(changed)
    , other_(other)
    , tokens_(tokens)
    , blank_(blank)
    , mode_(mode)
{
}

bool Postprocessor::nextGroup()
{
    const auto count = static_cast<std::int64_t>(changed_.size());
    const auto otherCount = static_cast<std::int64_t>(other_.size());
    std::int64_t i = afterEnd_;
    while (i < count && !changed_[static_cast<std::size_t>(i)])
        ++i;
    if (i >= count)
        return false;
    const std::int64_t gap = i - afterEnd_;

    // Walk the other side past the same number of unchanged lines to find the facing group.
    std::int64_t p = beforeEnd_;
    // Counts the unchanged lines passed on the other side. With a gap of 2 and other flags 0 1 0 1
    // from `p`, the first round passes one line and the run at 1; the second reaches 2 and takes
    // [3, 4), counted from there, as the facing group.
    std::int64_t skipped = 0;
    for (;;) {
        if (p >= otherCount && skipped < gap) {
            // The other side has fewer unchanged lines than this one: flags that do not pair up.
            // Stop at its end instead of walking in place for ever.
            assert(!"the two sides' unchanged lines do not pair up");
            beforeStart_ = beforeEnd_ = otherCount;
            break;
        }
        std::int64_t run = 0;
        while (p + run < otherCount && !other_[static_cast<std::size_t>(p + run)])
            ++run;
        // The facing place lies inside an unchanged run, so the facing group is empty.
        if (skipped + run > gap) {
            beforeStart_ = beforeEnd_ = p + (gap - skipped);
            break;
        }
        p += run;
        skipped += run;
        beforeStart_ = p;
        std::int64_t end = p;
        while (end < otherCount && other_[static_cast<std::size_t>(end)])
            ++end;
        beforeEnd_ = end;
        if (skipped == gap)
            break;
        p = beforeEnd_;
    }

    afterStart_ = i;
    std::int64_t end = i;
    while (end < count && changed_[static_cast<std::size_t>(end)])
        ++end;
    afterEnd_ = end;
    return true;
}

bool Postprocessor::slideUp()
{
    // Marking the line above instead of the last one describes the same edit only if the two are
    // equal: [3, 5) becomes [2, 4) when tokens 2 and 4 match.
    if (afterStart_ == 0
        || tokens_[static_cast<std::size_t>(afterStart_ - 1)] != tokens_[static_cast<std::size_t>(afterEnd_ - 1)])
        return false;
    changed_[static_cast<std::size_t>(afterStart_ - 1)] = 1;
    changed_[static_cast<std::size_t>(afterEnd_ - 1)] = 0;
    --afterEnd_;
    --afterStart_;
    // The group may now touch a changed run above; both then count as one group.
    while (afterStart_ > 0 && changed_[static_cast<std::size_t>(afterStart_ - 1)])
        --afterStart_;
    // One unchanged line was passed, so the facing place steps over its partner and takes in the
    // changed run ending there.
    beforeEnd_ = beforeStart_ - 1;
    beforeStart_ = beforeEnd_;
    while (beforeStart_ > 0 && other_[static_cast<std::size_t>(beforeStart_ - 1)])
        --beforeStart_;
    return true;
}

bool Postprocessor::slideDown()
{
    const auto count = static_cast<std::int64_t>(changed_.size());
    const auto otherCount = static_cast<std::int64_t>(other_.size());
    if (afterEnd_ >= count
        || tokens_[static_cast<std::size_t>(afterStart_)] != tokens_[static_cast<std::size_t>(afterEnd_)])
        return false;
    changed_[static_cast<std::size_t>(afterStart_)] = 0;
    changed_[static_cast<std::size_t>(afterEnd_)] = 1;
    ++afterStart_;
    // The line at the old end is changed by now, so this moves at least one line and also swallows
    // a group that follows directly.
    while (afterEnd_ < count && changed_[static_cast<std::size_t>(afterEnd_)])
        ++afterEnd_;
    beforeStart_ = beforeEnd_ + 1;
    std::int64_t end = beforeStart_;
    while (end < otherCount && other_[static_cast<std::size_t>(end)])
        ++end;
    beforeEnd_ = beforeStart_ >= otherCount ? beforeStart_ : end;
    return true;
}

std::int64_t Postprocessor::blankLineTarget(std::int64_t earliest) const
{
    if (mode_ == DiffOptions::SliderMode::git)
        return afterEnd_;
    const std::int64_t size = afterEnd_ - afterStart_;
    if (size == 0 || afterEnd_ < earliest)
        return afterEnd_;
    const auto count = static_cast<std::int64_t>(blank_.size());
    for (std::int64_t end = afterEnd_; end >= earliest; --end) {
        const std::int64_t above = end - size - 1;
        if (above >= 0 && above < count && blank_[static_cast<std::size_t>(above)])
            return end;
    }
    return afterEnd_;
}

void Postprocessor::run()
{
    while (nextGroup()) {
        std::int64_t size = 0;
        bool facing = false;
        std::int64_t earliest = 0;
        // Merging on the way down makes the group larger, which can open new slides, so both
        // directions are repeated until the size holds. `earliest` and `facing` then describe the
        // last round only.
        do {
            while (slideUp()) { }
            size = afterEnd_ - afterStart_;
            facing = beforeEnd_ > beforeStart_;
            earliest = afterEnd_;
            while (slideDown())
                if (beforeEnd_ > beforeStart_)
                    facing = true;
        } while (afterEnd_ - afterStart_ != size);

        if (afterEnd_ != earliest) {
            if (facing) {
                // The group stands at its lowest place; going up stops at the first place that
                // faces a change.
                while (beforeEnd_ == beforeStart_ && slideUp()) { }
            } else {
                const std::int64_t target = blankLineTarget(earliest);
                // Each slide moves the end by exactly one, so the target cannot be jumped over.
                while (afterEnd_ != target && slideUp()) { }
            }
        }
    }
}

} // namespace tavlon::Slider
