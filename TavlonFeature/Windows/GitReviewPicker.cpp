/*
 * Lets the user pick one folder and opens a review of its working-tree changes in the store.
 */
#include "Windows/GitReviewPicker.h"

#include "Sessions/SessionStore.h"

namespace tavlon::GitReviewPicker {

void pickAndReview(SessionStore& store, PanelRunner& panels)
{
    OpenPanel panel;
    panel.message = QStringLiteral("Choose a Git Repository to Review");
    panel.prompt = QStringLiteral("Review");
    panel.canChooseFiles = false;
    panel.canChooseFolders = true;
    panel.allowsMultipleSelection = false;
    const QStringList picked = panels.runOpen(panel);
    // Nothing picked opens nothing; first() below needs a non-empty list.
    if (picked.isEmpty())
        return;
    store.open(ComparisonRequest::gitChanges(picked.first(), GitDiffScope::workingTree()), {}, false);
}

} // namespace tavlon::GitReviewPicker
