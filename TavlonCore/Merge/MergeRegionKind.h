#pragma once

#include "MergeDocument.h"

#include <cstdint>
#include <optional>

namespace tavlon {

// What one segment of a merge is: lines no side changed, a region one side (or both alike) changed,
// or a conflict. Decisions carry their id; an automatically merged region also the side it takes.
struct MergeRegionKind {
    enum class Case { autoMerged, conflict, unchanged };

    Case kind = Case::unchanged;
    MergeSide side = MergeSide::local; // automatically merged regions only
    std::int64_t id = 0; // decisions only

    static MergeRegionKind autoMerged(MergeSide side, std::int64_t id) { return { Case::autoMerged, side, id }; }
    static MergeRegionKind conflict(std::int64_t id) { return { Case::conflict, MergeSide::local, id }; }
    static MergeRegionKind unchanged() { return {}; }

    bool isConflict() const { return kind == Case::conflict; }
    bool isAutoMerged() const { return kind == Case::autoMerged; }
    std::optional<std::int64_t> decisionID() const
    {
        return kind == Case::unchanged ? std::nullopt : std::optional<std::int64_t>(id);
    }
    std::optional<std::int64_t> conflictID() const
    {
        return isConflict() ? std::optional<std::int64_t>(id) : std::nullopt;
    }
    std::optional<MergeSide> autoMergedSide() const
    {
        return isAutoMerged() ? std::optional<MergeSide>(side) : std::nullopt;
    }

    // Equal when the case and its payload are equal.
    friend bool operator==(const MergeRegionKind& a, const MergeRegionKind& b)
    {
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case Case::autoMerged:
            return a.side == b.side && a.id == b.id;
        case Case::conflict:
            return a.id == b.id;
        case Case::unchanged:
            return true;
        }
        return true;
    }
};

} // namespace tavlon
