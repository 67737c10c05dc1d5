#pragma once

#include <array>

#include "Preferences/IntegrationModel.h"
#include "Preferences/SettingsForm.h"

class QLabel;
class QPushButton;

namespace tavlon {

// The Integration pane: for the `tavlon` command, git, jj, Tower and the file managers, whether
// it is in place, buttons that install, reinstall or uninstall it, the equivalent commands to
// copy, and the last failure. It reads the states again when shown and whenever the
// application becomes active.
class IntegrationSettingsView : public SettingsForm {
    Q_OBJECT
public:
    using Integration = IntegrationModel::Integration;

    // Takes the model as its child.
    explicit IntegrationSettingsView(IntegrationModel* model, QWidget* parent = nullptr);

    IntegrationModel& model() const { return *model_; }

    // The status label's text, symbol and tooltip for a state.
    struct StatusLook {
        QString text;
        QString symbol;
        QString tooltip;
    };
    static StatusLook statusLook(const IntegrationModel::State& state);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QLabel* status = nullptr;
        QLabel* statusIcon = nullptr;
        QPushButton* install = nullptr;
        QPushButton* uninstall = nullptr;
        QLabel* error = nullptr;
    };
    void addIntegration(Integration integration, const QString& header, const QString& title, const QString& name,
        const QString& description, const QString& copyLabel, QString (IntegrationModel::*copied)() const,
        const QString& footer);
    void showState();

    IntegrationModel* model_;
    std::array<Row, IntegrationModel::integrationCount> rows_;
};

} // namespace tavlon
