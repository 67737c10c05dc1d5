/*
 * Accepts byte counts from zero through the limit inclusive; negatives fail.
 */
#include "Limits.h"

namespace tavlon {

bool fitsComparisonLimit(std::int64_t byteCount)
{
    return byteCount >= 0 && byteCount <= maxComparisonInputBytes;
}

} // namespace tavlon
