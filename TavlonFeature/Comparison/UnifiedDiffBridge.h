#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

#include "Comparison/UnifiedDiffInputs.h"
#include "Comparison/UnifiedDiffRecord.h"
#include "Comparison/UnifiedSearchState.h"

namespace tavlon {

class FileDiffViewModel;
class UnifiedPaneView;

// Keeps one comparison's unified pane and the record of what was pushed into it, for the life of
// the model (it is a child of the model), so that leaving the unified layout and coming back, or
// rebuilding the view around it, reuses the laid-out pane. `update` pushes only what changed since
// the last push, in a fixed order: dimming, blame, line numbers, tab width, invisibles, font,
// content (with a block reveal that waits for the new text's layout), the current block or a
// block reveal, a line reveal, search.
class UnifiedDiffBridge : public QObject {
    Q_OBJECT
public:
    // The bridge of a model, made on first use.
    static UnifiedDiffBridge& of(FileDiffViewModel& model);
    // The bridge of a model if one was made.
    static UnifiedDiffBridge* existing(const FileDiffViewModel& model);

    explicit UnifiedDiffBridge(FileDiffViewModel& model);
    ~UnifiedDiffBridge() override;

    // The cached pane, made and wired to the model first when there is none (with the inputs'
    // font, line numbers, invisibles and tab width).
    UnifiedPaneView* pane(const UnifiedDiffInputs& inputs);
    UnifiedPaneView* cachedPane() const;
    // Pushes what changed since the last push; makes the pane first when needed.
    void update(const UnifiedDiffInputs& inputs);
    const UnifiedDiffRecord& record() const { return record_; }

    // Reads the search hits of the unified column when the search counter moved; the model's own
    // (or linked) search until replaced, none: no hits.
    std::function<UnifiedSearchState()> searchSource;

private:
    void wire(UnifiedPaneView& pane);
    void reloadForMetrics(UnifiedPaneView& pane);
    void applyLineNumbers(UnifiedPaneView& pane, bool shown);

    QPointer<FileDiffViewModel> model_;
    QPointer<UnifiedPaneView> pane_;
    UnifiedDiffRecord record_;
};

} // namespace tavlon
