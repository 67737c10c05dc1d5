/*
 * Removes a scan's side files from disk.
 */
#include "Git/GitChangeSet.h"

#include <QtCore/QDir>

namespace tavlon {

void GitChangeSet::removeMaterialization() const
{
    // With an empty path QDir means the current directory, which would then be deleted.
    if (materializationRoot.isEmpty())
        return;
    QDir(materializationRoot).removeRecursively();
}

} // namespace tavlon
