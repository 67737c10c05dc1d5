/*
 * Hands out references to shared colours: two come straight from MergePalette, the third is a
 * function-local static built on its first call.
 */
#include "ReviewComments/ReviewPalette.h"

#include "Syntax/MergePalette.h"

namespace tavlon::ReviewPalette {

const DynamicColor& successGreen()
{
    return MergePalette::doneInk();
}

const DynamicColor& warningAmber()
{
    return MergePalette::conflictInk();
}

const DynamicColor& requestChangesRed()
{
    static const DynamicColor red { QColor::fromRgbF(0.82f, 0.30f, 0.30f), QColor::fromRgbF(0.86f, 0.34f, 0.34f) };
    return red;
}

} // namespace tavlon::ReviewPalette
