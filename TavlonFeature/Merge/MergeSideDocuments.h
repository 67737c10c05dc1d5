#pragma once

#include "Merge/MergeFolds.h"
#include "Merge/MergeSideModel.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/PaneDocument.h"
#include "TextFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

namespace tavlon {

// The side panes' documents as the merge editor shows them: the block arrangement's pair (one row
// grid, folded with one plan) and the fluid arrangement's pair (each side its own rows and plan),
// with the folds the user opened left unfolded; and where a range of a side's lines stands among
// the shown rows. A folded document is decoded straight from its side's text, so the lines a fold
// hides are never decoded and no side's whole text is held again as UTF-16 beside it; a side's
// unfolded document is asked of its source only when a pane shows no closed fold, and then shared.
// Each arrangement's pair is made only once it is shown. No widgets.
class MergeSideDocuments {
public:
    struct Sources {
        const MergeSideModel* blocksModel = nullptr;
        const MergeSideModel* fluidModel = nullptr;
        // The unfolded document of one side in one arrangement; none without it.
        std::function<std::shared_ptr<const PaneDocument>(bool fluid, bool remote)> document;
        // The text a side's rows show (the same the unfolded documents are built from, alive as long
        // as these documents are asked for); none without it, and then folded documents are folded
        // from the unfolded ones.
        std::function<const TextFile*(bool remote)> sideText;
        std::optional<SyntaxLanguage> language;
    };

    explicit MergeSideDocuments(Sources sources);

    // Folds the documents anew: every run of `folds` closed but those in `open` (each pair when
    // next shown).
    void refold(const MergeFolds& folds, const std::unordered_set<std::int64_t>& open);
    // Takes one arrangement's pair as made ahead for the folds of the last `refold` (by documents of
    // the same sources); `whole` tells those that are the sides' unfolded documents.
    void adopt(bool fluid, const std::shared_ptr<const PaneDocument> (&documents)[2], const bool (&whole)[2]);

    // The side model, the plan and the shown document of one arrangement.
    const MergeSideModel* model(bool fluid) const { return fluid ? sources_.fluidModel : sources_.blocksModel; }
    const CollapsePlan& plan(bool fluid, bool remote) const;
    std::shared_ptr<const PaneDocument> shown(bool fluid, bool remote) const;

    // Whether `document` is a side's unfolded document (of either arrangement) as its source made
    // it: every line of the side in order, between filler rows. Such documents of one side show the
    // same lines.
    bool isWhole(const PaneDocument* document, bool remote) const;

    // The lines of a side a fold of one arrangement hides, read from the side's text (or its
    // unfolded document); none when neither is at hand.
    QStringList foldLines(bool fluid, bool remote, const FoldRow& fold) const;

    // The shown rows of a range of local (or remote) lines in one arrangement; an empty range
    // stands where its lines would start.
    RowRange sideRows(bool fluid, LineRange lines, bool local) const;

private:
    // One side's shown document in one arrangement: `active` is its plan with the open runs
    // removed, `all` the plan with every run.
    std::shared_ptr<const PaneDocument> folded(bool fluid, bool remote, const CollapsePlan& active,
        const CollapsePlan& all, const std::unordered_set<std::int64_t>& open) const;

    Sources sources_;
    CollapsePlan blocksPlan_;
    CollapsePlan fluidLocalPlan_;
    CollapsePlan fluidRemotePlan_;
    // The fold plans with every run closed, the runs opened, and the shown documents once made, by
    // arrangement (blocks, fluid) and side (local, remote).
    CollapsePlan blocksFolds_;
    CollapsePlan fluidLocalFolds_;
    CollapsePlan fluidRemoteFolds_;
    std::unordered_set<std::int64_t> open_;
    mutable std::shared_ptr<const PaneDocument> shown_[2][2];
    // The unfolded documents handed out, by arrangement (blocks, fluid) and side (local, remote):
    // each element is written only by the thread making that side's document.
    mutable std::shared_ptr<const PaneDocument> whole_[2][2];
};

} // namespace tavlon
