// The unified layout and its folds against `git diff --no-index` on generated pairs.
//
// For every pair and every algorithm and whitespace rule, git prints the whole pair once with all
// of its lines as context (the rows the unified column must show, in order, with their line numbers)
// and once with -U<n> (the rows that stay visible when folding keeps n rows of context). The pairs
// hold repeated lines, changes at the first and last line, missing final line breaks, CR LF files,
// empty files, whitespace-only changes and long unchanged runs.
//
// Checked against git: the rows of the map laid out from the diff; the rows of the map laid out
// from the paired hunks, once the before and after lines of each change are read in git's order
// (all before lines, then all after lines); the texts the unified document shows; which rows a fold
// hides and which stay. Checked against the slow, obviously right path: the outline against the map,
// the folded document decoded from the files against the folded unfolded document, opening a fold
// against the unfolded rows, the row lookup against a scan, and the split layout's blocks against
// the unified blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "Diff.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/CollapsePlans.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "RowModel/FluidMap.h"
#include "RowModel/HunkPairing.h"
#include "RowModel/UnifiedDocument.h"
#include "RowModel/UnifiedMap.h"
#include "Settings/DiffSettings.h"

#include "DiffEngine/tests/GitSpawnSupport.h"
#include "DiffEngine/tests/LineDiffTestSupport.h"

using namespace tavlon;
namespace support = tavlon::testing;
namespace fs = std::filesystem;

namespace {

// The generator's start: a failure prints it with the pair, so the same pairs come back.
constexpr std::uint64_t generatorStart = 0x7a11'0e5c'2d17'0001ULL;
constexpr int pairCount = 240;

struct Pair {
    std::string before;
    std::string after;
};

std::string lineOf(support::FixedRandom& random, int& unique)
{
    static const char* const repeated[] = { "", "}", "{", "    return 0;", "x = 1;", "  int i;", "\tbreak;" };
    if (random.chance(45))
        return repeated[random.below(std::size(repeated))];
    return "line " + std::to_string(unique++);
}

// A change of whitespace only: trailing blanks, a doubled inner space, or another indent.
std::string whitespaceEdit(support::FixedRandom& random, std::string line)
{
    switch (random.below(4)) {
    case 0:
        return line + (random.chance(50) ? " " : "\t ");
    case 1: {
        const auto space = line.find(' ');
        if (space != std::string::npos)
            return line.insert(space, " ");
        return line + " ";
    }
    case 2:
        return (random.chance(50) ? "\t" : "  ") + line;
    default:
        return line.empty() ? std::string(" ") : line.substr(0, line.size() - 1) + " " + line.back();
    }
}

std::string joined(const std::vector<std::string>& lines, bool crlf, bool finalBreak, std::size_t flippedLine)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 == lines.size() && !finalBreak)
            break;
        text += (crlf != (i == flippedLine)) ? "\r\n" : "\n";
    }
    return text;
}

Pair generatedPair(support::FixedRandom& random)
{
    int unique = 0;
    std::vector<std::string> before;
    const std::size_t pieces = random.below(4);
    for (std::size_t p = 0; p <= pieces; ++p) {
        // Now and then a long unchanged run, else a few lines of the small vocabulary.
        const std::size_t length = random.chance(25) ? 25 + random.below(40) : random.below(12);
        for (std::size_t i = 0; i < length; ++i)
            before.push_back(lineOf(random, unique));
    }
    std::vector<std::string> after = before;
    const std::size_t edits = random.below(9);
    for (std::size_t e = 0; e < edits; ++e) {
        // A third of the edits at the first or the last line.
        std::size_t at = random.below(after.size() + 1);
        if (random.chance(33))
            at = random.chance(50) ? 0 : (after.empty() ? 0 : after.size() - 1);
        switch (random.below(4)) {
        case 0:
            if (at < after.size())
                after[at] = lineOf(random, unique);
            break;
        case 1:
            for (std::size_t k = random.below(6) + 1; k > 0; --k)
                after.insert(
                    after.begin() + static_cast<std::ptrdiff_t>(std::min(at, after.size())), lineOf(random, unique));
            break;
        case 2:
            for (std::size_t k = random.below(3) + 1; k > 0 && at < after.size(); --k)
                after.erase(after.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        default:
            if (at < after.size())
                after[at] = whitespaceEdit(random, after[at]);
            break;
        }
    }
    if (random.chance(5))
        before.clear();
    if (random.chance(5))
        after.clear();
    const bool crlf = random.chance(15);
    const std::size_t noFlip = static_cast<std::size_t>(-1);
    const std::size_t flipped = random.chance(5) && !after.empty() ? random.below(after.size()) : noFlip;
    return { joined(before, crlf, !random.chance(20), noFlip), joined(after, crlf, !random.chance(20), flipped) };
}

// One row as git prints it: ' ', '-' or '+', both zero-based line numbers (-1 where the row shows
// no line of that file) and the line's text without its line break.
struct GitRow {
    char type = ' ';
    std::int64_t a = -1;
    std::int64_t b = -1;
    std::string text;

    auto key() const { return std::tuple(type, a, b); }
};

// Rows per pair index, read from git's output over two folders of pairNNN.txt files.
std::map<int, std::vector<GitRow>> parseGitRows(const fs::path& output)
{
    std::map<int, std::vector<GitRow>> rows;
    std::ifstream in(output, std::ios::binary);
    const std::regex fileHeader(R"(^diff --git .*/pair(\d+)\.txt .*)");
    const std::regex hunkHeader(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@.*)");
    std::string line;
    std::smatch match;
    int current = -1;
    bool inBody = false;
    std::int64_t a = 0, b = 0;
    while (std::getline(in, line)) {
        if (line.starts_with("diff --git")) {
            inBody = false;
            current = std::regex_match(line, match, fileHeader) ? std::stoi(match[1]) : -1;
            if (current >= 0)
                rows[current];
        } else if (line.starts_with("@@") && std::regex_match(line, match, hunkHeader)) {
            const std::int64_t bs = std::stoll(match[1]);
            const std::int64_t as = std::stoll(match[3]);
            a = match[2].matched && std::stoll(match[2]) == 0 ? bs : bs - 1;
            b = match[4].matched && std::stoll(match[4]) == 0 ? as : as - 1;
            inBody = true;
        } else if (inBody && current >= 0 && !line.empty() && line[0] != '\\') {
            std::string text = line.substr(1);
            if (text.ends_with('\r'))
                text.pop_back();
            if (line[0] == ' ')
                rows[current].push_back({ ' ', a++, b++, text });
            else if (line[0] == '-')
                rows[current].push_back({ '-', a++, -1, text });
            else if (line[0] == '+')
                rows[current].push_back({ '+', -1, b++, text });
        }
    }
    return rows;
}

GitRow rowOf(const UnifiedRow& row)
{
    if (!row.side)
        return { ' ', *row.aLine, *row.bLine, {} };
    if (*row.side == DiffPane::left)
        return { '-', *row.aLine, -1, {} };
    return { '+', -1, *row.bLine, {} };
}

// Rows with the lines of each run of changed rows in git's order: its before lines, then its
// after lines, each ascending.
std::vector<GitRow> inGitOrder(std::vector<GitRow> rows)
{
    const auto changeOrder = [](const GitRow& x, const GitRow& y) {
        return std::tuple(x.type != '-', x.type == '-' ? x.a : x.b)
            < std::tuple(y.type != '-', y.type == '-' ? y.a : y.b);
    };
    for (auto it = rows.begin(); it != rows.end();) {
        if (it->type == ' ') {
            ++it;
            continue;
        }
        auto end = std::find_if(it, rows.end(), [](const GitRow& r) { return r.type == ' '; });
        std::stable_sort(it, end, changeOrder);
        it = end;
    }
    return rows;
}

std::string describe(const std::vector<GitRow>& rows)
{
    std::ostringstream out;
    for (const GitRow& r : rows)
        out << r.type << r.a << "/" << r.b << " ";
    return out.str();
}

std::vector<std::tuple<char, std::int64_t, std::int64_t>> keys(const std::vector<GitRow>& rows)
{
    std::vector<std::tuple<char, std::int64_t, std::int64_t>> result;
    for (const GitRow& r : rows)
        result.push_back(r.key());
    return result;
}

// Every row of a pair that is not in git's output, in a pair git found equal, is a context row.
std::vector<GitRow> allContext(std::int64_t lineCount)
{
    std::vector<GitRow> rows;
    for (std::int64_t i = 0; i < lineCount; ++i)
        rows.push_back({ ' ', i, i, {} });
    return rows;
}

std::string describeHunks(const std::vector<DiffHunk>& hunks)
{
    std::ostringstream out;
    for (const DiffHunk& h : hunks)
        out << "(" << h.beforeStart << "," << h.beforeCount << "," << h.afterStart << "," << h.afterCount << ") ";
    return out.str();
}

std::string underRule(std::string_view line, DiffOptions::Whitespace whitespace)
{
    std::string result(line);
    if (whitespace == DiffOptions::Whitespace::ignoreAll)
        std::erase_if(result, [](char c) { return c == ' ' || c == '\t'; });
    else if (whitespace == DiffOptions::Whitespace::ignoreTrailing)
        while (!result.empty() && (result.back() == ' ' || result.back() == '\t'))
            result.pop_back();
    return result;
}

// Each line without the spaces and tabs before its line break.
std::string withoutTrailingBlanks(std::string_view text)
{
    std::string result;
    std::string blanks; // spaces and tabs held back until a line break or another byte
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            blanks.push_back(c);
            continue;
        }
        if (c != '\n' && c != '\r')
            result += blanks;
        blanks.clear();
        result.push_back(c);
    }
    return result;
}

// Whether the text's last line is blanks alone without a line break: taking its blanks out would
// take the line away, so git cannot be given a copy of such a text.
bool endsInBareBlanks(std::string_view text)
{
    const auto lastBreak = text.find_last_of("\r\n");
    const std::string_view last = text.substr(lastBreak == std::string_view::npos ? 0 : lastBreak + 1);
    return !last.empty() && last.find_first_not_of(" \t") == std::string_view::npos;
}

struct Rule {
    DiffOptions::Whitespace whitespace;
    const char* gitOption; // null for none
    // git's --ignore-space-at-eol also ignores a CR and a missing final line break, where ours keeps
    // comparing endings: git is given copies with the trailing blanks taken out instead.
    bool stripped = false;
};

struct GitRun {
    DiffEngine::Algorithm algorithm;
    const char* gitAlgorithm;
    Rule rule;
};

std::string gitName(const GitRun& run, int context)
{
    return std::string(DiffEngine::rawValue(run.algorithm)) + "-"
        + std::to_string(static_cast<int>(run.rule.whitespace)) + "-U" + std::to_string(context);
}

} // namespace

TEST(UnifiedGitSweep, UnifiedRowsAndFoldsAgreeWithGit)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-unified-sweep");
    ASSERT_FALSE(folder.path.empty());
    for (const char* side : { "a", "b", "a-stripped", "b-stripped" })
        fs::create_directory(folder.path / side);

    support::FixedRandom random(generatorStart);
    std::vector<Pair> pairs;
    for (int i = 0; i < pairCount; ++i) {
        pairs.push_back(generatedPair(random));
        const std::string name = "pair" + std::to_string(i) + ".txt";
        std::ofstream(folder.path / "a" / name, std::ios::binary) << pairs.back().before;
        std::ofstream(folder.path / "b" / name, std::ios::binary) << pairs.back().after;
        std::ofstream(folder.path / "a-stripped" / name, std::ios::binary)
            << withoutTrailingBlanks(pairs.back().before);
        std::ofstream(folder.path / "b-stripped" / name, std::ios::binary) << withoutTrailingBlanks(pairs.back().after);
    }

    const GitRun runs[] = {
        { DiffEngine::Algorithm::histogram, "--histogram", { DiffOptions::Whitespace::exact, nullptr } },
        { DiffEngine::Algorithm::histogram, "--histogram", { DiffOptions::Whitespace::ignoreTrailing, nullptr, true } },
        { DiffEngine::Algorithm::histogram, "--histogram",
            { DiffOptions::Whitespace::ignoreAll, "--ignore-all-space" } },
        { DiffEngine::Algorithm::myers, "--diff-algorithm=myers", { DiffOptions::Whitespace::exact, nullptr } },
        { DiffEngine::Algorithm::myers, "--diff-algorithm=myers",
            { DiffOptions::Whitespace::ignoreTrailing, nullptr, true } },
        { DiffEngine::Algorithm::myers, "--diff-algorithm=myers",
            { DiffOptions::Whitespace::ignoreAll, "--ignore-all-space" } },
    };
    constexpr int wholeFile = 100000;
    const int contexts[] = { 0, 3, wholeFile };

    // Every git run at once; each writes its own file.
    std::vector<std::pair<pid_t, fs::path>> started;
    for (const GitRun& run : runs)
        for (const int context : contexts) {
            std::vector<std::string> arguments { "diff", "--no-index", "--no-renames", "--no-color", "--no-ext-diff",
                "--no-indent-heuristic", run.gitAlgorithm, "-U" + std::to_string(context) };
            if (run.rule.gitOption)
                arguments.push_back(run.rule.gitOption);
            arguments.push_back((folder.path / (run.rule.stripped ? "a-stripped" : "a")).string());
            arguments.push_back((folder.path / (run.rule.stripped ? "b-stripped" : "b")).string());
            const fs::path output = folder.path / (gitName(run, context) + ".out");
            started.emplace_back(support::startGit(arguments, folder.path, output), output);
        }
    for (const auto& [pid, output] : started) {
        ASSERT_GT(pid, 0);
        const int status = support::waitForGit(pid);
        ASSERT_TRUE(status == 0 || status == 1) << "git diff failed for " << output;
    }

    for (const GitRun& run : runs) {
        const auto gitWhole = parseGitRows(folder.path / (gitName(run, wholeFile) + ".out"));
        std::map<int, std::map<int, std::vector<GitRow>>> gitShown;
        for (const int context : { 0, 3 })
            gitShown[context] = parseGitRows(folder.path / (gitName(run, context) + ".out"));

        for (int i = 0; i < pairCount; ++i) {
            const std::string where = "pair " + std::to_string(i) + " (generator's start 0x"
                + (std::ostringstream() << std::hex << generatorStart).str() + "), " + gitName(run, wholeFile);
            if (run.rule.stripped
                && (endsInBareBlanks(pairs[static_cast<std::size_t>(i)].before)
                    || endsInBareBlanks(pairs[static_cast<std::size_t>(i)].after)))
                continue;
            const TextFile before = support::textOf(pairs[static_cast<std::size_t>(i)].before);
            const TextFile after = support::textOf(pairs[static_cast<std::size_t>(i)].after);
            DiffOptions options;
            options.whitespace = run.rule.whitespace;
            const FileDiff diff = Diff::compute(before, after, run.algorithm, options).value();
            const auto paired = HunkPairing::split(before, after, run.rule.whitespace, diff);

            const auto found = gitWhole.find(i);
            const std::vector<GitRow> expected
                = found != gitWhole.end() ? found->second : allContext(static_cast<std::int64_t>(before.lines.size()));

            // The map of the diff's own hunks (paired in order) and the map of the hunks paired by
            // similarity: git's rows, once the lines of each change are read in git's order. The
            // pairing releases a before and an after line it pairs when their contents are equal
            // under the rule (endings are not compared), where git keeps them in the change: such a
            // context row is read as git's removed and added line.
            std::set<std::tuple<char, std::int64_t, std::int64_t>> gitKeys;
            for (const GitRow& r : expected)
                gitKeys.insert(r.key());
            bool released = false;
            const auto asGit = [&](const UnifiedMap& layout) {
                std::vector<GitRow> result;
                for (const UnifiedRow& row : layout.rows) {
                    const GitRow shown = rowOf(row);
                    if (shown.type == ' ' && !gitKeys.contains(shown.key())) {
                        EXPECT_EQ(underRule(before.contentBytes(before.lines[static_cast<std::size_t>(shown.a)]),
                                      run.rule.whitespace),
                            underRule(after.contentBytes(after.lines[static_cast<std::size_t>(shown.b)]),
                                run.rule.whitespace))
                            << where << " context row " << shown.a << "/" << shown.b << " that git changes";
                        result.push_back({ '-', shown.a, -1, {} });
                        result.push_back({ '+', -1, shown.b, {} });
                        released = true;
                    } else {
                        result.push_back(shown);
                    }
                }
                return inGitOrder(std::move(result));
            };
            const std::vector<GitRow> inOrder = asGit(UnifiedMap(diff));
            ASSERT_EQ(keys(inOrder), keys(expected)) << where << "\n ours " << describe(inOrder) << "\n git  "
                                                     << describe(expected) << "\n hunks " << describeHunks(diff.hunks);
            const UnifiedMap map(diff, paired);
            const std::vector<GitRow> pairedAsGit = asGit(map);
            ASSERT_EQ(keys(pairedAsGit), keys(expected))
                << where << "\n ours " << describe(pairedAsGit) << "\n git  " << describe(expected) << "\n hunks "
                << describeHunks(diff.hunks);
            std::vector<GitRow> ours;
            for (const UnifiedRow& row : map.rows)
                ours.push_back(rowOf(row));
            const UnifiedMap::Outline outline = UnifiedMap::outline(diff, paired);
            ASSERT_EQ(outline.rowCount, static_cast<std::int64_t>(map.rows.size())) << where;
            ASSERT_EQ(outline.blocks, map.blocks) << where;

            // The row lookup against a scan of the rows.
            for (const DiffPane side : { DiffPane::left, DiffPane::right }) {
                const auto lineCount
                    = static_cast<std::int64_t>((side == DiffPane::left ? before : after).lines.size());
                for (std::int64_t line = 0; line < lineCount; ++line) {
                    std::optional<std::int64_t> scanned;
                    for (std::size_t r = 0; r < map.rows.size() && !scanned; ++r) {
                        const OptionalLine shown = side == DiffPane::left ? map.rows[r].aLine : map.rows[r].bLine;
                        if (shown && *shown == line)
                            scanned = static_cast<std::int64_t>(r);
                    }
                    ASSERT_EQ(map.row(line, side), scanned) << where << " line " << line;
                }
            }

            // The texts shown: a changed row shows its own file's line; a context row, under the
            // exact rule, the line both files hold.
            // Every other pair with a language, so the documents carry both files' lines.
            const std::optional<SyntaxLanguage> language
                = i % 2 ? std::optional<SyntaxLanguage>(SyntaxLanguage { {}, "c" }) : std::nullopt;
            const UnifiedDocument unfolded
                = UnifiedDocumentBuilder::build(map.rows, map.blocks, before, after, language);
            ASSERT_EQ(unfolded.rowCount(), static_cast<std::int64_t>(map.rows.size())) << where;

            // The faster ways to the same documents: all five built at once, the unified one from
            // the split panes' texts, and the unified text alone.
            const AlignmentMap alignment(diff, paired);
            const FluidMap fluid(diff, paired);
            const DiffDocuments all = DiffDocumentBuilder::documents(alignment, fluid, map, before, after, language);
            ASSERT_EQ(all.unified, unfolded) << where;
            ASSERT_EQ(all.blocksLeft, DiffDocumentBuilder::paneDocument(alignment.leftRows, before, language)) << where;
            ASSERT_EQ(all.blocksRight, DiffDocumentBuilder::paneDocument(alignment.rightRows, after, language))
                << where;
            ASSERT_EQ(UnifiedDocumentBuilder::build(
                          map.rows, map.blocks, before, after, language, {}, &all.blocksLeft, &all.blocksRight),
                unfolded)
                << where;
            const RowsText unifiedText = DiffDocumentBuilder::unifiedText(map.rows, before, after, {});
            ASSERT_EQ(unifiedText.text, unfolded.text) << where;
            ASSERT_EQ(unifiedText.charStartOffsets, unfolded.charStartOffsets) << where;
            {
                std::map<std::tuple<char, std::int64_t, std::int64_t>, std::string> gitText;
                for (const GitRow& r : expected)
                    gitText[r.key()] = r.text;
                if (found != gitWhole.end())
                    for (std::size_t r = 0; r < ours.size(); ++r)
                        if (ours[r].type != ' ' || run.rule.whitespace == DiffOptions::Whitespace::exact)
                            ASSERT_EQ(run.rule.stripped
                                    ? underRule(unfolded.rowText(static_cast<std::int64_t>(r)).toStdString(),
                                        run.rule.whitespace)
                                    : unfolded.rowText(static_cast<std::int64_t>(r)).toStdString(),
                                gitText[gitKeys.contains(ours[r].key())
                                        ? ours[r].key()
                                        : std::tuple('-', ours[r].a, std::int64_t { -1 })])
                                << where << " row " << r;
            }

            // The split layout pairs the same lines: each block's before and after lines, and the
            // context rows' pairs.
            ASSERT_EQ(alignment.blocks.size(), map.blocks.size()) << where;
            for (std::size_t k = 0; k < map.blocks.size(); ++k) {
                const ChangeBlock& split = alignment.blocks[k];
                const UnifiedBlock& unified = map.blocks[k];
                std::vector<std::int64_t> splitBefore, splitAfter, unifiedBefore, unifiedAfter;
                for (std::int64_t r = split.leftRows.lowerBound; r < split.leftRows.upperBound; ++r)
                    if (const auto line = alignment.leftRows[static_cast<std::size_t>(r)].line())
                        splitBefore.push_back(*line);
                for (std::int64_t r = split.rightRows.lowerBound; r < split.rightRows.upperBound; ++r)
                    if (const auto line = alignment.rightRows[static_cast<std::size_t>(r)].line())
                        splitAfter.push_back(*line);
                for (std::int64_t r = unified.rows.lowerBound; r < unified.rows.upperBound; ++r) {
                    const UnifiedRow& row = map.rows[static_cast<std::size_t>(r)];
                    (row.side == DiffPane::left ? unifiedBefore : unifiedAfter)
                        .push_back(row.side == DiffPane::left ? *row.aLine : *row.bLine);
                }
                ASSERT_EQ(splitBefore, unifiedBefore) << where << " block " << k;
                ASSERT_EQ(splitAfter, unifiedAfter) << where << " block " << k;
            }
            std::vector<std::pair<std::int64_t, std::int64_t>> splitContext, unifiedContext;
            for (std::size_t r = 0; r < alignment.leftRows.size(); ++r)
                if (alignment.leftRows[r].kind() == RowKind::context)
                    splitContext.emplace_back(*alignment.leftRows[r].line(), *alignment.rightRows[r].line());
            for (const UnifiedRow& row : map.rows)
                if (!row.side)
                    unifiedContext.emplace_back(*row.aLine, *row.bLine);
            ASSERT_EQ(splitContext, unifiedContext) << where;

            // Folding with n rows of context hides what git -U<n> leaves out, where that run is
            // long enough to fold; opening a fold shows exactly its rows.
            std::vector<RowRange> blockRows;
            for (const UnifiedBlock& block : outline.blocks)
                blockRows.push_back(block.rows);
            for (const int context : { 0, 3 }) {
                std::set<std::tuple<char, std::int64_t, std::int64_t>> gitVisible;
                if (const auto shown = gitShown[context].find(i); shown != gitShown[context].end())
                    for (const GitRow& r : shown->second)
                        gitVisible.insert(r.key());
                // git's hidden runs, as runs of our rows (the rows git leaves out are context rows,
                // which stand in the same places in both orders).
                std::vector<RowRange> gitHidden;
                for (std::int64_t r = 0; r < static_cast<std::int64_t>(ours.size()); ++r) {
                    if (gitVisible.contains(ours[static_cast<std::size_t>(r)].key()))
                        continue;
                    if (!gitHidden.empty() && gitHidden.back().upperBound == r)
                        ++gitHidden.back().upperBound;
                    else
                        gitHidden.push_back({ r, r + 1 });
                }
                for (const std::int64_t minimumRun :
                    { std::int64_t { DiffSettings::collapseMinimumRun }, CollapsePlan::smallestRun }) {
                    const std::string at = where + ", context " + std::to_string(context) + ", minimum run "
                        + std::to_string(minimumRun);
                    const CollapsePlan plan(outline.rowCount, blockRows, context, minimumRun);
                    std::vector<RowRange> folded;
                    for (const RowRange& run : gitHidden)
                        if (run.upperBound - run.lowerBound >= minimumRun)
                            folded.push_back(run);
                    std::vector<RowRange> planned;
                    for (const CollapseRun& run : plan.runs())
                        planned.push_back(run.rows);
                    // A fold's id names the same lines in every layout, so a run opened in one
                    // layout is open in the others: each side plan's runs hide that side's lines of
                    // the unified run of the same id.
                    if (minimumRun == DiffSettings::collapseMinimumRun) {
                        const FluidMap::Outline fluidOutline = FluidMap::outline(diff, paired);
                        const CollapsePlans all(&alignment, &fluidOutline, &outline, context, minimumRun);
                        ASSERT_EQ(all.unified, plan) << at;
                        const auto unifiedLines = [&](bool beforeSide) {
                            std::map<std::int64_t, std::vector<std::int64_t>> lines;
                            for (const CollapseRun& run : plan.runs())
                                for (std::int64_t r = run.rows.lowerBound; r < run.rows.upperBound; ++r) {
                                    const UnifiedRow& row = map.rows[static_cast<std::size_t>(r)];
                                    lines[run.id].push_back(beforeSide ? *row.aLine : *row.bLine);
                                }
                            return lines;
                        };
                        const auto paneLines = [](const CollapsePlan& side, const std::vector<DisplayRow>& rows) {
                            std::map<std::int64_t, std::vector<std::int64_t>> lines;
                            for (const CollapseRun& run : side.runs())
                                for (std::int64_t r = run.rows.lowerBound; r < run.rows.upperBound; ++r)
                                    if (const auto line = rows[static_cast<std::size_t>(r)].line())
                                        lines[run.id].push_back(*line);
                            return lines;
                        };
                        ASSERT_EQ(paneLines(all.blocksLeft, alignment.leftRows), unifiedLines(true)) << at;
                        ASSERT_EQ(paneLines(all.blocksRight, alignment.rightRows), unifiedLines(false)) << at;
                        ASSERT_EQ(paneLines(all.fluidLeft, fluid.leftRows), unifiedLines(true)) << at;
                        ASSERT_EQ(paneLines(all.fluidRight, fluid.rightRows), unifiedLines(false)) << at;
                    }

                    // Where the pairing released lines, the changes stand elsewhere than git's: the
                    // runs are then checked against the slow path only.
                    if (!released)
                        ASSERT_EQ(planned, folded) << at << "\n ours " << describe(ours);
                    else
                        folded = planned;

                    const UnifiedDocument fromFiles = DiffDocumentBuilder::collapsedUnifiedDocument(
                        map.rows, map.blocks, plan, {}, before, after, language);
                    ASSERT_EQ(fromFiles, DiffDocumentBuilder::collapsedUnified(unfolded, plan, {})) << at;
                    // Each change block stays whole, moved up by the rows folded above it.
                    ASSERT_EQ(fromFiles.blocks.size(), map.blocks.size()) << at;
                    for (std::size_t k = 0; k < map.blocks.size(); ++k) {
                        const RowRange shown = fromFiles.blocks[k].rows;
                        const RowRange full = map.blocks[k].rows;
                        ASSERT_EQ(shown.count(), full.count()) << at << " block " << k;
                        for (std::int64_t r = 0; r < full.count(); ++r)
                            ASSERT_EQ(fromFiles.gutterRows[static_cast<std::size_t>(shown.lowerBound + r)],
                                map.rows[static_cast<std::size_t>(full.lowerBound + r)])
                                << at << " block " << k;
                    }
                    ASSERT_EQ(fromFiles.rowCount(), outline.rowCount - plan.hiddenRowCount()) << at;
                    ASSERT_EQ(fromFiles.folds.size(), folded.size()) << at;
                    for (std::size_t f = 0; f < folded.size(); ++f) {
                        const FoldRow& fold = fromFiles.folds[f];
                        ASSERT_EQ(fold.hiddenRows, folded[f]) << at;
                        ASSERT_EQ(fold.lineCount, folded[f].upperBound - folded[f].lowerBound) << at;
                    }
                    // The visible rows outside the bands, in order: git's, and the short runs.
                    std::vector<UnifiedRow> visible;
                    const FoldBands bands(fromFiles.folds);
                    for (std::int64_t r = 0; r < fromFiles.rowCount(); ++r)
                        if (!bands.contains(r))
                            visible.push_back(fromFiles.gutterRows[static_cast<std::size_t>(r)]);
                    std::vector<UnifiedRow> expectedVisible;
                    for (std::int64_t r = 0; r < static_cast<std::int64_t>(map.rows.size()); ++r)
                        if (std::none_of(
                                folded.begin(), folded.end(), [r](const RowRange& run) { return run.contains(r); }))
                            expectedVisible.push_back(map.rows[static_cast<std::size_t>(r)]);
                    ASSERT_EQ(visible, expectedVisible) << at;

                    // Opening each fold: the plan without it, the run listed as open, its rows
                    // shown in place exactly.
                    for (const CollapseRun& run : plan.runs()) {
                        const CollapsePlan rest = plan.removingRuns({ run.id });
                        const std::vector<CollapseRun> open { run };
                        const UnifiedDocument opened = DiffDocumentBuilder::collapsedUnifiedDocument(
                            map.rows, map.blocks, rest, open, before, after, language);
                        ASSERT_EQ(opened, DiffDocumentBuilder::collapsedUnified(unfolded, rest, open)) << at;
                        ASSERT_EQ(opened.openFolds.size(), 1u) << at;
                        const OpenFold& shown = opened.openFolds.front();
                        ASSERT_EQ(shown.id, run.id) << at;
                        ASSERT_EQ(shown.lineCount, run.rows.upperBound - run.rows.lowerBound) << at;
                        ASSERT_EQ(
                            shown.rows.upperBound - shown.rows.lowerBound, run.rows.upperBound - run.rows.lowerBound)
                            << at;
                        for (std::int64_t k = 0; k < run.rows.upperBound - run.rows.lowerBound; ++k) {
                            ASSERT_EQ(opened.gutterRows[static_cast<std::size_t>(shown.rows.lowerBound + k)],
                                map.rows[static_cast<std::size_t>(run.rows.lowerBound + k)])
                                << at << " open fold " << run.id;
                            ASSERT_EQ(
                                opened.rowText(shown.rows.lowerBound + k), unfolded.rowText(run.rows.lowerBound + k))
                                << at << " open fold " << run.id;
                        }
                    }
                }
            }
        }
    }
}
