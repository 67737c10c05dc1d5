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

// The change map's marks: one per decision, over its result rows, in its role's colour (each
// colour resolved once: resolving reads the appearance and converts the colour).
std::vector<ChangeMapView::Mark> changeMapMarks(const std::vector<MergeRegionLayout>& regions)
{
    std::optional<QColor> added;
    std::optional<QColor> changed;
    std::optional<QColor> conflict;
    std::optional<QColor> done;
    const auto once = [](std::optional<QColor>& color, const auto& dynamic) -> const QColor& {
        if (!color)
            color = dynamic.current();
        return *color;
    };
    std::vector<ChangeMapView::Mark> marks;
    for (const MergeRegionLayout& region : regions) {
        if (!region.decisionID || region.role == MergeDecisionRole::unchanged)
            continue;
        QColor color;
        switch (region.role) {
        case MergeDecisionRole::addition:
            color = once(added, DiffPalette::addedMark());
            break;
        case MergeDecisionRole::change:
            color = once(changed, DiffPalette::changedMark());
            break;
        case MergeDecisionRole::conflictUnresolved:
            color = once(conflict, MergePalette::conflictInk());
            break;
        default:
            color = once(done, MergePalette::doneInk());
            break;
        }
        marks.push_back({ region.rows, RowKind::changed, color });
    }
    return marks;
}

} // namespace

MergeConnections::MergeConnections(MergeSplitView& view)
    : view_(view)
{
}

std::optional<std::int64_t> MergeConnections::changeMapIndex(std::int64_t decisionID) const
{
    const MergeResultController* controller = view_.controller();
    if (!controller)
        return std::nullopt;
    std::int64_t index = 0;
    for (const MergeRegionLayout& region : controller->regionLayouts()) {
        if (!region.decisionID)
            continue;
        if (*region.decisionID == decisionID)
            return index;
        ++index;
    }
    return std::nullopt;
}

void MergeConnections::updateChangeMap()
{
    const MergeResultController* controller = view_.controller();
    if (!controller)
        return;
    ChangeMapView* changeMap = view_.changeMap();
    changeMap->marks = changeMapMarks(controller->regionLayouts());
    changeMap->rowGeometry = view_.resultPane()->rowGeometry();
    // Marks count only decisions, as the index does.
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
    DiffPaneView* localPane = view_.localPane();
    DiffPaneView* remotePane = view_.remotePane();
    MergeResultPaneView* resultPane = view_.resultPane();
    std::vector<MergeRibbonView::Connection> left;
    std::vector<MergeRibbonView::Connection> right;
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
        blockPairs.emplace_back(localRows.lowerBound, decision.resultRows.lowerBound);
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
    MergeRibbonView* leftRibbon = view_.leftRibbon();
    MergeRibbonView* rightRibbon = view_.rightRibbon();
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
