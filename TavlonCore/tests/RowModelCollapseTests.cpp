// Collapse plans: which unchanged runs fold, the row mappings both ways, applying a plan to a
// pane's rows, open folds and the captions.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>

#include "RowModel/CollapsePlan.h"

using namespace tavlon;

namespace {

std::vector<DisplayRow> contextRows(std::int64_t count)
{
    std::vector<DisplayRow> rows;
    for (std::int64_t i = 0; i < count; ++i)
        rows.push_back(DisplayRow::source(i, RowKind::context));
    return rows;
}

// 100 rows with one change over rows 50..52, context 3, minimum 10.
CollapsePlan examplePlan()
{
    const std::vector<RowRange> blocks = { { 50, 52 } };
    return CollapsePlan(100, blocks, 3, 10);
}

std::vector<RowRange> runRanges(const CollapsePlan& plan)
{
    std::vector<RowRange> ranges;
    for (const CollapseRun& run : plan.runs())
        ranges.push_back(run.rows);
    return ranges;
}

} // namespace

TEST(RowModelCollapsePlan, RunsBetweenChangesLessTheContext)
{
    const CollapsePlan plan = examplePlan();
    EXPECT_EQ(plan.runs(), (std::vector<CollapseRun> { { { 0, 47 }, 0 }, { { 55, 100 }, 1 } }));
    EXPECT_EQ(plan.removedBefore(), (std::vector<std::int64_t> { 0, 44 }));
    EXPECT_EQ(plan.hiddenRowCount(), 86);
    EXPECT_EQ(plan.collapse(contextRows(100)).rows.size(), 14u);
}

TEST(RowModelCollapsePlan, RowMappingsBothWays)
{
    const CollapsePlan plan = examplePlan();
    const std::pair<std::int64_t, std::int64_t> forward[]
        = { { 0, 1 }, { 10, 1 }, { 46, 1 }, { 47, 3 }, { 50, 6 }, { 54, 10 }, { 55, 12 }, { 60, 12 }, { 99, 12 } };
    for (const auto& [full, folded] : forward)
        EXPECT_EQ(plan.displayRow(full), folded) << full;
    const std::pair<std::int64_t, std::int64_t> back[]
        = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 47 }, { 6, 50 }, { 11, 55 }, { 12, 56 }, { 13, 57 } };
    for (const auto& [folded, full] : back)
        EXPECT_EQ(plan.sourceRow(folded), full) << folded;
    EXPECT_EQ(plan.displayRows({ 50, 52 }), (RowRange { 6, 8 }));
    EXPECT_EQ(plan.run(30), (CollapseRun { { 0, 47 }, 0 }));
    EXPECT_EQ(plan.run(50), std::nullopt);
    EXPECT_EQ(plan.run(100), std::nullopt);
}

TEST(RowModelCollapsePlan, MinimumRunAndEdges)
{
    struct Case {
        const char* name;
        std::int64_t rowCount;
        std::vector<RowRange> blocks;
        std::int64_t minimum;
        std::vector<RowRange> expected;
    };
    const Case cases[] = {
        { "gap of exactly the minimum folds", 40, { { 13, 15 } }, 10, { { 0, 10 }, { 18, 40 } } },
        { "gap one row shorter does not", 40, { { 12, 14 } }, 10, { { 17, 40 } } },
        { "no blocks, 20 rows", 20, {}, 10, { { 0, 20 } } },
        { "no blocks, 9 rows", 9, {}, 10, {} },
        { "minimum 2 acts as 4", 4, {}, 2, { { 0, 4 } } },
        { "minimum 2, 3 rows", 3, {}, 2, {} },
        { "change at the very end", 30, { { 28, 30 } }, 10, { { 0, 25 } } },
        { "adjacent blocks keep no run between them", 40, { { 10, 12 }, { 12, 14 } }, 4, { { 0, 7 }, { 17, 40 } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(runRanges(CollapsePlan(c.rowCount, c.blocks, 3, c.minimum)), c.expected) << c.name;

    EXPECT_EQ(CollapsePlan(20, {}, 3, 10).collapse(contextRows(20)).rows.size(), 3u);
    EXPECT_EQ(CollapsePlan(0, {}, 3, 10), CollapsePlan::empty());
    EXPECT_EQ(CollapsePlan(-5, std::vector<RowRange> { { 0, 2 } }, 3, 10), CollapsePlan::empty());
}

TEST(RowModelCollapsePlan, StoredContextOutsideItsRangeIsClamped)
{
    // A negative context would reach into the change and fold it away; a huge one would overflow.
    const std::vector<RowRange> blocks = { { 50, 52 } };
    for (std::int64_t context : { std::int64_t { -3 }, std::numeric_limits<std::int64_t>::min() }) {
        const CollapsePlan plan(100, blocks, context, 10);
        EXPECT_EQ(runRanges(plan), (std::vector<RowRange> { { 0, 50 }, { 52, 100 } })) << context;
    }
    for (std::int64_t context : { std::int64_t { 26 }, std::numeric_limits<std::int64_t>::max() }) {
        const CollapsePlan plan(100, blocks, context, 10);
        EXPECT_EQ(runRanges(plan), (std::vector<RowRange> { { 0, 25 }, { 77, 100 } })) << context;
    }
    EXPECT_EQ(
        CollapsePlan(100, blocks, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max())
            .runs(),
        std::vector<CollapseRun> {});
}

TEST(RowModelCollapsePlan, EmptyBlockAtTheTopKeepsItsContext)
{
    // In the fluid layout an insertion at the top of the file is an empty range at row 0 of the
    // left pane; the rows right after it are next to a change and stay visible.
    const std::vector<RowRange> blocks = { { 0, 0 } };
    EXPECT_EQ(runRanges(CollapsePlan(30, blocks, 3, 10)), (std::vector<RowRange> { { 3, 30 } }));
}

TEST(RowModelCollapsePlan, CollapseReplacesRunsByBands)
{
    // Rows 0..12 with fillers at 2 and 3; runs over 0..5 (4 real lines) and 9..13, the last one
    // reaching past the rows.
    std::vector<DisplayRow> rows = contextRows(12);
    rows[2] = rows[3] = DisplayRow::filler();
    const CollapsePlan plan(std::vector<CollapseRun> { { { 0, 6 }, 4 }, { { 8, 13 }, 9 } });
    const CollapsedRows collapsed = plan.collapse(rows);

    EXPECT_EQ(
        collapsed.folds, (std::vector<FoldRow> { { 1, { 0, 3 }, { 0, 6 }, 4, 4 }, { 6, { 5, 8 }, { 8, 13 }, 4, 9 } }));
    const std::vector<DisplayRow> expected = { DisplayRow::filler(), DisplayRow::filler(), DisplayRow::filler(),
        rows[6], rows[7], DisplayRow::filler(), DisplayRow::filler(), DisplayRow::filler() };
    EXPECT_EQ(collapsed.rows, expected);
    EXPECT_TRUE(collapsed.openFolds.empty());

    EXPECT_EQ(CollapsePlan::empty().collapse(rows).rows, rows);
}

TEST(RowModelCollapsePlan, FoldBandsFindTheFoldOfEachBandRow)
{
    // Folds out of order, one with an empty band and one overlapping an earlier band.
    const std::vector<FoldRow> folds = { { 11, { 10, 13 }, {}, 5, 2 }, { 1, { 0, 3 }, {}, 4, 1 },
        { 20, { 20, 20 }, {}, 0, 3 }, { 12, { 12, 15 }, {}, 6, 4 }, { 31, { 30, 33 }, {}, 7, 5 } };
    const FoldBands bands(folds);
    // The same list handed over as a document's own: it is not in band order, so it is cleaned the same way.
    const FoldBands sharedBands(std::make_shared<const std::vector<FoldRow>>(folds));
    struct Case {
        std::int64_t row;
        std::optional<std::int64_t> id;
    };
    const std::vector<Case> cases = { { -1, {} }, { 0, 1 }, { 2, 1 }, { 3, {} }, { 9, {} }, { 10, 2 }, { 12, 2 },
        { 13, {} }, { 14, {} }, { 20, {} }, { 29, {} }, { 30, 5 }, { 32, 5 }, { 33, {} },
        { std::numeric_limits<std::int64_t>::max(), {} } };
    for (const FoldBands* table : { &bands, &sharedBands })
        for (const Case& c : cases) {
            const FoldRow* fold = table->find(c.row);
            EXPECT_EQ(fold ? std::optional(fold->id) : std::nullopt, c.id) << c.row;
            EXPECT_EQ(table->contains(c.row), c.id.has_value()) << c.row;
        }
    EXPECT_EQ(bands.at(31), folds[4]);
    EXPECT_EQ(sharedBands.at(31), folds[4]);

    // A list in band order is used as it is, and it lives as long as the bands do.
    auto ordered = std::make_shared<const std::vector<FoldRow>>(
        std::vector<FoldRow> { { 1, { 0, 3 }, {}, 4, 1 }, { 11, { 10, 13 }, {}, 5, 2 } });
    const FoldRow* second = &(*ordered)[1];
    const FoldBands borrowed(std::move(ordered));
    EXPECT_EQ(borrowed.find(12), second);
    EXPECT_TRUE(FoldBands(std::shared_ptr<const std::vector<FoldRow>>()).empty());
    EXPECT_THROW((void)bands.at(5), std::out_of_range);
    EXPECT_TRUE(FoldBands().empty());
    EXPECT_TRUE(FoldBands(std::vector<FoldRow> { { 0, { 4, 4 }, {}, 0, 1 } }).empty());
}

TEST(RowModelCollapsePlan, OpenRunsStayInPlaceAndAreReported)
{
    const CollapsePlan full = examplePlan();
    const CollapsePlan plan = full.removingRuns({ 0 });
    EXPECT_EQ(plan.runs(), (std::vector<CollapseRun> { { { 55, 100 }, 1 } }));
    EXPECT_EQ(plan.removedBefore(), (std::vector<std::int64_t> { 0 }));
    EXPECT_EQ(full.removingRuns({}), full);

    std::vector<DisplayRow> rows = contextRows(100);
    rows[10] = DisplayRow::filler();
    const std::vector<CollapseRun> open = { full.runs()[0], { { 120, 130 }, 7 } };
    const CollapsedRows collapsed = plan.collapse(rows, open);
    EXPECT_EQ(collapsed.openFolds, (std::vector<OpenFold> { { { 0, 47 }, 46, 0 } }));
    EXPECT_EQ(collapsed.rows.size(), 58u);
    EXPECT_EQ(collapsed.folds, (std::vector<FoldRow> { { 56, { 55, 58 }, { 55, 100 }, 45, 1 } }));

    // An open run after a folded one starts at its folded row.
    const CollapsedRows later = full.removingRuns({ 1 }).collapse(contextRows(100), std::vector { full.runs()[1] });
    EXPECT_EQ(later.openFolds, (std::vector<OpenFold> { { { 11, 56 }, 45, 1 } }));
}

TEST(RowModelCollapsePlan, Captions)
{
    struct Case {
        std::int64_t count;
        const char* fold;
        const char* expand;
        const char* hide;
    };
    const Case cases[] = {
        { 1, "1 unchanged line", "Show 1 line", "Hide 1 line" },
        { 0, "0 unchanged lines", "Show 0 lines", "Hide 0 lines" },
        { 12, "12 unchanged lines", "Show 12 lines", "Hide 12 lines" },
    };
    for (const Case& c : cases) {
        const FoldRow fold { 1, { 0, 3 }, { 0, 20 }, c.count, 0 };
        const OpenFold open { { 0, 20 }, c.count, 0 };
        EXPECT_EQ(fold.caption(), QString::fromUtf8(c.fold));
        EXPECT_EQ(fold.expandCaption(), QString::fromUtf8(c.expand));
        EXPECT_EQ(open.caption(), QString::fromUtf8(c.hide));
    }
}
