#pragma once

#include <QtCore/QDateTime>

namespace tavlon {

// Stored dates count seconds, with a fraction, from 2001-01-01 00:00:00 UTC (the reference date
// of the stores' JSON files). Millisecond precision survives a round trip.
double secondsSinceReferenceDate(const QDateTime& date);
QDateTime fromSecondsSinceReferenceDate(double seconds);

} // namespace tavlon
