// Which unchanged stretches of a merge fold, the side plans that fold them, and the result rows
// they hide.

#include "Merge/MergeFolds.h"

#include <gtest/gtest.h>

#include <string>

namespace tavlon {
namespace {

// A merge described as "D U16 D": D a decision replacing one base line with one line on each side,
// Un an unchanged stretch of n lines. Side models map line i to row i (no fillers).
struct Merge {
    std::vector<MergeSegmentModel> segments;
    MergeSideModel sides;
    std::vector<MergeRegionLayout> layouts;
};

Merge merge(const std::string& shape)
{
    Merge merge;
    std::int64_t line = 0;
    std::int64_t id = 0;
    std::vector<std::int64_t> starts;
    for (std::size_t at = 0; at < shape.size(); ++at) {
        if (shape[at] == ' ')
            continue;
        MergeSegmentModel segment;
        if (shape[at] == 'D') {
            segment.kind = MergeRegionKind::conflict(id++);
            segment.baseRange = segment.localRange = segment.remoteRange = { line, line + 1 };
        } else {
            std::size_t end = at + 1;
            while (end < shape.size() && std::isdigit(static_cast<unsigned char>(shape[end])))
                ++end;
            const std::int64_t n = std::stoll(shape.substr(at + 1, end - at - 1));
            at = end - 1;
            segment.kind = MergeRegionKind::unchanged();
            segment.baseRange = { line, line + n };
        }
        starts.push_back(line);
        line = segment.baseRange.upperBound;
        merge.segments.push_back(segment);
    }
    merge.sides = MergeSideModel::fluid(std::vector<DisplayRow>(std::size_t(line), DisplayRow::source(0, RowKind::context)),
        line, std::vector<DisplayRow>(std::size_t(line), DisplayRow::source(0, RowKind::context)), line);
    merge.layouts = MergeRegionLayout::layouts(merge.segments, starts, line);
    return merge;
}

std::vector<CollapseRun> runs(const CollapsePlan& plan)
{
    return plan.runs();
}

TEST(MergeFolds, TheFoldRuleWithContextThreeAndMinimumTen)
{
    struct Case {
        const char* shape;
        std::vector<CollapseRun> runs;
    };
    const Case cases[] = {
        // Between two decisions: 16 lines fold, hiding lines 4…13 of the stretch; 15 do not.
        { "D U16 D", { { { 4, 14 }, 1 } } },
        { "D U15 D", {} },
        // At the head or the tail no context is kept on the open side: from 13 lines.
        { "U13 D", { { { 0, 10 }, 0 } } },
        { "U12 D", {} },
        { "D U13", { { { 4, 14 }, 1 } } },
        { "D U12", {} },
        // A merge of one unchanged segment folds whole from 10 lines.
        { "U10", { { { 0, 10 }, 0 } } },
        { "U9", {} },
        { "", {} },
        { "D D", {} },
    };
    for (const Case& c : cases) {
        const Merge m = merge(c.shape);
        const MergeFolds folds(m.segments, m.sides, m.sides, 3, 10);
        EXPECT_EQ(runs(folds.blocks), c.runs) << c.shape;
        EXPECT_EQ(runs(folds.fluidLocal), c.runs) << c.shape;
        EXPECT_EQ(runs(folds.fluidRemote), c.runs) << c.shape;
        EXPECT_EQ(folds.candidates.size(), c.runs.size()) << c.shape;
        // The result rows hidden are the same rows (one row per line here).
        std::vector<MergeFolds::Range> expected;
        for (const CollapseRun& run : c.runs)
            expected.push_back({ run.rows.lowerBound, run.rows.upperBound, run.id });
        EXPECT_EQ(folds.foldRanges(m.layouts), expected) << c.shape;
    }
    const Merge m = merge("U13 D U16 D U13");
    const MergeFolds folds(m.segments, m.sides, m.sides, 3, 10);
    EXPECT_EQ(folds.candidates,
        (std::vector<MergeFolds::Candidate> { { 0, true, false }, { 2, false, false }, { 4, false, true } }));
    EXPECT_EQ(folds.candidateSegmentSet(), (std::unordered_set<std::int64_t> { 0, 2, 4 }));
    EXPECT_EQ(folds, MergeFolds(m.segments, m.sides, m.sides, 3, 10));
    EXPECT_NE(folds, MergeFolds(m.segments, m.sides, m.sides, 2, 10));
}

TEST(MergeFolds, SmallMinimumsActAsFourAndContextZeroFoldsTheWholeStretch)
{
    for (std::int64_t minimum : { 0, 1, 2, 3, 4 }) {
        const Merge folding = merge("D U10 D");
        EXPECT_EQ(MergeFolds(folding.segments, folding.sides, folding.sides, 3, minimum).candidates.size(), 1u)
            << minimum;
        // Hiding three rows never folds.
        const Merge short_ = merge("D U9 D");
        EXPECT_TRUE(MergeFolds(short_.segments, short_.sides, short_.sides, 3, minimum).candidates.empty()) << minimum;
    }
    const Merge m = merge("D U4 D");
    const MergeFolds folds(m.segments, m.sides, m.sides, 0, 4);
    EXPECT_EQ(runs(folds.blocks), (std::vector<CollapseRun> { { { 1, 5 }, 1 } }));
    EXPECT_EQ(MergeFolds::empty().context, 3);
    EXPECT_EQ(MergeFolds::empty().minimumHidden, 10);
    EXPECT_TRUE(MergeFolds::empty().candidates.empty());
}

TEST(MergeFolds, BlockRunsNeedBothSidesLevelWithoutFillers)
{
    const Merge m = merge("D U16 D U16 D");
    // Remote lines of the first stretch one row lower from its last hidden line on: the two sides
    // map the run's end to different rows.
    MergeSideModel uneven = m.sides;
    uneven.remoteLineToRow = LineRowTable(35);
    for (std::int64_t line = 0; line < 35; ++line)
        uneven.remoteLineToRow.enter(line, line >= 13 ? line + 1 : line);
    uneven.localLineToRow = LineRowTable(35);
    for (std::int64_t line = 0; line < 35; ++line)
        uneven.localLineToRow.enter(line, line >= 13 ? line + 1 : line);
    // Both sides agree, but a filler row now lies inside the first run; the second is level.
    const MergeFolds gapped(m.segments, uneven, m.sides, 3, 10);
    EXPECT_EQ(runs(gapped.blocks), (std::vector<CollapseRun> { { { 22, 32 }, 3 } }));
    EXPECT_EQ(runs(gapped.fluidLocal), (std::vector<CollapseRun> { { { 4, 14 }, 1 }, { { 21, 31 }, 3 } }));

    MergeSideModel apart = m.sides;
    apart.remoteLineToRow = uneven.remoteLineToRow;
    const MergeFolds mismatched(m.segments, apart, m.sides, 3, 10);
    EXPECT_EQ(runs(mismatched.blocks).size(), 0u); // the second stretch's rows differ by one too
    EXPECT_EQ(mismatched.candidates.size(), 2u);

    // A run that would start before the previous block run ends is left out.
    MergeSideModel overlapping = m.sides;
    overlapping.localLineToRow = LineRowTable(35);
    overlapping.remoteLineToRow = LineRowTable(35);
    for (std::int64_t line = 0; line < 35; ++line) {
        const std::int64_t row = line >= 17 ? line - 10 : line;
        overlapping.localLineToRow.enter(line, row);
        overlapping.remoteLineToRow.enter(line, row);
    }
    const MergeFolds overlapped(m.segments, overlapping, m.sides, 3, 10);
    EXPECT_EQ(runs(overlapped.blocks), (std::vector<CollapseRun> { { { 4, 14 }, 1 } }));
}

TEST(MergeFolds, RangesFollowTheResultRowsAndSkipCandidatesBeyondTheLayouts)
{
    const Merge m = merge("U13 D U16 D U13");
    const MergeFolds folds(m.segments, m.sides, m.sides, 3, 10);
    std::vector<MergeRegionLayout> layouts = m.layouts;
    // The user shortened the middle stretch below the threshold and lengthened the last one.
    layouts[2].rows = { 14, 29 };
    layouts[3].rows = { 29, 30 };
    layouts[4].rows = { 30, 50 };
    EXPECT_EQ(folds.foldRanges(layouts), (std::vector<MergeFolds::Range> { { 0, 10, 0 }, { 33, 50, 4 } }));
    layouts.resize(3);
    EXPECT_EQ(folds.foldRanges(layouts), (std::vector<MergeFolds::Range> { { 0, 10, 0 } }));
    EXPECT_TRUE(MergeFolds::empty().foldRanges(m.layouts).empty());
}

} // namespace
} // namespace tavlon
