#pragma once

#include <QtWidgets/QWidget>

#include "Settings/DiffViewMode.h"
#include "Comparison/VisibleLines.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace tavlon {

class DiffSettings;
class FileDiffViewModel;
class InlineSpanSource;

// What an editor tells of its position and takes, in lines of the left pane's file: the change
// steps start from what is on screen, and a switch of layout keeps the top line where it was.
class ComparisonEditorViewport {
public:
    virtual ~ComparisonEditorViewport() = default;
    // None while the editor has no document or no height, and while it has not yet shown what the
    // model asked for last (a change to reveal).
    virtual std::optional<VisibleLines> visibleLeftLines() const = 0;
    // Scrolls so that the line (or, when it is folded away or has no row, the next line that
    // shows) is at the top; drops a reveal still waiting for the layout.
    virtual void placeLeftLineAtTop(std::int64_t line) = 0;
};

// Makes the editor that a ready two-file comparison shows for a layout: the split editor for
// `blocks` and `fluid`, the unified pane for `unified`. The editor keeps itself up to date from
// the model and the settings; the comparison view only places it and replaces it when the
// layout changes between two panes and one.
class ComparisonEditorFactory {
public:
    virtual ~ComparisonEditorFactory() = default;
    // A new editor, owned by `parent`.
    virtual QWidget* makeEditor(FileDiffViewModel& model, DiffSettings& settings, DiffViewMode mode, QWidget* parent)
        = 0;

    // Two plain text views side by side (one for the unified layout), each showing the model's
    // document as it is: no gutters, ribbon or scroll sync.
    static ComparisonEditorFactory& plain();
};

// The plain editor: the shown documents of the model in DiffTextViews, with the settings' font,
// tab width, dimming and invisibles.
class PlainComparisonEditor : public QWidget {
    Q_OBJECT
public:
    PlainComparisonEditor(
        FileDiffViewModel& model, DiffSettings& settings, DiffViewMode mode, QWidget* parent = nullptr);
    DiffViewMode mode() const { return mode_; }

private:
    void reload();
    void applySettings();

    FileDiffViewModel& model_;
    DiffSettings& settings_;
    DiffViewMode mode_;
    QList<class DiffTextView*> views_;
    // The span source the views draw with, held until the next reload: the model lets go of its
    // own when it rebuilds, and the views may paint before they are reloaded.
    std::shared_ptr<InlineSpanSource> highlighter_;
};

} // namespace tavlon
