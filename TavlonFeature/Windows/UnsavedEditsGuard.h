#pragma once

#include "Chrome/AlertPresenter.h"
#include "Windows/PendingClose.h"

namespace tavlon {

// The confirmation asked before comparisons with unsaved file edits close: save them, cancel,
// or discard them. It answers whether the closing may go on. One alert at a time: a request made
// while its alert is open (a second close or a quit arriving through the alert's event loop) is
// refused rather than queued.
//
// Main thread only.
class UnsavedEditsGuard {
public:
    // Without a presenter the alert is a QMessageBox (AlertPresenter::standard()).
    explicit UnsavedEditsGuard(AlertPresenter* presenter = nullptr);

    // The one the windows and the quit check use.
    static UnsavedEditsGuard& shared();

    bool isConfirming() const { return isConfirming_; }
    void setPresenter(AlertPresenter* presenter);

    // Shows the alert modally for the whole application. "Discard" runs `discard` and answers
    // true; "Save" answers what `save` answers; "Cancel" answers false and runs nothing. False at
    // once, without an alert, while another confirmation of this guard is open.
    bool confirm(const PendingUnsavedEdits& pending);
    // confirm() of this guard as the operation the registry's quit check takes.
    ConfirmUnsavedEdits confirmation();

    // The alert for these files: "Save", "Cancel", "Discard" for one file, "Save All", "Cancel",
    // "Discard All" for several. When saving writes over what is on disk now (`pending`'s
    // `changedOnDisk` and `editedTwice`), the alert names those files, its first button is "Save
    // Anyway" ("Save All Anyway"), and Return answers Cancel.
    static Alert alert(const QStringList& fileNames);
    static Alert alert(const PendingUnsavedEdits& pending);

private:
    AlertPresenter* presenter_;
    bool isConfirming_ = false;
};

} // namespace tavlon
