#include "Merge/MergeSideDocuments.h"

#include "RowModel/DiffDocumentBuilder.h"

#include <algorithm>
#include <future>
#include <vector>

namespace tavlon {

namespace {

// The runs of a plan whose folds are open, in order.
std::vector<CollapseRun> openRuns(const CollapsePlan& plan, const std::unordered_set<std::int64_t>& open)
{
    std::vector<CollapseRun> runs;
    for (const CollapseRun& run : plan.runs()) {
        if (open.contains(run.id))
            runs.push_back(run);
    }
    return runs;
}

} // namespace

MergeSideDocuments::MergeSideDocuments(Sources sources)
    : sources_(std::move(sources))
{
}

std::shared_ptr<const PaneDocument> MergeSideDocuments::folded(bool fluid, bool remote, const CollapsePlan& active,
    const CollapsePlan& all, const std::unordered_set<std::int64_t>& open) const
{
    const auto whole = [&] {
        std::shared_ptr<const PaneDocument> raw = sources_.document ? sources_.document(fluid, remote) : nullptr;
        whole_[fluid ? 1 : 0][remote ? 1 : 0] = raw;
        return raw;
    };
    if (all.runs().empty())
        return whole();
    const MergeSideModel* sideModel = model(fluid);
    const TextFile* text = sources_.sideText ? sources_.sideText(remote) : nullptr;
    // With every run open the pane shows the whole text: it shares the unfolded document's rather
    // than decoding a copy of it on every fold click.
    const std::vector<CollapseRun> opened = openRuns(all, open);
    if (sideModel && text && !active.runs().empty()) {
        const std::vector<DisplayRow>& rows = remote ? sideModel->rightRows : sideModel->leftRows;
        return std::make_shared<const PaneDocument>(
            DiffDocumentBuilder::collapsedPane(rows, active, opened, *text, sources_.language));
    }
    const std::shared_ptr<const PaneDocument> raw = whole();
    if (!raw)
        return raw;
    // The unfolded document lists the open folds itself when they are the runs it was made with:
    // shown as it is, its rows are not copied (a side of millions of rows).
    if (active.runs().empty() && raw->openFolds == CollapsePlan().openFolds(raw->rows, opened))
        return raw;
    return std::make_shared<const PaneDocument>(DiffDocumentBuilder::collapsed(*raw, active, opened));
}

bool MergeSideDocuments::isWhole(const PaneDocument* document, bool remote) const
{
    const std::size_t side = remote ? 1 : 0;
    return document && (document == whole_[0][side].get() || document == whole_[1][side].get());
}

void MergeSideDocuments::refold(const MergeFolds& folds, const std::unordered_set<std::int64_t>& open)
{
    blocksPlan_ = folds.blocks.removingRuns(open);
    fluidLocalPlan_ = folds.fluidLocal.removingRuns(open);
    fluidRemotePlan_ = folds.fluidRemote.removingRuns(open);
    blocksFolds_ = folds.blocks;
    fluidLocalFolds_ = folds.fluidLocal;
    fluidRemoteFolds_ = folds.fluidRemote;
    open_ = open;
    for (auto& arrangement : shown_) {
        arrangement[0].reset();
        arrangement[1].reset();
    }
}

void MergeSideDocuments::adopt(bool fluid, const std::shared_ptr<const PaneDocument> (&documents)[2], const bool (&whole)[2])
{
    for (const std::size_t side : { 0u, 1u }) {
        shown_[fluid ? 1 : 0][side] = documents[side];
        if (whole[side])
            whole_[fluid ? 1 : 0][side] = documents[side];
    }
}

const CollapsePlan& MergeSideDocuments::plan(bool fluid, bool remote) const
{
    if (fluid)
        return remote ? fluidRemotePlan_ : fluidLocalPlan_;
    return blocksPlan_;
}

std::shared_ptr<const PaneDocument> MergeSideDocuments::shown(bool fluid, bool remote) const
{
    // Both block documents fold with one plan, so they keep one row grid.
    const auto make = [this, fluid](bool side) {
        const CollapsePlan& all = fluid ? (side ? fluidRemoteFolds_ : fluidLocalFolds_) : blocksFolds_;
        return folded(fluid, side, plan(fluid, side), all, open_);
    };
    std::shared_ptr<const PaneDocument>(&made)[2] = shown_[fluid ? 1 : 0];
    const bool makes = sources_.document || sources_.sideText;
    if (!made[0] && !made[1] && makes) {
        // The two sides are shown together: the other one is made meanwhile on a thread of its own
        // (with every fold open, each is a whole text).
        auto other = std::async(std::launch::async, [&make, remote] { return make(!remote); });
        made[remote ? 1 : 0] = make(remote);
        made[remote ? 0 : 1] = other.get();
    } else if (!made[remote ? 1 : 0] && makes) {
        made[remote ? 1 : 0] = make(remote);
    }
    return made[remote ? 1 : 0];
}

QStringList MergeSideDocuments::foldLines(bool fluid, bool remote, const FoldRow& fold) const
{
    const MergeSideModel* sideModel = model(fluid);
    if (const TextFile* text = sources_.sideText ? sources_.sideText(remote) : nullptr; sideModel && text)
        return DiffDocumentBuilder::foldedLines(remote ? sideModel->rightRows : sideModel->leftRows, *text, fold);
    const std::shared_ptr<const PaneDocument>& whole = whole_[fluid ? 1 : 0][remote ? 1 : 0];
    QStringList lines;
    if (!whole)
        return lines;
    for (std::int64_t row = std::max<std::int64_t>(fold.hiddenRows.lowerBound, 0);
         row < std::min(fold.hiddenRows.upperBound, whole->rowCount()); ++row) {
        if (!whole->rows[std::size_t(row)].isFiller())
            lines.append(whole->rowText(row));
    }
    return lines;
}

RowRange MergeSideDocuments::sideRows(bool fluid, LineRange lines, bool local) const
{
    const MergeSideModel& model = *this->model(fluid);
    const auto rowOf = [&](std::int64_t line) { return local ? model.rowForLocalLine(line) : model.rowForRemoteLine(line); };
    const CollapsePlan& plan = this->plan(fluid, !local);
    const std::int64_t ra = rowOf(lines.lowerBound);
    if (lines.isEmpty()) {
        if (plan.runs().empty() || ra < 1)
            return { ra, ra };
        const std::int64_t d = plan.displayRow(ra - 1) + 1;
        return { d, d };
    }
    const std::int64_t rz = rowOf(lines.upperBound - 1);
    const std::int64_t start = plan.runs().empty() ? ra : plan.displayRow(ra);
    return { start, start + (std::max(ra, rz + 1) - ra) };
}

} // namespace tavlon
