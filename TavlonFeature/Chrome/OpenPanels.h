#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace tavlon {

// An open panel: what it asks and what may be chosen.
struct OpenPanel {
    QString message;
    QString prompt; // the accept button
    bool canChooseFiles = true;
    bool canChooseFolders = false;
    bool allowsMultipleSelection = false;
    std::optional<QString> startFolder; // none: the panel's own default
    // Which files are offered, as "Name (*.ext …)" entries; empty: every file.
    QStringList nameFilters;
    bool operator==(const OpenPanel&) const = default;
};

// A save panel; folders can always be created in it.
struct SavePanel {
    QString message;
    std::optional<QString> prompt; // none: the panel's own accept button
    std::optional<QString> startFolder;
    QString suggestedName;
    bool operator==(const SavePanel&) const = default;
};

// Runs the standard file panels, each modal for the whole application, and answers when the
// panel is closed. The pickers ask through this so that tests answer the panels themselves.
// Main thread only.
class PanelRunner {
public:
    virtual ~PanelRunner() = default;

    // The chosen paths in the panel's order; empty when the panel was cancelled.
    virtual QStringList runOpen(const OpenPanel& panel) = 0;
    // The chosen path; none when the panel was cancelled.
    virtual std::optional<QString> runSave(const SavePanel& panel) = 0;

    // The application's runner over QFileDialog.
    static PanelRunner& standard();
};

} // namespace tavlon
