#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QWidget;

namespace tavlon {

// A question with up to a few buttons, shown by an AlertPresenter. The answer to an alert is
// the index of the chosen button in `buttons`.
struct Alert {
    QString messageText;
    QString informativeText;
    QStringList buttons;
    // The button that Escape and closing the alert choose.
    int cancelButton = 1;
    // The button that destroys something (drawn as such), or -1.
    int destructiveButton = -1;
    // The dialog's object name, by which tests and accessibility tools find it; none when empty.
    QString objectName;
    // Return answers the cancel button, also when the first button is not the destructive one (it
    // writes over something too, and the alert says so).
    bool returnCancels = false;

    bool operator==(const Alert&) const = default;
};

// Shows alerts. The closing confirmations ask through this so that tests answer them without a
// display loop.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Shows the alert modally for the whole application and answers the chosen button.
    virtual int runModal(const Alert& alert) = 0;
    // Shows the alert modally for one window only (the window stays visible behind it) and
    // returns at once; `done` gets the chosen button later.
    virtual void open(const Alert& alert, QWidget* window, std::function<void(int button)> done) = 0;

    // The application's presenter: QMessageBox.
    static AlertPresenter& standard();
    // The button Return answers: the first one, unless it is the destructive one or the alert says
    // Return cancels; then the cancel button. A destructive button is never it (-1: none).
    static int returnButton(const Alert& alert);
};

} // namespace tavlon
