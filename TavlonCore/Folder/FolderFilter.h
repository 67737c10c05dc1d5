#pragma once

#include <QtCore/QString>

#include <array>

#include "Support/RawValueEnum.h"

namespace tavlon {

// Which entries the folder table shows.
enum class FolderFilter { all, changesOnly };

template <> struct RawValueTable<FolderFilter> {
    static constexpr std::array<RawValueCase<FolderFilter>, 2> cases {{
        {FolderFilter::all, "all"},
        {FolderFilter::changesOnly, "changesOnly"},
    }};
};

// "All", "Changes Only".
QString title(FolderFilter filter);

} // namespace tavlon
