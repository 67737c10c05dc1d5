/*
 * Decides whether a merge may close by running a chain of modal questions on one presenter.
 * `confirm` first asks how to finish an unsaved merge, saves when told to, then asks about git's
 * copy, and runs `discard` last. A refusal at any point stops the chain, so a later step can rely
 * on the earlier ones having agreed.
 */
#include "Windows/MergeSaveGuard.h"

#include "Windows/MergeSaveQuestions.h"
#include "Windows/CachedModels.h"

namespace tavlon {

MergeSaveGuard::MergeSaveGuard(AlertPresenter* presenter)
    : presenter_(presenter ? presenter : &AlertPresenter::standard())
{
}

MergeSaveGuard& MergeSaveGuard::shared()
{
    static MergeSaveGuard guard;
    return guard;
}

void MergeSaveGuard::setPresenter(AlertPresenter* presenter)
{
    // The presenter is held as a plain pointer and not owned, so it must outlive its use here;
    // null goes back to the standard one.
    presenter_ = presenter ? presenter : &AlertPresenter::standard();
}

QString MergeSaveGuard::informativeText(const QString& fileName)
{
    // Another merge may arrive while the question is open, and show behind it: the question names
    // its own.
    const QString result = fileName.isEmpty() ? QStringLiteral("The merged result")
                                              : QStringLiteral("The merged result of \u201C%1\u201D").arg(fileName);
    return result
        + QStringLiteral(" has not been saved. Aborting reports the merge as aborted to git, which keeps the file "
                         "conflicted so you can finish it later or run the tool again.");
}

Alert MergeSaveGuard::alert(bool canSave, const QString& fileName)
{
    Alert alert;
    alert.messageText = QStringLiteral("Finish this merge?");
    alert.informativeText = informativeText(fileName);
    alert.objectName = QStringLiteral("tavlon.merge.finishAlert");
    alert.buttons
        = { QStringLiteral("Save and Finish Merge"), QStringLiteral("Cancel"), QStringLiteral("Abort Merge") };
    alert.cancelButton = 1;
    alert.destructiveButton = 2;
    // Removing the first button moves the others down by one, so both indices move too: Cancel
    // from 1 to 0, Abort from 2 to 1.
    if (!canSave) {
        alert.buttons.removeFirst();
        alert.cancelButton = 0;
        alert.destructiveButton = 1;
    }
    return alert;
}

bool MergeSaveGuard::confirm(const PendingMergeClose& pending)
{
    // Every question here is modal: its answer is in when `ask` returns.
    const MergeSaveQuestions::Ask ask = MergeSaveQuestions::modal(*presenter_);
    bool aborts = false;
    if (!pending.isSaved) {
        const int answer
            = presenter_->runModal(alert(pending.canSave, pending.merge ? pending.merge->outputFileName() : QString()));
        // Without the save button the others keep their meaning.
        switch (pending.canSave ? answer : answer + 1) {
        case 0: {
            // Stays `refuse` when there is no merge to ask about.
            std::optional<ChangedFileSave> write = ChangedFileSave::refuse;
            if (pending.merge)
                MergeSaveQuestions::askBeforeSaving(
                    *pending.merge, ask, [&](std::optional<ChangedFileSave> chosen) { write = chosen; });
            if (!write || !pending.save || !pending.save(*write))
                return false;
            break;
        }
        case 2:
            aborts = true;
            break;
        default:
            return false;
        }
    }
    bool mayClose = true;
    if (pending.merge)
        MergeSaveQuestions::askBeforeClosing(*pending.merge, ask, [&](bool agreed) { mayClose = agreed; });
    if (!mayClose)
        return false;
    // Runs after the last question, so going back from that one leaves the merge unaborted.
    if (aborts && pending.discard)
        pending.discard();
    return true;
}

ConfirmMergeClose MergeSaveGuard::confirmation()
{
    // The returned function holds `this`, so the guard must outlive it.
    return [this](const PendingMergeClose& pending) { return confirm(pending); };
}

} // namespace tavlon
