// The block arrangement of a merge's side panes and the side-to-base line maps.

#include "Merge/MergeSideAligner.h"

#include "Diff.h"

#include "DiffEngine/tests/LineDiffTestSupport.h"

#include <gtest/gtest.h>

namespace tavlon {
namespace {

using testing::textOf;

// "A|A" for a row with both sides, "X|-" for a filler on the right; kinds as + (added),
// ~ (changed) after the line text.
std::string describe(const MergeSideModel& model, const TextFile& local, const TextFile& remote)
{
    // Fillers are handled first because such a row has no line number to dereference in the step
    // below.
    const auto cell = [](const DisplayRow& row, const TextFile& file) -> std::string {
        if (row.isFiller())
            return "-";
        // A row whose line the file doesn't have prints "?", so a wrong line number fails the text
        // comparison instead of reading out of bounds.
        std::string text = file.line(*row.line()).value_or("?");
        if (row.kind() == RowKind::added)
            text += "+";
        else if (row.kind() == RowKind::changed)
            text += "~";
        return text;
    };
    std::string text;
    // The loop counts by the left rows and indexes the right rows with the same number, so both
    // lists must be equally long.
    for (std::size_t i = 0; i < model.leftRows.size(); ++i)
        text += (i ? " " : "") + cell(model.leftRows[i], local) + "|" + cell(model.rightRows[i], remote);
    return text;
}

MergeSideModel align(const TextFile& base, const TextFile& local, const TextFile& remote)
{
    return MergeSideAligner::align(base, local, remote, {}, DiffEngine::Algorithm::histogram).value();
}

TEST(MergeSideAligner, RowsOfTheBlockArrangement)
{
    struct Case {
        const char* base;
        const char* local;
        const char* remote;
        const char* rows;
    };
    // In a differing block the local lines come first, each against a filler, then the remote
    // lines. In the first row local replaced B with X and remote kept it, giving "X+|-" and then
    // "-|B~": the kept line counts as changed, while Y in the second row, remote's own edit,
    // counts as added. A line that both sides deleted, as in the fourth row, leaves no row at all.
    const Case cases[] = {
        { "A\nB\nC\n", "A\nX\nC\n", "A\nB\nC\n", "A|A X+|- -|B~ C|C" },
        { "A\nB\nC\n", "A\nX\nC\n", "A\nY\nC\n", "A|A X+|- -|Y+ C|C" },
        { "", "L0\nL1\n", "R0\n", "L0+|- L1+|- -|R0+" },
        { "A\nB\nC\n", "A\nC\n", "A\nC\n", "A|A C|C" },
        { "A\nB\n", "A\nB\n", "A\nB\n", "A|A B|B" },
        { "A\n", "A\nL\n", "A\n", "A|A L+|-" },
    };
    for (const Case& c : cases) {
        const TextFile base = textOf(c.base), local = textOf(c.local), remote = textOf(c.remote);
        EXPECT_EQ(describe(align(base, local, remote), local, remote), c.rows) << c.local << " / " << c.remote;
    }

    const TextFile base = textOf("A\nB\nC\n"), local = textOf("A\nX\nC\n");
    const MergeSideModel model = align(base, local, base);
    for (const auto& [line, row] : { std::pair { 0, 0 }, { 1, 1 }, { 2, 3 } })
        EXPECT_EQ(model.localLineToRow.row(line), row);
    for (const auto& [line, row] : { std::pair { 0, 0 }, { 1, 2 }, { 2, 3 } })
        EXPECT_EQ(model.remoteLineToRow.row(line), row);
    // Lookup: one past the last line answers the last line's row; an empty table 0.
    EXPECT_EQ(model.rowForLocalLine(3), 3);
    EXPECT_EQ(MergeSideModel {}.rowForRemoteLine(5), 0);
}

TEST(MergeSideAligner, EveryLineHasOneRowInOrder)
{
    // The fixed start value makes each run generate the same documents, so a failure can be
    // repeated.
    testing::FixedRandom random(0xa119);
    for (int i = 0; i < 200; ++i) {
        const auto lines = testing::sourceLikeLines(random, 2 + random.below(6));
        const TextFile base = textOf(testing::joinLines(lines));
        // Both sides are edited separately from the same base lines, so their edits can overlap,
        // touch or lie apart.
        const TextFile local = textOf(testing::joinLines(testing::editedLines(random, lines)));
        const TextFile remote = textOf(testing::joinLines(testing::editedLines(random, lines)));
        const MergeSideModel model = align(base, local, remote);
        ASSERT_EQ(model.leftRows.size(), model.rightRows.size());
        const auto check = [&](const std::vector<DisplayRow>& rows, const TextFile& file, const LineRowTable& table) {
            // The counter is the line expected next. Fillers leave it alone, and a skipped,
            // repeated or swapped line breaks the equality at once. The comparison after the loop
            // catches lines missing at the end.
            std::int64_t next = 0;
            for (std::size_t row = 0; row < rows.size(); ++row) {
                if (const auto line = rows[row].line()) {
                    // A failed ASSERT leaves only this lambda, so the other side and the later
                    // rounds are still checked.
                    ASSERT_EQ(*line, next++);
                    ASSERT_EQ(table.row(*line), static_cast<std::int64_t>(row));
                }
            }
            ASSERT_EQ(next, static_cast<std::int64_t>(file.lines.size()));
        };
        check(model.leftRows, local, model.localLineToRow);
        check(model.rightRows, remote, model.remoteLineToRow);
    }
}

TEST(MergeSideAligner, LineMapPairsChangedLinesOnly)
{
    const TextFile base = textOf("keep\nold one\nold two\ngone\n");
    const TextFile side = textOf("keep\nnew one\nold two!\nadded\n");
    const FileDiff diff = Diff::compute(base, side, DiffEngine::Algorithm::histogram, {}).value();
    const MergeLineMap map = mergeSideLineMap(diff, base, side, DiffOptions::Whitespace::exact);
    EXPECT_FALSE(map.contains(0));
    EXPECT_EQ(map.at(1), 1);
    EXPECT_EQ(map.at(2), 2);
}

} // namespace
} // namespace tavlon
