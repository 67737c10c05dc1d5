// Compares the line diff with git's own on generated source-like pairs. git's default indent
// heuristic is not one of our slider modes, so it is turned off on git's side.
//
// Where several equally short results exist, the two may pick different ones, and every
// disagreement is checked against its one documented cause:
// - histogram: when two candidate anchors have the same length and rarity, ours keeps the one whose
//   middle lies closer to the middle of the after range, git keeps the first one found. Rerun with
//   git's first-found rule, the pair must give exactly git's hunks.
// - Myers: our bisection breaks ties between equally short edit paths differently from git's, so a
//   deletion and an insertion can trade places, or a repeated line be matched at another copy. Our
//   result must then be a valid edit script (every line outside the hunks pairs with an equal
//   line) removing and adding exactly as many lines as git's.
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
            bool explained = false;
            if (run.algorithm == DiffEngine::Algorithm::histogram) {
                DiffOptions firstFound;
                firstFound.anchorTieBreak = DiffOptions::AnchorTieBreak::firstFound;
                explained = Diff::compute(before, after, run.algorithm, firstFound).value().hunks == expected;
            } else {
                explained = keptLinesMatch(ours.hunks, before, after)
                    && changedLineCounts(ours.hunks) == changedLineCounts(expected);
            }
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
