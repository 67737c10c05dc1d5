#pragma once

#include "Merge/MergeRegionKind.h"
#include "MergeDocument.h"

#include <optional>
#include <vector>

namespace tavlon {

// One segment of a merge as the merge editor holds it: its kind and line ranges (fixed once
// built), its current resolution and whether the user changed its text by hand.
struct MergeSegmentModel {
    MergeRegionKind kind;
    LineRange baseRange;
    LineRange localRange; // empty for unchanged lines
    LineRange remoteRange; // empty for unchanged lines
    Resolution resolution = Resolution::unresolved();
    // What the automatic merge chose for an automatically merged region; none otherwise.
    std::optional<Resolution> autoResolution;
    bool isAddition = false; // the base range is empty
    bool bothSides = false; // both sides made the same change
    bool edited = false;

    bool isResolved() const
    {
        return edited || !kind.isConflict() || resolution.kind() != Resolution::Kind::unresolved;
    }

    // One model per segment of the merge, in order, none edited.
    static std::vector<MergeSegmentModel> models(const MergeDocument& document);

    friend bool operator==(const MergeSegmentModel&, const MergeSegmentModel&) = default;
};

} // namespace tavlon
