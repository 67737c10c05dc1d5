// Moving through a two-file comparison, against git and against a plain model of the screen.
//
// Generated pairs (repeated lines, changes at the first and last line, CR LF files, missing final
// line breaks, empty files, whitespace-only changes, long unchanged runs that fold) are loaded into
// a real comparison model, then put through a generated sequence of actions: typing into a pane
// and comparing again, exchanging the sides, switching the layout, opening and closing every fold,
// toggling folding, changing the whitespace rule, applying a change to either side, reloading.
// After every step:
// - the diff's hunks have the sizes of the hunks of `git diff -U0` over the texts the panes show,
//   with the same whitespace rule (the comparison may place an ambiguous change at blank lines a
//   few lines from where git places it), the added and removed line totals are git's --numstat,
//   the change blocks lie inside the hunks and their kinds, which the summary counts, follow their
//   lines; an applied change gives the side the other side's lines of the block and stays current;
// - each layout's unfolded document shows every line of each file once, in order, numbered as git
//   counts them (a CR LF line is one line, a last line without a line break is a line); the shown
//   document's numbers grow row by row and, with the lines its closed folds hide, are every line;
// - a line reveal lands on the row of that line in the layout in force, opening its fold;
// - Next Change and Previous Change, with a screen that follows each selected change the way the
//   editors reveal it, visit every change once, in order, and wrap at the ends; from a screen
//   scrolled away from the current change, Next goes to the first change at or below the top (or
//   one the top cuts) and Previous to the change before that one.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "EditableComparisonFixture.h"
#include "GitOutput.h"
#include "RowModel/UnifiedDocument.h"

#include "DiffEngine/tests/LineDiffTestSupport.h"

using namespace tavlon;
using tavlon::testing::EditableComparison;
using State = FileDiffViewModel::State;

namespace {

// The generator's start: a failure prints the case number, so the same pairs come back.
constexpr std::uint64_t generatorStart = 0x6e41'7c0d'e5a9'2013ULL;
constexpr int caseCount = 90;

using Random = tavlon::testing::FixedRandom;

// A line from a small alphabet, so that lines repeat and the diff has choices to make.
QByteArray lineOf(Random& random)
{
    static const char* const words[] = { "alpha", "beta", "gamma", "delta", "", "}", "{", "return x;", "int i = 0;" };
    QByteArray line = words[random.below(std::size(words))];
    if (random.chance(25))
        line += ' ' + QByteArray::number(qulonglong(random.below(40)));
    return line;
}

struct Pair {
    QList<QByteArray> before;
    QList<QByteArray> after;
    bool crlf = false;
    bool beforeFinalBreak = true;
    bool afterFinalBreak = true;
};

Pair generatedPair(Random& random)
{
    Pair pair;
    const std::size_t length = random.chance(10) ? 0 : random.below(random.chance(30) ? 160 : 40);
    for (std::size_t i = 0; i < length; ++i)
        pair.before.append(lineOf(random));
    pair.after = pair.before;
    const std::size_t edits = random.chance(8) ? 0 : 1 + random.below(6);
    for (std::size_t e = 0; e < edits; ++e) {
        const qsizetype at = qsizetype(random.below(std::size_t(pair.after.size()) + 1));
        switch (random.below(5)) {
        case 0: // insert a few lines
            for (std::size_t n = 1 + random.below(4); n > 0; --n)
                pair.after.insert(at, lineOf(random));
            break;
        case 1: // delete a few lines
            for (std::size_t n = 1 + random.below(4); n > 0 && at < pair.after.size(); --n)
                pair.after.removeAt(at);
            break;
        case 2: // replace a line
            if (at < pair.after.size())
                pair.after[at] = lineOf(random) + "!";
            break;
        case 3: // whitespace only
            if (at < pair.after.size())
                pair.after[at] = random.chance(50) ? pair.after[at] + "  " : "\t" + pair.after[at];
            break;
        default: // a change at the first or the last line
            if (!pair.after.isEmpty())
                pair.after[random.chance(50) ? 0 : pair.after.size() - 1] += "?";
            break;
        }
    }
    pair.crlf = random.chance(20);
    pair.beforeFinalBreak = !random.chance(15);
    pair.afterFinalBreak = !random.chance(15);
    return pair;
}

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

// Lines as git counts them: a last line without a line break is a line.
std::int64_t gitLineCount(const QByteArray& text)
{
    return text.count('\n') + (!text.isEmpty() && !text.endsWith('\n') ? 1 : 0);
}

using RowLines = std::vector<std::optional<std::int64_t>>;

// The line of each row of a document; none for a filler or a fold band.
RowLines linesOfRows(const std::shared_ptr<const PaneDocument>& document)
{
    RowLines lines;
    if (document)
        for (const DisplayRow& row : document->rows)
            lines.push_back(row.line());
    return lines;
}

// The line of one file on each row of a unified document; none where the row shows none of it.
RowLines linesOfRows(const std::shared_ptr<const UnifiedDocument>& document, DiffPane side)
{
    RowLines lines;
    if (document)
        for (const UnifiedRow& row : document->gutterRows) {
            const OptionalLine line = side == DiffPane::left ? row.aLine : row.bLine;
            lines.push_back(line ? std::optional<std::int64_t>(*line) : std::nullopt);
        }
    return lines;
}

} // namespace

namespace tavlon {
// Hunks as git writes their headers, counting from 0, for the failure messages.
void PrintTo(const DiffHunk& hunk, std::ostream* out)
{
    *out << "-" << hunk.beforeStart << "," << hunk.beforeCount << " +" << hunk.afterStart << "," << hunk.afterCount;
}
} // namespace tavlon

namespace {

struct GitHunks {
    std::vector<DiffHunk> hunks;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    bool ran = false;
};

// The hunks of `git diff -U0` (git counts from 1 and names the line before an insertion; these
// count from 0 and name the line after it) and the --numstat totals of the two texts.
GitHunks gitHunks(const QString& folder, const QByteArray& left, const QByteArray& right, DiffOptions::Whitespace rule)
{
    for (const auto& [name, bytes] : { std::pair { "git-left.txt", left }, std::pair { "git-right.txt", right } }) {
        QFile file(folder + '/' + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return {};
    }
    QStringList common { QStringLiteral("diff"), QStringLiteral("--no-index"), QStringLiteral("--no-color"),
        QStringLiteral("--no-ext-diff"), QStringLiteral("--histogram"), QStringLiteral("--no-indent-heuristic") };
    if (rule == DiffOptions::Whitespace::ignoreAll)
        common << QStringLiteral("--ignore-all-space");
    const QStringList files { QStringLiteral("git-left.txt"), QStringLiteral("git-right.txt") };

    GitHunks result;
    const QByteArray patch = tavlon::testing::gitOutput(common + QStringList { QStringLiteral("-U0") } + files, folder);
    const QRegularExpression header(QStringLiteral(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@)"));
    for (const QByteArray& line : patch.split('\n')) {
        const QRegularExpressionMatch match = header.match(QString::fromLatin1(line));
        if (!match.hasMatch())
            continue;
        DiffHunk hunk;
        hunk.beforeCount = match.captured(2).isEmpty() ? 1 : match.captured(2).toLongLong();
        hunk.afterCount = match.captured(4).isEmpty() ? 1 : match.captured(4).toLongLong();
        hunk.beforeStart = match.captured(1).toLongLong() - (hunk.beforeCount == 0 ? 0 : 1);
        hunk.afterStart = match.captured(3).toLongLong() - (hunk.afterCount == 0 ? 0 : 1);
        result.hunks.push_back(hunk);
    }
    const QByteArray numstat = tavlon::testing::gitOutput(common + QStringList { QStringLiteral("--numstat") } + files, folder);
    std::istringstream in(numstat.toStdString());
    std::string added, removed;
    if (in >> added >> removed) {
        result.added = std::stoll(added);
        result.removed = std::stoll(removed);
    }
    result.ran = true;
    return result;
}

// The plain model of an editor's screen over the left file: `height` rows from `top`, and the
// lines of the left file it shows, as an editor tells them (rows without a left line count as the
// line after them; whether the top and bottom rows are such rows is told too).
struct Screen {
    std::vector<std::optional<std::int64_t>> lineOfRow; // the shown layout's rows
    std::int64_t top = 0;
    std::int64_t height = 12;
    bool fluid = false;

    std::optional<VisibleLines> visible() const
    {
        const auto rows = std::int64_t(lineOfRow.size());
        if (rows == 0)
            return std::nullopt;
        const std::int64_t first = std::clamp<std::int64_t>(top, 0, rows - 1);
        const std::int64_t last = std::clamp<std::int64_t>(top + height - 1, first, rows - 1);
        std::optional<std::int64_t> firstLine;
        for (std::int64_t row = first; row < rows && !firstLine; ++row)
            firstLine = lineOfRow[std::size_t(row)];
        std::optional<std::int64_t> lastLine;
        for (std::int64_t row = last; row >= 0 && !lastLine; --row)
            lastLine = lineOfRow[std::size_t(row)];
        if (!firstLine && !lastLine)
            return std::nullopt;
        // The fluid left pane has no rows for lines only the right file has: an edge shows them.
        const bool startsBeforeFirst = fluid || first == 0 || !lineOfRow[std::size_t(first)];
        const bool endsAfterLast = fluid || last == rows - 1 || !lineOfRow[std::size_t(last)];
        if (!firstLine)
            firstLine = *lastLine + 1;
        if (!lastLine)
            lastLine = *firstLine - 1;
        return VisibleLines { *firstLine, *lastLine, startsBeforeFirst, endsAfterLast };
    }
};

class ChangeNavigationGitSweep : public EditableComparison {
protected:
    // The left file's line of every row of the shown document of the layout in force; the rows of
    // a closed fold's band stand for the first line the fold hides, read from the unfolded rows.
    static RowLines leftLinesOfRows(const FileDiffViewModel& model)
    {
        RowLines lines;
        RowLines unfolded;
        const std::vector<FoldRow>* folds = nullptr;
        if (model.viewMode() == DiffViewMode::unified) {
            lines = linesOfRows(model.unifiedDocument(), DiffPane::left);
            unfolded = linesOfRows(model.rawUnifiedDocument(), DiffPane::left);
            if (model.unifiedDocument())
                folds = &model.unifiedDocument()->folds;
        } else {
            const bool fluid = model.viewMode() == DiffViewMode::fluid;
            const auto& document = fluid ? model.fluidLeftDocument() : model.leftDocument();
            lines = linesOfRows(document);
            unfolded = linesOfRows(fluid ? model.rawFluidLeftDocument() : model.rawLeftDocument());
            if (document)
                folds = &document->folds;
        }
        if (folds)
            for (const FoldRow& fold : *folds) {
                std::optional<std::int64_t> hidden;
                for (std::int64_t row = fold.hiddenRows.lowerBound; row < fold.hiddenRows.upperBound && !hidden; ++row)
                    if (row < std::int64_t(unfolded.size()))
                        hidden = unfolded[std::size_t(row)];
                for (std::int64_t row = fold.gapRows.lowerBound; row < fold.gapRows.upperBound; ++row)
                    if (row < std::int64_t(lines.size()))
                        lines[std::size_t(row)] = hidden;
            }
        return lines;
    }

    // The shown rows where each change starts in the left column of the layout in force: where an
    // editor puts the change it reveals.
    static std::vector<RowRange> blockRows(FileDiffViewModel& model)
    {
        std::vector<RowRange> rows;
        if (model.viewMode() == DiffViewMode::unified) {
            if (const auto& document = model.unifiedDocument())
                for (const UnifiedBlock& block : document->blocks)
                    rows.push_back(block.rows);
            return rows;
        }
        for (const ChangeBlock& block : model.displayedBlocks(model.viewMode() == DiffViewMode::fluid))
            rows.push_back(block.leftRows);
        return rows;
    }
};

} // namespace

TEST_F(ChangeNavigationGitSweep, CountsRulerRevealsAndChangeStepsAgreeWithGitThroughActions)
{
    if (tavlon::testing::gitOutput({ QStringLiteral("--version") }, QDir::tempPath()).isEmpty())
        GTEST_SKIP() << "git is not installed";
    const QString gitFolder = workspace->path() + QStringLiteral("/git");
    ASSERT_TRUE(QDir().mkpath(gitFolder));

    Random random(generatorStart);
    for (int index = 0; index < caseCount; ++index) {
        const Pair pair = generatedPair(random);
        const QByteArray leftBytes = joined(pair.before, pair.crlf, pair.beforeFinalBreak);
        const QByteArray rightBytes = joined(pair.after, pair.crlf, pair.afterFinalBreak);
        const DiffOptions::Whitespace rule
            = random.chance(30) ? DiffOptions::Whitespace::ignoreAll : DiffOptions::Whitespace::exact;
        settings.setCollapseUnchanged(random.chance(60) ? CollapseDefault::always : CollapseDefault::never);
        settings.setCollapseContext(int(random.below(4)));
        const DiffViewMode modes[] = { DiffViewMode::blocks, DiffViewMode::fluid, DiffViewMode::unified };
        settings.setViewMode(modes[random.below(3)]);

        const QString leftPath = write(QStringLiteral("left%1.txt").arg(index), leftBytes);
        const QString rightPath = write(QStringLiteral("right%1.txt").arg(index), rightBytes);
        auto model = makeModel(leftPath, rightPath);
        model->setWhitespace(rule);
        // The editor: what was typed, per original side, shown in the pane that shows the side.
        QObject editor;
        QStringList typedText[2];
        FileDiffViewModel* shownModel = model.get();
        model->setPaneContentProvider(
            [&typedText, shownModel](DiffPane pane) { return typedText[(pane == DiffPane::left) != shownModel->isSwapped() ? 0 : 1]; },
            &editor);
        ASSERT_TRUE(loadAndWait(*model)) << "case " << index << ", generator's start " << generatorStart;

        // What each original side holds now: its file, or what was typed into it.
        QByteArray sideText[2] = { leftBytes, rightBytes };
        QList<QByteArray> sideLines[2] = { pair.before, pair.after };
        bool sideFinalBreak[2] = { pair.beforeFinalBreak, pair.afterFinalBreak };

        Screen screen;
        model->setVisibleLinesSource([&screen] { return screen.visible(); }, &editor);

        const int actions = 1 + int(random.below(5));
        for (int step = 0; step <= actions; ++step) {
            std::string action = "loaded";
            std::optional<std::int64_t> appliedBlock;
            if (step > 0) {
                switch (random.below(8)) {
                case 0: { // type into a pane, then compare again by switching soft wrap
                    const DiffPane pane = random.chance(50) ? DiffPane::left : DiffPane::right;
                    const int side = (pane == DiffPane::left) != model->isSwapped() ? 0 : 1;
                    QList<QByteArray>& lines = sideLines[side];
                    const qsizetype at = qsizetype(random.below(std::size_t(lines.size()) + 1));
                    if (random.chance(50) || at == lines.size())
                        lines.insert(at, "typed " + QByteArray::number(step));
                    else
                        lines[at] = "typed " + QByteArray::number(step);
                    // An empty text is a file without lines: it has no final line break to keep.
                    QStringList typed;
                    for (const QByteArray& line : lines)
                        typed.append(QString::fromUtf8(line));
                    typedText[side] = typed;
                    model->paneTextDidChange(pane);
                    sideText[side] = joined(lines, pair.crlf, sideFinalBreak[side]);
                    model->setSoftWrap(!model->softWrap());
                    action = "typed into a pane";
                    break;
                }
                case 1:
                    model->swapSides();
                    action = "swapped the sides";
                    break;
                case 2:
                    model->setViewMode(modes[random.below(3)]);
                    action = "switched the layout";
                    break;
                case 3:
                    model->setAllFoldsOpen(random.chance(50));
                    action = "opened or closed every fold";
                    break;
                case 4:
                    model->setWhitespace(model->whitespace() == DiffOptions::Whitespace::exact
                            ? DiffOptions::Whitespace::ignoreAll
                            : DiffOptions::Whitespace::exact);
                    action = "changed the whitespace rule";
                    break;
                case 5:
                    model->setCollapseUnchanged(!model->collapseUnchanged());
                    action = "toggled folding";
                    break;
                case 6: { // apply the current change to one side
                    const std::int64_t blocks = model->changeBlockCount();
                    if (blocks == 0) {
                        action = "nothing to apply";
                        break;
                    }
                    const std::int64_t index = std::int64_t(random.below(std::size_t(blocks)));
                    model->selectBlock(index, false);
                    const DiffPane toward = random.chance(50) ? DiffPane::left : DiffPane::right;
                    const DiffHunk hunk = model->alignment()->blocks[std::size_t(index)].hunk;
                    const int target = (toward == DiffPane::left) != model->isSwapped() ? 0 : 1;
                    const QList<QByteArray>& from = sideLines[1 - target];
                    const QList<QByteArray> into = sideLines[target];
                    const bool towardRight = toward == DiffPane::right;
                    const DiffHunk::Range source = towardRight ? hunk.beforeRange() : hunk.afterRange();
                    const DiffHunk::Range replaced = towardRight ? hunk.afterRange() : hunk.beforeRange();
                    if (!model->applyChange(toward)) {
                        action = "could not apply";
                        break;
                    }
                    // The plain model: the side's lines with the block's lines of the other side in place.
                    QList<QByteArray> expected = into.mid(0, replaced.lowerBound)
                        + from.mid(source.lowerBound, source.upperBound - source.lowerBound)
                        + into.mid(replaced.upperBound);
                    sideLines[target] = expected;
                    sideText[target] = joined(expected, pair.crlf, sideFinalBreak[target] || expected.isEmpty());
                    if (expected.isEmpty())
                        sideText[target].clear();
                    typedText[target].clear();
                    for (const QByteArray& line : expected)
                        typedText[target].append(QString::fromUtf8(line));
                    const std::optional<QByteArray>& pending = target == 0 ? model->pendingLeftData() : model->pendingRightData();
                    ASSERT_TRUE(pending);
                    EXPECT_EQ(*pending, sideText[target]) << "applying change " << index;
                    appliedBlock = index;
                    action = "applied a change";
                    break;
                }
                default:
                    model->load();
                    action = "compared again";
                    break;
                }
                ASSERT_TRUE(settle(*model));
            }
            SCOPED_TRACE(::testing::Message() << "case " << index << ", step " << step << " (" << action
                                              << "), layout " << int(model->viewMode()) << ", generator's start "
                                              << generatorStart << "\nleft:\n"
                                              << sideText[model->isSwapped() ? 1 : 0].toStdString() << "\nright:\n"
                                              << sideText[model->isSwapped() ? 0 : 1].toStdString());
            ASSERT_EQ(model->state(), State::ready());
            const QByteArray& shownLeft = sideText[model->isSwapped() ? 1 : 0];
            const QByteArray& shownRight = sideText[model->isSwapped() ? 0 : 1];

            // After applying a change the same change is current again, or the last one left.
            if (appliedBlock && model->changeBlockCount() > 0) {
                EXPECT_EQ(model->currentBlockIndex(), std::min(*appliedBlock, model->changeBlockCount() - 1));
            }

            // The counts the bar and the title show, against git.
            const GitHunks git = gitHunks(gitFolder, shownLeft, shownRight, model->whitespace());
            ASSERT_TRUE(git.ran);
            ASSERT_TRUE(model->alignment());
            // The comparison places an ambiguous change at blank lines where git may place it a few
            // lines away, so the hunks are compared by their sizes; their totals are git's --numstat.
            // The blocks re-pair the lines inside each hunk: they lie inside the hunks, in order.
            std::vector<DiffHunk> diffHunks;
            if (model->fileDiff())
                diffHunks = model->fileDiff()->hunks;
            const auto sizes = [](const std::vector<DiffHunk>& hunks) {
                std::vector<std::pair<std::int64_t, std::int64_t>> counts;
                for (const DiffHunk& hunk : hunks)
                    counts.emplace_back(hunk.beforeCount, hunk.afterCount);
                return counts;
            };
            EXPECT_EQ(sizes(diffHunks), sizes(git.hunks))
                << "whitespace rule " << int(model->whitespace()) << ", hunks " << ::testing::PrintToString(diffHunks)
                << ", git's " << ::testing::PrintToString(git.hunks);
            EXPECT_EQ(model->addedLineCount(), git.added);
            EXPECT_EQ(model->removedLineCount(), git.removed);
            std::size_t within = 0;
            for (const ChangeBlock& block : model->alignment()->blocks) {
                const DiffHunk& b = block.hunk;
                while (within < diffHunks.size()
                    && diffHunks[within].beforeStart + diffHunks[within].beforeCount < b.beforeStart + b.beforeCount)
                    ++within;
                ASSERT_LT(within, diffHunks.size()) << "a block outside the hunks";
                const DiffHunk& h = diffHunks[within];
                EXPECT_TRUE(b.beforeStart >= h.beforeStart && b.afterStart >= h.afterStart
                    && b.beforeStart + b.beforeCount <= h.beforeStart + h.beforeCount
                    && b.afterStart + b.afterCount <= h.afterStart + h.afterCount)
                    << "block " << ::testing::PrintToString(b) << " outside hunk " << ::testing::PrintToString(h);
            }
            // The kinds the summary counts follow each block's own lines.
            const std::int64_t count = model->changeBlockCount();
            std::int64_t kinds[3] = { 0, 0, 0 }; // added, removed, changed
            for (const ChangeBlock& block : model->alignment()->blocks) {
                const int kind = block.hunk.beforeCount == 0 ? 0 : block.hunk.afterCount == 0 ? 1 : 2;
                ++kinds[kind];
                EXPECT_EQ(block.kind, kind == 0 ? RowKind::added : kind == 1 ? RowKind::removed : RowKind::changed);
            }
            EXPECT_EQ(model->addedBlockCount(), kinds[0]);
            EXPECT_EQ(model->removedBlockCount(), kinds[1]);
            EXPECT_EQ(model->changedBlockCount(), kinds[2]);
            EXPECT_EQ(kinds[0] + kinds[1] + kinds[2], count);

            // Every layout's unfolded rows show each line of each file once, in order.
            const auto expectAllLines = [](const RowLines& shown, std::int64_t count,
                                            const char* what) {
                std::vector<std::int64_t> lines;
                for (const auto& line : shown)
                    if (line)
                        lines.push_back(*line);
                std::vector<std::int64_t> expected(std::size_t(count), 0);
                for (std::int64_t i = 0; i < count; ++i)
                    expected[std::size_t(i)] = i;
                EXPECT_EQ(lines, expected) << what;
            };
            if (model->rawLeftDocument()) {
                expectAllLines(linesOfRows(model->rawLeftDocument()), gitLineCount(shownLeft), "blocks, left");
                expectAllLines(linesOfRows(model->rawRightDocument()), gitLineCount(shownRight), "blocks, right");
            }
            if (model->rawFluidLeftDocument()) {
                expectAllLines(linesOfRows(model->rawFluidLeftDocument()), gitLineCount(shownLeft), "fluid, left");
                expectAllLines(linesOfRows(model->rawFluidRightDocument()), gitLineCount(shownRight), "fluid, right");
            }
            if (const auto& unified = model->rawUnifiedDocument()) {
                // A context row shows a line of each file.
                expectAllLines(linesOfRows(unified, DiffPane::left), gitLineCount(shownLeft), "unified, left");
                expectAllLines(linesOfRows(unified, DiffPane::right), gitLineCount(shownRight), "unified, right");
            }

            // The shown documents number their lines as the files do, skipping what the folds hide:
            // the lines shown grow row by row, and with the folds' hidden lines they are every line.
            const auto expectShownLines = [](const RowLines& shown, const std::vector<FoldRow>& folds,
                                              std::int64_t count, const char* what) {
                std::int64_t seen = 0;
                std::optional<std::int64_t> previous;
                for (const auto& line : shown) {
                    if (!line)
                        continue;
                    EXPECT_TRUE(!previous || *line > *previous) << what << ": line " << *line << " after " << *previous;
                    previous = line;
                    ++seen;
                }
                for (const FoldRow& fold : folds)
                    seen += fold.lineCount;
                EXPECT_EQ(seen, count) << what;
            };
            if (model->viewMode() == DiffViewMode::unified) {
                if (const auto& unified = model->unifiedDocument()) {
                    expectShownLines(linesOfRows(unified, DiffPane::left), unified->folds, gitLineCount(shownLeft),
                        "shown unified, left");
                    expectShownLines(linesOfRows(unified, DiffPane::right), unified->folds, gitLineCount(shownRight),
                        "shown unified, right");
                }
            } else {
                const bool fluid = model->viewMode() == DiffViewMode::fluid;
                const auto& shownLeftDocument = fluid ? model->fluidLeftDocument() : model->leftDocument();
                const auto& shownRightDocument = fluid ? model->fluidRightDocument() : model->rightDocument();
                if (shownLeftDocument && shownRightDocument) {
                    expectShownLines(linesOfRows(shownLeftDocument), shownLeftDocument->folds, gitLineCount(shownLeft),
                        "shown, left");
                    expectShownLines(linesOfRows(shownRightDocument), shownRightDocument->folds,
                        gitLineCount(shownRight), "shown, right");
                }
            }

            // A line reveal lands on the row of that line in the layout in force.
            for (const DiffPane pane : { DiffPane::left, DiffPane::right }) {
                const std::int64_t count = gitLineCount(pane == DiffPane::left ? shownLeft : shownRight);
                if (count == 0)
                    continue;
                const std::int64_t line = std::int64_t(random.below(std::size_t(count)));
                const std::int64_t nonce = model->lineRevealNonce();
                model->revealLine(line, pane);
                ASSERT_EQ(model->lineRevealNonce(), nonce + 1) << "line " << line;
                const auto& reveal = model->lineReveal();
                ASSERT_TRUE(reveal);
                std::optional<std::int64_t> shown;
                if (model->viewMode() == DiffViewMode::unified) {
                    EXPECT_EQ(reveal->pane, DiffPane::left);
                    const auto& document = model->unifiedDocument();
                    ASSERT_TRUE(document);
                    ASSERT_LT(reveal->row, std::int64_t(document->gutterRows.size()));
                    const UnifiedRow& row = document->gutterRows[std::size_t(reveal->row)];
                    const OptionalLine shownLine = pane == DiffPane::left ? row.aLine : row.bLine;
                    if (shownLine)
                        shown = *shownLine;
                } else {
                    EXPECT_EQ(reveal->pane, pane);
                    const bool fluid = model->viewMode() == DiffViewMode::fluid;
                    const auto& document = pane == DiffPane::left
                        ? (fluid ? model->fluidLeftDocument() : model->leftDocument())
                        : (fluid ? model->fluidRightDocument() : model->rightDocument());
                    ASSERT_TRUE(document);
                    ASSERT_LT(reveal->row, document->rowCount());
                    shown = document->rows[std::size_t(reveal->row)].line();
                }
                EXPECT_EQ(shown, line) << "revealed line " << line << " of the " << (pane == DiffPane::left ? "left" : "right")
                                       << " pane";
            }

            // Change steps with a screen that follows each revealed change.
            if (count == 0)
                continue;
            screen.lineOfRow = leftLinesOfRows(*model);
            screen.fluid = model->viewMode() == DiffViewMode::fluid;
            screen.height = 4 + std::int64_t(random.below(30));
            const auto follow = [&] {
                // The editor puts the revealed change's first row a third of the screen below the top.
                const std::vector<RowRange> rows = blockRows(*model);
                ASSERT_EQ(std::int64_t(rows.size()), count);
                screen.top = std::max<std::int64_t>(
                    0, rows[std::size_t(*model->currentBlockIndex())].lowerBound - screen.height / 3);
            };
            const std::int64_t from = std::int64_t(random.below(std::size_t(count)));
            model->selectBlock(from, false);
            follow();
            for (std::int64_t k = 1; k <= count; ++k) {
                ASSERT_TRUE(model->selectNextChange(true));
                ASSERT_EQ(model->currentBlockIndex(), (from + k) % count) << "Next, step " << k << " from change " << from;
                follow();
            }
            for (std::int64_t k = 1; k <= count; ++k) {
                ASSERT_TRUE(model->selectPreviousChange(true));
                ASSERT_EQ(model->currentBlockIndex(), ((from - k) % count + count) % count)
                    << "Previous, step " << k << " from change " << from;
                follow();
            }

            // From a screen scrolled away from the current change: Next goes to the first change at
            // or below the top (or to one cut by the top), Previous to the change before that one.
            const std::vector<RowRange> rows = blockRows(*model);
            screen.top = std::int64_t(random.below(screen.lineOfRow.size()));
            const std::int64_t current = std::int64_t(random.below(std::size_t(count)));
            const RowRange& currentRows = rows[std::size_t(current)];
            if (currentRows.upperBound >= screen.top - 1 && currentRows.lowerBound <= screen.top + screen.height)
                continue; // in sight: the steps go on from it, as checked above
            const auto below = std::find_if(
                rows.begin(), rows.end(), [&](const RowRange& r) { return r.lowerBound >= screen.top; });
            const std::int64_t first = std::int64_t(below - rows.begin());
            const bool cut = first > 0 && rows[std::size_t(first - 1)].upperBound > screen.top;
            model->selectBlock(current, false);
            ASSERT_TRUE(model->selectNextChange(true));
            const std::int64_t next = *model->currentBlockIndex();
            EXPECT_TRUE(next == first % count || (cut && next == first - 1))
                << "Next from a screen whose top is row " << screen.top << " (" << screen.height << " rows of "
                << screen.lineOfRow.size() << ") with change " << current << " of " << count << " current went to change "
                << next;
            model->selectBlock(current, false);
            ASSERT_TRUE(model->selectPreviousChange(true));
            EXPECT_EQ(model->currentBlockIndex(), ((next == first % count ? first : next) - 1 + count) % count)
                << "Previous from a screen whose top is row " << screen.top;
        }
        model->clearVisibleLinesSource(&editor);
    }
}
