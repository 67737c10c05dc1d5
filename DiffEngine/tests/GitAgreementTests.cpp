// Compares the line diff with git's own on generated source-like pairs. git's default indent
// heuristic is not one of our slider modes, so it is turned off on git's side.
//
// Both the histogram diff and Myers must give exactly git's hunks: where several edit paths are
// equally short, or a search stops at its cost limit, ours settles a range where git's does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

#include "Diff.h"
#include "GitSpawnSupport.h"
#include "Histogram.h"
#include "LineDiffTestSupport.h"

using namespace tavlon;
namespace support = tavlon::testing;
namespace fs = std::filesystem;

namespace {

constexpr int pairCount = 240;

// Hunks per pair index, read from `git diff -U0` output over two folders of pairNNN.c files.
std::map<int, std::vector<DiffHunk>> parseGitHunks(const fs::path& outputFile)
{
    std::ifstream in(outputFile);
    return support::parseGitHunks(in, std::regex(R"(^diff --git .*/pair(\d+)\.c .*)"));
}

std::pair<std::int64_t, std::int64_t> changedLineCounts(const std::vector<DiffHunk>& hunks)
{
    std::int64_t removed = 0, added = 0;
    for (const DiffHunk& h : hunks) {
        removed += h.beforeCount;
        added += h.afterCount;
    }
    return { removed, added };
}

// The key by which a rule compares a line (content less the spaces and tabs it ignores, and the
// ending where it counts), for checking that the lines a diff keeps pair with equal ones.
std::string keyUnder(const TextFile& text, std::int64_t index, DiffOptions::Whitespace rule)
{
    const LineRecord& record = text.lines[static_cast<std::size_t>(index)];
    std::string key(text.contentBytes(record));
    if (rule == DiffOptions::Whitespace::ignoreAll) {
        std::erase_if(key, [](char c) { return c == ' ' || c == '\t'; });
        return key;
    }
    if (rule == DiffOptions::Whitespace::ignoreTrailing)
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
    return key + "/" + std::to_string(static_cast<int>(record.ending()));
}

bool keptLinesMatchUnder(
    const std::vector<DiffHunk>& hunks, const TextFile& before, const TextFile& after, DiffOptions::Whitespace rule)
{
    std::int64_t i = 0, j = 0;
    const auto keptRunMatches = [&](std::int64_t beforeEnd, std::int64_t afterEnd) {
        if (beforeEnd < i || afterEnd < j || beforeEnd - i != afterEnd - j)
            return false;
        for (; i < beforeEnd; ++i, ++j)
            if (keyUnder(before, i, rule) != keyUnder(after, j, rule))
                return false;
        return true;
    };
    for (const DiffHunk& h : hunks) {
        if (h.beforeStart < i || h.afterStart < j || !keptRunMatches(h.beforeStart, h.afterStart))
            return false;
        i = h.beforeStart + h.beforeCount;
        j = h.afterStart + h.afterCount;
    }
    return keptRunMatches(
        static_cast<std::int64_t>(before.lines.size()), static_cast<std::int64_t>(after.lines.size()));
}

// Whether every line outside the hunks pairs with an equal line of the other text, in order.
bool keptLinesMatch(const std::vector<DiffHunk>& hunks, const TextFile& before, const TextFile& after)
{
    return keptLinesMatchUnder(hunks, before, after, DiffOptions::Whitespace::exact);
}

std::string describe(const std::vector<DiffHunk>& hunks)
{
    std::ostringstream out;
    for (const DiffHunk& h : hunks)
        out << "(" << h.beforeStart << "," << h.beforeCount << "," << h.afterStart << "," << h.afterCount << ") ";
    return out.str();
}

struct Pair {
    std::string before, after;
};

} // namespace

TEST(GitAgreement, HistogramAndMyersAgreeWithGitOnGeneratedPairs)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-linediff");
    ASSERT_FALSE(folder.path.empty());
    fs::create_directory(folder.path / "a");
    fs::create_directory(folder.path / "b");

    support::FixedRandom random(0x7a71);
    std::vector<Pair> pairs;
    for (int i = 0; i < pairCount; ++i) {
        const auto before = support::sourceLikeLines(random, 2 + random.below(14));
        const auto after = support::editedLines(random, before);
        pairs.push_back({ support::joinLines(before), support::joinLines(after) });
        // Some pairs end without a line break or hold CR LF lines, which both tools compare as bytes.
        if (i % 10 == 3 && !pairs.back().after.empty())
            pairs.back().after.pop_back();
        if (i % 10 == 7)
            for (std::string* text : { &pairs.back().before, &pairs.back().after })
                for (std::size_t at = text->find("}\n"); at != std::string::npos; at = text->find("}\n", at + 3))
                    text->insert(at + 1, "\r");
        char name[32];
        std::snprintf(name, sizeof name, "pair%03d.c", i);
        std::ofstream(folder.path / "a" / name, std::ios::binary) << pairs.back().before;
        std::ofstream(folder.path / "b" / name, std::ios::binary) << pairs.back().after;
    }

    struct Run {
        DiffEngine::Algorithm algorithm;
        const char* flag;
        pid_t pid = -1;
        fs::path output;
    };
    Run runs[] = { { DiffEngine::Algorithm::histogram, "--histogram" },
        { DiffEngine::Algorithm::myers, "--diff-algorithm=myers" } };
    for (Run& run : runs) {
        run.output = folder.path / (std::string(DiffEngine::rawValue(run.algorithm)) + ".out");
        run.pid
            = support::startGit({ "diff", "--no-index", "--no-renames", "--no-color", "--no-ext-diff", "--no-indent-heuristic",
                           run.flag, "-U0", (folder.path / "a").string(), (folder.path / "b").string() },
                folder.path, run.output);
        ASSERT_GT(run.pid, 0);
    }
    for (Run& run : runs) {
        int status = 0;
        waitpid(run.pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "git diff failed";
    }

    for (const Run& run : runs) {
        const auto gitHunks = parseGitHunks(run.output);
        std::vector<std::string> disagreements;
        for (int i = 0; i < pairCount; ++i) {
            const auto found = gitHunks.find(i);
            const std::vector<DiffHunk> expected = found == gitHunks.end() ? std::vector<DiffHunk> {} : found->second;
            const TextFile before = support::textOf(pairs[static_cast<std::size_t>(i)].before);
            const TextFile after = support::textOf(pairs[static_cast<std::size_t>(i)].after);
            const FileDiff ours = Diff::compute(before, after, run.algorithm, DiffOptions {}).value();
            EXPECT_TRUE(keptLinesMatch(ours.hunks, before, after)) << "pair " << i;
            if (ours.hunks != expected)
                disagreements.push_back(
                    "pair " + std::to_string(i) + ": git " + describe(expected) + " ours " + describe(ours.hunks));
        }
        std::cout << DiffEngine::rawValue(run.algorithm) << ": " << pairCount - disagreements.size() << " of "
                  << pairCount << " pairs agree with git\n";
        EXPECT_TRUE(disagreements.empty()) << DiffEngine::rawValue(run.algorithm) << ": " << disagreements.size()
                                           << " pairs differ from git, the first:\n"
                                           << (disagreements.empty() ? std::string() : disagreements.front());
    }
}

namespace {

// `count` distinct lines, each naming `tag` and its place.
std::vector<std::string> distinctLines(std::size_t count, const std::string& tag)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(tag + " line " + std::to_string(i + 1) + " of the block");
    return lines;
}

// `lines` with the lines at the given 1-based places changed (before a CR that ends one).
std::vector<std::string> changedAt(std::vector<std::string> lines, std::initializer_list<std::size_t> places)
{
    for (std::size_t place : places) {
        std::string& line = lines[place - 1];
        line.insert(line.ends_with('\r') ? line.size() - 1 : line.size(), " (changed)");
    }
    return lines;
}

// The blocks one after the other, as text.
std::string joined(std::initializer_list<const std::vector<std::string>*> blocks)
{
    std::string text;
    for (const auto* block : blocks)
        text += support::joinLines(*block);
    return text;
}

std::string repeated(const std::vector<std::string>& block, int copies)
{
    std::string text;
    for (int i = 0; i < copies; ++i)
        text += support::joinLines(block);
    return text;
}

} // namespace

// Repeated content: among runs of equal length and rarity, the anchor decides which copy of one side
// meets which copy of the other. git's histogram keeps the first run it meets, which pairs copy k
// with copy k and changes only what changed; ours must remove and add as many lines as git's, each
// line it keeps paired with an equal one, and the hunks stand where git's do, but for a copy added
// to copies of itself: it can stand after any of them, and git without context lines first cuts
// the texts' common tail, which here holds copies, and so places it otherwise.
TEST(GitAgreement, HistogramAgreesWithGitOnRepeatedBlocks)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-repeated");
    ASSERT_FALSE(folder.path.empty());
    fs::create_directory(folder.path / "a");
    fs::create_directory(folder.path / "b");

    const auto x = distinctLines(2000, "x");
    const auto y = changedAt(x, { 500, 1500 });
    const auto shortX = distinctLines(40, "s");
    const auto shortY = changedAt(shortX, { 7 });
    const auto tinyX = distinctLines(20, "t");
    const auto tinyY = changedAt(tinyX, { 5 });
    std::vector<std::string> crlfX;
    for (std::size_t i = 1; i <= 300; ++i)
        crlfX.push_back("Zeile " + std::to_string(i) + ": gr\u00fc\u00dfe, \u65e5\u672c\r");
    const auto crlfY = changedAt(crlfX, { 1, 150, 300 });
    support::FixedRandom random(0x5e9e);
    const auto sourceX = support::sourceLikeLines(random, 60);
    const auto sourceY = support::editedLines(random, sourceX);
    const auto p = distinctLines(30, "p");
    const auto q = distinctLines(30, "q");

    struct Case {
        const char* name;
        std::string before, after;
        bool placedAsGit = true; // false where the change can stand in several places
    };
    const std::vector<Case> cases = {
        { "2,000 lines four times, two lines changed in every copy", repeated(x, 4), repeated(y, 4) },
        { "one copy of four changed", repeated(x, 4), joined({ &x, &x, &y, &x }) },
        { "a copy added", repeated(shortX, 3), repeated(shortX, 4), false },
        { "a copy removed and a line changed in the last", repeated(x, 3), joined({ &x, &y }) },
        { "40 lines thirty times, one line changed in each", repeated(shortX, 30), repeated(shortY, 30) },
        { "more copies than are indexed", repeated(tinyX, 70), repeated(tinyY, 70) },
        { "CR LF lines beyond ASCII", repeated(crlfX, 4), repeated(crlfY, 4) },
        { "source with its own repeated lines", repeated(sourceX, 4), repeated(sourceY, 4) },
        { "copies between other lines", joined({ &x, &p, &x, &q, &x }), joined({ &y, &p, &y, &q, &y }) },
        { "from nothing", std::string(), repeated(shortX, 2) },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "case%02zu.txt", i);
        std::ofstream(folder.path / "a" / name, std::ios::binary) << cases[i].before;
        std::ofstream(folder.path / "b" / name, std::ios::binary) << cases[i].after;
    }
    const fs::path output = folder.path / "histogram.out";
    const pid_t git = support::startGit({ "diff", "--no-index", "--no-renames", "--no-color", "--no-ext-diff",
                                            "--no-indent-heuristic", "--histogram", "-U0", (folder.path / "a").string(),
                                            (folder.path / "b").string() },
        folder.path, output);
    ASSERT_GT(git, 0);
    const int status = support::waitForGit(git);
    ASSERT_TRUE(status == 0 || status == 1) << "git diff failed";
    std::ifstream in(output);
    const auto gitHunks = support::parseGitHunks(in, std::regex(R"(^diff --git .*/case(\d+)\.txt .*)"));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto found = gitHunks.find(static_cast<int>(i));
        ASSERT_NE(found, gitHunks.end()) << c.name << ": git found no difference";
        const std::vector<DiffHunk>& expected = found->second;
        const TextFile before = support::textOf(c.before);
        const TextFile after = support::textOf(c.after);
        const FileDiff ours = Diff::compute(before, after, DiffEngine::Algorithm::histogram, DiffOptions {}).value();
        EXPECT_EQ(changedLineCounts(ours.hunks), changedLineCounts(expected))
            << c.name << ": git " << describe(expected) << " ours " << describe(ours.hunks);
        EXPECT_TRUE(keptLinesMatch(ours.hunks, before, after)) << c.name;
        if (c.placedAsGit) {
            EXPECT_EQ(describe(ours.hunks), describe(expected)) << c.name;
        }
    }
}

namespace {

// Hunks of `git diff` with the given algorithm for each pair, from `processes` git runs at once over
// as many pairs of folders (pair i lies in the folders of run i % processes). Read with git's
// context lines: without them git cuts the texts' common tail (in blocks of 1,024 bytes) before it
// diffs, and its histogram then sees other texts than the ones compared.
// git's flag for a whitespace rule: --ignore-space-at-eol and -w compare as our rules do on lines
// that end in LF and hold no CR, vertical tab or form feed (git counts those as whitespace too).
std::vector<std::string> gitWhitespaceFlags(DiffOptions::Whitespace rule)
{
    switch (rule) {
    case DiffOptions::Whitespace::ignoreTrailing:
        return { "--ignore-space-at-eol" };
    case DiffOptions::Whitespace::ignoreAll:
        return { "-w" };
    case DiffOptions::Whitespace::exact:
        break;
    }
    return {};
}

std::map<int, std::vector<DiffHunk>> gitHunksOf(const fs::path& root, const std::vector<Pair>& pairs, int processes,
    DiffEngine::Algorithm algorithm, bool contextLines = true,
    DiffOptions::Whitespace rule = DiffOptions::Whitespace::exact)
{
    const fs::path folder
        = root / (std::string(DiffEngine::rawValue(algorithm)) + "-" + std::to_string(static_cast<int>(rule)));
    fs::create_directories(folder);
    std::vector<pid_t> runs;
    for (int p = 0; p < processes; ++p) {
        const fs::path a = folder / ("a" + std::to_string(p));
        const fs::path b = folder / ("b" + std::to_string(p));
        fs::create_directory(a);
        fs::create_directory(b);
        for (std::size_t i = static_cast<std::size_t>(p); i < pairs.size(); i += static_cast<std::size_t>(processes)) {
            const std::string name = "pair" + std::to_string(i) + ".txt";
            std::ofstream(a / name, std::ios::binary) << pairs[i].before;
            std::ofstream(b / name, std::ios::binary) << pairs[i].after;
        }
        std::vector<std::string> arguments { "diff", "--no-index", "--no-renames", "--no-color", "--no-ext-diff",
            "--no-indent-heuristic",
            algorithm == DiffEngine::Algorithm::histogram ? "--histogram" : "--diff-algorithm=myers",
            contextLines ? "-U3" : "-U0" };
        for (const std::string& flag : gitWhitespaceFlags(rule))
            arguments.push_back(flag);
        arguments.insert(arguments.end(), { a.string(), b.string() });
        runs.push_back(support::startGit(arguments, folder, folder / ("git" + std::to_string(p) + ".out")));
    }
    std::map<int, std::vector<DiffHunk>> hunks;
    for (int p = 0; p < processes; ++p) {
        const int status = support::waitForGit(runs[static_cast<std::size_t>(p)]);
        if (status != 0 && status != 1)
            return {};
        std::ifstream in(folder / ("git" + std::to_string(p) + ".out"));
        hunks.merge(support::parseGitHunks(in, std::regex(R"(^diff --git .*/pair(\d+)\.txt .*)")));
    }
    // Pairs git found equal have no hunks.
    for (std::size_t i = 0; i < pairs.size(); ++i)
        hunks[static_cast<int>(i)];
    return hunks;
}

std::int64_t markedLines(const std::vector<DiffHunk>& hunks)
{
    const auto [removed, added] = changedLineCounts(hunks);
    return removed + added;
}

// Short lines that recur throughout real files: braces, returns, table cells, blank lines.
constexpr const char* recurringLines[]
    = { "}", "{", "    return 0;", "<td>0</td>", "", "    break;", "</tr>", "<tr>", "    }", "end", "<td></td>", "    i++;" };

enum class Content { recurring, distinct, mixed };
enum class Shape { sameEdits, differentEdits, copyAddedOrRemoved, movedBlock, underHeaders };
constexpr const char* shapeNames[] = { "same edits", "different edits", "copy added or removed", "moved block", "under headers" };

std::vector<std::string> contentBlock(support::FixedRandom& random, std::size_t size, Content content)
{
    // Few recurring lines in some blocks, all of them in others: a line then occurs from a few to
    // hundreds of times.
    const std::size_t pool = 2 + random.below(std::size(recurringLines) - 1);
    std::vector<std::string> block;
    for (std::size_t i = 0; i < size; ++i) {
        const bool recurring = content == Content::recurring || (content == Content::mixed && random.chance(60));
        block.push_back(recurring ? recurringLines[random.below(pool)] : "line " + std::to_string(i) + " of the block");
    }
    return block;
}

// Edits at places within a block: a line replaced by a new line or by a recurring one, a line
// inserted, or a line deleted. Applied from the last place to the first, so each place is a place
// of the unedited block.
struct Edit {
    std::size_t place;
    int kind;
    std::string line;
};

std::vector<Edit> someEdits(support::FixedRandom& random, std::size_t blockSize)
{
    std::vector<Edit> edits;
    const std::size_t count = 1 + random.below(4);
    for (std::size_t e = 0; e < count; ++e) {
        const int kind = static_cast<int>(random.below(4));
        const std::string line = random.chance(50) ? "edited " + std::to_string(random.below(100000))
                                                   : std::string(recurringLines[random.below(std::size(recurringLines))]);
        edits.push_back({ random.below(blockSize), kind, line });
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.place > y.place; });
    return edits;
}

std::vector<std::string> edited(std::vector<std::string> block, const std::vector<Edit>& edits)
{
    for (const Edit& edit : edits) {
        const auto at = block.begin() + static_cast<std::ptrdiff_t>(std::min(edit.place, block.size()));
        if (edit.kind <= 1 && at != block.end())
            *at = edit.line;
        else if (edit.kind == 2)
            block.insert(at, edit.line);
        else if (at != block.end())
            block.erase(at);
    }
    return block;
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& block)
{
    lines.insert(lines.end(), block.begin(), block.end());
}

// A pair of texts made of copies of one block, changed in the given shape.
Pair repeatedContentPair(support::FixedRandom& random, Shape shape)
{
    // Most blocks are small; a few are long, for the long chains of recurring lines.
    const std::size_t size = random.chance(85) ? 20 + random.below(180)
        : random.chance(70)                    ? 200 + random.below(800)
                                               : 1000 + random.below(2001);
    const auto content = static_cast<Content>(random.below(3));
    const std::size_t copies = 2 + random.below(7);
    const std::vector<std::string> block = contentBlock(random, size, content);
    const std::vector<Edit> shared = someEdits(random, size);
    std::vector<std::string> before, after;
    switch (shape) {
    case Shape::sameEdits:
    case Shape::underHeaders: {
        const bool sameInEach = shape == Shape::sameEdits || random.chance(50);
        for (std::size_t c = 0; c < copies; ++c) {
            if (shape == Shape::underHeaders) {
                before.push_back("== part " + std::to_string(c + 1) + " ==");
                after.push_back(before.back());
            }
            append(before, block);
            append(after, edited(block, sameInEach ? shared : someEdits(random, size)));
        }
        break;
    }
    case Shape::differentEdits:
        for (std::size_t c = 0; c < copies; ++c) {
            append(before, block);
            append(after, random.chance(75) ? edited(block, someEdits(random, size)) : block);
        }
        break;
    case Shape::copyAddedOrRemoved: {
        const std::size_t odd = random.below(copies + 1);
        const bool added = random.chance(50);
        const bool editedToo = random.chance(50);
        for (std::size_t c = 0; c <= copies; ++c) {
            if (c == odd) {
                append(added ? after : before, block);
                continue;
            }
            if (c < copies) {
                append(before, block);
                append(after, editedToo && c % 2 == 0 ? edited(block, shared) : block);
            }
        }
        break;
    }
    case Shape::movedBlock: {
        for (std::size_t c = 0; c < copies; ++c)
            append(before, block);
        after = before;
        const std::size_t moves = 1 + random.below(3);
        for (std::size_t k = 0; k < moves; ++k) {
            const std::size_t from = random.below(after.size());
            const std::size_t length = std::min(after.size() - from, 1 + random.below(size));
            std::vector<std::string> moved(after.begin() + static_cast<std::ptrdiff_t>(from),
                after.begin() + static_cast<std::ptrdiff_t>(from + length));
            after.erase(after.begin() + static_cast<std::ptrdiff_t>(from),
                after.begin() + static_cast<std::ptrdiff_t>(from + length));
            const std::size_t to = random.below(after.size() + 1);
            after.insert(after.begin() + static_cast<std::ptrdiff_t>(to), moved.begin(), moved.end());
        }
        break;
    }
    }
    return { support::joinLines(before), support::joinLines(after) };
}

} // namespace

// Small pairs of repeated content, each compared with `git diff --histogram -U0` (their common tails
// are too short for git to cut): the same hunks.
TEST(GitAgreement, HistogramGivesGitsHunksOnSmallRepeatedShapes)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-repeated-shapes");
    ASSERT_FALSE(folder.path.empty());

    const auto tokens = [](std::string_view words) {
        std::string text;
        for (char c : words)
            if (c != ' ')
                text.append(1, c).push_back('\n');
        return text;
    };
    // 300 short lines that recur throughout, three times; each copy with the same three edits.
    std::vector<std::string> block;
    for (std::size_t i = 0; i < 300; ++i)
        block.push_back(recurringLines[(i * 7 + i / 5) % std::size(recurringLines)]);
    std::vector<std::string> editedBlock = block;
    for (std::size_t place : { 40, 150, 290 })
        editedBlock[place] = "edited line " + std::to_string(place);
    const auto distinct = distinctLines(10, "d");
    const auto distinctEdited = changedAt(distinct, { 9 });

    struct Case {
        const char* name;
        Pair pair;
    };
    const std::vector<Case> cases = {
        { "twelve one-letter lines", { tokens("b d d b d b b d d b d b"), tokens("b d d b d Z b d d b d Z") } },
        { "two letters alternating", { tokens("a b a b a b a b"), tokens("a b a Z a b a Z") } },
        { "a letter inserted in every copy", { tokens("a b c a b c a b c"), tokens("a b X c a b X c a b X c") } },
        { "a copy deleted", { tokens("a b a b c a b"), tokens("a b c a b") } },
        { "a run moved past its copy", { tokens("a b c d a b c d e"), tokens("a b c d e a b c d") } },
        // git slides the before side's groups first, then the after side's against them.
        { "groups of both sides slid in git's order", { tokens("a b b"), tokens("a a b") } },
        { "recurring lines three times, three edits in every copy", { repeated(block, 3), repeated(editedBlock, 3) } },
        { "distinct lines four times, one edit in every copy", { repeated(distinct, 4), repeated(distinctEdited, 4) } },
    };
    std::vector<Pair> pairs;
    for (const Case& c : cases)
        pairs.push_back(c.pair);
    const auto gitHunks = gitHunksOf(folder.path, pairs, 1, DiffEngine::Algorithm::histogram, false);
    ASSERT_EQ(gitHunks.size(), pairs.size()) << "git diff failed";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FileDiff ours = Diff::compute(support::textOf(cases[i].pair.before), support::textOf(cases[i].pair.after),
            DiffEngine::Algorithm::histogram, DiffOptions {})
                                  .value();
        EXPECT_EQ(describe(ours.hunks), describe(gitHunks.at(static_cast<int>(i)))) << cases[i].name;
    }
    // The twelve lines change in two places, one line each.
    EXPECT_EQ(describe(gitHunks.at(0)), "(5,1,5,1) (11,1,11,1) ");
}

namespace {

// Whether the histogram sends the whole pair to Myers: the texts share only lines too frequent to
// anchor on.
bool wholePairGoesToMyers(const std::string& before, const std::string& after)
{
    std::map<std::string_view, std::uint32_t> numbers;
    const auto tokensOf = [&numbers](std::string_view text) {
        std::vector<Token> tokens;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const auto [entry, added] = numbers.try_emplace(text.substr(at, end - at), std::uint32_t(numbers.size()));
            tokens.push_back(Token { entry->second });
            at = end + 1;
        }
        return tokens;
    };
    const std::vector<Token> a = tokensOf(before);
    const std::vector<Token> b = tokensOf(after);
    Histogram histogram(a, b, numbers.size(), {});
    histogram.indexRange(0, static_cast<std::int64_t>(a.size()));
    return histogram.findAnchor(0, static_cast<std::int64_t>(a.size()), 0, static_cast<std::int64_t>(b.size())).fallBack;
}

} // namespace

// Generated pairs of repeated content in five shapes, each compared with git's histogram and with
// git's Myers: no pair may mark more lines than git, and nearly every pair must give git's very
// hunks. The pairs whose texts share only lines too frequent to anchor on go to Myers as a whole,
// here as in git, and are counted apart; large and much changed pairs take Myers past its cost
// limit, where a range is settled early at a point git's own heuristics choose.
TEST(GitAgreement, RepeatedContentIsNeverLongerThanGit)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-repeated-sweep");
    ASSERT_FALSE(folder.path.empty());

    constexpr std::size_t sweepPairs = 320;
    support::FixedRandom random(0x157);
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < sweepPairs; ++i)
        pairs.push_back(repeatedContentPair(random, static_cast<Shape>(i % std::size(shapeNames))));
    std::vector<bool> wholeToMyers;
    for (const Pair& pair : pairs)
        wholeToMyers.push_back(wholePairGoesToMyers(pair.before, pair.after));
    // The generator makes both kinds in numbers.
    const auto myersPairs = static_cast<std::size_t>(std::count(wholeToMyers.begin(), wholeToMyers.end(), true));
    EXPECT_GE(myersPairs, 10u);
    EXPECT_GE(sweepPairs - myersPairs, sweepPairs * 3 / 4);

    for (const DiffEngine::Algorithm algorithm : { DiffEngine::Algorithm::histogram, DiffEngine::Algorithm::myers }) {
        const std::string_view name = DiffEngine::rawValue(algorithm);
        const auto gitHunks = gitHunksOf(folder.path, pairs, 4, algorithm);
        ASSERT_EQ(gitHunks.size(), pairs.size()) << name << ": git diff failed";

        std::size_t same = 0, fewer = 0, more = 0, myersSame = 0;
        std::vector<std::string> longer, placedOtherwise;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const std::vector<DiffHunk>& expected = gitHunks.at(static_cast<int>(i));
            const TextFile before = support::textOf(pairs[i].before);
            const TextFile after = support::textOf(pairs[i].after);
            const FileDiff ours = Diff::compute(before, after, algorithm, DiffOptions {}).value();
            ASSERT_TRUE(keptLinesMatch(ours.hunks, before, after)) << name << ", pair " << i;
            if (ours.hunks == expected) {
                ++same;
                myersSame += wholeToMyers[i] ? 1 : 0;
                continue;
            }
            const std::string text = "pair " + std::to_string(i) + " (" + shapeNames[i % std::size(shapeNames)] + ", "
                + std::to_string(before.lines.size()) + " lines" + (wholeToMyers[i] ? ", all to Myers" : "")
                + "): git marks " + std::to_string(markedLines(expected)) + ", ours "
                + std::to_string(markedLines(ours.hunks)) + ": git " + describe(expected) + " ours "
                + describe(ours.hunks);
            if (markedLines(ours.hunks) > markedLines(expected)) {
                ++more;
                longer.push_back(text);
            } else if (markedLines(ours.hunks) < markedLines(expected)) {
                ++fewer;
            }
            placedOtherwise.push_back(text);
        }
        std::cout << name << " on repeated content: " << same << " of " << pairs.size() << " pairs give git's hunks ("
                  << myersSame << " of the " << myersPairs << " that the histogram sends to Myers as a whole), "
                  << fewer << " mark fewer lines, " << more << " mark more\n";
        for (const std::string& text : placedOtherwise)
            std::cout << "  " << text.substr(0, 400) << "\n";
        EXPECT_TRUE(longer.empty()) << name << ": " << longer.size()
                                    << " pairs mark more lines than git, the first: " << longer.front();
        EXPECT_GE(same * 100, pairs.size() * 99) << name << ": " << pairs.size() - same << " pairs differ from git";
    }
}

namespace {

// `lines` lines drawn from `vocabulary` distinct ones, and a copy with about `percent` % of its
// lines deleted, replaced or followed by a new one, in equal parts.
Pair scatteredEdits(support::FixedRandom& random, std::size_t lines, std::size_t vocabulary, int percent)
{
    Pair pair;
    const auto drawn = [&] { return "entry " + std::to_string(random.below(vocabulary)) + "\n"; };
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string line = drawn();
        pair.before += line;
        const std::size_t roll = random.below(300);
        const auto share = static_cast<std::size_t>(percent);
        if (roll < share)
            continue;
        if (roll < 2 * share) {
            pair.after += drawn();
            continue;
        }
        pair.after += line;
        if (roll < 3 * share)
            pair.after += drawn();
    }
    return pair;
}

} // namespace

// Large pairs with edits scattered all over take the Myers search past its cost limit at the top
// levels: it settles a range at the furthest point one of its searches reached, or, with more than
// 65,532 lines in play and so a higher limit, early at the end of a long common run. Where it
// settles decides the hunks, and both algorithms must give git's. Lines drawn from few distinct
// ones send the histogram to Myers as well.
TEST(GitAgreement, LargeScatteredEditsPastTheCostLimit)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-scattered");
    ASSERT_FALSE(folder.path.empty());

    struct Shape {
        const char* name;
        std::size_t lines, vocabulary;
        int percent;
    };
    const Shape shapes[] = {
        { "30 % edited, 3,000 distinct lines", 12000, 3000, 30 },
        { "50 % edited, 200 distinct lines", 8000, 200, 50 },
        { "5 % edited, mostly distinct lines", 40000, 60000, 5 },
        { "20 % edited, mostly distinct lines", 40000, 50000, 20 },
        { "2 % edited, 30 distinct lines", 40000, 30, 2 },
    };
    support::FixedRandom random(0x157c);
    std::vector<Pair> pairs;
    for (const Shape& shape : shapes)
        pairs.push_back(scatteredEdits(random, shape.lines, shape.vocabulary, shape.percent));

    for (const DiffEngine::Algorithm algorithm : { DiffEngine::Algorithm::myers, DiffEngine::Algorithm::histogram }) {
        const auto gitHunks = gitHunksOf(folder.path, pairs, static_cast<int>(pairs.size()), algorithm);
        ASSERT_EQ(gitHunks.size(), pairs.size()) << "git diff failed";
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const std::vector<DiffHunk>& expected = gitHunks.at(static_cast<int>(i));
            const FileDiff ours = Diff::compute(
                support::textOf(pairs[i].before), support::textOf(pairs[i].after), algorithm, DiffOptions {})
                                      .value();
            EXPECT_EQ(ours.hunks, expected) << DiffEngine::rawValue(algorithm) << ", " << shapes[i].name << ": git marks "
                                            << markedLines(expected) << " lines, ours " << markedLines(ours.hunks);
        }
    }
}

// Small pairs where how Myers prepares the lines decides the hunks: which lines count as frequent
// on the other side, and which frequent lines among unmatched ones are left out of the search. Each
// compared with `git diff --diff-algorithm=myers`: the same hunks.
TEST(GitAgreement, MyersPreparesLinesAsGitDoes)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-myers-shapes");
    ASSERT_FALSE(folder.path.empty());

    const auto lines = [](std::string_view words) {
        std::string text;
        for (std::size_t at = 0; at < words.size();) {
            const std::size_t end = std::min(words.find(' ', at), words.size());
            text.append(words.substr(at, end - at)).push_back('\n');
            at = end + 1;
        }
        return text;
    };
    std::string head;
    for (int i = 0; i < 70; ++i)
        head += "c\n";
    struct Case {
        const char* name;
        Pair pair;
        const char* hunks;
        DiffEngine::Algorithm algorithm = DiffEngine::Algorithm::myers;
    };
    const std::vector<Case> cases = {
        // `c` occurs 4 times after, as often as the 7 before lines make frequent; with 3 unmatched
        // lines on each side it stays in the search, as the line itself weighs on both sides.
        { "a frequent line between three unmatched ones each side",
            { lines("a1 a2 a3 c b1 b2 b3"), lines("c c c c") }, "(0,3,0,0) (4,3,1,3) " },
        // 16 before lines make a line frequent from 8 occurrences (a square root rounded up to a power
        // of two), so 4 are too few and `c` is kept without weighing its neighbours.
        { "four occurrences are not frequent against 16 lines",
            { lines("a1 a2 a3 a4 a5 a6 a7 c b1 b2 b3 b4 b5 b6 b7 b8"), lines("c c c c") },
            "(0,7,0,0) (8,8,1,3) " },
        // The common head counts: with it `c` occurs 5 times after and is frequent, and among ten
        // unmatched lines it leaves the search.
        { "the common head makes a line frequent",
            { lines("c c c c a1 a2 a3 a4 a5 c b1 b2 b3 b4 b5"), lines("c c c c c d") }, "(4,11,4,2) " },
        // The same where the histogram finds no line rare enough and hands the pair to Myers.
        { "the common head counts where the histogram hands over to Myers",
            { head + lines("a1 a2 a3 a4 a5 c b1 b2 b3 b4 b5"), head + lines("c d") }, "(70,11,70,2) ",
            DiffEngine::Algorithm::histogram },
    };
    for (const DiffEngine::Algorithm algorithm : { DiffEngine::Algorithm::myers, DiffEngine::Algorithm::histogram }) {
        std::vector<Pair> pairs;
        std::vector<const Case*> chosen;
        for (const Case& c : cases) {
            if (c.algorithm == algorithm) {
                pairs.push_back(c.pair);
                chosen.push_back(&c);
            }
        }
        const auto gitHunks = gitHunksOf(folder.path, pairs, 1, algorithm);
        ASSERT_EQ(gitHunks.size(), pairs.size()) << "git diff failed";
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const FileDiff ours = Diff::compute(
                support::textOf(pairs[i].before), support::textOf(pairs[i].after), algorithm, DiffOptions {})
                                      .value();
            EXPECT_EQ(describe(ours.hunks), describe(gitHunks.at(static_cast<int>(i)))) << chosen[i]->name;
            EXPECT_EQ(describe(gitHunks.at(static_cast<int>(i))), chosen[i]->hunks) << chosen[i]->name;
        }
    }
}

namespace {

enum class EdgeShape {
    blankRuns,
    atOccurrenceLimit,
    allEqual,
    allUnique,
    repeatedBlocks,
    nearlyEmpty,
    atFrequencyLimit,
    longLines,
    long_
};
constexpr const char* edgeShapeNames[] = { "blank runs", "at the occurrence limit", "all equal", "all unique",
    "repeated blocks", "nearly empty", "at the frequency limit", "long lines", "long" };
constexpr std::size_t shortEdgeShapes = 8;

// Lines that are blank, or only whitespace, or short and frequent: the lines a change group can
// slide over.
constexpr const char* blankishLines[] = { "", "", "  ", "\t", " \t ", "}", "{", "    return 0;" };

// A line from `lines` with its spacing changed: trailing spaces or tabs added, inner spaces added
// or taken away, or its indent changed.
std::string respaced(support::FixedRandom& random, std::string line)
{
    switch (random.below(4)) {
    case 0:
        return line + (random.chance(50) ? "  " : "\t");
    case 1:
        return (random.chance(50) ? "\t" : "  ") + line;
    case 2: {
        std::size_t at = random.below(line.size() + 1);
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
            ++at; // not inside a character
        line.insert(at, " ");
        return line;
    }
    default:
        std::erase(line, ' ');
        return line;
    }
}

// Edits in runs at random places: lines deleted, inserted (new, blank-ish or copies of a
// neighbour), or replaced, so that change groups start and end next to blank and repeated lines.
std::vector<std::string> editedNearEdges(support::FixedRandom& random, std::vector<std::string> lines)
{
    const std::size_t edits = 1 + random.below(4);
    for (std::size_t e = 0; e < edits; ++e) {
        const std::size_t at = random.below(lines.size() + 1);
        const std::size_t length = 1 + random.below(3);
        const auto where = lines.begin() + static_cast<std::ptrdiff_t>(at);
        switch (random.below(5)) {
        case 0:
            lines.erase(where, lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), at + length)));
            break;
        case 1:
            for (std::size_t k = 0; k < length; ++k)
                lines.insert(
                    lines.begin() + static_cast<std::ptrdiff_t>(at), "new " + std::to_string(random.below(1000)));
            break;
        case 2:
            for (std::size_t k = 0; k < length; ++k)
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                    blankishLines[random.below(std::size(blankishLines))]);
            break;
        case 3:
            if (at < lines.size())
                lines.insert(where, length, lines[at]);
            break;
        default:
            for (std::size_t k = at; k < std::min(lines.size(), at + length); ++k)
                lines[k] = "replaced " + std::to_string(random.below(1000));
            break;
        }
    }
    return lines;
}

struct EdgePair {
    Pair pair;
    EdgeShape shape;
    bool lfOnly = true; // every line of both texts ends in LF, and no line holds a CR
};

EdgePair edgeShapePair(support::FixedRandom& random, EdgeShape shape)
{
    std::vector<std::string> before, after;
    switch (shape) {
    case EdgeShape::blankRuns:
        for (std::size_t i = 0, n = 4 + random.below(30); i < n; ++i)
            before.push_back(random.chance(45) ? blankishLines[random.below(std::size(blankishLines))]
                                               : "text " + std::to_string(random.below(8)));
        after = editedNearEdges(random, before);
        break;
    case EdgeShape::atOccurrenceLimit: {
        // One line as often as the histogram indexes, or once more or less, among distinct lines.
        const std::size_t limits[] = { 63, 64, 65, 66, 128 };
        const std::size_t copies = limits[random.below(std::size(limits))];
        const bool together = random.chance(40);
        for (std::size_t i = 0; i < copies; ++i) {
            if (!together && random.chance(60))
                before.push_back("distinct " + std::to_string(i));
            before.push_back(random.chance(20) ? "" : "frequent");
        }
        after = editedNearEdges(random, before);
        if (random.chance(50)) // the frequent line once more, or once less, on the after side
            after.insert(after.begin() + static_cast<std::ptrdiff_t>(random.below(after.size() + 1)), "frequent");
        else if (const auto found = std::find(after.begin(), after.end(), "frequent"); found != after.end())
            after.erase(found);
        break;
    }
    case EdgeShape::allEqual: {
        const std::string line = random.chance(50) ? "same" : "";
        before.assign(1 + random.below(40), line);
        after.assign(random.below(40), line);
        if (random.chance(50))
            after.insert(after.begin() + static_cast<std::ptrdiff_t>(random.below(after.size() + 1)), "other");
        break;
    }
    case EdgeShape::allUnique:
        for (std::size_t i = 0, n = 1 + random.below(40); i < n; ++i)
            before.push_back("unique " + std::to_string(i));
        if (random.chance(30)) {
            for (std::size_t i = 0, n = random.below(40); i < n; ++i)
                after.push_back("unlike " + std::to_string(i));
        } else {
            after = editedNearEdges(random, before);
        }
        break;
    case EdgeShape::repeatedBlocks: {
        std::vector<std::string> block;
        for (std::size_t i = 0, n = 1 + random.below(6); i < n; ++i)
            block.push_back(random.chance(25) ? "" : "block " + std::to_string(i));
        for (std::size_t c = 0, copies = 2 + random.below(12); c < copies; ++c)
            before.insert(before.end(), block.begin(), block.end());
        after = before;
        const std::size_t at = block.size() * random.below(before.size() / block.size() + 1);
        switch (random.below(3)) {
        case 0: // a copy added
            after.insert(after.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
            break;
        case 1: // a copy removed
            after.erase(after.begin() + static_cast<std::ptrdiff_t>(std::min(at, after.size() - block.size())),
                after.begin() + static_cast<std::ptrdiff_t>(std::min(at, after.size() - block.size()) + block.size()));
            break;
        default:
            after = editedNearEdges(random, before);
            break;
        }
        break;
    }
    case EdgeShape::nearlyEmpty: {
        const char* const small[] = { "", "a", "", "b" };
        for (std::size_t i = 0, n = random.below(3); i < n; ++i)
            before.push_back(small[random.below(std::size(small))]);
        for (std::size_t i = 0, n = random.below(3); i < n; ++i)
            after.push_back(small[random.below(std::size(small))]);
        break;
    }
    case EdgeShape::atFrequencyLimit: {
        // Unmatched lines on both sides with a line that the other side holds about as often as
        // Myers counts a line frequent there (a square root of the line count, rounded up to a
        // power of two), or once more or less, and a few lines both sides share.
        const std::size_t n = 4 + random.below(300);
        std::size_t limit = 1;
        for (std::size_t k = n; k > 0; k >>= 2)
            limit <<= 1;
        const std::size_t often = limit - 1 + random.below(3);
        for (std::size_t i = 0; i < n; ++i)
            before.push_back(random.chance(10) ? "c"
                    : random.chance(5)         ? "shared " + std::to_string(i % 4)
                                               : "u " + std::to_string(i));
        for (std::size_t i = 0; i < often; ++i)
            after.push_back("c");
        for (std::size_t i = 0, m = random.below(n); i < m; ++i)
            after.insert(after.begin() + static_cast<std::ptrdiff_t>(random.below(after.size() + 1)),
                random.chance(10) ? "shared " + std::to_string(i % 4) : "v " + std::to_string(i));
        if (random.chance(50))
            std::swap(before, after);
        break;
    }
    case EdgeShape::longLines: {
        // A few lines of thousands of bytes, beyond ASCII and with no-break spaces (which no rule
        // ignores), that differ at their start, middle or end, or in spacing only.
        for (std::size_t i = 0, n = 1 + random.below(6); i < n; ++i) {
            std::string line;
            for (std::size_t k = 0, words = 200 + random.below(8000); k < words; ++k)
                line += random.chance(10) ? "gr\u00fc\u00dfe\u00a0" : random.chance(20) ? "\t" : "word ";
            before.push_back(line);
        }
        after = before;
        for (std::string& line : after) {
            if (!random.chance(50))
                continue;
            // In the middle at a space, so that no character is cut in two.
            const std::size_t at = random.chance(30) ? 0
                : random.chance(50)                  ? std::min(line.find(' ', line.size() / 2), line.size())
                                                     : line.size();
            line.insert(at, random.chance(50) ? " " : "x");
        }
        break;
    }
    case EdgeShape::long_: {
        // Enough lines for the texts to be numbered on several threads; now and then edited all
        // over, which takes Myers past its cost limit under every rule.
        for (std::size_t i = 0; i < 30000; ++i)
            before.push_back(random.chance(30) ? blankishLines[random.below(std::size(blankishLines))]
                                               : "row " + std::to_string(random.below(20000)));
        after = before;
        for (int e = 0, edits = random.chance(50) ? 40 : 4000; e < edits; ++e) {
            const std::size_t at = random.below(after.size());
            after[at] = random.chance(50) ? respaced(random, after[at]) : "changed " + std::to_string(e);
            if (random.chance(30))
                after.erase(after.begin() + static_cast<std::ptrdiff_t>(random.below(after.size())));
            if (random.chance(30))
                after.insert(after.begin() + static_cast<std::ptrdiff_t>(random.below(after.size())), "");
        }
        break;
    }
    }

    // Spacing changes that only some rules see.
    if (random.chance(50))
        for (std::string& line : after)
            if (random.chance(15))
                line = respaced(random, line);

    EdgePair edge { { support::joinLines(before), support::joinLines(after) }, shape };
    // CR LF on every line of one side, or on some lines of either.
    for (std::string* text : { &edge.pair.before, &edge.pair.after }) {
        const std::size_t roll = random.below(100);
        if (roll >= 25 || text->empty())
            continue;
        std::string converted;
        for (char c : *text) {
            if (c == '\n' && (roll < 10 || random.chance(40)))
                converted.push_back('\r');
            converted.push_back(c);
        }
        *text = converted;
        edge.lfOnly = false;
    }
    // No line break after the last line, on one side or both.
    for (std::string* text : { &edge.pair.before, &edge.pair.after }) {
        if (random.chance(25) && !text->empty()) {
            text->pop_back();
            if (!text->empty() && text->back() == '\r')
                text->pop_back();
            edge.lfOnly = false;
        }
    }
    return edge;
}

std::string ruleName(DiffOptions::Whitespace rule)
{
    switch (rule) {
    case DiffOptions::Whitespace::exact:
        return "exact";
    case DiffOptions::Whitespace::ignoreTrailing:
        return "ignoreTrailing";
    case DiffOptions::Whitespace::ignoreAll:
        break;
    }
    return "ignoreAll";
}

} // namespace

// Generated pairs in the shapes where a change group has a choice of place or a rule has a
// choice of lines: runs of blank and whitespace-only lines, a line as often as the histogram's
// occurrence limit or once more, all-equal and all-unique texts, repeated blocks of several sizes,
// texts of no to two lines, and texts long enough to be numbered on several threads; with CR LF
// on some or all lines and without a last line break on either side. Each is compared with git
// under each whitespace rule (git's -w for ignoreAll, --ignore-space-at-eol for ignoreTrailing),
// with both algorithms: the same hunks. git counts a CR and a missing last line break as
// whitespace at the end of a line, where ignoreTrailing keeps line endings apart, so that rule is
// compared on the pairs whose lines all end in LF. The blank-line slider mode, which git does not
// have, must change as many lines as git, each kept line paired with an equal one.
TEST(GitAgreement, EdgeShapesAgreeWithGitUnderEachWhitespaceRule)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-edge-shapes");
    ASSERT_FALSE(folder.path.empty());

    constexpr std::uint64_t generatorStart = 0xed9e5;
    constexpr std::size_t pairCount = 420;
    support::FixedRandom random(generatorStart);
    std::vector<EdgePair> edges;
    for (std::size_t i = 0; i < pairCount; ++i) {
        const auto shape = i % 140 == 139 ? EdgeShape::long_ : static_cast<EdgeShape>(i % shortEdgeShapes);
        edges.push_back(edgeShapePair(random, shape));
    }

    std::size_t compared = 0;
    for (const DiffOptions::Whitespace rule : allWhitespaceRules) {
        std::vector<std::size_t> chosen;
        std::vector<Pair> pairs;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            if (rule == DiffOptions::Whitespace::ignoreTrailing && !edges[i].lfOnly)
                continue;
            chosen.push_back(i);
            pairs.push_back(edges[i].pair);
        }
        for (const DiffEngine::Algorithm algorithm :
            { DiffEngine::Algorithm::histogram, DiffEngine::Algorithm::myers }) {
            const std::string run = std::string(DiffEngine::rawValue(algorithm)) + ", " + ruleName(rule);
            const auto gitHunks = gitHunksOf(folder.path, pairs, 4, algorithm, true, rule);
            ASSERT_EQ(gitHunks.size(), pairs.size()) << run << ": git diff failed";
            std::vector<std::string> disagreements;
            for (std::size_t k = 0; k < pairs.size(); ++k) {
                const std::size_t i = chosen[k];
                const std::vector<DiffHunk>& expected = gitHunks.at(static_cast<int>(k));
                const TextFile before = support::textOf(pairs[k].before);
                const TextFile after = support::textOf(pairs[k].after);
                DiffOptions options;
                options.whitespace = rule;
                const FileDiff ours = Diff::compute(before, after, algorithm, options).value();
                ++compared;
                if (ours.hunks != expected)
                    disagreements.push_back("pair " + std::to_string(i) + " ("
                        + edgeShapeNames[static_cast<int>(edges[i].shape)] + "): git "
                        + describe(expected).substr(0, 300) + " ours " + describe(ours.hunks).substr(0, 300));
                options.slider = DiffOptions::SliderMode::blankLines;
                const FileDiff blankLines = Diff::compute(before, after, algorithm, options).value();
                EXPECT_EQ(markedLines(blankLines.hunks), markedLines(expected)) << run << ", pair " << i;
                EXPECT_TRUE(keptLinesMatchUnder(blankLines.hunks, before, after, rule)) << run << ", pair " << i;
            }
            EXPECT_TRUE(disagreements.empty()) << run << ": " << disagreements.size() << " of " << pairs.size()
                                               << " pairs differ from git (generator's start 0x" << std::hex
                                               << generatorStart << std::dec << "), the first:\n"
                                               << (disagreements.empty() ? std::string() : disagreements.front());
            for (std::size_t d = 1; d < std::min<std::size_t>(disagreements.size(), 6); ++d)
                std::cout << "  " << run << ": " << disagreements[d] << "\n";
        }
    }
    // Line endings and last line breaks vary on about half of the pairs, so ignoreTrailing is
    // still compared on many.
    EXPECT_GE(compared, pairCount * 4 + pairCount / 2);
}

// A diff cancelled partway marks what it has not compared as changed on both sides; whichever poll
// answers true first, the result stays well formed: hunks in order, never touching on both sides,
// and every kept line paired with an equal one. The edge shapes above, each cancelled at its first
// few polls, under each rule and with both algorithms.
TEST(LineDiffCancellation, EdgeShapesStayWellFormedWhenCancelledPartway)
{
    constexpr std::uint64_t generatorStart = 0xca9ce1;
    support::FixedRandom random(generatorStart);
    std::size_t cancelledRuns = 0;
    for (std::size_t i = 0; i < 240; ++i) {
        const EdgePair edge = edgeShapePair(random, static_cast<EdgeShape>(i % shortEdgeShapes));
        const TextFile before = support::textOf(edge.pair.before);
        const TextFile after = support::textOf(edge.pair.after);
        for (const DiffOptions::Whitespace rule : allWhitespaceRules) {
            for (const DiffEngine::Algorithm algorithm :
                { DiffEngine::Algorithm::histogram, DiffEngine::Algorithm::myers }) {
                for (int answerTrueFrom : { 0, 1, 2, 4, 7 }) {
                    int polls = 0;
                    DiffOptions options;
                    options.whitespace = rule;
                    options.isCancelled = [&] { return polls++ >= answerTrueFrom; };
                    const FileDiff ours = Diff::compute(before, after, algorithm, options).value();
                    cancelledRuns += polls > answerTrueFrom ? 1 : 0;
                    const std::string where = "pair " + std::to_string(i) + ", "
                        + std::string(DiffEngine::rawValue(algorithm)) + ", " + ruleName(rule)
                        + ", cancelled from poll " + std::to_string(answerTrueFrom)
                        + " (generator's start 0xca9ce1): " + describe(ours.hunks);
                    ASSERT_TRUE(keptLinesMatchUnder(ours.hunks, before, after, rule)) << where;
                    for (std::size_t h = 1; h < ours.hunks.size(); ++h) {
                        const DiffHunk& a = ours.hunks[h - 1];
                        const DiffHunk& b = ours.hunks[h];
                        ASSERT_TRUE(b.beforeStart >= a.beforeStart + a.beforeCount
                            && b.afterStart >= a.afterStart + a.afterCount
                            && (b.beforeStart > a.beforeStart + a.beforeCount
                                || b.afterStart > a.afterStart + a.afterCount))
                            << where;
                    }
                }
            }
        }
    }
    EXPECT_GE(cancelledRuns, 1000u);
}
