/*
 * Splits both strings at the dots and compares them part by part as integers; a part that is no
 * number reads as 0, so "1.x" equals "1.0".
 */
#include "LastSeenVersion.h"

#include <QtCore/QStringList>

namespace orb {

int compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const int l = i < left.size() ? left[i].toInt() : 0;
        const int r = i < right.size() ? right[i].toInt() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

} // namespace orb
