/*
 * Turns answers from the open panels into calls on the session store. Picking a new pair ends in
 * store.open, while replacing a side ends in store.replace under the old session's id. Both work
 * through the PanelRunner they are given and touch the store only after the last panel has
 * returned a choice, which is why cancelling leaves nothing to undo.
 */
#include "Chrome/CompareFilePicker.h"

#include <QtCore/QFileInfo>

#include "Sessions/ScratchComparison.h"
#include "Sessions/SessionStore.h"

namespace tavlon::CompareFilePicker {

namespace {

const QString comparePrompt = QStringLiteral("Compare");

QString folderOf(const QString& path)
{
    // For a picked folder this is its parent: /a/b starts the second panel in /a, where the
    // folder's siblings are listed.
    return QFileInfo(path).absolutePath();
}

} // namespace

void pickAndCompare(SessionStore& store, PanelRunner& panels)
{
    OpenPanel first;
    first.message = QStringLiteral("Choose Two Files to Compare");
    first.prompt = comparePrompt;
    first.canChooseFiles = true;
    first.canChooseFolders = true;
    first.allowsMultipleSelection = true;
    const QStringList picked = panels.runOpen(first);
    if (picked.isEmpty())
        return;

    const QString left = picked.first();
    QString right;
    if (picked.size() >= 2) {
        right = picked.at(1);
    } else {
        OpenPanel second;
        second.message = QStringLiteral("Choose the Second File");
        second.prompt = comparePrompt;
        second.canChooseFiles = true;
        second.canChooseFolders = true;
        second.allowsMultipleSelection = false;
        second.startFolder = folderOf(left);
        const QStringList secondPick = panels.runOpen(second);
        if (secondPick.isEmpty())
            return;
        right = secondPick.first();
    }
    store.open(ComparisonRequest::forItems(left, right), {}, false);
}

ComparisonLabels replacementLabels(const ComparisonRequest::FileDiff& files)
{
    const auto caption = [](const QString& path, const QString& text) -> std::optional<QString> {
        if (ScratchComparison::isScratchFile(path))
            return text;
        return std::nullopt;
    };
    return ComparisonLabels::make(
        caption(files.left, QStringLiteral("Left")), caption(files.right, QStringLiteral("Right")));
}

void replaceSide(DiffPane side, const ComparisonSession& session, SessionStore& store, PanelRunner& panels)
{
    // The pointer is null for a request of another kind, so the check comes before any panel is
    // shown.
    const auto* files = session.request.as<ComparisonRequest::FileDiff>();
    if (!files)
        return;
    OpenPanel panel;
    panel.message
        = side == DiffPane::left ? QStringLiteral("Choose the Left File") : QStringLiteral("Choose the Right File");
    panel.prompt = comparePrompt;
    panel.canChooseFiles = true;
    panel.canChooseFolders = false;
    panel.allowsMultipleSelection = false;
    const QStringList picked = panels.runOpen(panel);
    if (picked.isEmpty())
        return;

    // The change is made on a copy: the untouched side carries over and the session's own request
    // stays as it was.
    ComparisonRequest::FileDiff replaced = *files;
    (side == DiffPane::left ? replaced.left : replaced.right) = picked.first();
    // Captions are worked out from the new pair, so a scratch side replaced by an ordinary file
    // loses its caption while a remaining scratch side keeps its own.
    store.replace(session.id, { replaced }, replacementLabels(replaced), SideOrigins::userNamed());
}

} // namespace tavlon::CompareFilePicker
