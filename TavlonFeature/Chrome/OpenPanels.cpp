/*
 * Turns panel descriptions into modal Qt file dialogs and their results back into paths. A caller
 * reaches the one shared runner through standard() and passes a description; each run builds a
 * fresh dialog on the stack, blocks in exec() and returns an empty result on cancel. Open panels
 * go through a dialog subclass whose accept() can take a folder as the answer; save panels use the
 * plain dialog.
 */
#include "Chrome/OpenPanels.h"

#include <QtCore/QFileInfo>
#include <QtCore/QDir>
#include <QtWidgets/QFileDialog>

#include <algorithm>

namespace tavlon {

namespace {

// A file dialog that also accepts folders when files and folders may both be chosen: the
// plain dialog can only open a folder, not pick it, in its file modes.
class ItemDialog : public QFileDialog {
public:
    ItemDialog(bool acceptsFolders)
        : acceptsFolders_(acceptsFolders)
    {
        // Only the mixed files-and-folders case forces Qt's own dialog; a panel for files alone or
        // folders alone may still use the platform's.
        setOption(QFileDialog::DontUseNativeDialog, acceptsFolders);
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        // Every selected path must exist: with one existing and one mistyped name, or nothing
        // selected, the ordinary QFileDialog::accept() below decides instead.
        const bool pickedExistingItems = acceptsFolders_ && !chosen.isEmpty()
            && std::all_of(chosen.cbegin(), chosen.cend(), [](const QString& path) { return QFileInfo::exists(path); });
        // QDialog::accept() closes at once, where QFileDialog::accept() would enter a selected
        // folder in the file modes.
        if (pickedExistingItems)
            QDialog::accept();
        else
            QFileDialog::accept();
    }

private:
    bool acceptsFolders_;
};

class FileDialogRunner final : public PanelRunner {
public:
    QStringList runOpen(const OpenPanel& panel) override
    {
        // A panel for folders alone needs no special accept(), as Directory mode picks folders by
        // itself.
        const bool filesAndFolders = panel.canChooseFiles && panel.canChooseFolders;
        ItemDialog dialog(filesAndFolders);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setWindowTitle(panel.message);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, panel.prompt);
        if (!panel.canChooseFiles) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
        } else {
            dialog.setFileMode(panel.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        if (panel.startFolder)
            dialog.setDirectory(*panel.startFolder);
        if (!panel.nameFilters.isEmpty())
            dialog.setNameFilters(panel.nameFilters);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        QStringList chosen = dialog.selectedFiles();
        // Holds a single-choice panel to its promise whatever the dialog returned: of two paths
        // only the first is kept.
        if (!panel.allowsMultipleSelection && chosen.size() > 1)
            chosen = chosen.mid(0, 1);
        return chosen;
    }

    std::optional<QString> runSave(const SavePanel& panel) override
    {
        QFileDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setWindowTitle(panel.message);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (panel.prompt)
            dialog.setLabelText(QFileDialog::Accept, *panel.prompt);
        // Without a start folder the save panel opens in the home folder, unlike the open panel,
        // which keeps the dialog's default.
        dialog.setDirectory(panel.startFolder.value_or(QDir::homePath()));
        dialog.selectFile(panel.suggestedName);
        // The empty check also guards first(), which needs a non-empty list.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    }
};

} // namespace

PanelRunner& PanelRunner::standard()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it.
    static FileDialogRunner runner;
    return runner;
}

} // namespace tavlon
