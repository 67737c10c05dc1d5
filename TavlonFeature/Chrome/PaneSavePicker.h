#pragma once

#include <QtCore/QString>

#include <functional>

#include "RowModel/DiffPane.h"
#include "Sessions/ComparisonSession.h"
#include "Chrome/OpenPanels.h"

namespace tavlon {

class SessionStore;

namespace PaneSavePicker {

// What saving a pane needs of a two-file comparison model (FileDiffViewModel): its session,
// the files of the request's two sides, whether the panes show them swapped, the suggested
// name of a pane's copy, the writing of a pane's current content (which reports its own
// failures), whether a pane's text fits its file's encoding and whether a pane has unsaved edits.
struct Subject {
    ComparisonSession session;
    QString originalLeftURL;
    QString originalRightURL;
    bool isSwapped = false;
    std::function<QString(DiffPane pane)> suggestedCopyName;
    std::function<bool(DiffPane pane, const QString& destination)> saveCopy;
    std::function<bool(DiffPane pane)> fitsFileEncoding;
    std::function<bool(DiffPane pane)> isDirty;

    // The subject of a model with those members.
    template <class Model> static Subject of(Model& model)
    {
        return { model.session(), model.originalLeftURL(), model.originalRightURL(), model.arePanesSwapped(),
            [&model](DiffPane pane) { return model.suggestedCopyName(pane); },
            [&model](DiffPane pane, const QString& destination) { return model.saveCopy(pane, destination); },
            [&model](DiffPane pane) { return model.fitsFileEncoding(pane); },
            [&model](DiffPane pane) { return model.isDirty(pane); } };
    }
};

// Asks where to save the pane (as shown) and writes its content there. The saved file takes that
// side's place in the comparison (a new session in the same tab) when the pane showed a scratch
// file, or when the pane's text does not fit its file's encoding (the copy is then UTF-8, and the
// edits live on in it); otherwise, and whenever the other pane has unsaved edits that a new
// comparison would drop, the comparison stays as it is.
void saveSide(DiffPane pane, const Subject& model, SessionStore& store, PanelRunner& panels = PanelRunner::standard());

} // namespace PaneSavePicker

} // namespace tavlon
