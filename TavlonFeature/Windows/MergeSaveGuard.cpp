#include "Windows/MergeSaveGuard.h"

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
    presenter_ = presenter ? presenter : &AlertPresenter::standard();
}

QString MergeSaveGuard::informativeText()
{
    return QStringLiteral("The merged result has not been saved. Aborting reports the merge as aborted to git, which "
                          "keeps the file conflicted so you can finish it later or run the tool again.");
}

Alert MergeSaveGuard::alert(bool canSave)
{
    Alert alert;
    alert.messageText = QStringLiteral("Finish this merge?");
    alert.informativeText = informativeText();
    alert.buttons
        = { QStringLiteral("Save and Finish Merge"), QStringLiteral("Cancel"), QStringLiteral("Abort Merge") };
    alert.cancelButton = 1;
    alert.destructiveButton = 2;
    if (!canSave) {
        alert.buttons.removeFirst();
        alert.cancelButton = 0;
        alert.destructiveButton = 1;
    }
    return alert;
}

bool MergeSaveGuard::confirm(const PendingMergeClose& pending)
{
    // Without the save button the others keep their meaning.
    const int answer = presenter_->runModal(alert(pending.canSave));
    return settleCloseAnswer(pending.canSave ? answer : answer + 1, pending.save, pending.discard);
}

ConfirmMergeClose MergeSaveGuard::confirmation()
{
    return [this](const PendingMergeClose& pending) { return confirm(pending); };
}

} // namespace tavlon
