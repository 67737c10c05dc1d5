#pragma once

#include "Merge/MergeDecisionRole.h"
#include "Syntax/DiffPalette.h"

#include <optional>

namespace tavlon {

// The fixed light and dark colours of the merge editor, also used wherever other windows show
// the same states (git-operation banner, done and pending marks, change maps), so that one colour
// keeps one value everywhere. Translucent members are drawn over what is already painted.
struct MergePalette {
    static const DynamicColor& additionFill();
    static const DynamicColor& changeFill();
    static const DynamicColor& conflictFill();
    static const DynamicColor& resolvedFill();
    static const DynamicColor& currentDecisionFill();
    static const DynamicColor& doneInk();
    static const DynamicColor& changeInk();
    static const DynamicColor& conflictInk();
    static const DynamicColor& unresolvedText();
    static const DynamicColor& pendingInk();
    static const DynamicColor& pendingTint();
    static const DynamicColor& doneTint();
    static const DynamicColor& headChipInk();
    static const DynamicColor& headChipFill();
    static const DynamicColor& branchChipInk();
    static const DynamicColor& branchChipFill();
    // The side action bar.
    static const DynamicColor& actionBarFill();
    static const DynamicColor& actionBorder();
    static const DynamicColor& actionChipFill();

    // The band colour of a role; none for unchanged lines, which are not painted.
    static std::optional<DynamicColor> fillColor(MergeDecisionRole role);
};

} // namespace tavlon
