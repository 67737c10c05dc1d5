/*
 * Guards a reload that would drop unsaved edits behind a question. request() runs the reload
 * directly when no names are given, otherwise opens the alert and leaves the decision to its
 * callback. A shared flag marks the question as open from then until it is answered.
 */
#include "Chrome/ReloadConfirmation.h"

namespace tavlon {

QString ReloadConfirmation::title()
{
    return QStringLiteral("Reload from disk and discard your edits?");
}

QString ReloadConfirmation::message(const QStringList& unsavedNames)
{
    // One name takes "has", two or more "have"; three names read "a and b and c". request() never
    // gets here with an empty list.
    return unsavedNames.join(QStringLiteral(" and ")) + QLatin1Char(' ')
        + (unsavedNames.size() == 1 ? QStringLiteral("has") : QStringLiteral("have"))
        + QStringLiteral(" unsaved changes. Reloading re-reads the files as they are on disk.");
}

Alert ReloadConfirmation::alert(const QStringList& unsavedNames)
{
    Alert alert;
    alert.messageText = title();
    alert.informativeText = message(unsavedNames);
    alert.buttons = { QStringLiteral("Discard and Reload"), QStringLiteral("Cancel") };
    // The two numbers are positions in `buttons`, and the callback in request() tests for 0 as
    // well, so reordering the titles means changing all three.
    alert.cancelButton = 1;
    alert.destructiveButton = 0;
    alert.objectName = QStringLiteral("tavlon.reloadConfirmation");
    return alert;
}

void ReloadConfirmation::request(
    AlertPresenter& alerts, QWidget* window, const QStringList& unsavedNames, std::function<void()> reload)
{
    if (unsavedNames.isEmpty()) {
        if (reload)
            reload();
        return;
    }
    // A request made while the question is open is dropped along with its `reload`; the answer
    // runs the first one's.
    if (*asking_)
        return;
    *asking_ = true;
    // Captures the flag's shared pointer and not `this`, so the answer may arrive after this
    // object is gone.
    alerts.open(alert(unsavedNames), window, [asking = asking_, reload = std::move(reload)](int button) {
        *asking = false;
        if (button == 0 && reload)
            reload();
    });
}

} // namespace tavlon
