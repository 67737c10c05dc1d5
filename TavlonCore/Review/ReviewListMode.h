#pragma once

#include "Support/RawValueEnum.h"

namespace tavlon {

// How a review's file lists are arranged: flat, grouped under their folders, or as a folder
// tree. The raw value of the user's choice is stored in the settings ("review.listMode").
enum class ReviewListMode { flat, grouped, tree };

template <> struct RawValueTable<ReviewListMode> {
    static constexpr std::array<RawValueCase<ReviewListMode>, 3> cases { {
        { ReviewListMode::flat, "flat" },
        { ReviewListMode::grouped, "grouped" },
        { ReviewListMode::tree, "tree" },
    } };
};

} // namespace tavlon
