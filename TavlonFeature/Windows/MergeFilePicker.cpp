/*
 * Asks for the base, local and remote files in turn, then for an output path, and opens the four
 * as a merge in the store. Each picker after the first starts in the folder of the file just
 * picked. An unanswered file picker ends the run before the store is touched.
 */
#include "Windows/MergeFilePicker.h"

#include <QtCore/QFileInfo>

#include <optional>

#include "Sessions/SessionStore.h"

namespace tavlon::MergeFilePicker {

namespace {

std::optional<QString> pickFile(PanelRunner& panels, const QString& message, const std::optional<QString>& startFolder)
{
    OpenPanel panel;
    panel.message = message;
    panel.prompt = QStringLiteral("Choose");
    panel.canChooseFiles = true;
    panel.canChooseFolders = false;
    panel.allowsMultipleSelection = false;
    panel.startFolder = startFolder;
    const QStringList picked = panels.runOpen(panel);
    if (picked.isEmpty())
        return std::nullopt;
    return picked.first();
}

QString folderOf(const QString& path)
{
    // Takes the parent folder from the path alone: "/work/a/base.txt" gives "/work/a".
    return QFileInfo(path).absolutePath();
}

} // namespace

void pickAndMerge(SessionStore& store, PanelRunner& panels)
{
    const std::optional<QString> base
        = pickFile(panels, QStringLiteral("Choose the Base (common ancestor) file"), std::nullopt);
    if (!base)
        return;
    const std::optional<QString> local
        = pickFile(panels, QStringLiteral("Choose the Local (ours) file"), folderOf(*base));
    if (!local)
        return;
    const std::optional<QString> remote
        = pickFile(panels, QStringLiteral("Choose the Remote (theirs) file"), folderOf(*local));
    if (!remote)
        return;

    SavePanel outputPanel;
    outputPanel.message = QStringLiteral("Choose where to write the merged result (default overwrites the local file)");
    outputPanel.prompt = QStringLiteral("Merge Into");
    outputPanel.startFolder = folderOf(*local);
    outputPanel.suggestedName = QFileInfo(*local).fileName();
    const std::optional<QString> chosenOutput = panels.runSave(outputPanel);
    // Unlike the three pickers, a missing or empty answer here does not stop the merge: the output
    // becomes the local file, so with local "/work/a/x.txt" the result goes to "/work/a/x.txt".
    const QString output = chosenOutput && !chosenOutput->isEmpty() ? *chosenOutput : *local;

    // Opening presents the merge's window raised, which also brings the application forward.
    store.open(ComparisonRequest::merge(*base, *local, *remote, output, QUuid::createUuid()), {}, false);
}

} // namespace tavlon::MergeFilePicker
