#pragma once

#include <QtCore/QString>

#include "Support/RawValueEnum.h"

namespace tavlon {

// The layout of a two-file comparison: two panes in blocks, two panes in fluid alignment, or
// one unified column. Its raw values are stored in the settings ("diff.viewMode",
// "merge.viewMode").
enum class DiffViewMode { blocks, fluid, unified };

template <> struct RawValueTable<DiffViewMode> {
    static constexpr std::array<RawValueCase<DiffViewMode>, 3> cases { {
        { DiffViewMode::blocks, "blocks" },
        { DiffViewMode::fluid, "fluid" },
        { DiffViewMode::unified, "unified" },
    } };
};

// "Blocks", "Fluid", "Unified": shown in the view-mode control's tooltips.
QString title(DiffViewMode mode);

} // namespace tavlon
