#pragma once

#include "Preferences/SettingsForm.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;

namespace tavlon {

class DiffSettings;

// The Folders pane: the exclusion rules of folder comparisons. Both switches and the patterns
// text write their setting at once, the text on every edit and exactly as typed.
class FolderSettingsView : public SettingsForm {
    Q_OBJECT
public:
    // Shown in the empty patterns editor.
    static const QString& placeholder();

    explicit FolderSettingsView(DiffSettings& settings, QWidget* parent = nullptr);

private:
    void showStored();

    DiffSettings& settings_;
    QCheckBox* respectGitIgnore_;
    QCheckBox* excludeNodeModules_;
    QPlainTextEdit* patterns_;
    QLabel* placeholder_;
};

} // namespace tavlon
