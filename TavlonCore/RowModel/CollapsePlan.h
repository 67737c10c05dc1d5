#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include <QString>

#include "RowModel/DisplayRow.h"
#include "RowModel/RowRange.h"

namespace tavlon {

// A run of unchanged rows of one pane (full numbering) that folds together.
struct CollapseRun {
    RowRange rows;
    std::int64_t id = 0;

    friend bool operator==(const CollapseRun&, const CollapseRun&) = default;
};

// The placeholder of a folded run: the middle row of the three-row band that replaces the run.
struct FoldRow {
    std::int64_t row = 0; // folded numbering
    RowRange gapRows; // the band's 3 rows, folded numbering
    RowRange hiddenRows; // the run's rows, full numbering
    std::int64_t lineCount = 0; // real lines hidden (rows that are not fillers)
    std::int64_t id = 0;

    // "12 unchanged lines", "1 unchanged line".
    QString caption() const;
    // "Show 12 lines", "Show 1 line".
    QString expandCaption() const;

    friend bool operator==(const FoldRow&, const FoldRow&) = default;
};

// A pane's folds looked up by the rows of their bands. One table in row order: a long comparison
// has thousands of folds of three rows each, and a pane is given its folds each time it loads.
class FoldBands {
public:
    FoldBands() = default;
    // Bands are disjoint; a fold whose band is empty or overlaps an earlier one is left out.
    explicit FoldBands(std::span<const FoldRow> folds);
    // The same from a list that lives on (a document's folds): a list already in row order with
    // disjoint, non-empty bands, as a plan makes it, is shared rather than copied.
    explicit FoldBands(std::shared_ptr<const std::vector<FoldRow>> folds);

    // The fold whose band holds the row; null when none does.
    const FoldRow* find(std::int64_t row) const;
    bool contains(std::int64_t row) const { return find(row) != nullptr; }
    // The fold whose band holds the row; throws std::out_of_range when none does.
    const FoldRow& at(std::int64_t row) const;
    bool empty() const { return !folds_ || folds_->empty(); }

private:
    std::shared_ptr<const std::vector<FoldRow>> folds_;
};

// A run the user opened: its rows stay in place and it can be folded again.
struct OpenFold {
    RowRange rows; // folded numbering
    std::int64_t lineCount = 0;
    std::int64_t id = 0;

    // "Hide 12 lines", "Hide 1 line".
    QString caption() const;

    friend bool operator==(const OpenFold&, const OpenFold&) = default;
};

// A pane's rows after a plan was applied.
struct CollapsedRows {
    std::vector<DisplayRow> rows;
    std::vector<FoldRow> folds;
    std::vector<OpenFold> openFolds;

    friend bool operator==(const CollapsedRows&, const CollapsedRows&) = default;
};

// The runs of unchanged rows that fold in one pane, and the row mappings between the full rows and
// the folded rows, where each run of n rows shrinks to a band of 3.
class CollapsePlan {
public:
    // The most context rows kept next to a change; larger stored values are treated as this.
    static constexpr std::int64_t maximumContext = 25;
    // The least run that folds; smaller minimums are raised to it so every run hides a row.
    static constexpr std::int64_t smallestRun = 4;
    // How many rows a folded run keeps.
    static constexpr std::int64_t bandHeight = 3;

    CollapsePlan() = default;
    // The plan from given runs (in row order, each of at least 4 rows).
    explicit CollapsePlan(std::vector<CollapseRun> runs);
    // The plan of a pane of `rowCount` rows whose changes occupy `blocks` (in row order), keeping
    // `context` rows (taken as 0...25) next to each change and folding runs of at least
    // `minimumRun` rows.
    CollapsePlan(
        std::int64_t rowCount, std::span<const RowRange> blocks, std::int64_t context, std::int64_t minimumRun);

    // The shared plan without runs.
    static const CollapsePlan& empty();

    const std::vector<CollapseRun>& runs() const { return runs_; }
    // For each run, how many rows the runs before it remove.
    const std::vector<std::int64_t>& removedBefore() const { return removedBefore_; }
    // How many rows the plan removes.
    std::int64_t hiddenRowCount() const;

    // The plan without the runs whose id is in `ids`; other runs keep their ids.
    CollapsePlan removingRuns(const std::unordered_set<std::int64_t>& ids) const;

    // Full row to folded row; a row inside a run maps to the run's placeholder.
    std::int64_t displayRow(std::int64_t forRow) const;
    // Folded row to full row; the rows of a band map to the first three rows of the run.
    std::int64_t sourceRow(std::int64_t forDisplayRow) const;
    // The folded range of the same length that starts at the folded row of `rows.lowerBound`.
    RowRange displayRows(RowRange rows) const;
    // The run that contains a full row, or nothing.
    std::optional<CollapseRun> run(std::int64_t containing) const;

    // `openRuns`, runs that are not in the plan, as open folds of `rows` (full numbering) in the
    // folded numbering, with the lines each holds.
    std::vector<OpenFold> openFolds(std::span<const DisplayRow> rows, std::span<const CollapseRun> openRuns) const;
    // Folds `rows` (full numbering) and reports `openRuns` as `openFolds` does.
    CollapsedRows collapse(std::span<const DisplayRow> rows, std::span<const CollapseRun> openRuns = {}) const;

    friend bool operator==(const CollapsePlan&, const CollapsePlan&) = default;

private:
    std::vector<CollapseRun> runs_;
    std::vector<std::int64_t> removedBefore_;
};

} // namespace tavlon
