// Compares the line diff with git's own on generated source-like pairs. git's default indent
// heuristic is not one of our slider modes, so it is turned off on git's side.
//
// The histogram diff must give exactly git's hunks. Myers may pick another of several equally short
// results: our bisection breaks ties between equally short edit paths differently from git's, so a
// deletion and an insertion can trade places, or a repeated line be matched at another copy. Our
// result must then be a valid edit script (every line outside the hunks pairs with an equal line)
// removing and adding exactly as many lines as git's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

#include "Diff.h"
#include "GitSpawnSupport.h"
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

// Whether every line outside the hunks pairs with an equal line of the other text, in order.
bool keptLinesMatch(const std::vector<DiffHunk>& hunks, const TextFile& before, const TextFile& after)
{
    const auto beforeCount = static_cast<std::int64_t>(before.lines.size());
    const auto afterCount = static_cast<std::int64_t>(after.lines.size());
    std::int64_t i = 0, j = 0;
    const auto keptRunMatches = [&](std::int64_t beforeEnd, std::int64_t afterEnd) {
        if (beforeEnd - i != afterEnd - j)
            return false;
        for (; i < beforeEnd; ++i, ++j)
            if (!before.sameLineBytes(i, after, j))
                return false;
        return true;
    };
    for (const DiffHunk& h : hunks) {
        if (h.beforeStart < i || h.afterStart < j || !keptRunMatches(h.beforeStart, h.afterStart))
            return false;
        i = h.beforeStart + h.beforeCount;
        j = h.afterStart + h.afterCount;
    }
    return i <= beforeCount && j <= afterCount && keptRunMatches(beforeCount, afterCount);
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
        std::vector<std::string> unexplained;
        for (int i = 0; i < pairCount; ++i) {
            const auto found = gitHunks.find(i);
            const std::vector<DiffHunk> expected = found == gitHunks.end() ? std::vector<DiffHunk> {} : found->second;
            const TextFile before = support::textOf(pairs[static_cast<std::size_t>(i)].before);
            const TextFile after = support::textOf(pairs[static_cast<std::size_t>(i)].after);
            const FileDiff ours = Diff::compute(before, after, run.algorithm, DiffOptions {}).value();
            if (ours.hunks == expected)
                continue;
            const std::string text
                = "pair " + std::to_string(i) + ": git " + describe(expected) + " ours " + describe(ours.hunks);
            disagreements.push_back(text);
            const bool explained = run.algorithm == DiffEngine::Algorithm::myers && keptLinesMatch(ours.hunks, before, after)
                && changedLineCounts(ours.hunks) == changedLineCounts(expected);
            if (!explained)
                unexplained.push_back(text);
        }
        std::cout << DiffEngine::rawValue(run.algorithm) << ": " << pairCount - disagreements.size() << " of "
                  << pairCount << " pairs agree with git\n";
        for (const std::string& d : disagreements)
            std::cout << "  " << d << "\n";
        EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " disagreements without their documented cause, "
                                         << "the first:\n"
                                         << (unexplained.empty() ? std::string() : unexplained.front());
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
// to copies of itself: it can stand after any of them, and git, which strips no common head before
// its histogram, places it otherwise.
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
        if (c.placedAsGit)
            EXPECT_EQ(describe(ours.hunks), describe(expected)) << c.name;
    }
}
