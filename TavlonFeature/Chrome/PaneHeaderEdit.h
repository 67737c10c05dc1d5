#pragma once

#include <QtCore/QString>

#include "Chrome/ChromeAction.h"

namespace tavlon {

// What the header shows and does for one pane's edits. Compares by its flags only.
struct PaneHeaderEdit {
    bool isEditable = false;
    bool isDirty = false;
    bool changedOnDisk = false;
    // The save button: asks first when the file changed on disk since it was read.
    ChromeAction save;
    // The revert button, and "Reload and Discard My Changes".
    ChromeAction discard;
    // Why the pane may not be edited, for a pane whose file refuses edits; empty otherwise.
    QString refusal;
    // "Save Anyway, Replacing Theirs" of the changed-on-disk menu, which writes without asking
    // (the user has chosen already); `save` when absent.
    ChromeAction overwrite;

    bool operator==(const PaneHeaderEdit& other) const
    {
        return isEditable == other.isEditable && isDirty == other.isDirty && changedOnDisk == other.changedOnDisk
            && refusal == other.refusal;
    }
};

} // namespace tavlon
