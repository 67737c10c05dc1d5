/*
 * Checks how per-line blame becomes labels beside the text. Blame is first grouped into runs,
 * half-open row ranges that share a commit hash; the column then keeps those runs, answers lookups
 * by row, and each run lays out its own hash, author and date for a given width. Runs come either
 * from blame already given per row, or from blame per source line mapped through the display rows.
 * The calls that replace the runs return whether anything changed, and the hovered row is kept
 * until no runs are left.
 */
#include "Panes/BlameColumn.h"

#include <gtest/gtest.h>

#include <QtCore/QTimeZone>
#include <QtGui/QFontMetricsF>

namespace tavlon {
namespace {

// A full-length hash made of one repeated letter, so a test can name a commit by a char and get it
// back with left(1).
QString shaOf(char letter)
{
    return QString(40, QLatin1Char(letter));
}

GitCommit commitOf(char letter, const QString& author = QStringLiteral("Ada Lovelace"))
{
    GitCommit commit;
    commit.sha = shaOf(letter);
    commit.shortSHA = commit.sha.left(8);
    commit.authorName = author;
    // Noon UTC leaves twelve hours on either side before the calendar day changes, so the expected
    // 01.03.24 does not hang on a time close to midnight.
    commit.authorDate = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    commit.subject = QStringLiteral("Subject");
    return commit;
}

std::optional<BlameLine> lineOf(char letter)
{
    // The line number is 1 for every row, so grouping has to go by the hash and not by consecutive
    // line numbers.
    return BlameLine { shaOf(letter), 1 };
}

TEST(BlameColumnTests, GroupsRowsIntoRunsThatFillersAndMissingLinesSplit)
{
    const QHash<QString, GitCommit> commits { { shaOf('a'), commitOf('a') }, { shaOf('b'), commitOf('b') } };
    struct Case {
        const char* name;
        std::vector<std::optional<BlameLine>> lines;
        // Each expected run is a row range with an exclusive end, plus the letter that shaOf turns
        // into its hash.
        std::vector<std::pair<RowRange, char>> expected;
    };
    const auto a = lineOf('a');
    const auto b = lineOf('b');
    // In the first case rows 0 to 4 are commit a, row 5 has no blame and rows 6 and 7 are a again,
    // which gives [0, 5) and [6, 8); row 5 belongs to no run.
    const std::vector<Case> cases {
        { "a filler splits the same commit", { a, a, a, a, a, std::nullopt, a, a },
            { { { 0, 5 }, 'a' }, { { 6, 8 }, 'a' } } },
        { "alternating commits", { a, b, a, b },
            { { { 0, 1 }, 'a' }, { { 1, 2 }, 'b' }, { { 2, 3 }, 'a' }, { { 3, 4 }, 'b' } } },
        { "leading and trailing rows without blame", { std::nullopt, b, b, std::nullopt }, { { { 1, 3 }, 'b' } } },
        { "no rows", {}, {} },
    };
    for (const Case& c : cases) {
        const auto runs = BlameColumn::runs(c.lines, commits);
        // This must stop the test on a mismatch, because the loop below indexes the expected runs
        // by the position in the actual ones.
        ASSERT_EQ(runs.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].rows, c.expected[i].first) << c.name;
            EXPECT_EQ(runs[i].sha, shaOf(c.expected[i].second)) << c.name;
            // An empty optional never equals a value, so this also checks that the commit was
            // found in the table.
            EXPECT_EQ(runs[i].commit, commits.value(runs[i].sha)) << c.name;
        }
    }
}

TEST(BlameColumnTests, RebuildsFromDisplayRowsAndReportsChangesOnce)
{
    BlameResult blame;
    blame.lines = { BlameLine { shaOf('a'), 1 }, BlameLine { shaOf('a'), 2 }, BlameLine { shaOf('c'), 3 } };
    blame.commits.insert(shaOf('a'), commitOf('a'));
    // Rows: line 0, filler, line 1, line 2 (commit c is missing from the table), line 7 (beyond blame).
    const std::vector<DisplayRow> rows { DisplayRow::source(0, RowKind::context), DisplayRow::filler(),
        DisplayRow::source(1, RowKind::changed), DisplayRow::source(2, RowKind::added),
        DisplayRow::source(7, RowKind::added) };

    BlameColumn column;
    EXPECT_TRUE(column.rebuildRuns(blame, rows));
    ASSERT_EQ(column.runs().size(), 3u);
    EXPECT_EQ(column.runs()[0].rows, (RowRange { 0, 1 }));
    EXPECT_EQ(column.runs()[1].rows, (RowRange { 2, 3 }));
    EXPECT_EQ(column.runs()[2].rows, (RowRange { 3, 4 }));
    // A hash missing from the commit table still forms a run, just without commit details.
    EXPECT_FALSE(column.runs()[2].commit.has_value());
    EXPECT_FALSE(column.rebuildRuns(blame, rows)) << "the same runs again are no change";

    column.hovered = 2;
    EXPECT_TRUE(column.rebuildRuns(BlameResult {}, rows)) << "a blame without lines clears the runs";
    EXPECT_TRUE(column.runs().empty());
    EXPECT_FALSE(column.hovered.has_value());
    // The runs are already empty here, so neither a blame without lines nor no blame at all counts
    // as a change.
    EXPECT_FALSE(column.rebuildRuns(BlameResult {}, rows));
    EXPECT_FALSE(column.rebuildRuns(std::nullopt, rows));
}

TEST(BlameColumnTests, SetRunsKeepsTheHoveredRowUnlessNoRunsRemain)
{
    BlameColumn column;
    const BlameColumn::Run first { { 0, 2 }, shaOf('a'), commitOf('a') };
    const BlameColumn::Run second { { 2, 3 }, shaOf('b'), std::nullopt };
    EXPECT_TRUE(column.setRuns({ first, second }));
    // Row 5 lies outside both runs, yet it survives the next call: the hovered row is not checked
    // against the new ranges.
    column.hovered = 5;
    EXPECT_TRUE(column.setRuns({ second }));
    EXPECT_EQ(column.hovered, 5);
    EXPECT_FALSE(column.setRuns({ second }));
    EXPECT_TRUE(column.setRuns({}));
    EXPECT_FALSE(column.hovered.has_value());
}

TEST(BlameColumnTests, FindsRunsByRowAndOverARangeOfRows)
{
    BlameColumn column;
    // Row 3 is a gap, while b and c touch at row 6, so the lookups test both a hole and a shared
    // boundary.
    column.setRuns({ { { 0, 3 }, shaOf('a'), std::nullopt }, { { 4, 6 }, shaOf('b'), std::nullopt },
        { { 6, 9 }, shaOf('c'), std::nullopt } });

    EXPECT_EQ(column.run(0)->sha, shaOf('a'));
    EXPECT_EQ(column.run(2)->sha, shaOf('a'));
    EXPECT_FALSE(column.run(3).has_value()) << "row 3 is a gap between runs";
    EXPECT_EQ(column.run(6)->sha, shaOf('c'));
    EXPECT_FALSE(column.run(9).has_value());
    EXPECT_FALSE(column.run(-1).has_value());

    // Joins the first letters of the runs found. Both ends of the query are inclusive, unlike a
    // run's own range: rows 2 to 4 give "ab" because row 4 is the first of b.
    const auto shas = [&](std::int64_t first, std::int64_t last) {
        QStringList result;
        for (const auto& run : column.runs(first, last))
            result << run.sha.left(1);
        return result.join(QString());
    };
    EXPECT_EQ(shas(5, 5), QStringLiteral("b"));
    EXPECT_EQ(shas(2, 4), QStringLiteral("ab"));
    EXPECT_EQ(shas(3, 3), QString());
    // The last row may lie far beyond the final run.
    EXPECT_EQ(shas(0, 100), QStringLiteral("abc"));
    EXPECT_EQ(shas(8, 20), QStringLiteral("c"));
}

TEST(BlameColumnTests, LabelTextsShowShortHashAuthorAndTwoDigitYearDate)
{
    const BlameColumn::Run committed { { 0, 1 }, shaOf('a'), commitOf('a', QStringLiteral("Grace Hopper")) };
    EXPECT_EQ(committed.hashText(), QStringLiteral("aaaaaaaa"));
    EXPECT_EQ(committed.authorText(), QStringLiteral("Grace Hopper"));
    EXPECT_EQ(committed.dateText(), QStringLiteral("01.03.24"));

    const BlameColumn::Run unknown { { 0, 1 }, shaOf('b'), std::nullopt };
    EXPECT_EQ(unknown.authorText(), QStringLiteral("Unknown"));
    EXPECT_EQ(unknown.dateText(), QString());

    // The entry keeps an ordinary author name and short hash, so the dash and "Uncommitted" below
    // must be chosen by the run's hash.
    GitCommit notCommitted = commitOf('0');
    notCommitted.sha = BlameLine::uncommittedSHA();
    const BlameColumn::Run uncommitted { { 0, 1 }, BlameLine::uncommittedSHA(), notCommitted };
    EXPECT_EQ(uncommitted.hashText(), QStringLiteral("\u2014"));
    EXPECT_EQ(uncommitted.authorText(), QStringLiteral("Uncommitted"));
    EXPECT_EQ(uncommitted.dateText(), QStringLiteral("01.03.24")) << "a table entry for the zero hash gives a date";
}

// The date is the part of the label a reader looks for first: it stays whole at every width the
// column takes, in the usual font and in a large one; the author gives way first, then the hash.
TEST(BlameColumnTests, TheLabelKeepsTheDateWholeAtEveryWidthTheColumnTakes)
{
    // The commit's own short hash is 99999999, so the 9ec2e088 expected below can only come from
    // the run's hash.
    const BlameColumn::Run run { { 0, 3 }, QStringLiteral("9ec2e088c0ffee1234567890abcdef0123456789"),
        commitOf('9', QStringLiteral("Augusta Ada King, Countess of Lovelace")) };
    QFont largeHash = BlameColumn::hashFont();
    largeHash.setPointSizeF(largeHash.pointSizeF() * 2.2);
    QFont largeLabel = BlameColumn::labelFont();
    largeLabel.setPointSizeF(largeLabel.pointSizeF() * 2.2);
    struct Fonts {
        const char* name;
        QFont hash;
        QFont label;
    };
    for (const Fonts& fonts : { Fonts { "usual fonts", BlameColumn::hashFont(), BlameColumn::labelFont() },
             Fonts { "large fonts", largeHash, largeLabel } }) {
        SCOPED_TRACE(fonts.name);
        const QFontMetricsF hashMetrics(fonts.hash);
        const QFontMetricsF labelMetrics(fonts.label);
        const double least = BlameColumn::leastWidth(fonts.label);
        EXPECT_GE(least, BlameColumn::narrowWidth);
        // Compared as a std::string because two const char pointers would compare addresses, not
        // text.
        if (fonts.name == std::string("large fonts"))
            EXPECT_GT(least, BlameColumn::narrowWidth) << "a large font widens the narrowest column";

        // What the previous, narrower width showed; both start afresh for each pair of fonts.
        std::optional<qsizetype> hashBefore;
        bool authorBefore = false;
        // In a large font the least width may exceed the full one, so the larger of the two is the
        // base and at least 61 widths are tried.
        for (double width = least; width <= std::max(BlameColumn::fullWidth, least) + 60; width += 1) {
            SCOPED_TRACE(width);
            // A left edge other than zero shows up a position that leaves out x.
            const double x = 30;
            const auto label = run.layout(x, width, hashMetrics, labelMetrics);
            // The date: whole, inside the column, at its right.
            EXPECT_EQ(label.date, QStringLiteral("01.03.24"));
            // The column keeps a margin of 8 on both sides: at width 100 the date must lie between
            // 38 and 122. The 0.01 allows for rounding.
            EXPECT_GE(label.dateX, x + 8);
            EXPECT_LE(label.dateX + labelMetrics.horizontalAdvance(label.date), x + width - 8 + 0.01);
            // The hash: a prefix of the commit's, of 4 characters or more, left of the date.
            if (!label.hash.isEmpty()) {
                EXPECT_TRUE(run.sha.startsWith(label.hash));
                EXPECT_GE(label.hash.size(), 4);
                // At least 7 units stay free between the hash and the date.
                EXPECT_LE(label.hashX + hashMetrics.horizontalAdvance(label.hash), label.dateX - 7 + 0.01);
            }
            // The author only beside a whole hash, and never reaching the date.
            if (!label.author.isEmpty()) {
                EXPECT_EQ(label.hash, QStringLiteral("9ec2e088"));
                EXPECT_LE(label.authorX + labelMetrics.horizontalAdvance(label.author), label.dateX - 7 + 0.5);
            }
            // A wider column never shows less.
            if (hashBefore)
                EXPECT_GE(label.hash.size(), *hashBefore);
            // Once the author has appeared at some width, it must be there at every wider one.
            EXPECT_TRUE(!authorBefore || !label.author.isEmpty());
            hashBefore = label.hash.size();
            authorBefore = !label.author.isEmpty();
        }
    }

    // In the usual font the full column shows all three, the author cut at its tail (and whole
    // when short); with no
    // commit there is no date, and the author may reach the column's end.
    const auto full = run.layout(0, BlameColumn::fullWidth, QFontMetricsF(BlameColumn::hashFont()),
        QFontMetricsF(BlameColumn::labelFont()));
    EXPECT_EQ(full.hash, QStringLiteral("9ec2e088"));
    // A beginning and an ellipsis together show that the name was shortened at its end and not
    // dropped.
    EXPECT_TRUE(full.author.startsWith(QStringLiteral("Au"))) << full.author.toStdString();
    EXPECT_TRUE(full.author.endsWith(QStringLiteral("\u2026"))) << full.author.toStdString();
    const BlameColumn::Run shortName { { 0, 1 }, run.sha, commitOf('9', QStringLiteral("Ann")) };
    EXPECT_EQ(shortName.layout(0, BlameColumn::fullWidth, QFontMetricsF(BlameColumn::hashFont()),
                  QFontMetricsF(BlameColumn::labelFont()))
                  .author,
        QStringLiteral("Ann"));
    const BlameColumn::Run unknown { { 0, 1 }, run.sha, std::nullopt };
    const auto noDate = unknown.layout(0, BlameColumn::fullWidth, QFontMetricsF(BlameColumn::hashFont()),
        QFontMetricsF(BlameColumn::labelFont()));
    EXPECT_TRUE(noDate.date.isEmpty());
    EXPECT_EQ(noDate.author, QStringLiteral("Unknown"));
    // With no date to stay clear of, the author's space runs up to the right margin of 8.
    EXPECT_DOUBLE_EQ(noDate.authorX + noDate.authorWidth, BlameColumn::fullWidth - 8);
}

} // namespace
} // namespace tavlon
