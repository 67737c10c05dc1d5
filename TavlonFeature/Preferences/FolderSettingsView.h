#pragma once

#include "Preferences/SettingsForm.h"

class QCheckBox;
class QPlainTextEdit;

namespace tavlon {

class DiffSettings;

// The Folders pane: the exclusion rules of folder comparisons. Both switches and the patterns
// text write their setting at once, the text on every edit and exactly as typed.
class FolderSettingsView : public SettingsForm {
    Q_OBJECT
public:
    // Shown while the patterns editor is empty.
    static const QString& placeholder();

    explicit FolderSettingsView(DiffSettings& settings, QWidget* parent = nullptr);

private:
    void showStored();

    DiffSettings& settings_;
    QCheckBox* respectGitIgnore_;
    QCheckBox* excludeNodeModules_;
    QPlainTextEdit* patterns_;
};

} // namespace tavlon
