#include "Chrome/AlertPresenter.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tavlon {

namespace {

// The box with the alert's buttons; `buttons` gets them in the alert's order.
QMessageBox* makeBox(const Alert& alert, QWidget* parent, QList<QAbstractButton*>& buttons)
{
    auto* box = new QMessageBox(parent);
    if (!alert.objectName.isEmpty())
        box->setObjectName(alert.objectName);
    box->setIcon(QMessageBox::Warning);
    // The texts name files, branches and commits as they are: a name that reads like markup is
    // shown as written, never drawn as formatting or as a link.
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    // The box makes the informative text's label without the format set above.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!alert.informativeText.isEmpty() && label->text() == alert.informativeText) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
        }
    }
    for (qsizetype index = 0; index < alert.buttons.size(); ++index) {
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        if (index == alert.cancelButton)
            role = QMessageBox::RejectRole;
        else if (index == alert.destructiveButton)
            role = QMessageBox::DestructiveRole;
        QPushButton* button = box->addButton(alert.buttons.at(index), role);
        buttons.append(button);
        if (index == AlertPresenter::returnButton(alert)) {
            box->setDefaultButton(button);
            button->setFocus();
        }
        if (index == alert.cancelButton)
            box->setEscapeButton(button);
    }
    return box;
}

// The index of the button the user clicked; the cancel button when the box was closed another way.
int chosenButton(const QMessageBox& box, const QList<QAbstractButton*>& buttons, const Alert& alert)
{
    const qsizetype index = box.clickedButton() ? buttons.indexOf(box.clickedButton()) : -1;
    return index >= 0 ? int(index) : alert.cancelButton;
}

class MessageBoxPresenter : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        QList<QAbstractButton*> buttons;
        QMessageBox* box = makeBox(alert, nullptr, buttons);
        box->setWindowModality(Qt::ApplicationModal);
        box->exec();
        const int answer = chosenButton(*box, buttons, alert);
        delete box;
        return answer;
    }

    void open(const Alert& alert, QWidget* window, std::function<void(int)> done) override
    {
        QList<QAbstractButton*> buttons;
        QMessageBox* box = makeBox(alert, window, buttons);
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box,
            [box, buttons, alert, done = std::move(done)](int) { done(chosenButton(*box, buttons, alert)); });
        box->open();
    }
};

} // namespace

AlertPresenter& AlertPresenter::standard()
{
    static MessageBoxPresenter presenter;
    return presenter;
}

int AlertPresenter::returnButton(const Alert& alert)
{
    const int chosen = alert.destructiveButton == 0 || alert.returnCancels ? alert.cancelButton : 0;
    return chosen >= 0 && chosen < alert.buttons.size() && chosen != alert.destructiveButton ? chosen : -1;
}

} // namespace tavlon
