#include "Chrome/PaneSavePicker.h"

#include <QtCore/QFileInfo>

#include "Sessions/ScratchComparison.h"
#include "Sessions/SessionStore.h"
#include "Chrome/CompareFilePicker.h"

namespace tavlon::PaneSavePicker {

void saveSide(DiffPane pane, const Subject& model, SessionStore& store, PanelRunner& panels)
{
    // The side of the request the pane shows: the other one while the panes are swapped.
    const bool showsOriginalLeft = (pane == DiffPane::left) != model.isSwapped;
    const QString& file = showsOriginalLeft ? model.originalLeftURL : model.originalRightURL;
    const bool wasScratch = ScratchComparison::isScratchFile(file);
    const bool leavesItsEncoding = model.fitsFileEncoding && !model.fitsFileEncoding(pane);

    SavePanel panel;
    panel.message
        = pane == DiffPane::left ? QStringLiteral("Save the Left Side") : QStringLiteral("Save the Right Side");
    panel.suggestedName = model.suggestedCopyName ? model.suggestedCopyName(pane) : QString();
    // Beside the side's own file; a scratch file's private folder is no place to save to.
    if (!wasScratch && !file.isEmpty())
        panel.startFolder = QFileInfo(file).absolutePath();
    const std::optional<QString> destination = panels.runSave(panel);
    if (!destination || destination->isEmpty())
        return;
    if (!model.saveCopy || !model.saveCopy(pane, *destination))
        return;

    const auto* files = model.session.request.as<ComparisonRequest::FileDiff>();
    const DiffPane other = pane == DiffPane::left ? DiffPane::right : DiffPane::left;
    const bool otherHasEdits = model.isDirty && model.isDirty(other);
    if ((!wasScratch && !leavesItsEncoding) || !files || otherHasEdits)
        return;
    ComparisonRequest::FileDiff replaced = *files;
    (showsOriginalLeft ? replaced.left : replaced.right) = *destination;
    // The pane's edits are in the copy the new side names; the other pane has none.
    store.replace(model.session.id, { replaced }, CompareFilePicker::replacementLabels(replaced),
        SideOrigins::userNamed(), SessionStore::DroppedEdits::keptElsewhere);
}

} // namespace tavlon::PaneSavePicker
