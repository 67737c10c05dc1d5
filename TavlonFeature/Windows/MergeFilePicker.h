#pragma once

#include "Chrome/OpenPanels.h"

namespace tavlon {

class SessionStore;

namespace MergeFilePicker {

// Asks for the base, local and remote files of a three-way merge, each panel starting in the
// folder of the file before, then where the merged result goes (cancelled: over the local
// file), and opens the merge through the store with a new job id, so that the same choice made
// twice opens two merges.
void pickAndMerge(SessionStore& store, PanelRunner& panels = PanelRunner::standard());

} // namespace MergeFilePicker

} // namespace tavlon
