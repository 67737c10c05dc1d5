/*
 * Builds the question asked when comparisons with unsaved edits are about to go, shows it, and
 * turns the answer into a yes or no. The file-name overload of alert() gives the basic text and
 * button layout. The PendingUnsavedEdits overload starts from that, rewords it where scratch sides
 * or a side replacement are involved, then adds the overwrite warning. confirm() runs the finished
 * alert through the presenter and hands the answer to settleCloseAnswer() with the save and
 * discard operations.
 */
#include "Windows/UnsavedEditsGuard.h"

namespace tavlon {

// A null presenter becomes the standard one, here and in setPresenter(), so confirm() can use
// presenter_ without a check. The guard doesn't delete it, so a custom presenter has to outlive
// its use here.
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
    // The button order is fixed, because cancelButton and destructiveButton below are indices into
    // this list: 1 is Cancel and 2 is the discarding button. The other overload also relies on
    // index 0 being the saving button.
    if (fileNames.size() < 2)
        alert.buttons = { QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Discard") };
    else
        alert.buttons = { QStringLiteral("Save All"), QStringLiteral("Cancel"), QStringLiteral("Discard All") };
    alert.cancelButton = 1;
    alert.destructiveButton = 2;
    return alert;
}

namespace {

QString quotedList(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(QStringLiteral("\u201C%1\u201D").arg(name));
    return quoted.join(QStringLiteral(", "));
}

// The question's message and first paragraph where a scratch side is among the edits or a side is
// replaced rather than the comparison closed: sides named as their panes are titled, where a
// scratch side's text goes on Save, and what Discard leads to.
void sayWhatSavingAndDiscardingDo(Alert& alert, const PendingUnsavedEdits& pending)
{
    const bool one = pending.fileNames.size() == 1;
    // Only the counts are compared, so this holds only as long as scratchSides names a subset of
    // fileNames.
    const bool onlyScratch = pending.scratchSides.size() == pending.fileNames.size();
    if (one && onlyScratch)
        alert.messageText = QStringLiteral("Save changes to %1?").arg(pending.fileNames.first());
    else if (!one && !pending.scratchSides.isEmpty())
        alert.messageText = QStringLiteral("Save your changes?");
    // Each entry becomes one piece of the paragraph: first what is unsaved, then one sentence per
    // scratch side, last what Discard does.
    QStringList said;
    if (one)
        said.append(onlyScratch ? QStringLiteral("Your edits haven't been saved yet.")
                                : QStringLiteral("Your edits haven't been written to disk yet."));
    else
        said.append((pending.scratchSides.isEmpty() ? QStringLiteral("These files have unsaved edits:\n\n")
                                                    : QStringLiteral("These have unsaved edits:\n\n")) + pending.fileNames.join(QLatin1Char('\n'))
            + QStringLiteral("\n\n"));
    for (const QString& side : pending.scratchSides) {
        QString sentence = QStringLiteral("%1 is not a file of yours: saving keeps its text only in Tavlon's cache "
                                          "folder, which removes it after 7 days. To keep it in a file, choose "
                                          "Cancel, then File > Save Side As\u2026.")
                               .arg(side);
        // The side's title opens the sentence, so a title written in lower case needs a capital
        // here.
        sentence[0] = sentence[0].toUpper();
        said.append(sentence);
    }
    const bool files = pending.scratchSides.size() < pending.fileNames.size();
    // The wording follows the number of real files, not of all edits. With two names of which one
    // is a scratch side, 2 - 1 = 1 gives "the file"; with three names and one scratch side, 3 - 1
    // = 2 gives "the files"; with scratch sides only, the phrase is empty.
    const QString leftAsItWas = !files ? QString()
        : one || pending.fileNames.size() - pending.scratchSides.size() == 1
        ? QStringLiteral(" and leaves the file as it was")
        : QStringLiteral(" and leaves the files as they were");
    if (pending.then == PendingUnsavedEdits::Then::replaceSide)
        said.append(QStringLiteral("Discarding drops your edits%1; the side is replaced and the comparison stays open.")
                        .arg(leftAsItWas));
    else if (leftAsItWas.isEmpty())
        said.append(QStringLiteral("Discarding closes the comparison and drops your edits."));
    else
        said.append(QStringLiteral("Discarding closes the comparison, drops your edits%1.").arg(leftAsItWas));
    // A list ends with its blank line; sentences are spaced.
    QString text = said.takeFirst();
    // The first piece was taken out as the start of the text, which needs a non-empty list; the
    // opening and the Discard sentence are both added on every path.
    for (const QString& sentence : said)
        text += (text.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral(" ")) + sentence;
    alert.informativeText = text;
}

} // namespace

Alert UnsavedEditsGuard::alert(const PendingUnsavedEdits& pending)
{
    // The class name is needed in this call: the local variable is already in scope in its own
    // initializer and would hide the function.
    Alert alert = UnsavedEditsGuard::alert(pending.fileNames);
    if (!pending.scratchSides.isEmpty() || pending.then == PendingUnsavedEdits::Then::replaceSide)
        sayWhatSavingAndDiscardingDo(alert, pending);
    // Neither Save nor Discard keeps a scratch side's text where the user can reach it: Return
    // answers Cancel.
    if (!pending.scratchSides.isEmpty())
        alert.returnCancels = true;
    // Without an overwrite to warn about, the alert is finished, and any returnCancels set for a
    // scratch side stays in it.
    if (pending.changedOnDisk.isEmpty() && pending.editedTwice.isEmpty())
        return alert;
    QStringList said;
    if (pending.changedOnDisk.size() == 1)
        said.append(QStringLiteral("%1 changed on disk since its comparison read it.").arg(quotedList(pending.changedOnDisk)));
    else if (!pending.changedOnDisk.isEmpty())
        said.append(QStringLiteral("%1 changed on disk since their comparisons read them.").arg(quotedList(pending.changedOnDisk)));
    // The two overwrite cases are independent, so both sentences can appear, each with its verb
    // matched to the number of names.
    if (pending.editedTwice.size() == 1)
        said.append(QStringLiteral("%1 has unsaved edits in more than one place; each is saved over the one before.")
                        .arg(quotedList(pending.editedTwice)));
    else if (!pending.editedTwice.isEmpty())
        said.append(QStringLiteral("%1 have unsaved edits in more than one place; each is saved over the one before.")
                        .arg(quotedList(pending.editedTwice)));
    said.append(QStringLiteral("Saving anyway replaces what is there now with your edited text, and it will be lost."));
    alert.informativeText += QStringLiteral("\n\n") + said.join(QLatin1Char(' '));
    // Only the label changes; the button keeps index 0, so the answer still means Save.
    alert.buttons[0] = pending.fileNames.size() < 2 ? QStringLiteral("Save Anyway") : QStringLiteral("Save All Anyway");
    // Writing over what another program (or another comparison) wrote is never the default.
    alert.returnCancels = true;
    return alert;
}

bool UnsavedEditsGuard::confirm(const PendingUnsavedEdits& pending)
{
    // Answering false keeps the second request from going on while the first alert is still open,
    // since runModal() can let other close requests in.
    if (isConfirming_)
        return false;
    isConfirming_ = true;
    const int answer = presenter_->runModal(alert(pending));
    // The flag is cleared before the answer is settled, so a confirmation requested by the save or
    // discard operation is not refused as a second alert.
    isConfirming_ = false;
    return settleCloseAnswer(answer, pending.save, pending.discard);
}

ConfirmUnsavedEdits UnsavedEditsGuard::confirmation()
{
    // The returned function holds a plain pointer to this guard and must not be called after the
    // guard is gone.
    return [this](const PendingUnsavedEdits& pending) { return confirm(pending); };
}

} // namespace tavlon
