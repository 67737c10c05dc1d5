#pragma once

#include "Merge/MergeFolds.h"
#include "Merge/MergeSideModel.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/PaneDocument.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

namespace tavlon {

// The side panes' documents as the merge editor shows them: the block arrangement's pair (one row
// grid, folded with one plan) and the fluid arrangement's pair (each side its own rows and plan),
// with the folds the user opened left unfolded; and where a range of a side's lines stands among
// the shown rows. No widgets.
class MergeSideDocuments {
public:
    struct Sources {
        const MergeSideModel* blocksModel = nullptr;
        const MergeSideModel* fluidModel = nullptr;
        std::shared_ptr<const PaneDocument> blocksLocal;
        std::shared_ptr<const PaneDocument> blocksRemote;
        std::shared_ptr<const PaneDocument> fluidLocal;
        std::shared_ptr<const PaneDocument> fluidRemote;
    };

    explicit MergeSideDocuments(Sources sources);

    // Folds the four documents anew: every run of `folds` closed but those in `open`.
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
    std::shared_ptr<const PaneDocument> shownFluidLocal_;
    std::shared_ptr<const PaneDocument> shownFluidRemote_;
};

} // namespace tavlon
