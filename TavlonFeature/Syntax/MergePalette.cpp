/*
 * Defines the merge colours as pairs of a light and a dark value and maps decision roles to them.
 * The accessors written by the macro build their colour at the first call and return that same
 * object from then on. The addition and change fills are those of DiffPalette, and fillColor picks
 * among the fills by role.
 */
#include "Syntax/MergePalette.h"

#include "Support/SrgbColor.h"

namespace tavlon {

namespace {

// One value for all three channels: grey(0.97, 0.96) is rgb(0.97, 0.97, 0.97, 0.96).
QColor grey(double white, double alpha)
{
    return rgb(white, white, white, alpha);
}

} // namespace

// The commas inside rgb(...) and grey(...) are within parentheses, so each call counts as one
// macro argument.
#define TAVLON_MERGE_COLOR(name, lightValue, darkValue)                                                                \
    const DynamicColor& MergePalette::name()                                                                           \
    {                                                                                                                  \
        static const DynamicColor color(lightValue, darkValue);                                                        \
        return color;                                                                                                  \
    }

// Forwarded rather than given values here, so a change to the diff colour reaches the merge colour
// too.
const DynamicColor& MergePalette::additionFill()
{
    return DiffPalette::addedFill();
}

const DynamicColor& MergePalette::changeFill()
{
    return DiffPalette::changedFill();
}

// Inks have alpha 1. The band, tint and head or branch chip fills stay between 0.12 and 0.32, so
// what lies beneath shows through; the action bar and its chips are at 0.9 or more.
TAVLON_MERGE_COLOR(conflictFill, rgb(0.95, 0.62, 0.20, 0.22), rgb(0.95, 0.66, 0.24, 0.26))
TAVLON_MERGE_COLOR(resolvedFill, rgb(0.34, 0.72, 0.44, 0.24), rgb(0.30, 0.70, 0.42, 0.32))
TAVLON_MERGE_COLOR(currentDecisionFill, rgb(0.34, 0.56, 0.94, 0.12), rgb(0.30, 0.50, 0.94, 0.16))
TAVLON_MERGE_COLOR(doneInk, rgb(0.24, 0.58, 0.32, 1), rgb(0.44, 0.80, 0.52, 1))
TAVLON_MERGE_COLOR(changeInk, rgb(0.24, 0.46, 0.86, 1), rgb(0.50, 0.68, 0.98, 1))
TAVLON_MERGE_COLOR(conflictInk, rgb(0.82, 0.54, 0.10, 1), rgb(0.96, 0.70, 0.28, 1))
TAVLON_MERGE_COLOR(unresolvedText, grey(0, 0.40), grey(1, 0.42))
TAVLON_MERGE_COLOR(pendingInk, rgb(0.76, 0.47, 0.10, 1), rgb(0.92, 0.68, 0.34, 1))
TAVLON_MERGE_COLOR(pendingTint, rgb(0.92, 0.62, 0.16, 0.16), rgb(0.95, 0.66, 0.24, 0.20))
TAVLON_MERGE_COLOR(doneTint, rgb(0.34, 0.68, 0.42, 0.16), rgb(0.32, 0.70, 0.44, 0.20))
TAVLON_MERGE_COLOR(headChipInk, rgb(0.24, 0.44, 0.82, 1), rgb(0.62, 0.78, 1.00, 1))
TAVLON_MERGE_COLOR(headChipFill, rgb(0.32, 0.52, 0.90, 0.15), rgb(0.40, 0.60, 0.96, 0.18))
TAVLON_MERGE_COLOR(branchChipInk, rgb(0.22, 0.50, 0.30, 1), rgb(0.58, 0.84, 0.64, 1))
TAVLON_MERGE_COLOR(branchChipFill, rgb(0.36, 0.66, 0.42, 0.16), rgb(0.40, 0.74, 0.48, 0.18))
TAVLON_MERGE_COLOR(actionBarFill, grey(0.97, 0.96), grey(0.22, 0.96))
TAVLON_MERGE_COLOR(actionBorder, grey(0.0, 0.25), grey(1.0, 0.35))
TAVLON_MERGE_COLOR(actionChipFill, grey(1.0, 0.9), grey(0.3, 0.9))

#undef TAVLON_MERGE_COLOR

std::optional<DynamicColor> MergePalette::fillColor(MergeDecisionRole role)
{
    switch (role) {
    case MergeDecisionRole::addition:
        return additionFill();
    case MergeDecisionRole::change:
        return changeFill();
    case MergeDecisionRole::conflictUnresolved:
        return conflictFill();
    case MergeDecisionRole::conflictResolved:
        return resolvedFill();
    // Leaves the switch for the empty result, which callers must check before painting.
    case MergeDecisionRole::unchanged:
        break;
    }
    return std::nullopt;
}

} // namespace tavlon
