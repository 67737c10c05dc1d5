// The side-by-side, fluid and unified layouts of a diff, and the property that every line of both
// files appears exactly once, in order, whatever the diff.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

#include "Diff.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/FluidMap.h"
#include "RowModel/HunkPairing.h"
#include "RowModel/InOrderPairing.h"
#include "RowModel/LineRowTable.h"
#include "RowModel/UnifiedMap.h"
#include "RowModelTestSupport.h"

using namespace tavlon;

namespace {

// Builds small diffs by hand and many random ones, lays them out through the alignment, fluid and
// unified maps, and checks which line, kind and block land on which row. The hand-built cases go
// through `diffOf`, which needs only hunks and line counts, and are compared with rows written out
// in full. The random cases start from real text, and the same diff and pairing feed the three
// maps, so their rows, blocks and outlines can be checked against one another. The line-to-row
// table is tested apart from the maps, by replaying its entries against a plain `std::map`.
DisplayRow src(std::int64_t line, RowKind kind)
{
    return DisplayRow::source(line, kind);
}
// Holds no line at all, which is what sets it apart from a source row whose kind happens to be
// filler.
const DisplayRow fill = DisplayRow::filler();

// Hunks read as before start, before count, after start, after count. The line counts are passed
// separately and not checked here, so a test can hand in a diff that contradicts itself.
FileDiff diffOf(std::vector<DiffHunk> hunks, std::int64_t before, std::int64_t after)
{
    return FileDiff { std::move(hunks), before, after };
}

} // namespace

TEST(RowModelDisplayRow, EqualityAndDerivedValues)
{
    EXPECT_EQ(fill, DisplayRow::filler());
    EXPECT_TRUE(fill.isFiller());
    EXPECT_EQ(fill.kind(), RowKind::filler);
    EXPECT_EQ(fill.line(), std::nullopt);
    EXPECT_EQ(src(3, RowKind::added).line(), 3);
    EXPECT_EQ(src(3, RowKind::added).kind(), RowKind::added);
    // The kind takes part in equality: the same line with another kind is another row.
    EXPECT_NE(src(3, RowKind::added), src(3, RowKind::changed));
    EXPECT_NE(src(0, RowKind::context), fill);
    // Equal rows must hash equally, or lookups in hashed containers would miss them.
    EXPECT_EQ(std::hash<DisplayRow> {}(src(3, RowKind::added)), std::hash<DisplayRow> {}(src(3, RowKind::added)));
    // Every kind with the first and the last line a row can hold, and a source row of kind filler
    // (the unified layout's filler) apart from a filler row.
    for (const RowKind kind : { RowKind::context, RowKind::removed, RowKind::added, RowKind::changed, RowKind::filler })
        for (const std::int64_t line : { std::int64_t { 0 }, DisplayRow::lineLimit - 1 }) {
            EXPECT_EQ(src(line, kind).kind(), kind);
            EXPECT_EQ(src(line, kind).line(), line);
            EXPECT_FALSE(src(line, kind).isFiller());
        }
    EXPECT_NE(src(0, RowKind::filler), fill);
    // A line no text has shows as one past every text's end, whatever its kind.
    for (const std::int64_t line : { std::int64_t { -1 }, DisplayRow::lineLimit, std::int64_t { 1'000'000'000'000 } }) {
        // -1, the limit itself and a number far above it all come back as the limit minus one, and
        // the kind next to the line must survive that clamping.
        EXPECT_EQ(src(line, RowKind::added).line(), DisplayRow::lineLimit - 1);
        EXPECT_EQ(src(line, RowKind::added).kind(), RowKind::added);
    }
}

TEST(RowModelUnifiedRow, LinesReadAsTheOptionalsTheyStandFor)
{
    // Line 0, the last line a text can have, and none stay apart through every conversion.
    const std::optional<std::int32_t> lines[] = { std::nullopt, 0, 1, std::numeric_limits<std::int32_t>::max() };
    for (const std::optional<std::int32_t>& line : lines) {
        const OptionalLine kept = line;
        EXPECT_EQ(kept.has_value(), line.has_value());
        EXPECT_EQ(static_cast<std::optional<std::int32_t>>(kept), line);
        EXPECT_EQ(static_cast<std::optional<std::int64_t>>(kept), line);
        EXPECT_EQ(kept.value_or(-7), line.value_or(-7));
        for (const std::optional<std::int32_t>& other : lines)
            EXPECT_EQ(kept == OptionalLine(other), line == other);
    }
    EXPECT_EQ(OptionalLine(std::nullopt), OptionalLine());
    EXPECT_EQ(*OptionalLine(5), 5);
    EXPECT_NE(std::hash<UnifiedRow> {}({ 0, std::nullopt, RowKind::removed, DiffPane::left }),
        std::hash<UnifiedRow> {}({ std::nullopt, 0, RowKind::removed, DiffPane::left }));
}

TEST(RowModelInOrderPairing, SplitsUnequalSidesAndCopiesTheRest)
{
    // The shorter side sets the size of the first piece, and the rest follows where that piece
    // ends. For 3 lines at 2 against 5 at 4, three pairs are cut off and the remaining two after
    // lines start at 4 + 3 = 7, with an empty before side at 2 + 3 = 5. Equal counts and one-sided
    // hunks stay as they are.
    const std::vector<std::pair<DiffHunk, std::vector<DiffHunk>>> cases = {
        { { 2, 3, 4, 5 }, { { 2, 3, 4, 3 }, { 5, 0, 7, 2 } } },
        { { 2, 5, 4, 3 }, { { 2, 3, 4, 3 }, { 5, 2, 7, 0 } } },
        { { 2, 2, 4, 2 }, { { 2, 2, 4, 2 } } },
        { { 2, 0, 4, 2 }, { { 2, 0, 4, 2 } } },
        { { 2, 2, 4, 0 }, { { 2, 2, 4, 0 } } },
    };
    for (const auto& [hunk, expected] : cases)
        EXPECT_EQ(inOrderPairing(std::vector<DiffHunk> { hunk }), expected)
            << hunk.beforeCount << "x" << hunk.afterCount;
}

TEST(RowModelAlignmentMap, EqualAndEmptyFiles)
{
    const AlignmentMap equal(diffOf({}, 4, 4));
    // Asserted rather than expected, because the loop below indexes the rows and would run past a
    // shorter list.
    ASSERT_EQ(equal.rowCount(), 4);
    for (std::int64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(equal.leftRows[i], src(i, RowKind::context));
        EXPECT_EQ(equal.rightRows[i], src(i, RowKind::context));
        EXPECT_EQ(equal.row(i, DiffPane::left), i);
        EXPECT_EQ(equal.row(i, DiffPane::right), i);
    }
    EXPECT_TRUE(equal.blocks.empty());

    const AlignmentMap empty(diffOf({}, 0, 0));
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_TRUE(empty.blocks.empty());
    EXPECT_EQ(empty.row(0, DiffPane::left), std::nullopt);
    EXPECT_EQ(empty.row(0, DiffPane::right), std::nullopt);
}

TEST(RowModelAlignmentMap, PureInsertionStandsBesideFillers)
{
    // Two lines inserted after line 4 of both files; both files go on for 3 more lines.
    const AlignmentMap map(diffOf({ { 5, 0, 5, 2 } }, 8, 10));
    // Five context rows, two for the insertion and three more context rows.
    ASSERT_EQ(map.rowCount(), 10);
    EXPECT_EQ(map.leftRows[5], fill);
    EXPECT_EQ(map.leftRows[6], fill);
    EXPECT_EQ(map.rightRows[5], src(5, RowKind::added));
    EXPECT_EQ(map.rightRows[6], src(6, RowKind::added));
    // The fillers took rows 5 and 6 on the left, so from here on a left line sits two rows below
    // its own number, while right lines still match their rows.
    EXPECT_EQ(map.leftRows[7], src(5, RowKind::context));
    EXPECT_EQ(map.rightRows[7], src(7, RowKind::context));
    ASSERT_EQ(map.blocks.size(), 1u);
    // In the aligned layout both panes give a block the same rows, here 5 up to but not including
    // 7, although the left side has no lines in it.
    EXPECT_EQ(map.blocks[0], (ChangeBlock { { 5, 0, 5, 2 }, { 5, 7 }, { 5, 7 }, RowKind::added }));

    EXPECT_EQ(map.row(6, DiffPane::right), 6);
    EXPECT_EQ(map.row(5, DiffPane::left), 7);
    for (std::int64_t line : { -1, 8, 1000 })
        EXPECT_EQ(map.row(line, DiffPane::left), std::nullopt) << line;
    EXPECT_EQ(map.row(10, DiffPane::right), std::nullopt);
}

TEST(RowModelAlignmentMap, UnequalHunkInOrderOrUnsplit)
{
    // One context line, 3 before lines against 5 after lines, then one more context line on both
    // sides.
    const FileDiff diff = diffOf({ { 1, 3, 1, 5 } }, 5, 7);

    const AlignmentMap inOrder(diff);
    ASSERT_EQ(inOrder.blocks.size(), 2u);
    EXPECT_EQ(inOrder.blocks[0], (ChangeBlock { { 1, 3, 1, 3 }, { 1, 4 }, { 1, 4 }, RowKind::changed }));
    EXPECT_EQ(inOrder.blocks[1], (ChangeBlock { { 4, 0, 4, 2 }, { 4, 6 }, { 4, 6 }, RowKind::added }));
    EXPECT_EQ(inOrder.leftRows[4], fill);
    EXPECT_EQ(inOrder.leftRows[5], fill);
    EXPECT_EQ(inOrder.rightRows[4], src(4, RowKind::added));

    // A pairing that holds the hunk whole is taken as it is, so there is one changed block as tall
    // as its longer side, 5 rows from 1 to 6.
    const AlignmentMap unsplit(diff, std::vector<DiffHunk> { { 1, 3, 1, 5 } });
    ASSERT_EQ(unsplit.blocks.size(), 1u);
    EXPECT_EQ(unsplit.blocks[0], (ChangeBlock { { 1, 3, 1, 5 }, { 1, 6 }, { 1, 6 }, RowKind::changed }));
    // Rows 1 to 5 only, leaving out the context row at either end.
    const std::vector<DisplayRow> left(unsplit.leftRows.begin() + 1, unsplit.leftRows.begin() + 6);
    const std::vector<DisplayRow> right(unsplit.rightRows.begin() + 1, unsplit.rightRows.begin() + 6);
    // The shorter side's lines come first and the fillers go below them, at the end of the block.
    EXPECT_EQ(left,
        (std::vector<DisplayRow> {
            src(1, RowKind::changed), src(2, RowKind::changed), src(3, RowKind::changed), fill, fill }));
    // The last two after lines have only fillers beside them but are still changed, not added,
    // because the kind belongs to the whole hunk.
    for (std::int64_t k = 0; k < 5; ++k)
        EXPECT_EQ(right[k], src(1 + k, RowKind::changed));
    EXPECT_EQ(unsplit.rowCount(), 7);
}

TEST(RowModelAlignmentMap, ChangesAtBothEndsHaveNoContextAroundThem)
{
    // Row 0 is the change, rows 1 and 2 are context and rows 3 and 4 are the removal, so the left
    // file ends in a change with nothing after it.
    const AlignmentMap map(diffOf({ { 0, 1, 0, 1 }, { 3, 2, 3, 0 } }, 5, 3));
    ASSERT_EQ(map.rowCount(), 5);
    EXPECT_EQ(map.leftRows.front(), src(0, RowKind::changed));
    EXPECT_EQ(map.rightRows.back(), fill);
    EXPECT_EQ(map.leftRows.back(), src(4, RowKind::removed));
    EXPECT_EQ(map.blocks[1], (ChangeBlock { { 3, 2, 3, 0 }, { 3, 5 }, { 3, 5 }, RowKind::removed }));
}

TEST(RowModelAlignmentMap, InconsistentInputSkipsLinesWithoutGrowingWithoutBound)
{
    // A hunk far beyond the line counts: context stops at the shorter side and the stray line
    // still has its row.
    const AlignmentMap map(diffOf({ { 1'000'000'000'000, 1, 2, 1 } }, 3, 3));
    // The context before the hunk would be 10^12 lines on the left but is only 2 on the right. The
    // shorter stretch wins, so rows 0 and 1 are context and the stray line gets row 2.
    EXPECT_EQ(map.row(1'000'000'000'000, DiffPane::left), 2);
    EXPECT_EQ(map.row(0, DiffPane::left), 0);
    EXPECT_EQ(map.row(2, DiffPane::left), std::nullopt);
}

TEST(RowModelFluidMap, PanesKeepTheirOwnLines)
{
    const FluidMap insertion(diffOf({ { 5, 0, 5, 2 } }, 8, 10));
    // Fluid panes have no fillers, so each has as many rows as its file has lines.
    EXPECT_EQ(insertion.leftRows.size(), 8u);
    EXPECT_EQ(insertion.rowCount(), 10);
    ASSERT_EQ(insertion.blocks.size(), 1u);
    // The left range is empty but still placed: 5 to 5 marks the spot between left rows 4 and 5
    // where the insertion belongs.
    EXPECT_EQ(insertion.blocks[0], (ChangeBlock { { 5, 0, 5, 2 }, { 5, 5 }, { 5, 7 }, RowKind::added }));
    for (std::int64_t i = 0; i < 8; ++i)
        EXPECT_EQ(insertion.leftRows[i], src(i, RowKind::context));

    // The last 3 lines of the left file removed.
    const FluidMap removal(diffOf({ { 4, 3, 4, 0 } }, 7, 4));
    ASSERT_EQ(removal.blocks.size(), 1u);
    EXPECT_EQ(removal.blocks[0].leftRows, (RowRange { 4, 7 }));
    // An empty range may also sit at the pane's very end, one past its last row.
    EXPECT_EQ(removal.blocks[0].rightRows, (RowRange { 4, 4 }));
    // The row count is that of the right pane, not the longer one: 4 here although the left pane
    // has 7 rows, and 10 for the insertion above.
    EXPECT_EQ(removal.rowCount(), 4);
    EXPECT_EQ(removal.leftRows[6], src(6, RowKind::removed));

    const FluidMap unsplit(diffOf({ { 1, 3, 1, 5 } }, 5, 7), std::vector<DiffHunk> { { 1, 3, 1, 5 } });
    // The ranges differ in height, 3 rows on the left and 5 on the right, because nothing pads the
    // shorter side.
    EXPECT_EQ(unsplit.blocks[0], (ChangeBlock { { 1, 3, 1, 5 }, { 1, 4 }, { 1, 6 }, RowKind::changed }));
    EXPECT_EQ(unsplit.leftRows[3], src(3, RowKind::changed));
    EXPECT_EQ(unsplit.rightRows[5], src(5, RowKind::changed));
}

TEST(RowModelUnifiedMap, ChangesShowBeforeThenAfterLines)
{
    const UnifiedMap map(diffOf({ { 1, 2, 1, 2 }, { 4, 0, 4, 1 }, { 5, 1, 6, 0 } }, 6, 6));
    const std::vector<UnifiedRow> expected = {
        { 0, 0, RowKind::context, std::nullopt },
        { 1, std::nullopt, RowKind::changed, DiffPane::left },
        { 2, std::nullopt, RowKind::changed, DiffPane::left },
        { std::nullopt, 1, RowKind::changed, DiffPane::right },
        { std::nullopt, 2, RowKind::changed, DiffPane::right },
        { 3, 3, RowKind::context, std::nullopt },
        { std::nullopt, 4, RowKind::added, DiffPane::right },
        { 4, 5, RowKind::context, std::nullopt },
        { 5, std::nullopt, RowKind::removed, DiffPane::left },
    };
    EXPECT_EQ(map.rows, expected);
    // A unified block is as tall as both its sides together: 2 before and 2 after lines make rows
    // 1 to 5, with the end excluded.
    const std::vector<UnifiedBlock> blocks = {
        { { 1, 2, 1, 2 }, { 1, 5 }, RowKind::changed },
        { { 4, 0, 4, 1 }, { 6, 7 }, RowKind::added },
        { { 5, 1, 6, 0 }, { 8, 9 }, RowKind::removed },
    };
    EXPECT_EQ(map.blocks, blocks);

    EXPECT_EQ(map.block(0), std::nullopt);
    EXPECT_EQ(map.block(1), blocks[0]);
    EXPECT_EQ(map.block(4), blocks[0]);
    // Row 5 is the excluded end of the first block and already a context row. Rows outside the
    // list, such as 9 and -1, give no block either.
    EXPECT_EQ(map.block(5), std::nullopt);
    EXPECT_EQ(map.block(6), blocks[1]);
    EXPECT_EQ(map.block(8), blocks[2]);
    EXPECT_EQ(map.block(9), std::nullopt);
    EXPECT_EQ(map.block(-1), std::nullopt);
}

TEST(RowModelUnifiedMap, EqualFilesAreAllContext)
{
    const UnifiedMap map(diffOf({}, 3, 3));
    ASSERT_EQ(map.rows.size(), 3u);
    for (std::int64_t i = 0; i < 3; ++i)
        EXPECT_EQ(map.rows[i], (UnifiedRow { i, i, RowKind::context, std::nullopt }));
    EXPECT_TRUE(map.blocks.empty());
}

namespace {

std::vector<std::string> randomLines(std::mt19937_64& random, std::size_t count)
{
    // So few different lines make repeats likely, which gives the diff matches to find and
    // ambiguous ones to choose between. The empty line and the near-equal "x = 1" and "x = 2" are
    // there for the pairing.
    static const char* const pool[] = { "a", "b", "x = 1", "x = 2", "", "  return;", "}", "value += 3;" };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(pool[random() % std::size(pool)]);
    return lines;
}

// Every line of a pane appears exactly once, in increasing order, among `lines`.
void expectEachLineOnceInOrder(
    const std::vector<std::optional<std::int64_t>>& lines, std::int64_t count, const char* what)
{
    // The next line that has to appear. A repeated, skipped or misplaced line fails at once.
    std::int64_t next = 0;
    for (const auto& line : lines) {
        if (!line)
            continue;
        ASSERT_EQ(*line, next) << what;
        ++next;
    }
    // Catches lines missing from the end, which the loop alone would not notice.
    EXPECT_EQ(next, count) << what;
}

std::vector<std::optional<std::int64_t>> linesOf(const std::vector<DisplayRow>& rows)
{
    std::vector<std::optional<std::int64_t>> lines;
    // A filler gives no line, so the order check passes over it.
    for (const DisplayRow& row : rows)
        lines.push_back(row.line());
    return lines;
}

} // namespace

TEST(RowModelMaps, EveryLineAppearsOnceInOrderForRandomDiffs)
{
    // The fixed seed makes a failing round fail again on the next run.
    std::mt19937_64 random(0x7a11);
    for (int round = 0; round < 200; ++round) {
        // Up to 39 lines a side, and sometimes none, so empty files come up too.
        const TextFile before = tavlon::testing::rowModelLines(randomLines(random, random() % 40));
        const TextFile after = tavlon::testing::rowModelLines(randomLines(random, random() % 40));
        const auto algorithm = round % 2 ? DiffEngine::Algorithm::myers : DiffEngine::Algorithm::histogram;
        const FileDiff diff = Diff::compute(before, after, algorithm, DiffOptions {}).value();
        // Every third round passes no pairing, which leaves the maps to pair in order themselves.
        // Whitespace must be exact here, because the context rows are compared byte for byte
        // further down.
        const std::optional<std::vector<DiffHunk>> paired = round % 3
            ? std::optional(HunkPairing::split(before, after, DiffOptions::Whitespace::exact, diff))
            : std::nullopt;
        SCOPED_TRACE(round);

        const AlignmentMap alignment(diff, paired);
        ASSERT_EQ(alignment.leftRows.size(), alignment.rightRows.size());
        expectEachLineOnceInOrder(linesOf(alignment.leftRows), diff.beforeLineCount, "alignment left");
        expectEachLineOnceInOrder(linesOf(alignment.rightRows), diff.afterLineCount, "alignment right");
        for (std::int64_t row = 0; row < alignment.rowCount(); ++row) {
            // A row with fillers on both sides would show nothing.
            EXPECT_FALSE(alignment.leftRows[row].isFiller() && alignment.rightRows[row].isFiller());
            if (const auto line = alignment.leftRows[row].line()) {
                EXPECT_EQ(alignment.row(*line, DiffPane::left), row);
            }
            if (const auto line = alignment.rightRows[row].line()) {
                EXPECT_EQ(alignment.row(*line, DiffPane::right), row);
            }
        }
        // Rows outside every block are context rows whose lines are equal.
        std::vector<bool> inBlock(static_cast<std::size_t>(alignment.rowCount()), false);
        // The left range is enough to mark a block, since both panes of this layout share the same
        // rows.
        for (const ChangeBlock& block : alignment.blocks)
            for (std::int64_t row = block.leftRows.lowerBound; row < block.leftRows.upperBound; ++row)
                inBlock[static_cast<std::size_t>(row)] = true;
        for (std::int64_t row = 0; row < alignment.rowCount(); ++row) {
            if (inBlock[static_cast<std::size_t>(row)])
                continue;
            // Asserted before the lines are read: a filler here would have no line to dereference.
            ASSERT_EQ(alignment.leftRows[row].kind(), RowKind::context);
            ASSERT_EQ(alignment.rightRows[row].kind(), RowKind::context);
            const auto& l = before.lines[static_cast<std::size_t>(*alignment.leftRows[row].line())].content();
            const auto& r = after.lines[static_cast<std::size_t>(*alignment.rightRows[row].line())].content();
            // Passing both ends makes a difference in length fail too, not only a differing byte.
            EXPECT_TRUE(std::equal(before.bytes.begin() + l.lowerBound, before.bytes.begin() + l.upperBound,
                after.bytes.begin() + r.lowerBound, after.bytes.begin() + r.upperBound));
        }

        const FluidMap fluid(diff, paired);
        expectEachLineOnceInOrder(linesOf(fluid.leftRows), diff.beforeLineCount, "fluid left");
        expectEachLineOnceInOrder(linesOf(fluid.rightRows), diff.afterLineCount, "fluid right");

        const UnifiedMap unified(diff, paired);
        std::vector<std::optional<std::int64_t>> aLines, bLines;
        for (const UnifiedRow& row : unified.rows) {
            aLines.push_back(row.aLine);
            bLines.push_back(row.bLine);
        }
        expectEachLineOnceInOrder(aLines, diff.beforeLineCount, "unified before");
        expectEachLineOnceInOrder(bLines, diff.afterLineCount, "unified after");
        // Both maps make their blocks from the same hunks, so the counts have to agree.
        ASSERT_EQ(unified.blocks.size(), alignment.blocks.size());

        // A comparison keeps the outlines and builds the fluid and unified maps later from the
        // alignment's hunks: both must give what the maps built at once give.
        const FluidMap::Outline fluidOutline = FluidMap::outline(diff, paired);
        EXPECT_EQ(fluidOutline.leftRowCount, static_cast<std::int64_t>(fluid.leftRows.size()));
        EXPECT_EQ(fluidOutline.rightRowCount, static_cast<std::int64_t>(fluid.rightRows.size()));
        EXPECT_EQ(fluidOutline.blocks, fluid.blocks);
        const UnifiedMap::Outline unifiedOutline = UnifiedMap::outline(diff, paired);
        EXPECT_EQ(unifiedOutline.rowCount, static_cast<std::int64_t>(unified.rows.size()));
        EXPECT_EQ(unifiedOutline.blocks, unified.blocks);
        // In rounds without a pairing these are the hunks the alignment map split itself, so they
        // must match what the fluid map does when it is given none.
        const FluidMap fluidLater(diff, alignment.hunks());
        EXPECT_EQ(fluidLater.leftRows, fluid.leftRows);
        EXPECT_EQ(fluidLater.rightRows, fluid.rightRows);
        EXPECT_EQ(fluidLater.blocks, fluid.blocks);
        // Each line's unified row, looked up from the blocks, is the row that shows it; lines past
        // either side's end have none.
        for (std::size_t row = 0; row < unified.rows.size(); ++row) {
            if (const auto line = unified.rows[row].aLine) {
                ASSERT_EQ(unified.row(*line, DiffPane::left), static_cast<std::int64_t>(row)) << "before " << *line;
            }
            if (const auto line = unified.rows[row].bLine) {
                ASSERT_EQ(unified.row(*line, DiffPane::right), static_cast<std::int64_t>(row)) << "after " << *line;
            }
        }
        for (const std::int64_t past : { std::int64_t(-1), diff.beforeLineCount, diff.beforeLineCount + 5 })
            EXPECT_EQ(unified.row(past, DiffPane::left), std::nullopt) << past;
        for (const std::int64_t past : { std::int64_t(-1), diff.afterLineCount })
            EXPECT_EQ(unified.row(past, DiffPane::right), std::nullopt) << past;
        const UnifiedMap unifiedLater(diff, alignment.hunks());
        EXPECT_EQ(unifiedLater.rows, unified.rows);
        EXPECT_EQ(unifiedLater.blocks, unified.blocks);
    }
}

TEST(LineRowTable, RowsPastThirtyTwoBitsAndLinesPastTheCountAreKeptExactly)
{
    LineRowTable table(4);
    const std::int64_t far = std::int64_t { 1 } << 40;
    table.enter(1, 7);
    table.enter(2, far);
    table.enter(9, 3);
    EXPECT_EQ(table.row(0), std::nullopt);
    EXPECT_EQ(table.row(1), 7);
    EXPECT_EQ(table.row(2), far);
    EXPECT_EQ(table.row(9), 3);
    // Counts the lines that were entered, 1, 2 and 9, not the 4 the table was made for.
    EXPECT_EQ(table.size(), 3);

    // Entering a line again replaces its row wherever it was held, and counts the line once.
    table.enter(2, 5);
    table.enter(1, far + 1);
    EXPECT_EQ(table.row(2), 5);
    EXPECT_EQ(table.row(1), far + 1);
    EXPECT_EQ(table.size(), 3);
}

// Lines entered in order are held as stretches, and a line entered at or below an earlier one
// turns the table flat: either way each line answers the row it was last entered with. Replayed
// against a plain map for entries in order (stretches broken by gaps and by rows jumping ahead),
// then for the same entries with others coming back below them.
TEST(LineRowTable, InOrderAndOutOfOrderEntriesAnswerTheirLastRows)
{
    std::mt19937 random(20261217);
    for (int round = 0; round < 40; ++round) {
        const std::int64_t lineCount = 200;
        LineRowTable table(lineCount);
        std::map<std::int64_t, std::int64_t> expected;
        std::int64_t line = 0;
        std::int64_t row = 0;
        // Runs 20 lines past the declared count, so lines beyond it are entered in order as well.
        while (line < lineCount + 20) {
            table.enter(line, row);
            expected[line] = row;
            const auto step = random() % 10;
            line += step == 0 ? 3 : 1; // a gap now and then
            row += step == 1 ? 5 : 1; // filler rows now and then
        }
        const auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(table.size(), static_cast<std::int64_t>(expected.size()));
            // Starts below zero and ends past the last line entered in order, so gaps and lines
            // off either end must answer with no row.
            for (std::int64_t l = -2; l < lineCount + 30; ++l) {
                const auto found = expected.find(l);
                EXPECT_EQ(table.row(l), found == expected.end() ? std::nullopt : std::optional(found->second)) << l;
            }
        };
        check("in order");
        LineRowTable copy(lineCount);
        // The map hands out its lines in ascending order, so the copy is also filled in order.
        for (const auto& [l, r] : expected)
            copy.enter(l, r);
        EXPECT_EQ(copy, table);
        if (round % 2 == 0) {
            // Back below: an entered line again, and one never entered.
            table.enter(5, 999);
            expected[5] = 999;
            table.enter(lineCount + 100, 3);
            expected[lineCount + 100] = 3;
            table.enter(1, 7);
            expected[1] = 7;
            check("out of order");
            // The copy has not had the late entries yet. Once it gets the same ones in the same
            // order, the two must be equal again.
            EXPECT_NE(copy, table);
            copy.enter(5, 999);
            copy.enter(lineCount + 100, 3);
            copy.enter(1, 7);
        }
        EXPECT_EQ(copy, table);
    }
}

// Tables asked in turn, in ascending, descending and any order, grown after being asked, and one
// made anew where another was: each answers as its own lines say, whichever it was asked before.
TEST(LineRowTable, AnswersDoNotDependOnWhatWasAskedBefore)
{
    std::mt19937 random(158);
    struct Table {
        // Optional so that `remake` can destroy the table and build another in the same storage.
        // The new one then has the old one's address, and an answer remembered by address alone
        // would be wrong.
        std::optional<LineRowTable> table;
        std::map<std::int64_t, std::int64_t> expected;
        std::int64_t nextLine = 0;
        std::int64_t nextRow = 0;
        void grow(std::mt19937& random, std::int64_t lines)
        {
            for (std::int64_t i = 0; i < lines; ++i) {
                // Carries on from where the last growth stopped, so the lines keep entering in
                // ascending order.
                table->enter(nextLine, nextRow);
                expected[nextLine] = nextRow;
                const auto step = random() % 6;
                nextLine += step == 0 ? 2 : 1; // a line without a row now and then
                nextRow += step == 1 ? 3 : 1; // filler rows now and then
            }
        }
        void remake(std::mt19937& random)
        {
            table.reset();
            // 120 lines here and 30 from a later `grow`, at most 2 apart and starting at 2 or
            // below, stay below 400.
            table.emplace(std::int64_t(400));
            expected.clear();
            // A varying start makes the new table answer differently from the one it replaces.
            nextLine = std::int64_t(random() % 3);
            nextRow = std::int64_t(random() % 5);
            grow(random, 120);
        }
    };
    // More tables than a thread remembers runs for.
    std::vector<Table> tables(6);
    // Has to come before the first question, since the optionals start out empty.
    for (Table& table : tables)
        table.remake(random);
    const auto ask = [&](Table& table, std::int64_t line) {
        const auto found = table.expected.find(line);
        ASSERT_EQ(table.table->row(line), found == table.expected.end() ? std::nullopt : std::optional(found->second))
            << "line " << line;
    };
    // Six rounds for six tables, so each one is grown once and made anew once. Table 1, for
    // example, is remade at the end of round 0, asked in round 1 and then grown.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // Ascending, every table in turn, as decisions are walked.
        for (std::int64_t line = -2; line < 260; ++line)
            for (Table& table : tables)
                ask(table, line);
        // Descending.
        for (std::int64_t line = 260; line >= -2; --line)
            ask(tables[std::size_t(line + 2) % tables.size()], line);
        // Any order.
        for (int i = 0; i < 2000; ++i)
            ask(tables[random() % tables.size()], std::int64_t(random() % 270) - 2);
        // Grown after being asked, and one made anew in the same place.
        tables[std::size_t(round) % tables.size()].grow(random, 30);
        tables[std::size_t(round + 1) % tables.size()].remake(random);
    }
}

// A long pair's fluid panes are laid out on two threads at once: each pane still shows each of its
// lines once, in order, its changes where the blocks say, and the same count of context rows as
// the other pane.
TEST(RowModelFluidMap, LongPairsPanesMatchTheirOutlineAndBlocks)
{
    std::vector<DiffHunk> hunks;
    std::int64_t before = 0;
    std::int64_t after = 0;
    for (int k = 0; k < 240; ++k) {
        // The same stretch of context goes on both sides, which is what makes the context counts
        // at the end equal.
        before += 400 + k % 7;
        after += 400 + k % 7;
        // Insertions, removals and unequal changes in turn.
        const std::int64_t removed = k % 3 == 0 ? 0 : 1 + k % 5;
        // When k divides by 3 the hunk only inserts, with remainder 1 it only removes, and
        // otherwise it has both sides. For k = 5 that is 1 before line against 2 after lines.
        const std::int64_t added = k % 3 == 1 ? 0 : 1 + k % 4;
        hunks.push_back({ before, removed, after, added });
        before += removed;
        after += added;
    }
    const FileDiff diff = diffOf(hunks, before + 321, after + 321);
    // 240 stretches of at least 400 lines already give 96,000. The check guards against a smaller
    // input no longer reaching the threaded layout.
    ASSERT_GE(diff.beforeLineCount, 50'000); // past the size laid out on two threads

    // The hunks double as the pairing, so none is split and block b stands for hunk b.
    const FluidMap fluid(diff, hunks);
    expectEachLineOnceInOrder(linesOf(fluid.leftRows), diff.beforeLineCount, "fluid left");
    expectEachLineOnceInOrder(linesOf(fluid.rightRows), diff.afterLineCount, "fluid right");
    const FluidMap::Outline outline = FluidMap::outline(diff, hunks);
    EXPECT_EQ(outline.leftRowCount, static_cast<std::int64_t>(fluid.leftRows.size()));
    EXPECT_EQ(outline.rightRowCount, static_cast<std::int64_t>(fluid.rightRows.size()));
    ASSERT_EQ(outline.blocks, fluid.blocks);
    ASSERT_EQ(fluid.blocks.size(), hunks.size());
    for (std::size_t b = 0; b < hunks.size(); ++b) {
        const ChangeBlock& block = fluid.blocks[b];
        EXPECT_EQ(block.leftRows.count(), hunks[b].beforeCount) << b;
        EXPECT_EQ(block.rightRows.count(), hunks[b].afterCount) << b;
        // A row's offset into its block is also its line's offset into the hunk. The kind depends
        // on the other side: removed if the hunk has no after lines, changed otherwise. For a pure
        // insertion the range is empty and nothing is checked.
        for (std::int64_t row = block.leftRows.lowerBound; row < block.leftRows.upperBound; ++row)
            ASSERT_EQ(fluid.leftRows[row],
                src(hunks[b].beforeStart + row - block.leftRows.lowerBound,
                    hunks[b].afterCount == 0 ? RowKind::removed : RowKind::changed))
                << b;
        for (std::int64_t row = block.rightRows.lowerBound; row < block.rightRows.upperBound; ++row)
            ASSERT_EQ(fluid.rightRows[row],
                src(hunks[b].afterStart + row - block.rightRows.lowerBound,
                    hunks[b].beforeCount == 0 ? RowKind::added : RowKind::changed))
                << b;
    }
    const auto contextRows = [](const std::vector<DisplayRow>& rows) {
        return std::count_if(
            rows.begin(), rows.end(), [](const DisplayRow& row) { return row.kind() == RowKind::context; });
    };
    // A context line stands in both files, so a stretch laid out too long or too short in one pane
    // shows up as unequal counts.
    EXPECT_EQ(contextRows(fluid.leftRows), contextRows(fluid.rightRows));
}
