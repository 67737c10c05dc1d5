#pragma once

#include "Merge/MergeSplitBridge.h"
#include "Panes/PushedEditorHost.h"

#include <functional>

namespace tavlon {

class DiffSettings;
class MergeSplitView;
class MergeViewModel;

// The merge editor as the merge window places it: a retained host around a container the model
// keeps (so leaving the tab and coming back rebuilds nothing: scroll positions, open folds, caret
// and undo history stay), into which the bridge pushes the model's and the settings' values after
// every change. The split view is built by the first update after a load (and again for every new
// load); its gestures call the model and the result controller.
class MergeSplitEditor : public PushedEditorHost {
    Q_OBJECT
public:
    // Stand-ins for the theme store and the search: 0 and nothing when unset.
    struct Hooks {
        std::function<std::int64_t()> themeGeneration;
        std::function<std::int64_t()> searchGeneration;
        std::function<std::int64_t()> searchRevealNonce;
        std::function<std::optional<MergeSplitSource::RowReveal>()> rowReveal;
        std::function<MergeSplitSource::SearchBoxes()> searchBoxes;
    };

    MergeSplitEditor(MergeViewModel& model, DiffSettings& settings, Hooks hooks = {}, QWidget* parent = nullptr);
    ~MergeSplitEditor() override;

    MergeSplitView* splitView() const;
    MergeSplitState currentState() const;
    // Pushes what changed; runs by itself shortly after changes of the model or the settings.
    void updateNow() override;

    // What the model keeps for its editors: the split view, and how many were built for it.
    static MergeSplitView* cachedSplitView(const MergeViewModel& model);
    static int buildCount(const MergeViewModel& model);

private:
    class Cache;
    class Source;
    class Target;
    Cache& cache() const;

    MergeViewModel& model_;
    DiffSettings& settings_;
    Hooks hooks_;
};

} // namespace tavlon
