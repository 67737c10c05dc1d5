#pragma once

#include "Comparison/ComparisonEditorFactory.h"
#include "Comparison/DiffSplitBridge.h"
#include "Panes/PushedEditorHost.h"

#include <functional>
#include <memory>

class QMimeData;

namespace tavlon {

class DiffSettings;
class DiffSplitView;
class FileDiffViewModel;

// The split editor of a two-file comparison as the comparison view places it: a retained host
// around the model's one split view (kept with the model, so text, scroll position, caret and undo
// history survive tab and layout switches), pushed to from the model and the settings after every
// change of either. The split view's events call back into the model: block selection, folds,
// blame commits, edits, focus, pasted images, and the model reads and reverts pane text through it.
class DiffSplitEditor : public PushedEditorHost, public ComparisonEditorViewport {
    Q_OBJECT
public:
    // Stand-ins for what the bridge asks of the comparison: editability, edits, pasted images and
    // the search (its counter, boxes and current hit) go to the model when unset; the theme and
    // review counters are 0 when unset.
    struct Hooks {
        std::function<bool(DiffPane)> isEditable;
        std::function<void(DiffPane)> paneTextDidChange;
        std::function<bool(const QMimeData*, DiffPane)> pasteImage;
        std::function<std::int64_t()> themeGeneration;
        std::function<std::int64_t()> reviewGeneration;
        std::function<std::int64_t()> searchGeneration;
        std::function<std::vector<SearchBox>(DiffPane)> searchHighlights;
        std::function<std::optional<std::int64_t>()> currentSearchHit;
        std::function<std::optional<DiffSplitSource::SearchHit>()> currentSearchHighlight;
    };

    DiffSplitEditor(FileDiffViewModel& model, DiffSettings& settings, Hooks hooks = {}, QWidget* parent = nullptr);
    ~DiffSplitEditor() override;

    // The model's split view, made the first time any editor is built for the model.
    DiffSplitView* splitView() const;
    // The state as the model and the settings have it now.
    DiffSplitState currentState() const;
    // Pushes what changed; runs by itself shortly after model and settings changes.
    void updateNow() override;
    // The left pane's lines on screen, and placing one at the top.
    std::optional<VisibleLines> visibleLeftLines() const override;
    void placeLeftLineAtTop(std::int64_t line) override;
    // The split view kept with a model, if one was made.
    static DiffSplitView* cachedSplitView(const FileDiffViewModel& model);
    // How many times the model-calling closures were installed on split views of a model.
    static int modelHookInstallCount(const FileDiffViewModel& model);

private:
    class Cache;
    class Source;
    class Target;
    Cache& cache() const;
    void createSplitView();

    FileDiffViewModel& model_;
    DiffSettings& settings_;
    Hooks hooks_;
};

} // namespace tavlon
