#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "Preferences/PreferencePanes.h"
#include "Preferences/SettingsForm.h"
#include "Reveal/TerminalApp.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tavlon {

class DiffSettings;
class FontFamilyPicker;
class LiveThemePicker;
class PanelRunner;
class SettingsNavigator;
class SyntaxThemeStore;
class Workspace;

// The value of the terminal pop-up's "Other…" entry; never stored. The leading control
// character keeps it apart from every real identifier.
const QString& otherTerminalTag();

// The terminals the pop-up lists: the installed ones, and the stored one at the end when it is
// not among them (under the name the desktop gives it, else its identifier).
QList<TerminalApp> terminalChoices(
    const QList<TerminalApp>& installed, const QString& storedBundleID, const Workspace& workspace);

// Asks for a terminal's desktop entry in a file panel; the entry's identifier when an
// application entry was chosen, else none.
std::optional<QString> chooseTerminalApplication(PanelRunner& panels, const std::optional<QString>& startFolder);

// The General pane: comparison defaults, font, appearance and themes, merge clean-up and the
// terminal application. Every control writes its setting at once. Each time it is shown it
// reloads and applies the themes and looks for the installed terminals again.
class GeneralSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit GeneralSettingsView(PreferenceServices services, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStored();
    void showTerminals();
    void terminalChosen(int index);

    PreferenceServices services_;
    QList<TerminalApp> installedTerminals_;
    QComboBox* openIn_;
    FontFamilyPicker* font_;
    QSlider* fontSize_;
    QLabel* fontSizeText_;
    QButtonGroup* appearance_;
    QCheckBox* dim_;
    QCheckBox* syntax_;
    LiveThemePicker* darkTheme_;
    LiveThemePicker* lightTheme_;
    QPushButton* manage_;
    QComboBox* wrap_;
    QComboBox* tabWidth_;
    QComboBox* whitespace_;
    QComboBox* collapse_;
    QComboBox* context_;
    QCheckBox* cleanup_;
    QComboBox* terminal_;
};

} // namespace tavlon
