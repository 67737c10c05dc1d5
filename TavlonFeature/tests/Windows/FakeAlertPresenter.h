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
    // Answers with the next queued button text, else the cancel button. `whileShown` runs
    // before answering, as if it happened while the alert was open.
    int runModal(const Alert& alert) override
    {
        shown.append(alert);
        if (whileShown)
            whileShown();
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        const qsizetype index = alert.buttons.indexOf(answer);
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
        done(int(opened.last().buttons.indexOf(button)));
    }

    QList<Alert> shown;
    QList<Alert> opened;
    QStringList answers;
    std::function<void()> whileShown;
    QWidget* openedOn = nullptr;

private:
    std::function<void(int)> pending;
};

} // namespace tavlon::testing
