#include "Merge/MergeConnections.h"

#include "Syntax/MergePalette.h"
#include "Merge/MergeResultController.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeScrollSync.h"
#include "Merge/MergeSplitView.h"
#include "Panes/ChangeMapView.h"
#include "Panes/DiffPaneView.h"
#include "Syntax/DiffPalette.h"

#include <unordered_map>
#include <vector>

namespace tavlon {

namespace {

} // namespace

MergeConnections::MergeConnections(MergeSplitView& view)
    : view_(view)
{
}

std::optional<std::int64_t> MergeConnections::changeMapIndex(std::int64_t decisionID) const
{
    // Marks count only decisions, in text order, as the decisions' layouts do.
    const MergeResultController* controller = view_.controller();
    if (!controller)
        return std::nullopt;
    const auto index = controller->decisionIndex(decisionID);
    return index ? std::optional<std::int64_t>(std::int64_t(*index)) : std::nullopt;
}

MergeConnections::Inputs MergeConnections::currentInputs() const
{
    Inputs inputs;
    inputs.controller = view_.controller();
    inputs.layouts = inputs.controller ? inputs.controller->layoutsGeneration() : 0;
    inputs.mode = view_.displayMode();
    inputs.sideLoad = view_.sideLoadCount();
    inputs.local = view_.localPane()->rowGeometry().identity();
    inputs.remote = view_.remotePane()->rowGeometry().identity();
    inputs.result = view_.resultPane()->rowGeometry().identity();
    inputs.viewHeight = view_.localPane()->height();
    inputs.localDocument = view_.localPane()->loadedDocument().get();
    inputs.remoteDocument = view_.remotePane()->loadedDocument().get();
    inputs.closedFolds = view_.resultPane()->closedFoldRows();
    return inputs;
}

void MergeConnections::forget()
{
    madeFrom_.reset();
    marksMadeFrom_.reset();
}

MergeConnections::MarkColors MergeConnections::markColors()
{
    // Each resolved once a refresh: resolving reads the appearance and converts the colour.
    return { DiffPalette::addedMark().current(), DiffPalette::changedMark().current(), MergePalette::conflictInk().current(),
        MergePalette::doneInk().current() };
}

void MergeConnections::writeMarks(const std::vector<MergeResultController::DecisionLayout>& decisions,
    const MarkColors& colors, bool keepColors, std::vector<ChangeMapView::Mark>& marks)
{
    // One mark per decision that is not unchanged, over its result rows, in its role's colour.
    // Written over the marks there are (a long merge's are megabytes, and an edit recolours one
    // of them at most): the rows of each, the colour where the role changed.
    if (!keepColors)
        marks.clear();
    markRoles_.resize(marks.size());
    std::size_t count = 0;
    for (const MergeResultController::DecisionLayout& decision : decisions) {
        if (decision.role == MergeDecisionRole::unchanged)
            continue;
        if (count < marks.size() && markRoles_[count] == decision.role) {
            marks[count++].rows = decision.resultRows;
            continue;
        }
        QColor color;
        switch (decision.role) {
        case MergeDecisionRole::addition:
            color = colors.added;
            break;
        case MergeDecisionRole::change:
            color = colors.changed;
            break;
        case MergeDecisionRole::conflictUnresolved:
            color = colors.conflict;
            break;
        default:
            color = colors.done;
            break;
        }
        ChangeMapView::Mark mark { decision.resultRows, RowKind::changed, color };
        if (count < marks.size()) {
            marks[count] = std::move(mark);
            markRoles_[count] = decision.role;
        } else {
            marks.push_back(std::move(mark));
            markRoles_.push_back(decision.role);
        }
        ++count;
    }
    marks.resize(count);
    markRoles_.resize(count);
}

void MergeConnections::updateChangeMap()
{
    const MergeResultController* controller = view_.controller();
    if (!controller)
        return;
    ChangeMapView* changeMap = view_.changeMap();
    MarkInputs inputs { controller, controller->layoutsGeneration(), view_.resultPane()->rowGeometry().identity(), markColors() };
    if (inputs != marksMadeFrom_) {
        const bool keepColors = marksMadeFrom_ && marksMadeFrom_->controller == controller && marksMadeFrom_->colors == inputs.colors;
        writeMarks(controller->decisionLayouts(), inputs.colors, keepColors, changeMap->marks);
        ++changeMap->marksVersion;
        changeMap->rowGeometry = view_.resultPane()->rowGeometry();
        marksMadeFrom_ = std::move(inputs);
    }
    const std::optional<std::int64_t> current = view_.currentDecisionID();
    changeMap->currentBlock = current ? changeMapIndex(*current) : std::nullopt;
    changeMap->update();
}

const MergeConnections::SideRows& MergeConnections::sideRowsOf(
    std::size_t index, const MergeResultController::DecisionLayout& decision)
{
    const bool fluid = view_.displayMode() == DiffViewMode::fluid;
    if (view_.sideLoadCount() != sideRowsLoad_ || fluid != sideRowsFluid_) {
        sideRows_.clear();
        sideRowsLoad_ = view_.sideLoadCount();
        sideRowsFluid_ = fluid;
    }
    if (index >= sideRows_.size())
        sideRows_.resize(index + 1, SideRows { -1, {}, {} });
    SideRows& rows = sideRows_[index];
    // The decisions are the same ones in the same order for the whole merge; the id guards that.
    if (rows.id != decision.id)
        rows = { decision.id, view_.sideRows(decision.localRange, true), view_.sideRows(decision.remoteRange, false) };
    return rows;
}

void MergeConnections::refresh()
{
    updateChangeMap();
    const MergeResultController* controller = view_.controller();
    if (view_.displayMode() == DiffViewMode::unified || !controller)
        return;
    Inputs inputs = currentInputs();
    if (inputs == madeFrom_)
        return;
    madeFrom_ = std::move(inputs);
    DiffPaneView* localPane = view_.localPane();
    DiffPaneView* remotePane = view_.remotePane();
    MergeResultPaneView* resultPane = view_.resultPane();
    MergeRibbonView* leftRibbon = view_.leftRibbon();
    MergeRibbonView* rightRibbon = view_.rightRibbon();
    // Made again in the room of the last ones (hundreds of thousands of decisions' connections).
    std::vector<MergeRibbonView::Connection> left = std::move(leftRibbon->connections);
    std::vector<MergeRibbonView::Connection> right = std::move(rightRibbon->connections);
    left.clear();
    right.clear();
    std::vector<MergeScrollSync::RowPair> blockPairs;
    std::vector<MergeScrollSync::RowPair> localPairs;
    std::vector<MergeScrollSync::RowPair> remotePairs;
    std::vector<MergeScrollSync::TallBlock> tallBlocks;
    const bool blocks = view_.displayMode() != DiffViewMode::fluid;
    const RowGeometry& sides = localPane->rowGeometry();
    // Each side's own lines of a tall block are placed by that side's rows: levelled, both sides
    // hold the same rows, but a side that laid a guessed row out at its true height (while the
    // measures are on their way) is not level with the other until they are in.
    const RowGeometry& localRowsAt = localPane->rowGeometry();
    const RowGeometry& remoteRowsAt = remotePane->rowGeometry();
    const RowGeometry& results = resultPane->rowGeometry();
    tallBlocksViewHeight_ = localPane->height();
    const std::vector<MergeResultController::DecisionLayout>& decisions = controller->decisionLayouts();
    // Sized once: grown pair by pair, hundreds of thousands of decisions leave copy after copy.
    for (auto* connections : { &left, &right })
        connections->reserve(decisions.size());
    for (auto* pairs : { &blockPairs, &localPairs, &remotePairs })
        pairs->reserve(decisions.size());
    for (std::size_t index = 0; index < decisions.size(); ++index) {
        const MergeResultController::DecisionLayout& decision = decisions[index];
        const SideRows& kept = sideRowsOf(index, decision);
        const RowRange localRows = kept.local;
        const RowRange remoteRows = kept.remote;
        if (decision.contributesLocal)
            left.push_back({ localRows, decision.resultRows, decision.id, decision.role });
        if (decision.contributesRemote)
            right.push_back({ decision.resultRows, remoteRows, decision.id, decision.role });
        // Both sides share the block's rows, and either side's lines may come first in it (a
        // remote replacement stands above the local copy of the line it replaced): the block's
        // first row is what meets the decision's first result row.
        blockPairs.emplace_back(std::min(localRows.lowerBound, remoteRows.lowerBound), decision.resultRows.lowerBound);
        localPairs.emplace_back(localRows.lowerBound, decision.resultRows.lowerBound);
        remotePairs.emplace_back(remoteRows.lowerBound, decision.resultRows.lowerBound);
        // A block (the local lines, then the remote ones) taller than the side panes' view.
        const double blockTop = sides.top(std::min(localRows.lowerBound, remoteRows.lowerBound));
        const double blockBottom = sides.top(std::max(localRows.upperBound, remoteRows.upperBound));
        if (blocks && tallBlocksViewHeight_ > 1 && blockBottom - blockTop > tallBlocksViewHeight_
            && !decision.resultRows.isEmpty())
            tallBlocks.push_back({ results.top(decision.resultRows.lowerBound), results.top(decision.resultRows.upperBound),
                localRowsAt.top(localRows.lowerBound), localRowsAt.top(localRows.upperBound),
                remoteRowsAt.top(remoteRows.lowerBound), remoteRowsAt.top(remoteRows.upperBound) });
    }
    // Closed folds meet their bands in the side panes.
    const auto gaps = [](const std::shared_ptr<const PaneDocument>& document) {
        std::unordered_map<std::int64_t, RowRange> byID;
        if (document) {
            for (const FoldRow& fold : document->folds)
                byID.try_emplace(fold.id, fold.gapRows);
        }
        return byID;
    };
    const auto localGaps = gaps(localPane->loadedDocument());
    const auto remoteGaps = gaps(remotePane->loadedDocument());
    for (const MergeResultPaneView::ClosedFold& fold : resultPane->closedFoldRows()) {
        if (const auto gap = localGaps.find(fold.id); gap != localGaps.end()) {
            for (auto* pairs : { &blockPairs, &localPairs }) {
                pairs->emplace_back(gap->second.lowerBound, fold.rows.lowerBound);
                pairs->emplace_back(gap->second.upperBound, fold.rows.upperBound);
            }
        }
        if (const auto gap = remoteGaps.find(fold.id); gap != remoteGaps.end()) {
            remotePairs.emplace_back(gap->second.lowerBound, fold.rows.lowerBound);
            remotePairs.emplace_back(gap->second.upperBound, fold.rows.upperBound);
        }
    }
    leftRibbon->connections = std::move(left);
    rightRibbon->connections = std::move(right);
    leftRibbon->leftGeometry = localPane->rowGeometry();
    leftRibbon->rightGeometry = resultPane->rowGeometry();
    rightRibbon->leftGeometry = resultPane->rowGeometry();
    rightRibbon->rightGeometry = remotePane->rowGeometry();
    leftRibbon->update();
    rightRibbon->update();
    MergeScrollSync* sync = view_.scrollSync();
    sync->resultGeometry = resultPane->rowGeometry();
    if (view_.displayMode() == DiffViewMode::fluid) {
        sync->fluid = true;
        sync->localGeometry = localPane->rowGeometry();
        sync->remoteGeometry = remotePane->rowGeometry();
        sync->setFluidAnchors(std::move(localPairs), std::move(remotePairs));
    } else {
        sync->fluid = false;
        sync->sideGeometry = localPane->rowGeometry();
        sync->setBlockAnchors(std::move(blockPairs), std::move(tallBlocks));
    }
}

bool MergeConnections::viewHeightChanged() const
{
    return view_.localPane()->height() != tallBlocksViewHeight_;
}

} // namespace tavlon
