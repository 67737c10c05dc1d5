#pragma once

#include <QtCore/QString>

#include <optional>

#include "Preferences/SettingsForm.h"
#include "Review/NotificationPresenting.h"

class QCheckBox;
class QGroupBox;
class QLabel;

namespace tavlon {

class NotificationSettings;

// What the pane tells the user about the desktop's notification service; none when there is
// nothing to say. There is no settings page to send the user to, so it says what to do.
std::optional<QString> authorizationMessage(NotificationAuthorization authorization, bool isEnabled);

// The Notifications pane: the switches of watched-review notifications and, when the desktop
// is not going to show them, why. Each show asks the presenter for its state again.
class NotificationSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit NotificationSettingsView(NotificationSettings& settings, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();

    NotificationSettings& settings_;
    QCheckBox* enabled_;
    QGroupBox* kinds_;
    QCheckBox* files_;
    QCheckBox* commits_;
    QCheckBox* operations_;
    QWidget* status_;
    QLabel* message_;
};

} // namespace tavlon
