#pragma once

#include "RowModel/DiffPane.h"
#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonRequest.h"
#include "Chrome/OpenPanels.h"

namespace tavlon {

struct ComparisonSession;
class SessionStore;

// Choosing what to compare through the open panels. Cancelling a panel ends the operation
// without changes; whether the chosen items can be read is for the comparison views to tell.
// Main thread only.
namespace CompareFilePicker {

// Asks for two files or folders and opens their comparison through the store (recorded among
// the recent comparisons; a folder comparison when both are folders). Of several picks the
// first two count; a single pick is the left side and a second panel, in its folder, asks for
// the right one.
void pickAndCompare(SessionStore& store, PanelRunner& panels = PanelRunner::standard());

// Asks for a file that replaces one side of a two-file comparison (other kinds: nothing). The
// tab gets a new session for the new pair, keeping its name and colour; nothing is recorded.
void replaceSide(DiffPane side, const ComparisonSession& session, SessionStore& store,
    PanelRunner& panels = PanelRunner::standard());

// The captions of a pair whose side was replaced: "Left" and "Right" for the sides that are
// scratch files, nothing else (no title).
ComparisonLabels replacementLabels(const ComparisonRequest::FileDiff& files);

} // namespace CompareFilePicker

} // namespace tavlon
