#pragma once

#include <QtCore/QStringList>

#include <functional>
#include <memory>

#include "Windows/CachedFileModel.h"

namespace tavlon {

class CachedMergeModel;

// What the unsaved-edits confirmation is given when tabs, windows or the application close:
// the names of the files with unsaved edits in the order collected, how to write them (true
// when everything was saved) and what to do when the user discards.
// Saving writes over what is on disk now for the files named in `changedOnDisk` (they changed
// since their comparisons read them) and `editedTwice` (more than one comparison holds edits of
// them, and each save replaces the one before); the confirmation says so, and only its explicit
// choice replaces them.
// A scratch comparison's side (text typed or pasted into the application, kept in a file of its
// cache folder) is named in `fileNames` as its pane is titled ("the Left side") and listed in
// `scratchSides` too: saving keeps its text in the cache folder, not in a file of the user's, and
// the question says so. `then` tells what follows the answer: the comparison closes, or one of
// its sides is replaced by another file and the comparison stays open.
struct PendingUnsavedEdits {
    enum class Then { closeComparison, replaceSide };

    QStringList fileNames;
    std::function<bool()> save;
    std::function<void()> discard;
    QStringList changedOnDisk;
    QStringList editedTwice;
    QStringList scratchSides;
    Then then = Then::closeComparison;
};

// What the confirmation of an unsaved merge is given: how to save the merged result, what to do when the user aborts the merge, and whether there is a result
// to save at all (a binary, too large or failed merge has none: saving is not offered).
struct PendingMergeClose {
    // Writes the result and answers once it is written; an output changed on disk since the merge
    // read or wrote it is replaced only with `replace`, which the user's answer gives.
    std::function<bool(ChangedFileSave changed)> save;
    std::function<void()> discard;
    bool canSave = true;
    // The merge asked about. The question names its file, and what saving and closing it meet is
    // asked too: an output changed on disk or conflict markers before `save`, and git putting its
    // own copy back over what the merge wrote before the close goes on. None: only the question.
    std::shared_ptr<CachedMergeModel> merge;
    // The merge was saved as shown: there is nothing to finish, and only what closing makes git do
    // is asked about.
    bool isSaved = false;
};

// Acts on the button chosen in a save-or-discard alert whose buttons are, in order, save (0),
// cancel (1) and discard (2), and answers whether the closing may go on: discarding runs
// `discard` and goes on; saving goes on only when `save` reports success; anything else stops.
inline bool settleCloseAnswer(int answer, const std::function<bool()>& save, const std::function<void()>& discard)
{
    switch (answer) {
    case 2:
        if (discard)
            discard();
        return true;
    case 0:
        return save && save();
    default:
        return false;
    }
}

// The two confirmations; each answers whether the closing may go on.
using ConfirmUnsavedEdits = std::function<bool(const PendingUnsavedEdits&)>;
using ConfirmMergeClose = std::function<bool(const PendingMergeClose&)>;

} // namespace tavlon
