#pragma once

#include <QtCore/QString>

class QDateTime;

namespace tavlon {

// A date in the user's locale with the month abbreviated and no weekday, then its short time
// ("14 Dec 2026 09:05"): the form dates take beside file names and commits.
QString mediumDateShortTimeText(const QDateTime& date);

} // namespace tavlon
