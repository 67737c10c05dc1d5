/*
 * Checks how per-line blame becomes runs of rows in a blame column, and what text each run shows.
 * The first tests feed the column hand-made lines and runs, the later ones real repositories built
 * by running git. Blame lines are matched to display rows, neighbouring rows of one commit join
 * into a run, and rows without a source line break runs apart. The last test compares three
 * displays, left pane, right pane and unified gutter, with a separate parse of git's porcelain
 * output, reusing the same widgets for each generated history.
 */
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include "../RowModel/DocumentTestSupport.h"
#include "Panes/BlameColumn.h"
#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"
#include "Panes/UnifiedRulerView.h"
#include "PaneTestSupport.h"
#include "Git/GitBlame.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/CollapsePlans.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "RowModel/FluidMap.h"
#include "RowModel/UnifiedMap.h"
#include "TestSupport.h"

#include <QtCore/QRegularExpression>

#include <random>

using namespace tavlon;
using tavlon::testing::GitRepository;
using BlameRun = BlameColumn::Run;

namespace {

// Forty equal letters give a full-length hash whose eight-character short form is easy to spell
// out in an expectation, such as "aaaaaaaa".
const QString shaA(40, QLatin1Char('a'));
const QString shaB(40, QLatin1Char('b'));

// Returned as an optional so that it can sit in one list with std::nullopt, which stands for a row
// without blame.
std::optional<BlameLine> lineOf(const QString& sha, int number = 1)
{
    return BlameLine { sha, number };
}

// The fixed instant is noon UTC, so the local day that a label shows can still differ by time
// zone. Tests therefore compare against a computed text or check that it isn't empty.
GitCommit commitOf(const QString& sha, const QString& author)
{
    GitCommit commit;
    commit.sha = sha;
    commit.shortSHA = sha.left(8);
    commit.authorName = author;
    commit.authorDate = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    return commit;
}

// Reduces runs to half-open row ranges so that a whole list can be compared at once: a run
// covering rows 0 to 4 becomes { 0, 5 }.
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
    // Holds shaA and leaves shaB out on purpose; the last expectation of this test needs a hash
    // that the table can't resolve.
    const QHash<QString, GitCommit> commits { { shaA, commitOf(shaA, "Ada") } };
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        const char* name;
        std::vector<std::optional<BlameLine>> lines;
        Spans expected;
    };
    const auto a = lineOf(shaA);
    const auto b = lineOf(shaB);
    // In the first case rows 0 to 4 form { 0, 5 }, row 5 has no blame, and rows 6 and 7 form { 6,
    // 8 }, although both runs carry the same commit. All lines made here have number 1, so it is
    // the hash that joins or splits rows.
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
    // Stops the test here if the count is wrong, because the next lines index into the vector.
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

    // With no commit, the hash text still comes from the run's own hash, while the author falls
    // back to a fixed word and the date stays empty.
    const BlameRun unknown { 0, 1, shaB, std::nullopt };
    EXPECT_EQ(unknown.hashText(), "bbbbbbbb");
    EXPECT_EQ(unknown.authorText(), "Unknown");
    EXPECT_EQ(unknown.dateText(), "");

    // An uncommitted run keeps its date when the table describes the forty-zero hash.
    const QString zeros = BlameLine::uncommittedSHA();
    // The hash decides the label: the table's author name "Not Committed Yet" is replaced by
    // "Uncommitted", and a dash stands in for the short hash.
    const BlameRun uncommitted { 0, 1, zeros, commitOf(zeros, "Not Committed Yet") };
    EXPECT_EQ(uncommitted.hashText(), QStringLiteral("\u2014"));
    EXPECT_EQ(uncommitted.authorText(), "Uncommitted");
    EXPECT_FALSE(uncommitted.dateText().isEmpty());
}

TEST(BlameColumnGit, DateIsDayMonthTwoDigitYearInLocalTime)
{
    // Built without a time zone, so Qt takes it as local time and the literal expected below holds
    // on every machine.
    const QDateTime local(QDate(2024, 3, 1), QTime(9, 30));
    EXPECT_EQ(blameDateText(local), "01.03.24");
    // An instant given in UTC shows as the local calendar day of that instant.
    const QDateTime utc(QDate(2031, 12, 31), QTime(23, 59), Qt::UTC);
    // One minute before midnight UTC makes the zone matter: at UTC+1 it is already 00:59 on the
    // next day, giving 01.01.32, while at UTC it is 31.12.31. The expected text is therefore
    // converted the same way and not written out.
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
    // Left uncommitted, so the fifth line has no commit of its own and must get the uncommitted
    // label.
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
    // Rows 0 and 2 share the first commit but the filler at row 1 parts them. Rows 3 and 4 are the
    // second commit's two lines, and row 5 is the uncommitted one.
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
    // Blame for two lines against three rows: the third row's line index 2 lies past the end and
    // must simply get no run.
    BlameResult blame;
    blame.lines = { BlameLine { shaA, 1 }, BlameLine { shaA, 2 } };
    const std::vector<DisplayRow> rows { DisplayRow::source(0, RowKind::context),
        DisplayRow::source(1, RowKind::context), DisplayRow::source(2, RowKind::context) };

    BlameColumn column;
    EXPECT_FALSE(column.rebuildRuns(std::nullopt, rows)) << "no runs before, none after";
    EXPECT_TRUE(column.rebuildRuns(blame, rows));
    EXPECT_EQ(spans(column.runs()), (std::vector<std::pair<std::int64_t, std::int64_t>> { { 0, 2 } }))
        << "a line beyond the blame has none";
    // The return value tells whether the runs differ from before, so the same input a second time
    // reports no change.
    EXPECT_FALSE(column.rebuildRuns(blame, rows));

    column.hovered = 0;
    // Replaces { 0, 2 } with { 0, 1 }, a real change that still leaves a run, so the hovered value
    // survives.
    EXPECT_TRUE(column.setRuns({ BlameRun { 0, 1, shaA, std::nullopt } }));
    EXPECT_EQ(column.hovered, 0) << "kept while runs remain";

    const BlameResult empty;
    // A blame result without lines clears the runs just as a missing one would, and the hovered
    // value goes with them, since nothing is left to hover.
    EXPECT_TRUE(column.rebuildRuns(empty, rows));
    EXPECT_TRUE(column.runs().empty());
    EXPECT_EQ(column.hovered, std::nullopt);
    EXPECT_FALSE(column.rebuildRuns(empty, rows));
}

TEST(BlameColumnGit, LookupsByRow)
{
    BlameColumn column;
    // Row 3 is a gap, while the second and third runs touch at row 6, so the lookups below meet
    // both kinds of border.
    column.setRuns({ BlameRun { 0, 3, shaA, std::nullopt }, BlameRun { 4, 6, shaB, std::nullopt },
        BlameRun { 6, 7, shaA, std::nullopt } });

    struct Case {
        std::int64_t row;
        std::optional<std::int64_t> start;
    };
    // Upper bounds are exclusive: row 3 falls in the gap and not in the first run, and row 6
    // belongs to the run that starts there. Rows -1 and 7 lie outside all runs and must give none.
    for (const Case& c : { Case { 0, 0 }, Case { 2, 0 }, Case { 3, std::nullopt }, Case { 4, 4 }, Case { 5, 4 },
             Case { 6, 6 }, Case { 7, std::nullopt }, Case { -1, std::nullopt } }) {
        const std::optional<BlameRun> run = column.run(c.row);
        EXPECT_EQ(run ? std::optional<std::int64_t>(run->rows.lowerBound) : std::nullopt, c.start) << c.row;
    }

    // Both arguments are inclusive, and a run that overlaps the range comes back whole and not
    // clipped: asking for row 5 alone gives { 4, 6 }. Asking for 2 to 6 also includes the run that
    // starts at row 6.
    EXPECT_EQ(spans(column.runs(5, 5)), (std::vector<std::pair<std::int64_t, std::int64_t>> { { 4, 6 } }));
    EXPECT_EQ(spans(column.runs(3, 3)), (std::vector<std::pair<std::int64_t, std::int64_t>> {}));
    EXPECT_EQ(spans(column.runs(2, 6)),
        (std::vector<std::pair<std::int64_t, std::int64_t>> { { 0, 3 }, { 4, 6 }, { 6, 7 } }));
}

namespace {

// The commit of each line as `git blame --porcelain` gives it, by the line's number from 0.
std::vector<QString> gitBlameCommits(const GitRepository& repo, const QStringList& revision)
{
    // The "--" keeps git from reading the path as a revision when the revision list is empty.
    const QByteArray output = repo.git(QStringList { QStringLiteral("blame"), QStringLiteral("--porcelain") }
        + revision + QStringList { QStringLiteral("--"), QStringLiteral("f.txt") });
    // Matches the header that porcelain output gives for each line: hash, line number in the
    // original commit, line number in the final file. Content lines start with a tab and other
    // fields with a word, so neither can match.
    static const QRegularExpression header(QStringLiteral("^([0-9a-f]{40}) \\d+ (\\d+)"));
    std::vector<QString> commits;
    for (const QByteArray& line : output.split('\n')) {
        const auto match = header.match(QString::fromLatin1(line));
        if (!match.hasMatch())
            continue;
        const auto final = std::size_t(match.captured(2).toLongLong() - 1);
        if (commits.size() <= final)
            commits.resize(final + 1);
        commits[final] = match.captured(1);
    }
    return commits;
}

// The commit the column shows on a row, or none.
std::optional<QString> shownCommit(const BlameColumn& column, std::int64_t row)
{
    // Reads the commit through the row lookup, so the comparison covers the lookup as well as the
    // stored runs.
    const auto run = column.run(row);
    return run ? std::optional<QString>(run->sha) : std::nullopt;
}

} // namespace

// Generated histories of one file, with edits left uncommitted: the old side is the file one commit
// back, the new side the work tree. In both side panes (side by side and fluid, folded or not, the
// document loaded after the blame or before it) and in the unified gutter, every row shows the
// commit git blame gives its line; filler rows and fold bands show none.
TEST(BlameColumnGit, EveryRowShowsTheCommitGitBlameGivesItsLine)
{
    constexpr std::uint32_t generatorStart = 0xB1A3E;
    constexpr int histories = 16;
    // Created once and reused for all histories, so blame and rows left from one round must be
    // fully replaced in the next.
    tavlon::testing::ShownPane left(DiffPane::left);
    tavlon::testing::ShownPane right(DiffPane::right);
    DiffTextView unifiedText;
    UnifiedRulerView unifiedRuler(&unifiedText);
    for (int history = 0; history < histories; ++history) {
        SCOPED_TRACE(::testing::Message() << "generator start " << generatorStart << " + " << history);
        // Each history has its own seed, printed by the trace above, so a failing one can be
        // replayed without running those before it.
        std::mt19937 random(generatorStart + std::uint32_t(history));
        // Yields 0 to end - 1, so end must be at least 1. The order of calls shapes the history:
        // adding or moving one changes everything generated after it.
        auto pick = [&](std::int64_t end) {
            return std::int64_t(std::uniform_int_distribution<std::int64_t>(0, end - 1)(random));
        };
        auto mutate = [&](std::vector<std::string>& lines) {
            for (std::int64_t edits = 1 + pick(4); edits > 0; --edits) {
                // The position may equal the line count, which lets an insertion append at the
                // end.
                const std::int64_t at = pick(std::int64_t(lines.size()) + 1);
                switch (pick(3)) {
                case 0:
                    // Removes one to four lines, clamped to the end. With 10 lines, at = 8 and a
                    // pick of 3, the end is min(10, 12) = 10, so two lines go; at the very end
                    // nothing is removed.
                    lines.erase(lines.begin() + at,
                        lines.begin() + std::min<std::int64_t>(std::int64_t(lines.size()), at + 1 + pick(4)));
                    break;
                case 1:
                    // begin() is taken anew on each pass because an insertion can invalidate
                    // earlier iterators.
                    for (std::int64_t k = 1 + pick(4); k > 0; --k)
                        lines.insert(lines.begin() + at, "new " + std::to_string(pick(1000)));
                    break;
                default:
                    if (at < std::int64_t(lines.size()))
                        lines[std::size_t(at)] += " changed";
                    break;
                }
            }
        };
        auto contents = [](const std::vector<std::string>& lines) {
            QByteArray bytes;
            for (const std::string& line : lines)
                bytes += QByteArray::fromStdString(line) + '\n';
            return bytes;
        };
        GitRepository repo;
        std::vector<std::string> lines;
        // Makes 20 to 59 lines from 30 possible texts, so repeated lines are common and the diff
        // has to choose among equal candidates.
        for (std::int64_t n = 20 + pick(40); n > 0; --n)
            lines.push_back("line " + std::to_string(pick(30)));
        // Two to four commits; at least two are needed for HEAD~1 to exist. The first holds the
        // unchanged starting lines.
        for (int commit = 0, commits = 2 + int(pick(3)); commit < commits; ++commit) {
            if (commit > 0)
                mutate(lines);
            repo.write(QStringLiteral("f.txt"), contents(lines));
            repo.commitAll(QStringLiteral("commit %1").arg(commit));
        }
        std::vector<std::string> beforeHead;
        {
            // The old side: the file one commit back.
            const QByteArray old = repo.git({ QStringLiteral("show"), QStringLiteral("HEAD~1:f.txt") });
            for (const QByteArray& line : old.split('\n'))
                beforeHead.push_back(line.toStdString());
            // Each line ends in a newline, so splitting "a\nb\n" leaves an empty piece after the
            // last one. Keeping it would make the old side one line too long.
            beforeHead.pop_back();
        }
        mutate(lines);
        repo.write(QStringLiteral("f.txt"), contents(lines));

        const auto beforeBlame = GitBlame(repo.path()).run(QStringLiteral("f.txt"), QStringLiteral("HEAD~1"));
        const auto afterBlame = GitBlame(repo.path()).run(QStringLiteral("f.txt"));
        ASSERT_TRUE(beforeBlame && afterBlame);
        // A second reading of the same blame, parsed here independently of GitBlame, serves as the
        // expected result.
        const std::vector<QString> beforeCommits = gitBlameCommits(repo, { QStringLiteral("HEAD~1") });
        const std::vector<QString> afterCommits = gitBlameCommits(repo, {});
        // One commit per line on both sides; the lookups by line index further down rely on this.
        ASSERT_EQ(beforeCommits.size(), beforeHead.size());
        ASSERT_EQ(afterCommits.size(), lines.size());

        const TextFile oldFile = tavlon::testing::documentLines(beforeHead);
        const TextFile newFile = tavlon::testing::documentLines(lines);
        const FileDiff diff = tavlon::testing::histogramDiff(oldFile, newFile);
        const AlignmentMap alignment(diff);
        const FluidMap fluid(diff);
        const UnifiedMap unified(diff);
        const DiffDocuments documents = DiffDocumentBuilder::documents(alignment, fluid, unified, oldFile, newFile, std::nullopt);
        const FluidMap::Outline fluidOutline = FluidMap::outline(diff);
        const UnifiedMap::Outline unifiedOutline = UnifiedMap::outline(diff);
        const CollapsePlans plans(&alignment, &fluidOutline, &unifiedOutline, pick(4), 4);

        // A fatal assertion in a lambda leaves just the lambda, so the caller has to ask for
        // failures itself. Rows without a line, such as fillers and fold bands, are expected to
        // have no commit.
        auto expectRows = [&](const BlameColumn& column, const std::vector<DisplayRow>& rows,
                              const std::vector<QString>& commits, const char* where) {
            for (std::int64_t row = 0; row < std::int64_t(rows.size()); ++row) {
                const auto line = rows[std::size_t(row)].line();
                ASSERT_EQ(shownCommit(column, row), line ? std::optional<QString>(commits.at(std::size_t(*line))) : std::nullopt)
                    << where << " row " << row;
            }
        };
        for (const bool isFluid : { false, true }) {
            for (const bool folded : { false, true }) {
                for (DiffPane side : { DiffPane::left, DiffPane::right }) {
                    const bool isLeft = side == DiffPane::left;
                    const PaneDocument& whole = isLeft ? (isFluid ? documents.fluidLeft : documents.blocksLeft)
                                                       : (isFluid ? documents.fluidRight : documents.blocksRight);
                    const CollapsePlan& plan = isLeft ? (isFluid ? plans.fluidLeft : plans.blocksLeft)
                                                      : (isFluid ? plans.fluidRight : plans.blocksRight);
                    const PaneDocument shown = folded ? DiffDocumentBuilder::collapsed(whole, plan, {}) : whole;
                    DiffPaneView& pane = *(isLeft ? left : right).pane;
                    const auto& blame = isLeft ? *beforeBlame : *afterBlame;
                    // Blame given before the document (a new comparison of the same files) and after it.
                    pane.setBlame(true, blame, false);
                    // When the blame was set, the pane still held the document of an earlier
                    // round, if any. Loading must work out the runs again for the new rows, or the
                    // column would show ranges that belong to other lines.
                    pane.load(shown, false, false);
                    const std::string where = std::string(isLeft ? "left" : "right") + (isFluid ? " fluid" : "")
                        + (folded ? " folded" : "");
                    expectRows(pane.ruler()->blameColumn(), shown.rows, isLeft ? beforeCommits : afterCommits,
                        (where + ", blame first").c_str());
                    // The opposite order: the rows are already in place and the blame arrives
                    // afterwards.
                    pane.setBlame(true, blame, false);
                    expectRows(pane.ruler()->blameColumn(), shown.rows, isLeft ? beforeCommits : afterCommits,
                        where.c_str());
                    // Ends the whole test after the first mismatch found by the lambda, instead of
                    // repeating it for the remaining layouts.
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
            }
        }
        for (const bool folded : { false, true }) {
            const UnifiedDocument shown = folded
                ? DiffDocumentBuilder::collapsedUnified(documents.unified, plans.unified, {})
                : documents.unified;
            unifiedRuler.setRows(shown.gutterRows);
            // The gutter mixes rows from both files, so it takes both blames and has to choose one
            // for each row.
            unifiedRuler.setBlame(*beforeBlame, *afterBlame);
            unifiedRuler.refreshBlameRuns();
            for (std::int64_t row = 0; row < shown.rowCount(); ++row) {
                const UnifiedRow& gutterRow = shown.gutterRows[std::size_t(row)];
                // A removed row shows the old file's line, every other row the new file's.
                std::optional<QString> expected;
                // The side picks both the line index and the commit list; mixing them would look
                // up an old line number in the new file's blame. A row with no line on its side
                // keeps the expectation empty.
                if (gutterRow.side == DiffPane::left && gutterRow.aLine)
                    expected = beforeCommits.at(std::size_t(*gutterRow.aLine));
                else if (gutterRow.side != DiffPane::left && gutterRow.bLine)
                    expected = afterCommits.at(std::size_t(*gutterRow.bLine));
                ASSERT_EQ(shownCommit(unifiedRuler.blameColumn(), row), expected)
                    << (folded ? "folded " : "") << "unified row " << row;
            }
        }
    }
}
