#pragma once

#include <QtCore/QString>

#include "Support/RawValueEnum.h"

namespace tavlon {

// How an image comparison shows its two images. The raw value of the last chosen mode is
// stored in the settings ("image.viewMode").
enum class ImageViewMode { twoUp, difference, onion, split };

template <> struct RawValueTable<ImageViewMode> {
    static constexpr std::array<RawValueCase<ImageViewMode>, 4> cases { {
        { ImageViewMode::twoUp, "twoUp" },
        { ImageViewMode::difference, "difference" },
        { ImageViewMode::onion, "onion" },
        { ImageViewMode::split, "split" },
    } };
};

// "Two-up", "Difference", "Onion skin", "Split": the mode buttons' help reads the title
// followed by " view".
QString title(ImageViewMode mode);

} // namespace tavlon
