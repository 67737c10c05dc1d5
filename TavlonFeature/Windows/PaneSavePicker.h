#pragma once

#include <QtCore/QString>

#include <functional>

#include "RowModel/DiffPane.h"
#include "Sessions/ComparisonSession.h"
#include "Windows/OpenPanels.h"

namespace tavlon {

class SessionStore;

namespace PaneSavePicker {

// What saving a pane needs of a two-file comparison model (FileDiffViewModel): its session,
// the files of the request's two sides, whether the panes show them swapped, the suggested
// name of a pane's copy and the writing of a pane's current content (which reports its own
// failures).
struct Subject {
    ComparisonSession session;
    QString originalLeftURL;
    QString originalRightURL;
    bool isSwapped = false;
    std::function<QString(DiffPane pane)> suggestedCopyName;
    std::function<bool(DiffPane pane, const QString& destination)> saveCopy;

    // The subject of a model with those members.
    template <class Model> static Subject of(Model& model)
    {
        return { model.session(), model.originalLeftURL(), model.originalRightURL(), model.arePanesSwapped(),
            [&model](DiffPane pane) { return model.suggestedCopyName(pane); },
            [&model](DiffPane pane, const QString& destination) { return model.saveCopy(pane, destination); } };
    }
};

// Asks where to save the pane (as shown) and writes its content there. When the pane showed a
// scratch file, the saved file takes that side's place in the comparison (a new session in the
// same tab); otherwise the comparison stays as it is.
void saveSide(DiffPane pane, const Subject& model, SessionStore& store, PanelRunner& panels = PanelRunner::standard());

} // namespace PaneSavePicker

} // namespace tavlon
