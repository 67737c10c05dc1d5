#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include "Panes/BlameColumn.h"
#include "Git/GitBlame.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using BlameRun = BlameColumn::Run;

namespace {

const QString shaA(40, QLatin1Char('a'));
const QString shaB(40, QLatin1Char('b'));

std::optional<BlameLine> lineOf(const QString& sha, int number = 1)
{
    return BlameLine { sha, number };
}

GitCommit commitOf(const QString& sha, const QString& author)
{
    GitCommit commit;
    commit.sha = sha;
    commit.shortSHA = sha.left(8);
    commit.authorName = author;
    commit.authorDate = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    return commit;
}

std::vector<std::pair<std::int64_t, std::int64_t>> spans(const std::vector<BlameRun>& runs)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> result;
    for (const BlameRun& run : runs)
        result.emplace_back(run.rows.lowerBound, run.rows.upperBound);
    return result;
}

} // namespace

TEST(BlameColumnGit, RunsSplitAtRowsWithoutBlame)
{
    const QHash<QString, GitCommit> commits { { shaA, commitOf(shaA, "Ada") } };
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        const char* name;
        std::vector<std::optional<BlameLine>> lines;
        Spans expected;
    };
    const auto a = lineOf(shaA);
    const auto b = lineOf(shaB);
    const Case cases[] = {
        { "filler splits one commit", { a, a, a, a, a, std::nullopt, a, a }, { { 0, 5 }, { 6, 8 } } },
        { "alternating commits", { a, b, a, b }, { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 } } },
        { "leading and trailing fillers", { std::nullopt, b, b, std::nullopt }, { { 1, 3 } } },
        { "only fillers", { std::nullopt, std::nullopt }, {} },
        { "no rows", {}, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(spans(BlameColumn::runs(c.lines, commits)), c.expected) << c.name;

    const std::vector<std::optional<BlameLine>> lines { a, b };
    const std::vector<BlameRun> runs = BlameColumn::runs(lines, commits);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].commit, commits.value(shaA));
    EXPECT_EQ(runs[1].sha, shaB);
    EXPECT_EQ(runs[1].commit, std::nullopt) << "a hash missing from the table has no commit";
}

TEST(BlameColumnGit, LabelsForCommittedUncommittedAndUnknownRuns)
{
    const BlameRun committed { 0, 1, shaA, commitOf(shaA, "Ada Lovelace") };
    EXPECT_EQ(committed.hashText(), "aaaaaaaa");
    EXPECT_EQ(committed.authorText(), "Ada Lovelace");
    EXPECT_EQ(committed.dateText(), blameDateText(committed.commit->authorDate));

    const BlameRun unknown { 0, 1, shaB, std::nullopt };
    EXPECT_EQ(unknown.hashText(), "bbbbbbbb");
    EXPECT_EQ(unknown.authorText(), "Unknown");
    EXPECT_EQ(unknown.dateText(), "");

    // An uncommitted run keeps its date when the table describes the forty-zero hash.
    const QString zeros = BlameLine::uncommittedSHA();
    const BlameRun uncommitted { 0, 1, zeros, commitOf(zeros, "Not Committed Yet") };
    EXPECT_EQ(uncommitted.hashText(), QStringLiteral("\u2014"));
    EXPECT_EQ(uncommitted.authorText(), "Uncommitted");
    EXPECT_FALSE(uncommitted.dateText().isEmpty());
}

TEST(BlameColumnGit, DateIsDayMonthTwoDigitYearInLocalTime)
{
    const QDateTime local(QDate(2024, 3, 1), QTime(9, 30));
    EXPECT_EQ(blameDateText(local), "01.03.24");
    // An instant given in UTC shows as the local calendar day of that instant.
    const QDateTime utc(QDate(2031, 12, 31), QTime(23, 59), Qt::UTC);
    EXPECT_EQ(blameDateText(utc), utc.toLocalTime().date().toString(QStringLiteral("dd.MM.yy")));
}

TEST(BlameColumnGit, LabelsMatchGitBlame)
{
    GitRepository repo;
    repo.write("notes.txt", "one\ntwo\n");
    repo.git({ "add", "-A" });
    repo.git({ "commit", "-q", "-m", "first", "--date", "1709294400 +0000" }); // 2024-03-01 12:00 UTC
    repo.write("notes.txt", "one\ntwo\nthree\nfour\n");
    const QString second = repo.commitAll("second");
    repo.write("notes.txt", "one\ntwo\nthree\nfour\nfive\n");

    const auto blame = GitBlame(repo.path()).run("notes.txt");
    ASSERT_TRUE(blame.has_value()) << blame.error().standardError.toStdString();
    const QString first = blame->lines.at(0).sha;

    // The panes' rows: a filler between line 1 and 2 of the same commit.
    const std::vector<DisplayRow> rows { DisplayRow::source(0, RowKind::context), DisplayRow::filler(),
        DisplayRow::source(1, RowKind::context), DisplayRow::source(2, RowKind::context),
        DisplayRow::source(3, RowKind::context), DisplayRow::source(4, RowKind::context) };
    BlameColumn column;
    ASSERT_TRUE(column.rebuildRuns(std::optional<BlameResult>(*blame), rows));
    const std::vector<BlameRun>& runs = column.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(
        spans(runs), (std::vector<std::pair<std::int64_t, std::int64_t>> { { 0, 1 }, { 2, 3 }, { 3, 5 }, { 5, 6 } }));

    EXPECT_EQ(runs[0].hashText(), first.left(8));
    EXPECT_EQ(runs[0].authorText(), "Test Author");
    EXPECT_EQ(runs[0].dateText(), QDateTime::fromSecsSinceEpoch(1709294400).toLocalTime().toString("dd.MM.yy"));
    EXPECT_EQ(runs[1].sha, first);
    EXPECT_EQ(runs[2].hashText(), second.left(8));
    EXPECT_EQ(runs[3].hashText(), QStringLiteral("\u2014"));
    EXPECT_EQ(runs[3].authorText(), "Uncommitted");
}

TEST(BlameColumnGit, RebuildReportsOnlyRealChanges)
{
    BlameResult blame;
    blame.lines = { BlameLine { shaA, 1 }, BlameLine { shaA, 2 } };
    const std::vector<DisplayRow> rows { DisplayRow::source(0, RowKind::context),
        DisplayRow::source(1, RowKind::context), DisplayRow::source(2, RowKind::context) };

    BlameColumn column;
    EXPECT_FALSE(column.rebuildRuns(std::nullopt, rows)) << "no runs before, none after";
    EXPECT_TRUE(column.rebuildRuns(blame, rows));
    EXPECT_EQ(spans(column.runs()), (std::vector<std::pair<std::int64_t, std::int64_t>> { { 0, 2 } }))
        << "a line beyond the blame has none";
    EXPECT_FALSE(column.rebuildRuns(blame, rows));

    column.hovered = 0;
    EXPECT_TRUE(column.setRuns({ BlameRun { 0, 1, shaA, std::nullopt } }));
    EXPECT_EQ(column.hovered, 0) << "kept while runs remain";

    const BlameResult empty;
    EXPECT_TRUE(column.rebuildRuns(empty, rows));
    EXPECT_TRUE(column.runs().empty());
    EXPECT_EQ(column.hovered, std::nullopt);
    EXPECT_FALSE(column.rebuildRuns(empty, rows));
}

TEST(BlameColumnGit, LookupsByRow)
{
    BlameColumn column;
    column.setRuns({ BlameRun { 0, 3, shaA, std::nullopt }, BlameRun { 4, 6, shaB, std::nullopt },
        BlameRun { 6, 7, shaA, std::nullopt } });

    struct Case {
        std::int64_t row;
        std::optional<std::int64_t> start;
    };
    for (const Case& c : { Case { 0, 0 }, Case { 2, 0 }, Case { 3, std::nullopt }, Case { 4, 4 }, Case { 5, 4 },
             Case { 6, 6 }, Case { 7, std::nullopt }, Case { -1, std::nullopt } }) {
        const std::optional<BlameRun> run = column.run(c.row);
        EXPECT_EQ(run ? std::optional<std::int64_t>(run->rows.lowerBound) : std::nullopt, c.start) << c.row;
    }

    EXPECT_EQ(spans(column.runs(5, 5)), (std::vector<std::pair<std::int64_t, std::int64_t>> { { 4, 6 } }));
    EXPECT_EQ(spans(column.runs(3, 3)), (std::vector<std::pair<std::int64_t, std::int64_t>> {}));
    EXPECT_EQ(spans(column.runs(2, 6)),
        (std::vector<std::pair<std::int64_t, std::int64_t>> { { 0, 3 }, { 4, 6 }, { 6, 7 } }));
}
