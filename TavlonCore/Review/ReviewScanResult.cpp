/*
 * Copies a change set's list, revised ids and folder into a scan result.
 */
#include "Review/ReviewScanResult.h"

#include "Git/GitChangeSet.h"

namespace tavlon {

ReviewScanResult ReviewScanResult::fromChangeSet(const GitChangeSet& changeSet)
{
    return ReviewScanResult { changeSet.changes, changeSet.revisedIDs, changeSet.materializationRoot };
}

void ReviewScanResult::removeMaterialization() const
{
    if (!materializationRoot)
        return;
    // Only the folder is filled in; GitChangeSet does the deleting.
    GitChangeSet { {}, {}, {}, *materializationRoot, {} }.removeMaterialization();
}

} // namespace tavlon
