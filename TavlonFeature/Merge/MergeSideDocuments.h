#pragma once

#include "Merge/MergeFolds.h"
#include "Merge/MergeSideModel.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/PaneDocument.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>

namespace tavlon {

// The side panes' documents as the merge editor shows them: the block arrangement's pair (one row
// grid, folded with one plan) and the fluid arrangement's pair (each side its own rows and plan),
// with the folds the user opened left unfolded; and where a range of a side's lines stands among
// the shown rows. The fluid pair, each holding a side's whole text again, is asked of its source
// and folded only once it is shown. No widgets.
class MergeSideDocuments {
public:
    struct Sources {
        const MergeSideModel* blocksModel = nullptr;
        const MergeSideModel* fluidModel = nullptr;
        std::shared_ptr<const PaneDocument> blocksLocal;
        std::shared_ptr<const PaneDocument> blocksRemote;
        // The fluid arrangement's unfolded document of one side; none without it.
        std::function<std::shared_ptr<const PaneDocument>(bool remote)> fluidDocument;
    };

    explicit MergeSideDocuments(Sources sources);

    // Folds the documents anew: every run of `folds` closed but those in `open` (the fluid pair
    // when next shown).
    void refold(const MergeFolds& folds, const std::unordered_set<std::int64_t>& open);

    // The side model, the plan and the shown document of one arrangement.
    const MergeSideModel* model(bool fluid) const { return fluid ? sources_.fluidModel : sources_.blocksModel; }
    const CollapsePlan& plan(bool fluid, bool remote) const;
    std::shared_ptr<const PaneDocument> shown(bool fluid, bool remote) const;

    // The shown rows of a range of local (or remote) lines in one arrangement; an empty range
    // stands where its lines would start.
    RowRange sideRows(bool fluid, LineRange lines, bool local) const;

private:
    Sources sources_;
    CollapsePlan blocksPlan_;
    CollapsePlan fluidLocalPlan_;
    CollapsePlan fluidRemotePlan_;
    std::shared_ptr<const PaneDocument> shownBlocksLocal_;
    std::shared_ptr<const PaneDocument> shownBlocksRemote_;
    // The fluid arrangement's fold plans with every run closed, the runs opened, and its shown
    // documents once made.
    CollapsePlan fluidLocalFolds_;
    CollapsePlan fluidRemoteFolds_;
    std::unordered_set<std::int64_t> open_;
    mutable std::shared_ptr<const PaneDocument> shownFluid_[2];
};

} // namespace tavlon
