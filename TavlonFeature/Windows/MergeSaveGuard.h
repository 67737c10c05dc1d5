#pragma once

#include "Chrome/AlertPresenter.h"
#include "Windows/PendingClose.h"

namespace tavlon {

// The confirmation asked before a merge whose result was not saved closes together with other
// tabs, its window or the application: save and finish it, cancel, or abort it. It answers
// whether the closing may go on.
//
// Main thread only.
class MergeSaveGuard {
public:
    // Without a presenter the alert is a QMessageBox (AlertPresenter::standard()).
    explicit MergeSaveGuard(AlertPresenter* presenter = nullptr);

    static MergeSaveGuard& shared();

    void setPresenter(AlertPresenter* presenter);

    // Shows the alert modally for the whole application. "Abort Merge" runs `discard` and
    // answers true; "Save and Finish Merge" (offered only when the merge can be saved) answers
    // what `save` answers; "Cancel" answers false and runs nothing. With the pending merge, saving
    // first asks what the merge window's save asks (a file changed on disk, conflict markers), and
    // a close that would make git put its own copy back over what the merge wrote is asked about
    // last; going back from any of them answers false. A merge saved as shown gets only the last.
    bool confirm(const PendingMergeClose& pending);
    ConfirmMergeClose confirmation();

    // "Finish this merge?" with "Save and Finish Merge", "Cancel", "Abort Merge"; without the
    // first when there is nothing to save. The message names the merge's file when given.
    static Alert alert(bool canSave = true, const QString& fileName = {});
    // The explanation every "Finish this merge?" question carries, naming the file when given.
    static QString informativeText(const QString& fileName = {});

private:
    AlertPresenter* presenter_;
};

} // namespace tavlon
