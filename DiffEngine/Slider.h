#pragma once

// Moves every group of changed lines of one side to a fixed place after the diff has run, without
// changing how many lines are changed: as low as it can go, unless it faced a change on the other
// side on its way, or (blank-line mode) below the lowest blank line it can stand under.

#include <cstdint>
#include <span>

#include "DiffTypes.h"

namespace tavlon::Slider {

class Postprocessor {
public:
    Postprocessor(std::span<std::uint8_t> changed, std::span<const std::uint8_t> other, std::span<const Token> tokens,
        std::span<const std::uint8_t> blank, DiffOptions::SliderMode mode);

    // Slides every group of `changed`, top to bottom.
    void run();

    // Moves to the next group; false when there is none.
    bool nextGroup();
    // Moves the current group up by one line if it can.
    bool slideUp();
    // The end at which the group should stand, given the end it has when slid up as far as it goes.
    std::int64_t blankLineTarget(std::int64_t earliest) const;

    std::int64_t beforeStart() const { return beforeStart_; }
    std::int64_t beforeEnd() const { return beforeEnd_; }
    std::int64_t afterStart() const { return afterStart_; }
    std::int64_t afterEnd() const { return afterEnd_; }

private:
    bool slideDown();

    std::span<std::uint8_t> changed_;
    std::span<const std::uint8_t> other_;
    std::span<const Token> tokens_;
    std::span<const std::uint8_t> blank_;
    DiffOptions::SliderMode mode_;
    std::int64_t beforeStart_ = 0;
    std::int64_t beforeEnd_ = 0;
    std::int64_t afterStart_ = 0;
    std::int64_t afterEnd_ = 0;
};

} // namespace tavlon::Slider
