/*
 * Works out how many text fragments tall each wrapped row must be so that matching rows take equal
 * height in the two side panes and the result pane. The sides' own counts are kept apart from the
 * heights applied, so each levelling starts again from natural heights. One pass raises side
 * against side, then result against sides, then sides against result, using a table of which side
 * row stands beside each result row. Callers must refresh the kept counts before levelling
 * whenever the sides were loaded or measured anew.
 */
#include "Merge/MergeRowLeveller.h"

#include "Merge/MergeResultController.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeSideDocuments.h"
#include "Merge/MergeSplitView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffSplitView.h"
#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"
#include "Panes/PaneSyntaxHighlighter.h"
#include "Panes/WrappedRowMeasure.h"

#include <algorithm>

namespace tavlon {

namespace {

bool wrapping(const DiffPaneView* pane)
{
    return pane->wrapEnabled() && pane->loadedDocument();
}

} // namespace

MergeRowLeveller::MergeRowLeveller(MergeSplitView& view, const MergeSideDocuments& documents)
    : view_(view)
    , documents_(documents)
{
}

void MergeRowLeveller::takeSideCounts()
{
    localCounts_ = view_.localPane()->fragmentCounts();
    remoteCounts_ = view_.remotePane()->fragmentCounts();
}

void MergeRowLeveller::align(bool remeasure)
{
    if (!view_.wrapEnabled())
        return;
    if (remeasure) {
        ++remeasureCount_;
        for (DiffPaneView* pane : { view_.localPane(), view_.remotePane() }) {
            if (!wrapping(pane))
                continue;
            // The counts are copied straight after measuring, before level() applies shared
            // heights to the same pane.
            pane->measureWrappedRows(pane->loadedDocument(), pane->topRow().row);
            (pane == view_.localPane() ? localCounts_ : remoteCounts_) = pane->fragmentCounts();
        }
    }
    level(true);
}

void MergeRowLeveller::levelWhenAllMeasured()
{
    DiffPaneView* localPane = view_.localPane();
    DiffPaneView* remotePane = view_.remotePane();
    MergeResultPaneView* resultPane = view_.resultPane();
    // A pane still measuring brings its own call.
    if (localPane->isMeasuringInBackground() || remotePane->isMeasuringInBackground()
        || resultPane->isMeasuringInBackground())
        return;
    // The order matters: level(), reached through align(), reads the kept side counts and the
    // result's measured rows, so both are brought up to date first. The connectors come last, when
    // the rows have their new heights.
    view_.keepingTopRows([this, resultPane] {
        takeSideCounts();
        resultPane->applyMeasuredRows();
        align(false);
        view_.refreshConnectors();
    });
}

bool MergeRowLeveller::level(bool reapplySides)
{
    DiffPaneView* localPane = view_.localPane();
    DiffPaneView* remotePane = view_.remotePane();
    MergeResultPaneView* resultPane = view_.resultPane();
    if (!view_.wrapEnabled()) {
        resultPane->setLevelledCounts({});
        return false;
    }
    const bool sidesFluid = view_.loadedSidesFluid();
    // The result stands beside the side grid only in blocks, once its rows are measured at its
    // width.
    const auto resultRows = static_cast<std::int64_t>(resultPane->textView()->rows().size());
    const std::vector<std::int64_t>& resultCounts = resultPane->fragmentCounts();
    const bool measured = static_cast<std::int64_t>(resultCounts.size()) == resultRows;
    const bool levelsResult = measured && view_.displayMode() == DiffViewMode::blocks && !sidesFluid
        && view_.controller() && wrapping(localPane) && wrapping(remotePane);
    // Between an edit of the result and its re-measure, which follows at once, all stays as it is
    // (sides reloaded meanwhile are levelled then).
    if (!measured && !resultCounts.empty()) {
        // In blocks, forgetting the applied heights makes the next call see a difference even with
        // reapplySides false, so the reloaded sides are padded then.
        if (reapplySides)
            sideTargets_.clear();
        return false;
    }
    // Fluid sides have no shared grid, so an empty list stands for it. It differs from a grid with
    // rows applied earlier, so a change from blocks to fluid still reaches the step that clears
    // the padding.
    std::vector<std::int64_t> sides
        = sidesFluid ? std::vector<std::int64_t> {} : DiffSplitView::alignedFragmentCounts(localCounts_, remoteCounts_);
    std::vector<std::int64_t> result;
    if (levelsResult) {
        // A row beside none counts 1, which never raises the other.
        const std::vector<std::int64_t> beside = blockRowsBesideResult();
        const auto inSides = [&sides](std::int64_t row) {
            return row >= 0 && row < static_cast<std::int64_t>(sides.size());
        };
        // Worked through: result counts 2, 1 beside side rows 0, 1 with counts 1, 3 give
        // sidesBeside 1, 3 and a levelled result of 2, 3; carried back, that raises the sides to
        // 2, 3 as well.
        std::vector<std::int64_t> sidesBeside(beside.size(), 1);
        for (std::size_t row = 0; row < beside.size(); ++row) {
            if (inSides(beside[row]))
                sidesBeside[row] = sides[static_cast<std::size_t>(beside[row])];
        }
        result = DiffSplitView::alignedFragmentCounts(resultCounts, sidesBeside);
        std::vector<std::int64_t> resultBeside(sides.size(), 1);
        for (std::size_t row = 0; row < beside.size(); ++row) {
            if (inSides(beside[row]))
                resultBeside[static_cast<std::size_t>(beside[row])] = result[row];
        }
        sides = DiffSplitView::alignedFragmentCounts(sides, resultBeside);
    }
    // Set before the early return below, as the result's heights may change while the sides'
    // stand.
    resultPane->setLevelledCounts(std::move(result));
    if (!reapplySides && sides == sideTargets_)
        return false;
    sideTargets_ = sides;
    for (DiffPaneView* pane : { localPane, remotePane }) {
        if (!wrapping(pane))
            continue;
        const std::vector<std::int64_t>& own = pane == localPane ? localCounts_ : remoteCounts_;
        if (sidesFluid) {
            pane->clearRowPadding();
            pane->applyFragmentCounts(own);
        } else {
            // The natural counts go in beside the shared ones: a row of 1 fragment in a grid row
            // of 3 has 2 to make up.
            pane->padRows(own, sides);
            pane->applyFragmentCounts(sides);
        }
        pane->ruler()->update();
        pane->textView()->viewport()->update();
        if (pane->highlighter())
            pane->highlighter()->applyVisibleRows();
    }
    return true;
}

std::vector<std::int64_t> MergeRowLeveller::blockRowsBesideResult() const
{
    MergeResultPaneView* resultPane = view_.resultPane();
    const MergeResultController* controller = view_.controller();
    const auto resultRows = static_cast<std::int64_t>(resultPane->textView()->rows().size());
    std::vector<std::int64_t> beside(static_cast<std::size_t>(std::max<std::int64_t>(resultRows, 0)), -1);
    if (!controller || !documents_.model(false))
        return beside;
    const MergeSideModel& model = *documents_.model(false);
    const CollapsePlan& plan = documents_.plan(false, false);
    std::vector<bool> folded(beside.size(), false);
    for (const MergeResultPaneView::ClosedFold& fold : resultPane->closedFoldRows()) {
        // Clipped to the result's rows, since each index writes straight into `folded`.
        for (std::int64_t row = std::max<std::int64_t>(fold.rows.lowerBound, 0);
             row < std::min(fold.rows.upperBound, resultRows); ++row)
            folded[static_cast<std::size_t>(row)] = true;
    }
    // Side rows arrive in raw numbering. With no collapsed runs that is also the shown row;
    // otherwise a row inside a run is hidden and keeps -1, and the rest are converted by the plan.
    const auto pair = [&](std::int64_t resultRow, std::optional<std::int64_t> sideRow) {
        if (!sideRow || resultRow < 0 || resultRow >= resultRows || folded[static_cast<std::size_t>(resultRow)])
            return;
        if (plan.runs().empty()) {
            beside[static_cast<std::size_t>(resultRow)] = *sideRow;
        } else if (!plan.run(*sideRow)) {
            beside[static_cast<std::size_t>(resultRow)] = plan.displayRow(*sideRow);
        }
    };
    // The raw rows of a side's lines, or none for no lines.
    const auto rowsOf = [](const LineRowTable& table, LineRange lines) -> std::optional<RowRange> {
        if (lines.isEmpty())
            return std::nullopt;
        const auto first = table.row(lines.lowerBound);
        const auto last = table.row(lines.upperBound - 1);
        if (!first || !last)
            return std::nullopt;
        // Line ranges are half-open, so the last line is upperBound - 1 and the + 1 counts its row
        // in: lines at rows 4 to 6 give 4 up to 7. The max keeps the range from turning negative.
        return RowRange { *first, std::max(*first, *last + 1) };
    };
    const auto& segments = controller->segments();
    const auto& regions = controller->regionLayouts();
    // The next local line to pair. An unchanged segment advances it by its base line count, which
    // is the same on both sides; a decision sets it to the end of its own local range.
    std::int64_t localLine = 0;
    for (std::size_t i = 0; i < std::min(segments.size(), regions.size()); ++i) {
        const MergeSegmentModel& segment = segments[i];
        const RowRange rows = regions[i].rows;
        if (segment.kind.kind == MergeRegionKind::Case::unchanged) {
            // The same lines in both sides and the result, line for line.
            const std::int64_t n = std::min(segment.baseRange.count(), rows.count());
            for (std::int64_t k = 0; k < n; ++k)
                pair(rows.lowerBound + k, model.localLineToRow.row(localLine + k));
            localLine += segment.baseRange.count();
            continue;
        }
        localLine = segment.localRange.upperBound;
        // A decision's block: the rows of both sides' lines, fillers included.
        const auto local = rowsOf(model.localLineToRow, segment.localRange);
        const auto remote = rowsOf(model.remoteLineToRow, segment.remoteRange);
        if (!local && !remote)
            continue;
        // The span covers both sides' rows: local 10 up to 13 and remote 13 up to 15 make 10 up to
        // 15. A result of 3 rows then pairs with 10, 11 and 12, and rows 13 and 14 stand beside
        // nothing.
        const RowRange block = local && remote
            ? RowRange { std::min(local->lowerBound, remote->lowerBound), std::max(local->upperBound, remote->upperBound) }
            : (local ? *local : *remote);
        const std::int64_t n = std::min(block.count(), rows.count());
        for (std::int64_t k = 0; k < n; ++k)
            pair(rows.lowerBound + k, block.lowerBound + k);
    }
    return beside;
}

} // namespace tavlon
