#pragma once

#include "Syntax/DiffPalette.h"

namespace tavlon {

// The fixed colours of review verdicts: success green and warning amber are the merge editor's
// resolved and unresolved inks; request-changes red marks a review that asked for changes.
namespace ReviewPalette {

const DynamicColor& successGreen();
const DynamicColor& warningAmber();
const DynamicColor& requestChangesRed();

} // namespace ReviewPalette

} // namespace tavlon
