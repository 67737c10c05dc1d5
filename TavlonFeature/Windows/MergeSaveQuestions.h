#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "Chrome/AlertPresenter.h"
#include "Windows/CachedFileModel.h"

class QWidget;

namespace tavlon {

class CachedMergeModel;

// The questions asked before a merge's result is written and before its tab closes, shared by the
// merge window's save and the comparison window's closing of a merge tab, so that every way of
// saving or closing a merge asks the same. Each is asked through an `Ask`: as a dialog of a window,
// answered later, or modally for the whole application, answered at once. Main thread only.
namespace MergeSaveQuestions {

// Shows the alert and hands the index of the chosen button to `answered`.
using Ask = std::function<void(const Alert& alert, std::function<void(int button)> answered)>;
Ask inWindow(AlertPresenter& presenter, QWidget* window);
Ask modal(AlertPresenter& presenter);

// The overwrite question's message for an output name and a number of unresolved conflicts.
QString overwriteMessage(const QString& outputName, std::int64_t unresolved);
QString unresolvedMessage(std::int64_t unresolved);
QString gitRestoreMessage(const QString& outputName);

// "Overwrite the changed file?": "Overwrite" (destructive), "Cancel".
Alert overwriteAlert(const QString& outputName, std::int64_t unresolved);
// "Unresolved conflicts remain": "Save with Markers" (destructive), "Cancel".
Alert unresolvedAlert(std::int64_t unresolved);
// Asked before a close makes git put its own copy back over what the merge wrote: "Go Back to
// Merge" (the cancel button), "Close Anyway" (destructive).
Alert gitRestoreAlert(const QString& outputName);

// What the user chose before a save: nothing (do not write), or write, replacing a changed output
// only where they chose to (`replace`).
using SaveDecision = std::function<void(std::optional<ChangedFileSave> write)>;

// Before the merge's result is written: when the output changed on disk since the merge read or
// wrote it, asks about overwriting it (which covers conflict markers too); otherwise, when
// conflicts remain, asks about writing conflict markers, and then about overwriting when the
// output changed while that was asked; otherwise asks nothing. `decided` gets `replace` only when
// the user chose "Overwrite"; with `refuse` the merge's save itself refuses an output that changes
// after this. The merge must live until `decided` runs (callers hold it there).
void askBeforeSaving(const CachedMergeModel& merge, const Ask& ask, SaveDecision decided);
// Before the merge's tab closes: when closing now makes git put its own copy of the file back over
// what this merge wrote, says so and offers to go back to the merge. `decided(true)` when the tab
// may close.
void askBeforeClosing(const CachedMergeModel& merge, const Ask& ask, std::function<void(bool mayClose)> decided);

} // namespace MergeSaveQuestions

} // namespace tavlon
