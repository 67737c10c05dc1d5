#pragma once

#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonRequest.h"
#include "Sessions/SideOrigin.h"

namespace tavlon {

// A comparison the file history asks its host to show: what to compare, and whether it must open
// in a new tab rather than take the place of the tab's current comparison.
struct FileHistoryLoad {
    ComparisonRequest request;
    ComparisonLabels labels;
    SideOrigins origins;
    bool inNewTab = false;
};

// The commit history of one file, shown in the history rail of a comparison, as the window's
// model cache keeps it. The cache only keeps it.
class CachedHistoryContext {
public:
    virtual ~CachedHistoryContext() = default;
};

} // namespace tavlon
