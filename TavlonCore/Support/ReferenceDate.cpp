/*
 * Converts between QDateTime and seconds since 2001 by shifting Unix-epoch milliseconds by a fixed
 * offset.
 */
#include "Support/ReferenceDate.h"

#include <cmath>

namespace tavlon {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr qint64 referenceDateOffset = 978307200;

} // namespace

double secondsSinceReferenceDate(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(referenceDateOffset);
}

QDateTime fromSecondsSinceReferenceDate(double seconds)
{
    // Rounding, not truncation, recovers the millisecond when the double result lands just below
    // it.
    return QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround((seconds + double(referenceDateOffset)) * 1000.0)), Qt::UTC);
}

} // namespace tavlon
