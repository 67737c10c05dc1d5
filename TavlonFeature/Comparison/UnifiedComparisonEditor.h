#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <optional>

#include "Comparison/ComparisonEditorFactory.h"

namespace tavlon {

class DiffSettings;
class FileDiffViewModel;
class UnifiedPaneView;

// The unified editor of a comparison view: hosts the model's cached pane while it exists and keeps
// it up to date from the model and the settings (coalescing bursts of changes into one update on
// the next turn of the event loop). Destroying the editor hands the pane back to the model's
// bridge instead of destroying it.
class UnifiedComparisonEditor : public QWidget, public ComparisonEditorViewport {
    Q_OBJECT
public:
    UnifiedComparisonEditor(FileDiffViewModel& model, DiffSettings& settings, QWidget* parent = nullptr);
    ~UnifiedComparisonEditor() override;

    UnifiedPaneView* pane() const;
    // The theme's change counter; a new value reloads the document in the new colours.
    void setThemeGeneration(std::int64_t generation);
    // Pushes the current inputs now.
    void refresh();
    // The lines of the left file on screen (an added row counts as the left line after it), and
    // placing one at the top.
    std::optional<VisibleLines> visibleLeftLines() const override;
    void placeLeftLineAtTop(std::int64_t line) override;
    bool isRefreshScheduled() const { return refreshScheduled_; }

private:
    void scheduleRefresh();

    QPointer<FileDiffViewModel> model_;
    DiffSettings& settings_;
    QPointer<UnifiedPaneView> pane_;
    std::int64_t themeGeneration_ = 0;
    bool refreshScheduled_ = false;
};

} // namespace tavlon
