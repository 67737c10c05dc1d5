/*
 * Builds the display path of a changed file and hashes the whole change.
 */
#include "Git/GitFileChange.h"

namespace tavlon {

QString GitFileChange::displayPath() const
{
    if (!oldPath)
        return path;
    return *oldPath + QChar(0x2192) + path;
}

size_t qHash(const GitFileChange& change, size_t hashSeed)
{
    // Each optional adds has_value() beside its fallback, so a missing `staging` and an explicit
    // `unstaged` feed different input to the hash.
    return qHashMulti(hashSeed, change.path, change.oldPath.has_value(), change.oldPath.value_or(QString()),
                      static_cast<int>(change.status), change.leftURL, change.rightURL, change.groupPath.has_value(),
                      change.groupPath.value_or(QString()), change.staging.has_value(),
                      static_cast<int>(change.staging.value_or(StagingState::unstaged)));
}

} // namespace tavlon
