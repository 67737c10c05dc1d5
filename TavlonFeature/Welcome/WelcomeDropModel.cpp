/*
 * Applies the drop rule by joining the waiting item and the new ones into one list and deciding by
 * its length. Only staging and a finished comparison change `pending`; a refusal returns before
 * touching it.
 */
#include "Welcome/WelcomeDropModel.h"

namespace tavlon {

DropOutcome WelcomeDropModel::receive(const QList<DropItem>& items)
{
    QList<DropItem> candidates;
    if (pending)
        candidates.append(*pending);
    candidates.append(items);

    switch (candidates.size()) {
    case 0:
        return DropOutcome::ignored();
    case 1:
        pending = candidates.first();
        return DropOutcome::staged(candidates.first());
    case 2: {
        const DropItem& first = candidates[0];
        const DropItem& second = candidates[1];
        if (first.path == second.path) {
            pending = first;
            return DropOutcome::staged(first);
        }
        if (first.isDirectory != second.isDirectory)
            return DropOutcome::rejected(mixMessage);
        // `first` and `second` refer to the copies in `candidates`, so they outlive this reset.
        pending.reset();
        return first.isDirectory ? DropOutcome::compareFolders(first, second)
                                 : DropOutcome::compareFiles(first, second);
    }
    default:
        return DropOutcome::rejected(countMessage);
    }
}

} // namespace tavlon
