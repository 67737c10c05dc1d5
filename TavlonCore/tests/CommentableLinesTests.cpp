#include <gtest/gtest.h>

#include <vector>

#include "Review/CommentableLines.h"

using namespace tavlon;
using CommentableLines::LineSet;

namespace {

DisplayRow ctx(std::int64_t line) { return DisplayRow::source(line, RowKind::context); }
DisplayRow removed(std::int64_t line) { return DisplayRow::source(line, RowKind::removed); }
DisplayRow added(std::int64_t line) { return DisplayRow::source(line, RowKind::added); }
DisplayRow changed(std::int64_t line) { return DisplayRow::source(line, RowKind::changed); }
DisplayRow filler() { return DisplayRow::filler(); }

struct Case {
    const char* name;
    std::vector<DisplayRow> rows;
    std::vector<std::int64_t> expected;
};

} // namespace

TEST(CommentableLines, ChangedRunsWithUpToThreeUnchangedRowsAround)
{
    const std::vector<Case> cases {
        { "no rows", {}, {} },
        { "only unchanged", { ctx(0), ctx(1), ctx(2) }, {} },
        { "one change among seven", { ctx(0), ctx(1), ctx(2), ctx(3), ctx(4), changed(5), ctx(6) }, { 2, 3, 4, 5, 6 } },
        { "a filler stops the look back", { ctx(0), filler(), changed(1) }, { 1 } },
        { "a source row of kind filler stops it too",
            { ctx(0), ctx(1), DisplayRow::source(2, RowKind::filler), added(3), ctx(4) }, { 3, 4 } },
        { "run at the start and at the end", { added(0), added(1), ctx(2), ctx(3), ctx(4), ctx(5), removed(6) },
            { 0, 1, 2, 3, 4, 5, 6 } },
        { "four unchanged rows between two runs",
            { changed(0), ctx(1), ctx(2), ctx(3), ctx(4), changed(5) }, { 0, 1, 2, 3, 4, 5 } },
        { "seven unchanged rows between two runs leave the middle one out",
            { changed(0), ctx(1), ctx(2), ctx(3), ctx(4), ctx(5), ctx(6), ctx(7), changed(8) },
            { 0, 1, 2, 3, 5, 6, 7, 8 } },
        // A left pane: the removed line, then filler rows where the right pane has added lines.
        { "removed then added is one run", { ctx(0), ctx(1), removed(2), added(3), ctx(4), ctx(5) },
            { 0, 1, 2, 3, 4, 5 } },
        { "fillers after a run stop the look ahead", { changed(0), filler(), ctx(1) }, { 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommentableLines::lines(c.rows).values(), c.expected) << c.name;
}

TEST(CommentableLines, RunsOfConsecutiveLinesBoundRanges)
{
    // Two hunks of a pane with a filler row inside the first: lines 3…8 and 20…24.
    const std::vector<DisplayRow> rows { ctx(2), ctx(3), ctx(4), ctx(5), removed(6), filler(), ctx(7), ctx(8), ctx(9),
        ctx(10), ctx(16), ctx(17), ctx(18), ctx(19), ctx(20), ctx(21), added(22), ctx(23), ctx(24) };
    const LineSet set = CommentableLines::lines(rows);
    EXPECT_EQ(set.values(), (std::vector<std::int64_t> { 3, 4, 5, 6, 19, 20, 21, 22, 23, 24 }));
    EXPECT_EQ(set.run(5), (LineSet::Run { 3, 6 }));
    EXPECT_EQ(set.run(3), (LineSet::Run { 3, 6 }));
    EXPECT_EQ(set.run(24), (LineSet::Run { 19, 24 }));
    EXPECT_FALSE(set.run(7));
    EXPECT_TRUE(set.contains(22));
    EXPECT_FALSE(set.contains(18));
}
