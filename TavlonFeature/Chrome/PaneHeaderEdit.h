#pragma once

#include <QtCore/QString>

#include "Chrome/ChromeAction.h"

namespace tavlon {

// What the header shows and does for one pane's edits. Compares by its flags only.
struct PaneHeaderEdit {
    bool isEditable = false;
    bool isDirty = false;
    bool changedOnDisk = false;
    ChromeAction save;
    ChromeAction discard;
    // Why the pane may not be edited, for a pane whose file refuses edits; empty otherwise.
    QString refusal;

    bool operator==(const PaneHeaderEdit& other) const
    {
        return isEditable == other.isEditable && isDirty == other.isDirty && changedOnDisk == other.changedOnDisk
            && refusal == other.refusal;
    }
};

} // namespace tavlon
