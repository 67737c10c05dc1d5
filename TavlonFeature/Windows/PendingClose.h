#pragma once

#include <QtCore/QStringList>

#include <functional>

namespace tavlon {

// What the unsaved-edits confirmation is given when tabs, windows or the application close:
// the names of the files with unsaved edits in the order collected, how to write them (true
// when everything was saved) and what to do when the user discards.
struct PendingUnsavedEdits {
    QStringList fileNames;
    std::function<bool()> save;
    std::function<void()> discard;
};

// What the confirmation of an unsaved merge is given: how to save the merged result (true
// when it was saved) and what to do when the user aborts the merge.
struct PendingMergeClose {
    std::function<bool()> save;
    std::function<void()> discard;
};

// The two confirmations; each answers whether the closing may go on.
using ConfirmUnsavedEdits = std::function<bool(const PendingUnsavedEdits&)>;
using ConfirmMergeClose = std::function<bool(const PendingMergeClose&)>;

} // namespace tavlon
