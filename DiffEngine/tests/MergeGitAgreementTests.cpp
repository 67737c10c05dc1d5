// Compares the three-way merge with `git merge-file -p` on generated triples: a source-like base
// with independent random edits on each side.
//
// Wherever git merges without a conflict, our merged text must be byte-identical to git's, except
// for these known differences:
// - the diffs differ: git 2.39's merge-file diffs with Myers. Our Myers breaks ties between
//   equally short edit scripts differently now and then, and histogram picks other anchors, so a
//   side's change can be placed elsewhere (a repeated line matched at another copy). The merge is
//   then built on other hunks, and may come out differently or with a conflict.
// To keep the merge itself honest, every triple is also merged on git's own diff hunks (read from
// `git diff -U0 --diff-algorithm=myers --no-indent-heuristic`, the same diff merge-file runs);
// that merge must match git's text every time git reports no conflict.
//
// Where git reports a conflict we may still merge cleanly: changes of the two sides that only
// touch (one ends on the base line where the other begins), or an insertion right in front of a
// line the other side changes, stay apart here, and git joins them into a conflict. The test
// checks that every such case has two decisions with no unchanged base line between them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

#include "Diff.h"
#include "Merge.h"
#include "MergeDocument.h"
#include "GitSpawnSupport.h"
#include "MergeTestSupport.h"

using namespace tavlon;
namespace support = tavlon::testing;
namespace fs = std::filesystem;

namespace {

constexpr int tripleCount = 200;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Hunks per triple index, read from `git diff -U0` output over two folders of tNNN.c files.
std::map<int, std::vector<DiffHunk>> parseGitHunks(const std::string& output)
{
    std::istringstream in(output);
    return support::parseGitHunks(in, std::regex(R"(^diff --git .*/t(\d+)\.c .*)"));
}

std::string tripleName(int index)
{
    char name[16];
    std::snprintf(name, sizeof name, "t%03d.c", index);
    return name;
}

// Two decisions with no unchanged base line between them: changes that only touch, or an
// insertion in front of a changed line.
bool hasNeighbouringDecisions(const MergeDocument& document)
{
    bool previousWasDecision = false;
    for (const MergeSegment& segment : document.segments) {
        const bool isDecision = segment.kind() != MergeSegment::Kind::unchanged;
        if (isDecision && previousWasDecision)
            return true;
        previousWasDecision = isDecision;
    }
    return false;
}

struct Triple {
    std::string base, local, remote;
    int gitExit = -1;
    std::string gitOutput;
};

struct Tally {
    int identical = 0; // git clean, ours byte-identical
    int otherText = 0; // git clean, ours clean with another text
    int conflict = 0; // git clean, ours with a conflict
    std::vector<std::string> unexplained;
};

} // namespace

TEST(MergeGitAgreement, CleanMergesMatchGitMergeFile)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-merge");
    ASSERT_FALSE(folder.path.empty());
    for (const char* sub : { "base", "local", "remote", "out" })
        fs::create_directory(folder.path / sub);

    support::FixedRandom random(0x3e4a);
    std::vector<Triple> triples(tripleCount);
    for (int i = 0; i < tripleCount; ++i) {
        const auto base = support::sourceLikeLines(random, 4 + random.below(12));
        Triple& t = triples[static_cast<std::size_t>(i)];
        t.base = support::joinLines(base);
        t.local = support::joinLines(support::editedLines(random, base));
        t.remote = support::joinLines(support::editedLines(random, base));
        // Now and then a side drops the last line break.
        if (random.chance(5) && !t.local.empty())
            t.local.pop_back();
        writeFile(folder.path / "base" / tripleName(i), t.base);
        writeFile(folder.path / "local" / tripleName(i), t.local);
        writeFile(folder.path / "remote" / tripleName(i), t.remote);
    }

    // git's own Myers hunks of both sides, two runs over the folders.
    const std::vector<std::string> diffArguments { "diff", "--no-index", "--no-renames", "--no-color", "--no-ext-diff",
        "--no-indent-heuristic", "--diff-algorithm=myers", "-U0" };
    pid_t diffPids[2];
    const char* sides[2] = { "local", "remote" };
    for (int s = 0; s < 2; ++s) {
        auto arguments = diffArguments;
        arguments.insert(arguments.end(), { "base", sides[s] });
        diffPids[s] = support::startGit(arguments, folder.path, folder.path / "out" / (std::string(sides[s]) + ".diff"));
        ASSERT_GT(diffPids[s], 0);
    }

    // One merge-file per triple, a few at a time.
    constexpr int parallel = 12;
    for (int first = 0; first < tripleCount; first += parallel) {
        std::vector<pid_t> pids;
        for (int i = first; i < std::min(tripleCount, first + parallel); ++i) {
            const std::string name = tripleName(i);
            pids.push_back(support::startGit({ "merge-file", "-p", "-L", "LOCAL", "-L", "BASE", "-L", "REMOTE", "local/" + name,
                                        "base/" + name, "remote/" + name },
                folder.path, folder.path / "out" / name));
        }
        for (int k = 0; k < static_cast<int>(pids.size()); ++k)
            triples[static_cast<std::size_t>(first + k)].gitExit = support::waitForGit(pids[static_cast<std::size_t>(k)]);
    }
    for (pid_t pid : diffPids)
        ASSERT_LE(support::waitForGit(pid), 1) << "git diff failed";
    const auto gitLocalHunks = parseGitHunks(readFile(folder.path / "out" / "local.diff"));
    const auto gitRemoteHunks = parseGitHunks(readFile(folder.path / "out" / "remote.diff"));
    const auto hunksOf = [](const std::map<int, std::vector<DiffHunk>>& all, int i) {
        const auto found = all.find(i);
        return found == all.end() ? std::vector<DiffHunk> {} : found->second;
    };

    const MergeMarkerLabels labels { "LOCAL", "BASE", "REMOTE" };
    int gitClean = 0, gitConflicts = 0, cleanWhereGitConflicts = 0;
    Tally onGitDiffs, myers, histogram;
    std::vector<std::string> unexplainedClean;
    for (int i = 0; i < tripleCount; ++i) {
        Triple& t = triples[static_cast<std::size_t>(i)];
        ASSERT_GE(t.gitExit, 0) << "git merge-file failed on triple " << i;
        ASSERT_LT(t.gitExit, 127) << "git merge-file failed on triple " << i;
        t.gitOutput = readFile(folder.path / "out" / tripleName(i));
        const TextFile base = support::textOf(t.base), local = support::textOf(t.local),
                       remote = support::textOf(t.remote);

        const std::vector<DiffHunk> localHunks = hunksOf(gitLocalHunks, i), remoteHunks = hunksOf(gitRemoteHunks, i);
        const MergeDocument withGitDiffs = Diff::mergeHunks(base, local, remote, localHunks, remoteHunks, labels);
        support::expectMergeInvariants(withGitDiffs);

        struct Run {
            Tally& tally;
            const MergeDocument document;
            bool sameDiffs;
        };
        const auto diffOf
            = [&](const TextFile& side, DiffEngine::Algorithm a) { return Diff::compute(base, side, a, {}).value().hunks; };
        Run runs[] = {
            { onGitDiffs, withGitDiffs, true },
            { myers, MergeDocument::merge(base, local, remote, DiffEngine::Algorithm::myers, {}, labels).value(),
                diffOf(local, DiffEngine::Algorithm::myers) == localHunks
                    && diffOf(remote, DiffEngine::Algorithm::myers) == remoteHunks },
            { histogram, MergeDocument::merge(base, local, remote, DiffEngine::Algorithm::histogram, {}, labels).value(),
                diffOf(local, DiffEngine::Algorithm::histogram) == localHunks
                    && diffOf(remote, DiffEngine::Algorithm::histogram) == remoteHunks },
        };

        if (t.gitExit == 0) {
            ++gitClean;
            for (Run& run : runs) {
                const std::string ours = run.document.render();
                if (ours == t.gitOutput) {
                    ++run.tally.identical;
                    continue;
                }
                (run.document.isConflictFree() ? run.tally.otherText : run.tally.conflict) += 1;
                // Only other hunks may explain another merge.
                if (run.sameDiffs)
                    run.tally.unexplained.push_back(
                        "triple " + std::to_string(i) + ":\n--- git\n" + t.gitOutput + "--- ours\n" + ours);
            }
        } else {
            ++gitConflicts;
            if (withGitDiffs.isConflictFree()) {
                ++cleanWhereGitConflicts;
                if (!hasNeighbouringDecisions(withGitDiffs))
                    unexplainedClean.push_back("triple " + std::to_string(i) + ": " + support::describe(withGitDiffs));
            }
        }
    }

    const auto report = [&](const char* name, const Tally& tally) {
        std::cout << "  " << name << ": " << tally.identical << " of " << gitClean << " identical ("
                  << (gitClean ? 100.0 * tally.identical / gitClean : 0.0) << "%), " << tally.otherText
                  << " clean with another text, " << tally.conflict
                  << " with a conflict; all explained by other hunks: " << (tally.unexplained.empty() ? "yes" : "NO")
                  << "\n";
    };
    std::cout << "merge agreement over " << tripleCount << " triples: git clean " << gitClean << ", git conflicts "
              << gitConflicts << " (of which we merge " << cleanWhereGitConflicts
              << " cleanly: neighbouring changes kept apart)\n";
    report("on git's diffs", onGitDiffs);
    report("myers", myers);
    report("histogram", histogram);

    EXPECT_GE(gitClean, 60) << "too few clean merges to compare";
    EXPECT_EQ(onGitDiffs.identical, gitClean);
    for (const Tally* tally : { &onGitDiffs, &myers, &histogram })
        for (const std::string& text : tally->unexplained)
            ADD_FAILURE() << "unexplained disagreement with git: " << text;
    for (const std::string& text : unexplainedClean)
        ADD_FAILURE() << "clean where git conflicts, without neighbouring decisions: " << text;
    // Our Myers and git's tie-break alike almost always.
    EXPECT_GE(myers.identical * 100, gitClean * 90);
}

TEST(MergeGitAgreement, ConflictBlockMatchesGitMergeFile)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-merge");
    ASSERT_FALSE(folder.path.empty());
    const struct {
        const char *name, *base, *local, *remote;
    } cases[] = {
        { "x/o/y", "x\no\ny\n", "x\na\ny\n", "x\nb\ny\n" },
        { "local's last line without a line break", "x\no\n", "x\na", "x\nb\n" },
        { "local deleted the line", "x\no\ny\n", "x\ny\n", "x\nb\ny\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder.path / "base", c.base);
        writeFile(folder.path / "local", c.local);
        writeFile(folder.path / "remote", c.remote);
        const int exit = support::waitForGit(
            support::startGit({ "merge-file", "-p", "-L", "LOCAL", "-L", "BASE", "-L", "REMOTE", "local", "base", "remote" },
                folder.path, folder.path / "merged"));
        ASSERT_EQ(exit, 1);
        const MergeDocument document = MergeDocument::merge(support::textOf(c.base), support::textOf(c.local),
            support::textOf(c.remote), DiffEngine::Algorithm::myers, {}, { "LOCAL", "BASE", "REMOTE" }).value();
        EXPECT_EQ(document.render(), readFile(folder.path / "merged"));
    }
}
