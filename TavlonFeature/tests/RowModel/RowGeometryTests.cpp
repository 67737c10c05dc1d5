#include <gtest/gtest.h>

#include "RowModel/RowGeometry.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <variant>

using tavlon::RowGeometry;
using tavlon::RowTopsMemo;

TEST(RowGeometry, FixedRowsAreClampedToTheDocument)
{
    const auto geometry = RowGeometry::fixed(15, 10);
    EXPECT_EQ(geometry.top(3), 45);
    EXPECT_EQ(geometry.bottom(3), 60);
    EXPECT_EQ(geometry.top(12), 150); // past the end: the total height
    EXPECT_EQ(geometry.top(-4), 0);

    struct Case {
        double y;
        std::int64_t row;
    };
    for (const Case c :
        { Case { 44.9, 2 }, Case { 45, 3 }, Case { -5, 0 }, Case { 0, 0 }, Case { 149.9, 9 }, Case { 1000, 9 },
            Case { std::numeric_limits<double>::infinity(), 9 }, Case { std::numeric_limits<double>::quiet_NaN(), 0 } })
        EXPECT_EQ(geometry.rowAtY(c.y), c.row) << "y " << c.y;
}

TEST(RowGeometry, FixedWithoutRowsOrHeightAnswersRowZero)
{
    EXPECT_EQ(RowGeometry::fixed(15, 0).rowAtY(100), 0);
    EXPECT_EQ(RowGeometry::fixed(0, 10).rowAtY(100), 0);
}

TEST(RowGeometry, OffsetsStackFragmentCountsOfAtLeastOneLine)
{
    const std::vector<std::int64_t> counts { 1, 3, 0 };
    const auto offsets = RowGeometry::offsets(counts, 15);
    EXPECT_EQ(offsets, (std::vector<double> { 0, 15, 60, 75 }));
    EXPECT_EQ(RowGeometry::offsets({}, 15), std::vector<double> { 0 });
}

// Geometry made straight from the counts equals the one made from their offsets, to the last bit
// of every row (a fractional line height over many rows rounds the same), and so does the total.
TEST(RowGeometry, GeometryFromCountsEqualsTheOneFromTheirOffsets)
{
    std::vector<std::int64_t> many(100'000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = std::int64_t(i % 7 == 0 ? 0 : i % 5);
    struct Case {
        std::vector<std::int64_t> counts;
        double lineHeight;
    };
    for (const Case& c : { Case { {}, 15 }, Case { { 1, 3, 0 }, 15 }, Case { many, 15.37 }, Case { many, 1.0 / 3 } }) {
        SCOPED_TRACE(c.counts.size());
        const std::vector<double> offsets = RowGeometry::offsets(c.counts, c.lineHeight);
        double total = -1;
        const RowGeometry fromCounts = RowGeometry::measuredCounts(c.counts, c.lineHeight, total);
        EXPECT_EQ(fromCounts, RowGeometry::measured(offsets, c.lineHeight));
        EXPECT_EQ(total, offsets.back());
        for (std::int64_t row : { std::int64_t(0), std::int64_t(c.counts.size() / 2), std::int64_t(c.counts.size()) })
            EXPECT_EQ(fromCounts.top(row), RowGeometry::measured(offsets, c.lineHeight).top(row));
    }
}

// Rows of one line each need no table of heights; a taller row makes them measured. A geometry
// knows whether it is what some counts make, so a pane given the same counts again keeps its rows.
TEST(RowGeometry, CountsOfOneLineEachAreFixedAndTallerRowsMeasured)
{
    struct Case {
        std::vector<std::int64_t> counts;
        bool fixed;
    };
    for (const Case& c : { Case { {}, true }, Case { { 1, 0, 1, 1 }, true }, Case { { 1, 2, 1 }, false },
             Case { { 0, 0, 5 }, false } }) {
        SCOPED_TRACE(c.counts.size());
        double total = -1;
        const RowGeometry geometry = RowGeometry::ofCounts(c.counts, 15.37, total);
        double measuredTotal = -1;
        const RowGeometry measured = RowGeometry::measuredCounts(c.counts, 15.37, measuredTotal);
        EXPECT_EQ(std::holds_alternative<RowGeometry::Fixed>(geometry.layout), c.fixed);
        EXPECT_EQ(geometry.rowCount(), std::int64_t(c.counts.size()));
        EXPECT_DOUBLE_EQ(total, measuredTotal);
        for (std::int64_t row = 0; row <= std::int64_t(c.counts.size()); ++row)
            EXPECT_DOUBLE_EQ(geometry.top(row), measured.top(row)) << row;

        EXPECT_TRUE(geometry.holdsCounts(c.counts, 15.37));
        EXPECT_FALSE(geometry.holdsCounts(c.counts, 15));
        std::vector<std::int64_t> longer = c.counts;
        longer.push_back(1);
        EXPECT_FALSE(geometry.holdsCounts(longer, 15.37));
        std::vector<std::int64_t> taller = c.counts;
        if (!taller.empty()) {
            taller.back() += 1;
            EXPECT_FALSE(geometry.holdsCounts(taller, 15.37));
        }
    }
    // A measured geometry whose rows happen to be one line each is not what those counts make.
    EXPECT_FALSE(RowGeometry::measured({ 0, 15, 30 }, 15).holdsCounts(std::vector<std::int64_t> { 1, 1 }, 15));
    // A row that was given a new height no longer holds its counts.
    double total = 0;
    RowGeometry changed = RowGeometry::ofCounts(std::vector<std::int64_t> { 1, 2, 1 }, 15, total);
    std::get<RowGeometry::Measured>(changed.layout).setHeight(2, 45);
    EXPECT_FALSE(changed.holdsCounts(std::vector<std::int64_t> { 1, 2, 1 }, 15));
    EXPECT_TRUE(changed.holdsCounts(std::vector<std::int64_t> { 1, 2, 3 }, 15));
}

TEST(RowGeometry, MeasuredRowsFindTheRowCoveringY)
{
    const auto geometry = RowGeometry::measured(RowGeometry::offsets(std::vector<std::int64_t> { 1, 3, 0 }, 15), 15);
    struct Case {
        double y;
        std::int64_t row;
    };
    for (const Case c : { Case { -1, 0 }, Case { 0, 0 }, Case { 14.9, 0 }, Case { 15, 1 }, Case { 59.9, 1 },
             Case { 60, 2 }, Case { 74.9, 2 }, Case { 75, 2 }, Case { 500, 2 } })
        EXPECT_EQ(geometry.rowAtY(c.y), c.row) << "y " << c.y;

    EXPECT_EQ(geometry.top(1), 15);
    EXPECT_EQ(geometry.bottom(1), 60);
    EXPECT_EQ(geometry.bottom(2), 75);
    EXPECT_EQ(geometry.bottom(5), 90); // past the end: total height plus one line
    EXPECT_EQ(geometry.top(5), 75);
    EXPECT_EQ(geometry.bottom(-1), 15); // clamped top plus one line
}

TEST(RowGeometry, MeasuredWithoutRowsAnswersRowZero)
{
    const auto single = RowGeometry::measured({ 0 }, 15);
    for (const double y : { -1.0, 0.0, 7.0, 1e9 })
        EXPECT_EQ(single.rowAtY(y), 0);
    const auto empty = RowGeometry::measured({}, 15);
    EXPECT_EQ(empty.rowAtY(3), 0);
    EXPECT_EQ(empty.top(2), 0);
    EXPECT_EQ(empty.bottom(2), 15);
}

TEST(RowGeometry, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(RowGeometry::fixed(15, 3), RowGeometry::fixed(15, 3));
    EXPECT_NE(RowGeometry::fixed(15, 3), RowGeometry::fixed(15, 4));
    EXPECT_NE(RowGeometry::fixed(15, 1), RowGeometry::measured({ 0, 15 }, 15));
}

// The pane, its text view, ruler and highlighter each hold a copy of one geometry: the copies
// share their rows, and changing one must leave the others as they were.
TEST(RowGeometry, ACopyKeepsItsRowsWhenAnotherCopyChanges)
{
    const auto original = RowGeometry::measured({ 0, 15, 45, 60, 75 }, 15);
    auto grown = original;
    auto replaced = original;
    auto& grownRows = std::get<RowGeometry::Measured>(grown.layout);
    auto& replacedRows = std::get<RowGeometry::Measured>(replaced.layout);

    grownRows.setHeight(0, 45);
    replacedRows.replaceRows(1, 2, std::vector<double> { 15, 15, 15 });

    EXPECT_EQ(std::get<RowGeometry::Measured>(original.layout).offsets(), (std::vector<double> { 0, 15, 45, 60, 75 }));
    EXPECT_EQ(grownRows.offsets(), (std::vector<double> { 0, 45, 75, 90, 105 }));
    EXPECT_EQ(replacedRows.offsets(), (std::vector<double> { 0, 15, 30, 45, 60, 75 }));
    // The tree of each copy follows its own heights.
    EXPECT_EQ(grown.rowAtY(50), 1);
    EXPECT_EQ(replaced.rowAtY(50), 3);
    EXPECT_EQ(original.rowAtY(50), 2);
    EXPECT_NE(grown, original);
    EXPECT_EQ(RowGeometry(original), original);

    // Rows added to a geometry that had none.
    auto empty = RowGeometry::measured({}, 15);
    std::get<RowGeometry::Measured>(empty.layout).replaceRows(0, 0, std::vector<double> { 15, 30 });
    EXPECT_EQ(empty.rowCount(), 2);
    EXPECT_EQ(empty.bottom(1), 45);
}

TEST(RowGeometry, RunsOfRowsReplacedAtOnceEqualOneByOne)
{
    // Rows of assorted heights, several hundred (tops are summed in stretches of rows); each run is
    // given in the rows the runs before it left.
    std::vector<double> offsets { 0 };
    for (int row = 0; row < 700; ++row)
        offsets.push_back(offsets.back() + 15.0 * (1 + row % 3));
    const auto start = RowGeometry::measured(offsets, 15);
    using Run = RowGeometry::RowRun;
    const std::vector<std::vector<Run>> cases {
        // Heights only, a few: set one by one.
        { { 2, 1, { 45 } }, { 30, 2, { 15, 15 } } },
        // Rows gained, then lost, at the first and last rows.
        { { 0, 1, { 15, 30, 45 } }, { 10, 4, {} }, { 37, 3, { 15 } } },
        // A run starting in the last row the run before it wrote (two ranges in one row).
        { { 5, 2, { 15, 15, 30 } }, { 7, 1, { 60 } }, { 12, 0, { 15 } } },
        // Many rows of the same count: written once.
        { { 0, 20, std::vector<double>(20, 15) }, { 25, 15, std::vector<double>(15, 30) } },
        // Heights only, far apart: in the first, a middle and the last stretch of rows, and rows
        // that keep their heights.
        { { 3, 1, { 60 } }, { 300, 2, { 0, 0 } }, { 310, 1, { 30 } }, { 699, 1, { 45 } } },
        { { 100, 2, { 15.0 * (1 + 100 % 3), 15.0 * (1 + 101 % 3) } }, { 500, 1, { 15.0 * (1 + 500 % 3) } } },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto oneByOne = start;
        auto& expected = std::get<RowGeometry::Measured>(oneByOne.layout);
        for (const Run& run : cases[i])
            expected.replaceRows(run.first, run.removed, run.heights);
        auto atOnce = start;
        auto& actual = std::get<RowGeometry::Measured>(atOnce.layout);
        actual.replaceRowRuns(cases[i]);
        EXPECT_EQ(actual.offsets(), expected.offsets()) << "case " << i;
        const std::vector<double> tops = expected.offsets();
        for (std::int64_t row = 0; row < std::int64_t(tops.size()); ++row) {
            ASSERT_EQ(atOnce.top(row), tops[std::size_t(row)]) << "case " << i << ", row " << row;
            ASSERT_EQ(oneByOne.top(row), tops[std::size_t(row)]) << "case " << i << ", row " << row;
        }
        EXPECT_EQ(atOnce.rowAtY(expected.total() / 2), oneByOne.rowAtY(expected.total() / 2)) << "case " << i;
        EXPECT_EQ(std::get<RowGeometry::Measured>(start.layout).offsets(), offsets) << "a copy keeps its rows";
    }
}

// Tops and the row under a y against plain running sums, over rows of assorted heights with runs of
// rows that take no height (a closed fold's hidden rows) at every offset from a row count that does
// not divide evenly, before and after heights change one by one and rows come and go.
TEST(RowGeometry, TopsAndRowsUnderYAgreeWithRunningSumsThroughChanges)
{
    std::mt19937 generator(158); // fixed start: a failure replays
    const auto reference = [](const std::vector<double>& heights) {
        std::vector<double> tops { 0 };
        for (const double height : heights)
            tops.push_back(tops.back() + height);
        return tops;
    };
    const auto check = [&](const RowGeometry& geometry, const std::vector<double>& heights, const char* when) {
        const std::vector<double> tops = reference(heights);
        const auto rows = std::int64_t(heights.size());
        ASSERT_EQ(geometry.rowCount(), rows) << when;
        for (std::int64_t row = 0; row <= rows + 1; ++row)
            ASSERT_EQ(geometry.top(row), tops[std::size_t(std::min(row, rows))]) << when << ", row " << row;
        // The row under y is the last row whose top is at or above y (rows of no height included).
        for (double y = -1; y < tops.back() + 20; y += 2.5) {
            std::int64_t expected = 0;
            for (std::int64_t row = 0; row < rows; ++row)
                if (tops[std::size_t(row)] <= y)
                    expected = row;
            ASSERT_EQ(geometry.rowAtY(y), expected) << when << ", y " << y;
        }
    };
    for (const int count : { 1, 3, 4, 5, 17, 64, 203, 256, 257, 700 }) {
        std::vector<double> heights;
        for (int row = 0; row < count; ++row) {
            const int pick = int(generator() % 6);
            heights.push_back(pick == 0 ? 45.0 : pick <= 2 ? 0.0 : 15.0);
        }
        auto geometry = RowGeometry::measured(reference(heights), 15);
        SCOPED_TRACE(count);
        check(geometry, heights, "made");
        auto& measured = std::get<RowGeometry::Measured>(geometry.layout);
        for (int change = 0; change < 6; ++change) {
            const auto row = std::int64_t(generator() % std::uint32_t(count));
            const double height = change % 2 == 0 ? 0.0 : 30.0;
            measured.setHeight(row, height);
            heights[std::size_t(row)] = height;
        }
        check(geometry, heights, "heights set");
        const auto first = std::int64_t(generator() % std::uint32_t(count));
        const std::vector<double> added { 15, 0, 0, 45, 15 };
        measured.replaceRows(first, 2, added);
        const auto removed = std::min<std::int64_t>(2, count - first);
        heights.erase(heights.begin() + first, heights.begin() + first + removed);
        heights.insert(heights.begin() + first, added.begin(), added.end());
        check(geometry, heights, "rows replaced");
    }
}

// Tops remembered from one pass to the next answer as the geometry does after every kind of
// change: heights set in place or in a copy, rows replaced in place, coming or going, runs of rows
// at once, the line height or origin changed, another geometry in the same place, fixed rows.
TEST(RowGeometry, RememberedTopsReadAsTheGeometryAfterEveryChange)
{
    std::vector<double> offsets { 0 };
    for (int row = 0; row < 600; ++row)
        offsets.push_back(offsets.back() + (row % 7 == 0 ? 45.0 : row % 5 == 0 ? 0.0 : 15.0));
    RowGeometry geometry = RowGeometry::measured(offsets, 15);
    const auto measured = [&]() -> RowGeometry::Measured& { return std::get<RowGeometry::Measured>(geometry.layout); };
    const std::vector<std::int64_t> rows { 0, 3, 17, 255, 256, 257, 300, 599, 600, 700 };
    RowTopsMemo memo;
    const auto expectPass = [&](const std::string& after) {
        // Twice: the second pass answers from what the first remembered.
        for (int pass = 0; pass < 2; ++pass) {
            memo.begin(geometry);
            for (std::size_t i = 0; i < rows.size(); ++i)
                ASSERT_EQ(memo.top(i, rows[i]), geometry.top(rows[i])) << after << ", row " << rows[i];
        }
    };
    expectPass("made");
    const std::vector<std::pair<std::string, std::function<void()>>> changes {
        { "a height set", [&] { measured().setHeight(256, 60); } },
        { "the same height set again", [&] { measured().setHeight(256, 60); } },
        { "rows of the same count replaced", [&] { measured().replaceRows(10, 3, std::vector<double> { 0, 30, 15 }); } },
        { "rows added", [&] { measured().replaceRows(5, 1, std::vector<double> { 15, 15, 15 }); } },
        { "rows removed", [&] { measured().replaceRows(250, 8, std::vector<double> { 30 }); } },
        { "runs of the same count", [&] {
             const std::vector<RowGeometry::RowRun> runs { { 2, 1, { 45 } }, { 400, 2, { 0, 0 } } };
             measured().replaceRowRuns(runs);
         } },
        { "runs adding rows", [&] {
             const std::vector<RowGeometry::RowRun> runs { { 2, 1, { 15, 15 } }, { 400, 2, { 30 } } };
             measured().replaceRowRuns(runs);
         } },
        { "a copy changed, then this one", [&] {
             RowGeometry copy = geometry;
             std::get<RowGeometry::Measured>(copy.layout).setHeight(3, 90);
             measured().setHeight(17, 75);
         } },
        { "the line height", [&] { measured().lineHeight = 16; } },
        { "another geometry in its place", [&] {
             // The same heights from another origin.
             std::vector<double> other = offsets;
             for (double& top : other)
                 top += 1;
             geometry = RowGeometry::measured(other, 15);
         } },
        { "fixed rows", [&] { geometry = RowGeometry::fixed(15, 500); } },
        { "measured again", [&] { geometry = RowGeometry::measured(offsets, 15); } },
    };
    for (const auto& [what, change] : changes) {
        change();
        expectPass(what);
    }
}

// Generated histories of changes to measured rows (heights set one at a time, rows replaced, runs of
// rows replaced at once with runs that start in rows an earlier run wrote, rows of no height, a copy
// taken before a change) over counts that reach across several stretches of rows. After every
// change the tops, the rows under y, the total and the count equal plain running sums of the
// heights and a geometry made afresh from them; the copy keeps what it held.
TEST(RowGeometry, GeneratedChangesReadAsRowsMadeAfresh)
{
    const std::uint32_t start = 1217; // the generator's start: a failing history replays // the generator's start: a failing history replays
    std::mt19937 random(start);
    const auto below = [&](std::int64_t n) { return n <= 0 ? 0 : std::int64_t(random() % std::uint64_t(n)); };
    const double choices[] = { 0, 15, 15, 15, 30, 45, 7.5, 0 };
    const auto someHeights = [&](std::int64_t count) {
        std::vector<double> heights;
        for (std::int64_t i = 0; i < count; ++i)
            heights.push_back(choices[below(std::size(choices))]);
        return heights;
    };
    for (int round = 0; round < 40; ++round) {
        std::vector<double> heights = someHeights(below(4) == 0 ? below(20) : 200 + below(900));
        RowGeometry geometry = RowGeometry::measuredHeights(heights, 15);
        auto& measured = std::get<RowGeometry::Measured>(geometry.layout);
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(::testing::Message() << "generator's start " << start << ", round " << round << ", step " << step);
            const auto count = std::int64_t(heights.size());
            const std::vector<double> before = heights;
            const RowGeometry copy = geometry;
            const RowGeometry::Identity identity = geometry.identity();
            switch (below(4)) {
            case 0: { // heights set one at a time
                for (std::int64_t i = 1 + below(4); i > 0 && count > 0; --i) {
                    const std::int64_t row = below(count);
                    const double height = choices[below(std::size(choices))];
                    measured.setHeight(row, height);
                    heights[std::size_t(row)] = height;
                }
                break;
            }
            case 1: { // one run of rows
                const std::int64_t first = below(count + 1);
                const std::int64_t removed = below(std::min<std::int64_t>(count - first, 6) + 1);
                const std::vector<double> added = below(3) == 0 ? someHeights(removed) : someHeights(below(6));
                measured.replaceRows(first, removed, added);
                heights.erase(heights.begin() + first, heights.begin() + first + removed);
                heights.insert(heights.begin() + first, added.begin(), added.end());
                break;
            }
            default: { // runs at once, each in the rows the ones before it left
                std::vector<RowGeometry::RowRun> runs;
                const bool sameCounts = below(3) == 0;
                std::int64_t at = below(std::max<std::int64_t>(count / 4, 1));
                for (std::int64_t i = 2 + below(5); i > 0; --i) {
                    const auto rows = std::int64_t(heights.size());
                    const std::int64_t first = std::min(rows, at + below(3) * below(40));
                    const std::int64_t removed = below(std::min<std::int64_t>(rows - first, 5) + 1);
                    RowGeometry::RowRun run { first, removed, someHeights(sameCounts ? removed : below(5)) };
                    heights.erase(heights.begin() + first, heights.begin() + first + removed);
                    heights.insert(heights.begin() + first, run.heights.begin(), run.heights.end());
                    // The next run starts at the last row this one wrote at the earliest (two ranges
                    // of text in one row).
                    at = first + std::max<std::int64_t>(0, std::int64_t(run.heights.size()) - 1);
                    runs.push_back(std::move(run));
                }
                measured.replaceRowRuns(runs);
                break;
            }
            }
            std::vector<double> tops { 0 };
            for (const double height : heights)
                tops.push_back(tops.back() + height);
            const RowGeometry fresh = RowGeometry::measuredHeights(heights, 15);
            const auto rows = std::int64_t(heights.size());
            ASSERT_EQ(geometry.rowCount(), rows);
            ASSERT_EQ(measured.total(), tops.back());
            for (std::int64_t row = -1; row <= rows + 1; ++row) {
                const double top = tops[std::size_t(std::clamp<std::int64_t>(row, 0, rows))];
                ASSERT_EQ(geometry.top(row), top) << "row " << row;
                ASSERT_EQ(geometry.top(row), fresh.top(row)) << "row " << row;
                ASSERT_EQ(geometry.bottom(row), fresh.bottom(row)) << "row " << row;
            }
            for (int probe = 0; probe < 40; ++probe) {
                const double y = probe < 4 ? tops[std::size_t(below(rows + 1))] : double(below(std::int64_t(tops.back()) + 40)) - 10;
                // The last row whose top is at or above y; the first row at its top and above.
                const auto after = std::upper_bound(tops.begin(), tops.end() - 1, y);
                const std::int64_t expected = rows == 0 || y <= 0 ? 0 : std::max<std::int64_t>(0, after - tops.begin() - 1);
                ASSERT_EQ(geometry.rowAtY(y), expected) << "y " << y;
                ASSERT_EQ(fresh.rowAtY(y), expected) << "y " << y;
            }
            ASSERT_EQ(geometry, fresh);
            // A copy taken before keeps its rows; a change of heights is a new identity.
            const auto& held = std::get<RowGeometry::Measured>(copy.layout);
            ASSERT_EQ(held.rowCount(), std::int64_t(before.size()));
            for (std::int64_t row = 0; row < std::int64_t(before.size()); ++row)
                ASSERT_EQ(held.height(row), before[std::size_t(row)]) << "the copy's row " << row;
            if (heights != before) {
                ASSERT_NE(geometry.identity(), identity);
            }
        }
    }
}
