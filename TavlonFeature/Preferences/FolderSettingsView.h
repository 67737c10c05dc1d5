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
    // The editor's text as the user typed it: line breaks as line feeds, every other character
    // as it is (QPlainTextEdit::toPlainText would turn a no-break space into a plain one).
    QString typedText() const;

    DiffSettings& settings_;
    QCheckBox* respectGitIgnore_;
    QCheckBox* excludeNodeModules_;
    QPlainTextEdit* patterns_;
    // The stored text the editor was last filled with or last wrote; the editor may hold it in
    // another form (a stored "\r\n" shows as one line break).
    QString shownPatterns_;
    // Set while the editor is filled from the store: that is no edit of the user's.
    bool fillingEditor_ = false;
};

} // namespace tavlon
