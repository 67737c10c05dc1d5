#include <gtest/gtest.h>

#include <QtCore/QMap>
#include <QtCore/QRegularExpression>

#include <random>
#include <set>
#include <vector>

#include "Diff.h"
#include "Review/CommentableLines.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/FluidMap.h"
#include "TestSupport.h"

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
    std::vector<FoldRow> folds = {};
};

// A fold whose three-row band starts at `row`.
FoldRow foldAt(std::int64_t row) { return { row + 1, { row, row + 3 }, {}, 10, row }; }

} // namespace

TEST(CommentableLines, ChangedRunsWithUpToThreeUnchangedRowsAround)
{
    const std::vector<Case> cases {
        { "no rows", {}, {} },
        { "only unchanged", { ctx(0), ctx(1), ctx(2) }, {} },
        { "one change among seven", { ctx(0), ctx(1), ctx(2), ctx(3), ctx(4), changed(5), ctx(6) }, { 2, 3, 4, 5, 6 } },
        { "a source row of kind filler stops the look back",
            { ctx(0), ctx(1), DisplayRow::source(2, RowKind::filler), added(3), ctx(4) }, { 3, 4 } },
        { "run at the start and at the end", { added(0), added(1), ctx(2), ctx(3), ctx(4), ctx(5), removed(6) },
            { 0, 1, 2, 3, 4, 5, 6 } },
        { "four unchanged rows between two runs",
            { changed(0), ctx(1), ctx(2), ctx(3), ctx(4), changed(5) }, { 0, 1, 2, 3, 4, 5 } },
        { "seven unchanged rows between two runs leave the middle one out",
            { changed(0), ctx(1), ctx(2), ctx(3), ctx(4), ctx(5), ctx(6), ctx(7), changed(8) },
            { 0, 1, 2, 3, 5, 6, 7, 8 } },
        { "removed then added is one run", { ctx(0), ctx(1), removed(2), added(3), ctx(4), ctx(5) },
            { 0, 1, 2, 3, 4, 5 } },
        // Fillers pad a change where the other pane has more lines: the diff still shows this
        // side's unchanged lines around the change.
        { "fillers after a shorter change", { ctx(0), changed(1), filler(), filler(), ctx(2), ctx(3), ctx(4), ctx(5) },
            { 0, 1, 2, 3, 4 } },
        { "a change of fillers only (lines added on the other side)",
            { ctx(0), ctx(1), ctx(2), ctx(3), filler(), filler(), ctx(4), ctx(5), ctx(6), ctx(7) },
            { 1, 2, 3, 4, 5, 6 } },
        // A fold band stands for unchanged lines folded away: it ends the look outwards.
        { "a fold band stops the look back", { ctx(0), filler(), filler(), filler(), changed(1) }, { 1 }, { foldAt(1) } },
        { "a fold band stops the look ahead", { changed(0), filler(), filler(), filler(), ctx(9) }, { 0 }, { foldAt(1) } },
        { "fillers of a change, then a fold band",
            { ctx(0), changed(1), filler(), ctx(2), filler(), filler(), filler(), ctx(20), added(21) },
            { 0, 1, 2, 20, 21 }, { foldAt(4) } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommentableLines::lines(c.rows, c.folds).values(), c.expected) << c.name;
}

TEST(CommentableLines, RunsOfConsecutiveLinesBoundRanges)
{
    // Two hunks of a pane with a filler row inside the first: lines 3…9 and 19…24.
    const std::vector<DisplayRow> rows { ctx(2), ctx(3), ctx(4), ctx(5), removed(6), filler(), ctx(7), ctx(8), ctx(9),
        ctx(10), ctx(16), ctx(17), ctx(18), ctx(19), ctx(20), ctx(21), added(22), ctx(23), ctx(24) };
    const LineSet set = CommentableLines::lines(rows);
    EXPECT_EQ(set.values(), (std::vector<std::int64_t> { 3, 4, 5, 6, 7, 8, 9, 19, 20, 21, 22, 23, 24 }));
    EXPECT_EQ(set.run(5), (LineSet::Run { 3, 9 }));
    EXPECT_EQ(set.run(3), (LineSet::Run { 3, 9 }));
    EXPECT_EQ(set.run(24), (LineSet::Run { 19, 24 }));
    EXPECT_FALSE(set.run(10));
    EXPECT_TRUE(set.contains(22));
    EXPECT_FALSE(set.contains(18));
}

namespace {

// One side's lines of a file, each a 1-based line number as GitHub counts them.
using SideLines = std::set<std::int64_t>;

struct FileLines {
    SideLines left;
    SideLines right;
};

// What the pull request's diff offers for comments, read from `git diff -U3` itself: every line
// that a hunk covers, on the side its header counts it.
struct GitFile {
    QString oldPath; // empty for an added file
    QString newPath; // empty for a deleted file
    FileLines lines;
};

QList<GitFile> gitHunkLines(const QByteArray& patch)
{
    static const QRegularExpression header(QStringLiteral(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@)"));
    QList<GitFile> files;
    std::int64_t oldLeft = 0, newLeft = 0;
    for (const QByteArray& raw : patch.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (oldLeft > 0 || newLeft > 0) {
            // Inside a hunk: the header's counts say where it ends, whatever its lines hold.
            if (line.startsWith(QLatin1Char(' ')) || line.isEmpty()) {
                --oldLeft;
                --newLeft;
            } else if (line.startsWith(QLatin1Char('-'))) {
                --oldLeft;
            } else if (line.startsWith(QLatin1Char('+'))) {
                --newLeft;
            }
            continue;
        }
        if (line.startsWith(QLatin1String("diff --git "))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            files.append({ parts.value(2).mid(2), parts.value(3).mid(2), {} });
        } else if (line.startsWith(QLatin1String("new file mode")) && !files.isEmpty()) {
            files.last().oldPath.clear();
        } else if (line.startsWith(QLatin1String("deleted file mode")) && !files.isEmpty()) {
            files.last().newPath.clear();
        } else if (const auto match = header.match(line); match.hasMatch() && !files.isEmpty()) {
            const std::int64_t oldStart = match.captured(1).toLongLong();
            const std::int64_t oldCount = match.captured(2).isEmpty() ? 1 : match.captured(2).toLongLong();
            const std::int64_t newStart = match.captured(3).toLongLong();
            const std::int64_t newCount = match.captured(4).isEmpty() ? 1 : match.captured(4).toLongLong();
            for (std::int64_t k = 0; k < oldCount; ++k)
                files.last().lines.left.insert(oldStart + k);
            for (std::int64_t k = 0; k < newCount; ++k)
                files.last().lines.right.insert(newStart + k);
            oldLeft = oldCount;
            newLeft = newCount;
        }
    }
    return files;
}

SideLines oneBased(const CommentableLines::LineSet& set)
{
    SideLines lines;
    for (const std::int64_t line : set.values())
        lines.insert(line + 1);
    return lines;
}

// The lines a pane shows, 1-based.
SideLines shownLines(std::span<const DisplayRow> rows)
{
    SideLines lines;
    for (const DisplayRow& row : rows)
        if (const auto line = row.line())
            lines.insert(*line + 1);
    return lines;
}

SideLines intersection(const SideLines& a, const SideLines& b)
{
    SideLines both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(both, both.end()));
    return both;
}

std::string describe(const SideLines& lines)
{
    std::string text;
    for (const std::int64_t line : lines)
        text += std::to_string(line) + " ";
    return text;
}

// Source-like lines from a small vocabulary, so that a file repeats lines and the diff has
// equally good alignments to choose from.
QByteArray randomLine(std::mt19937& random)
{
    static const char* const vocabulary[] = { "{", "}", "", "return value;", "int a = 1;", "a += b;", "// note",
        "if (ready) {", "    call();", "    call();", "break;", "x", "y", "z" };
    std::uniform_int_distribution<int> pick(0, int(std::size(vocabulary)) - 1);
    if (random() % 4 == 0)
        return "line " + QByteArray::number(int(random() % 1000));
    return vocabulary[pick(random)];
}

QList<QByteArray> randomLines(std::mt19937& random, int count)
{
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines.append(randomLine(random));
    return lines;
}

// A few edits close together or apart: lines replaced, inserted or deleted, at the first and the
// last line as often as anywhere.
QList<QByteArray> edited(std::mt19937& random, QList<QByteArray> lines)
{
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const qsizetype size = lines.size();
        const int where = int(random() % 4);
        qsizetype at = size == 0 ? 0 : where == 0 ? 0 : where == 1 ? size - 1 : qsizetype(random() % size);
        switch (random() % 3) {
        case 0: // replace
            if (size > 0)
                for (int n = 1 + int(random() % 3); n > 0 && at < lines.size(); --n, ++at)
                    lines[at] = randomLine(random);
            break;
        case 1: // insert
            for (int n = 1 + int(random() % 4); n > 0; --n)
                lines.insert(std::min(at + (where == 1 ? 1 : 0), lines.size()), randomLine(random));
            break;
        default: // delete
            for (int n = 1 + int(random() % 3); n > 0 && at < lines.size(); --n)
                lines.removeAt(at);
        }
    }
    return lines;
}

// The lines joined, each ended by a line feed (or CR LF), the last one perhaps without an end.
QByteArray joined(const QList<QByteArray>& lines, bool crlf, bool finalBreak)
{
    QByteArray text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || finalBreak)
            text += crlf ? "\r\n" : "\n";
    }
    return text;
}

} // namespace

// Generated pull requests in a real repository: for every file of `git diff -U3` from the base to
// the head (edits near each other, at the first and last line, a final line break taken away or
// added, CR LF lines, renames, added and deleted files), the lines each pane offers for a comment
// are exactly the lines git's hunks cover on that side, in the aligned and in the fluid layout.
// Collapsed panes offer exactly the covered lines they still show.
TEST(CommentableLines, EqualTheLinesOfGitsHunksOnGeneratedPullRequests)
{
    constexpr unsigned startValue = 0x1e7a5;
    constexpr int fileCount = 240;
    std::mt19937 random(startValue);
    tavlon::testing::GitRepository repository;
    QMap<QString, QByteArray> base;
    QMap<QString, QByteArray> head;
    for (int f = 0; f < fileCount; ++f) {
        const QString name = QStringLiteral("f%1.txt").arg(f, 3, 10, QLatin1Char('0'));
        const bool crlf = random() % 6 == 0;
        const QList<QByteArray> before = randomLines(random, int(random() % 18));
        const QByteArray beforeText = joined(before, crlf, random() % 5 != 0);
        switch (random() % 10) {
        case 0: // added
            head.insert(name, joined(randomLines(random, int(random() % 8)), crlf, true));
            break;
        case 1: // deleted
            base.insert(name, beforeText);
            break;
        case 2: { // renamed, mostly unchanged so that git pairs it by its content
            QList<QByteArray> after = before;
            for (int k = 0; k < 6; ++k)
                after.append("stays with the file " + QByteArray::number(f) + "." + QByteArray::number(k));
            base.insert(name, joined(after, crlf, true));
            if (!after.isEmpty())
                after[qsizetype(random() % after.size())] = randomLine(random);
            head.insert(QStringLiteral("moved/") + name, joined(after, crlf, true));
            break;
        }
        default: // changed
            base.insert(name, beforeText);
            head.insert(name, joined(edited(random, before), crlf, random() % 5 != 0));
        }
    }
    for (auto it = base.cbegin(); it != base.cend(); ++it)
        repository.write(it.key(), it.value());
    const QString baseCommit = repository.commitAll(QStringLiteral("base"));
    repository.git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral(".") });
    for (auto it = head.cbegin(); it != head.cend(); ++it)
        repository.write(it.key(), it.value());
    const QString headCommit = repository.commitAll(QStringLiteral("head"));

    // git's default indent heuristic slides changes in a way of its own; both algorithms are
    // compared without it.
    const struct {
        DiffEngine::Algorithm algorithm;
        const char* option;
    } runs[] = { { DiffEngine::Algorithm::myers, "--diff-algorithm=myers" },
        { DiffEngine::Algorithm::histogram, "--diff-algorithm=histogram" } };
    for (const auto& run : runs) {
        const QByteArray patch = repository.git({ QStringLiteral("-c"), QStringLiteral("core.autocrlf=false"),
            QStringLiteral("diff"), QStringLiteral("-U3"), QStringLiteral("-M"), QStringLiteral("--no-color"),
            QStringLiteral("--no-ext-diff"), QStringLiteral("--no-indent-heuristic"), QString::fromLatin1(run.option),
            baseCommit, headCommit });
        const QList<GitFile> files = gitHunkLines(patch);
        ASSERT_GT(files.size(), fileCount / 2);
        int renames = 0;
        for (const GitFile& file : files) {
            renames += !file.oldPath.isEmpty() && !file.newPath.isEmpty() && file.oldPath != file.newPath;
            const QByteArray before = file.oldPath.isEmpty() ? QByteArray() : base.value(file.oldPath);
            const QByteArray after = file.newPath.isEmpty() ? QByteArray() : head.value(file.newPath);
            const auto diff = Diff::compute(before.toStdString(), after.toStdString(), run.algorithm, DiffOptions {});
            ASSERT_TRUE(diff.has_value());
            const AlignmentMap map(*diff);
            const std::string where = "start value " + std::to_string(startValue) + ", "
                + std::string(DiffEngine::rawValue(run.algorithm)) + ", " + file.oldPath.toStdString() + " -> "
                + file.newPath.toStdString();
            EXPECT_EQ(oneBased(CommentableLines::lines(map.leftRows)), file.lines.left) << where << " (left)";
            EXPECT_EQ(oneBased(CommentableLines::lines(map.rightRows)), file.lines.right) << where << " (right)";

            // The fluid layout pads nothing: a change with no line on one side has no row there.
            const FluidMap fluid(*diff);
            std::vector<std::int64_t> leftInsertions, rightInsertions;
            for (const ChangeBlock& block : fluid.blocks) {
                if (block.leftRows.isEmpty())
                    leftInsertions.push_back(block.leftRows.lowerBound);
                if (block.rightRows.isEmpty())
                    rightInsertions.push_back(block.rightRows.lowerBound);
            }
            EXPECT_EQ(oneBased(CommentableLines::lines(fluid.leftRows, {}, leftInsertions)), file.lines.left)
                << where << " (left, fluid)";
            EXPECT_EQ(oneBased(CommentableLines::lines(fluid.rightRows, {}, rightInsertions)), file.lines.right)
                << where << " (right, fluid)";

            // Folded unchanged runs keep 0 to 5 context rows beside each change.
            std::vector<RowRange> blocks;
            for (const ChangeBlock& block : map.blocks)
                blocks.push_back(block.leftRows);
            const CollapsePlan plan(map.rowCount(), blocks, std::int64_t(random() % 6), CollapsePlan::smallestRun);
            const CollapsedRows left = plan.collapse(map.leftRows);
            const CollapsedRows right = plan.collapse(map.rightRows);
            EXPECT_EQ(oneBased(CommentableLines::lines(left.rows, left.folds)),
                intersection(file.lines.left, shownLines(left.rows)))
                << where << " (left, collapsed) git: " << describe(file.lines.left);
            EXPECT_EQ(oneBased(CommentableLines::lines(right.rows, right.folds)),
                intersection(file.lines.right, shownLines(right.rows)))
                << where << " (right, collapsed) git: " << describe(file.lines.right);
            if (::testing::Test::HasFailure())
                return;
        }
        EXPECT_GT(renames, 0) << "the generator makes renames that git pairs";
    }
}
