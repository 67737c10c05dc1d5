#include "Windows/UnsavedEditsGuard.h"

namespace tavlon {

UnsavedEditsGuard::UnsavedEditsGuard(AlertPresenter* presenter)
    : presenter_(presenter ? presenter : &AlertPresenter::standard())
{
}

UnsavedEditsGuard& UnsavedEditsGuard::shared()
{
    static UnsavedEditsGuard guard;
    return guard;
}

void UnsavedEditsGuard::setPresenter(AlertPresenter* presenter)
{
    presenter_ = presenter ? presenter : &AlertPresenter::standard();
}

Alert UnsavedEditsGuard::alert(const QStringList& fileNames)
{
    Alert alert;
    if (fileNames.size() == 1) {
        alert.messageText = QStringLiteral("Save changes to “%1”?").arg(fileNames.first());
        alert.informativeText = QStringLiteral("Your edits haven't been written to disk yet. Discarding closes the "
                                               "comparison and leaves the file as it was.");
    } else {
        alert.messageText = QStringLiteral("Save your changes to these files?");
        alert.informativeText = QStringLiteral("These files have unsaved edits:\n\n")
            + fileNames.join(QLatin1Char('\n'))
            + QStringLiteral("\n\nDiscarding closes the comparison and leaves the files as they were.");
    }
    if (fileNames.size() < 2)
        alert.buttons = { QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Discard") };
    else
        alert.buttons = { QStringLiteral("Save All"), QStringLiteral("Cancel"), QStringLiteral("Discard All") };
    alert.cancelButton = 1;
    alert.destructiveButton = 2;
    return alert;
}

bool UnsavedEditsGuard::confirm(const PendingUnsavedEdits& pending)
{
    if (isConfirming_)
        return false;
    isConfirming_ = true;
    const int answer = presenter_->runModal(alert(pending.fileNames));
    isConfirming_ = false;
    return settleCloseAnswer(answer, pending.save, pending.discard);
}

ConfirmUnsavedEdits UnsavedEditsGuard::confirmation()
{
    return [this](const PendingUnsavedEdits& pending) { return confirm(pending); };
}

} // namespace tavlon
