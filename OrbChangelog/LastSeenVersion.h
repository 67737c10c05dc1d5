#pragma once

#include <QtCore/QString>

namespace orb {

// The user-defaults key under which the changelog remembers the last version the user saw.
inline constexpr char lastSeenVersionKey[] = "OrbChangelog.LastSeenVersion";

// Compares dotted version strings numerically ("1.10" is newer than "1.9"); missing parts count as 0.
int compareVersions(const QString& a, const QString& b);

} // namespace orb
