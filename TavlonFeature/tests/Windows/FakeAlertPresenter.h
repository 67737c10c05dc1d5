#pragma once

// An alert presenter without a display: it records every alert and answers with the buttons
// the test queued, by their texts.

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <functional>

#include "Chrome/AlertPresenter.h"

namespace tavlon::testing {

class FakeAlertPresenter : public AlertPresenter {
public:
    // Answers as the Return key does in the real dialog (AlertPresenter::returnButton).
    static inline const QString returnKey = QStringLiteral("<Return>");

    // Answers with the next queued button text, else the cancel button. `whileShown` runs
    // before answering, as if it happened while the alert was open.
    int runModal(const Alert& alert) override
    {
        shown.append(alert);
        if (whileShown)
            whileShown();
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        const qsizetype index = buttonFor(alert, answer);
        return index >= 0 ? int(index) : alert.cancelButton;
    }

    // Keeps the dialog open until the test answers it with answerOpenDialog().
    void open(const Alert& alert, QWidget* window, std::function<void(int)> done) override
    {
        opened.append(alert);
        openedOn = window;
        pending = std::move(done);
    }

    bool hasOpenDialog() const { return static_cast<bool>(pending); }
    void answerOpenDialog(const QString& button)
    {
        auto done = std::move(pending);
        pending = nullptr;
        done(int(buttonFor(opened.last(), button)));
    }

    QList<Alert> shown;
    QList<Alert> opened;
    QStringList answers;
    std::function<void()> whileShown;
    QWidget* openedOn = nullptr;

private:
    static qsizetype buttonFor(const Alert& alert, const QString& answer)
    {
        return answer == returnKey ? AlertPresenter::returnButton(alert) : alert.buttons.indexOf(answer);
    }
    std::function<void(int)> pending;
};

} // namespace tavlon::testing
