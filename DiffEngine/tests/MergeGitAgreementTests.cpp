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

namespace {

// Base lines with blank and frequent lines among distinct ones, as the edges of changes meet them.
std::vector<std::string> edgeBase(support::FixedRandom& random)
{
    static const char* const frequent[] = { "", "}", "{", "    return 0;", "  " };
    std::vector<std::string> lines;
    for (std::size_t i = 0, n = 1 + random.below(24); i < n; ++i)
        lines.push_back(random.chance(35) ? frequent[random.below(std::size(frequent))] : "line " + std::to_string(i));
    return lines;
}

// One change at `at`: lines deleted, inserted or replaced.
std::vector<std::string> changedAt(
    support::FixedRandom& random, std::vector<std::string> lines, std::size_t at, const std::string& tag)
{
    at = std::min(at, lines.size());
    const std::size_t length = 1 + random.below(3);
    const std::size_t end = std::min(lines.size(), at + length);
    switch (random.below(3)) {
    case 0:
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.begin() + static_cast<std::ptrdiff_t>(end));
        break;
    case 1:
        for (std::size_t k = 0; k < length; ++k)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), tag + " added " + std::to_string(k));
        break;
    default:
        for (std::size_t k = at; k < end; ++k)
            lines[k] = tag + " replaced " + std::to_string(k);
        if (at == end)
            lines.push_back(tag + " appended");
        break;
    }
    return lines;
}

enum class TripleShape { overlapping, identical, deletionAgainstEdit, adjacent, firstAndLast, tiny };
constexpr const char* tripleShapeNames[]
    = { "overlapping", "identical", "deletion against edit", "adjacent", "first and last line", "tiny" };

Triple edgeTriple(support::FixedRandom& random, TripleShape shape)
{
    std::vector<std::string> local, remote;
    if (shape == TripleShape::tiny) {
        // No to three lines each, from a few: empty texts, empty lines and one-line texts.
        const char* const pool[] = { "", "a", "b" };
        std::vector<std::string> texts[3];
        for (std::vector<std::string>& text : texts)
            for (std::size_t i = 0, n = random.below(4); i < n; ++i)
                text.push_back(pool[random.below(std::size(pool))]);
        Triple t { support::joinLines(texts[0]), support::joinLines(texts[1]), support::joinLines(texts[2]) };
        for (std::string* text : { &t.base, &t.local, &t.remote })
            if (random.chance(25) && !text->empty())
                text->pop_back();
        return t;
    }
    const std::vector<std::string> base = edgeBase(random);
    const std::size_t p = random.below(base.size() + 1);
    switch (shape) {
    case TripleShape::overlapping:
        local = changedAt(random, base, p, "local");
        remote = changedAt(random, base, p + random.below(3) - std::min<std::size_t>(p, 1), "remote");
        break;
    case TripleShape::identical:
        local = changedAt(random, base, p, "both");
        remote = random.chance(50) ? local : changedAt(random, local, random.below(local.size() + 1), "remote");
        break;
    case TripleShape::deletionAgainstEdit: {
        local = base;
        const std::size_t end = std::min(base.size(), p + 1 + random.below(4));
        local.erase(local.begin() + static_cast<std::ptrdiff_t>(p), local.begin() + static_cast<std::ptrdiff_t>(end));
        remote = base;
        const std::size_t inside = p + random.below(end - p + 2);
        if (inside < remote.size())
            remote[inside] = "remote edited";
        else
            remote.push_back("remote edited");
        if (random.chance(50))
            std::swap(local, remote);
        break;
    }
    case TripleShape::adjacent:
        local = changedAt(random, base, p, "local");
        remote = changedAt(random, base, p + 1 + random.below(2), "remote");
        if (random.chance(50))
            std::swap(local, remote);
        break;
    case TripleShape::firstAndLast:
        local = changedAt(random, base, random.chance(50) ? 0 : base.size() - 1, "local");
        remote = changedAt(random, base, random.chance(50) ? 0 : base.size() - 1, "remote");
        break;
    }
    Triple t { support::joinLines(base), support::joinLines(local), support::joinLines(remote) };
    // CR LF in all three texts, or in one of them.
    const std::size_t crlf = random.below(100);
    for (std::string* text : { &t.base, &t.local, &t.remote }) {
        if (crlf < 20 || (crlf < 30 && text == &t.local) || (crlf < 40 && text == &t.remote)) {
            std::string converted;
            for (char c : *text) {
                if (c == '\n')
                    converted.push_back('\r');
                converted.push_back(c);
            }
            *text = converted;
        }
    }
    // No line break after the last line, in any of the three.
    for (std::string* text : { &t.base, &t.local, &t.remote }) {
        if (random.chance(15) && !text->empty()) {
            text->pop_back();
            if (!text->empty() && text->back() == '\r')
                text->pop_back();
        }
    }
    return t;
}

// No line of the conflict's local side is a line of its remote side.
bool sidesShareNoLine(const MergeDocument& document, const ConflictRegion& conflict)
{
    for (std::int64_t l = conflict.localRange.lowerBound; l < conflict.localRange.upperBound; ++l)
        for (std::int64_t r = conflict.remoteRange.lowerBound; r < conflict.remoteRange.upperBound; ++r)
            if (document.local.contentBytes(document.local.lines[static_cast<std::size_t>(l)])
                == document.remote.contentBytes(document.remote.lines[static_cast<std::size_t>(r)]))
                return false;
    return true;
}

// Every line break of the three texts is a CR LF, or none is.
bool endingsAlike(const Triple& t)
{
    const std::string all = t.base + t.local + t.remote;
    const auto lineFeeds = std::count(all.begin(), all.end(), '\n');
    const auto carriageReturns = std::count(all.begin(), all.end(), '\r');
    return carriageReturns == 0 || carriageReturns == lineFeeds;
}

// The merged text with every conflict resolved the same way.
std::string renderResolved(MergeDocument document, const Resolution& resolution)
{
    for (const ConflictRegion& conflict : document.conflicts())
        document.resolve(conflict.id, resolution);
    return document.render();
}

} // namespace

// Generated triples in the shapes where merges go wrong at their edges: changes of both sides that
// overlap, meet or only touch, identical changes, a deletion against an edit inside or next to it,
// changes on the first and the last line, over bases with blank and frequent lines, and texts of no
// to three lines; with CR LF in
// all three texts or in one, and without a last line break in any of them. Each is merged by
// `git merge-file`, plain and with --ours, --theirs and --union, and by us on git's own diff hunks
// (our Myers merge must be that very merge):
// - git merges cleanly: our text is git's, byte for byte;
// - git conflicts: we conflict too unless two decisions meet with no unchanged base line between
//   them (changes that only touch stay apart here); otherwise taking every conflict's local lines
//   gives git's --ours text and taking the remote lines gives git's --theirs text; a lone conflict
//   whose sides share no line (which git neither splits nor joins) is written with git's markers,
//   and taking both sides, local first, gives git's --union text.
TEST(MergeGitAgreement, EdgeShapedTriplesMatchGitMergeFile)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-merge-edges");
    ASSERT_FALSE(folder.path.empty());
    for (const char* sub : { "base", "local", "remote", "out", "ours", "theirs", "union" })
        fs::create_directory(folder.path / sub);

    constexpr std::uint64_t generatorStart = 0xed9e3;
    constexpr int count = 300;
    support::FixedRandom random(generatorStart);
    std::vector<Triple> triples;
    for (int i = 0; i < count; ++i) {
        triples.push_back(edgeTriple(random, static_cast<TripleShape>(i % std::size(tripleShapeNames))));
        writeFile(folder.path / "base" / tripleName(i), triples.back().base);
        writeFile(folder.path / "local" / tripleName(i), triples.back().local);
        writeFile(folder.path / "remote" / tripleName(i), triples.back().remote);
    }

    // git's diffs with context lines: without them git cuts the texts' common tail first.
    pid_t diffPids[2];
    const char* sides[2] = { "local", "remote" };
    for (int s = 0; s < 2; ++s) {
        diffPids[s]
            = support::startGit({ "diff", "--no-index", "--no-renames", "--no-color", "--no-ext-diff",
                                    "--no-indent-heuristic", "--diff-algorithm=myers", "-U3", "base", sides[s] },
                folder.path, folder.path / (std::string(sides[s]) + ".diff"));
        ASSERT_GT(diffPids[s], 0);
    }
    std::vector<std::string> ours(count), theirs(count);
    constexpr int parallel = 12;
    for (int first = 0; first < count; first += parallel) {
        std::vector<pid_t> pids;
        for (int i = first; i < std::min(count, first + parallel); ++i) {
            const std::string name = tripleName(i);
            const auto mergeFile = [&](std::vector<std::string> flags, const char* out) {
                std::vector<std::string> arguments { "merge-file", "-p" };
                arguments.insert(arguments.end(), flags.begin(), flags.end());
                arguments.insert(arguments.end(),
                    { "-L", "LOCAL", "-L", "BASE", "-L", "REMOTE", "local/" + name, "base/" + name, "remote/" + name });
                return support::startGit(arguments, folder.path, folder.path / out / name);
            };
            pids.push_back(mergeFile({}, "out"));
            pids.push_back(mergeFile({ "--ours" }, "ours"));
            pids.push_back(mergeFile({ "--theirs" }, "theirs"));
            pids.push_back(mergeFile({ "--union" }, "union"));
        }
        for (std::size_t k = 0; k < pids.size(); ++k) {
            const int exit = support::waitForGit(pids[k]);
            ASSERT_GE(exit, 0) << "git merge-file failed";
            ASSERT_LT(exit, 127) << "git merge-file failed";
            if (k % 4 == 0)
                triples[static_cast<std::size_t>(first) + k / 4].gitExit = exit;
        }
    }
    for (pid_t pid : diffPids)
        ASSERT_LE(support::waitForGit(pid), 1) << "git diff failed";
    const auto gitLocalHunks = parseGitHunks(readFile(folder.path / "local.diff"));
    const auto gitRemoteHunks = parseGitHunks(readFile(folder.path / "remote.diff"));
    const auto hunksOf = [](const std::map<int, std::vector<DiffHunk>>& all, int i) {
        const auto found = all.find(i);
        return found == all.end() ? std::vector<DiffHunk> {} : found->second;
    };

    const MergeMarkerLabels labels { "LOCAL", "BASE", "REMOTE" };
    int gitClean = 0, gitConflicts = 0, favoured = 0, markersCompared = 0;
    std::vector<std::string> failures;
    for (int i = 0; i < count; ++i) {
        Triple& t = triples[static_cast<std::size_t>(i)];
        const std::string where = "triple " + std::to_string(i) + " ("
            + tripleShapeNames[static_cast<std::size_t>(i) % std::size(tripleShapeNames)] + ")";
        const TextFile base = support::textOf(t.base), local = support::textOf(t.local),
                       remote = support::textOf(t.remote);
        const MergeDocument document
            = Diff::mergeHunks(base, local, remote, hunksOf(gitLocalHunks, i), hunksOf(gitRemoteHunks, i), labels);
        support::expectMergeInvariants(document);
        // Our Myers gives git's hunks here, so our own merge is the one made on git's.
        const MergeDocument ownMyers
            = MergeDocument::merge(base, local, remote, DiffEngine::Algorithm::myers, {}, labels).value();
        EXPECT_EQ(support::describe(ownMyers), support::describe(document)) << where;
        EXPECT_EQ(ownMyers.render(), document.render()) << where;
        EXPECT_EQ(document.additionCount() + document.changeCount(), document.decisionCount()) << where;
        EXPECT_EQ(document.unresolvedCount(), static_cast<std::int64_t>(document.conflicts().size())) << where;

        const std::string gitText = readFile(folder.path / "out" / tripleName(i));
        const std::string show = "\n--- base\n" + t.base + "\n--- local\n" + t.local + "\n--- remote\n" + t.remote
            + "\n--- ours " + support::describe(document);
        if (t.gitExit == 0) {
            ++gitClean;
            if (document.render() != gitText)
                failures.push_back(
                    where + ": git merges cleanly to\n" + gitText + "\n--- we render\n" + document.render() + show);
        } else {
            ++gitConflicts;
            if (hasNeighbouringDecisions(document))
                continue;
            if (document.isConflictFree()) {
                failures.push_back(where + ": git conflicts, we merge cleanly" + show);
                continue;
            }
            ++favoured;
            // git refines a conflict by diffing its two sides and joins conflicts close together;
            // a lone conflict whose sides share no line is written as it stands, with markers
            // that end as the texts' lines do where all of them end alike.
            if (document.conflicts().size() == 1 && sidesShareNoLine(document, document.conflicts().front())
                && endingsAlike(t)) {
                ++markersCompared;
                if (document.render() != gitText)
                    failures.push_back(where + ": git writes the conflict as\n" + gitText + "\n--- we render\n"
                        + document.render() + show);
                // --union writes both sides, local first, without markers. git ends the local side
                // with a line break even where nothing follows it (the remote side empty at the end
                // of the text); we keep the local text's last line as it ends.
                std::string gitUnion = readFile(folder.path / "union" / tripleName(i));
                const ConflictRegion& conflict = document.conflicts().front();
                if (conflict.remoteRange.count() == 0 && conflict.localRange.count() > 0
                    && conflict.localRange.upperBound == static_cast<std::int64_t>(local.lines.size())
                    && !local.endsWithLineBreak()
                    && conflict.baseRange.upperBound == static_cast<std::int64_t>(base.lines.size())) {
                    if (gitUnion.ends_with('\n'))
                        gitUnion.pop_back();
                    if (gitUnion.ends_with('\r'))
                        gitUnion.pop_back();
                }
                if (renderResolved(document, Resolution::takeBoth(true)) != gitUnion)
                    failures.push_back(where + ": --union gives\n" + gitUnion + "\n--- we render\n"
                        + renderResolved(document, Resolution::takeBoth(true)) + show);
            }
            const std::string gitOurs = readFile(folder.path / "ours" / tripleName(i));
            const std::string gitTheirs = readFile(folder.path / "theirs" / tripleName(i));
            if (renderResolved(document, Resolution::takeLocal()) != gitOurs)
                failures.push_back(where + ": --ours gives\n" + gitOurs + "\n--- we render\n"
                    + renderResolved(document, Resolution::takeLocal()) + show);
            if (renderResolved(document, Resolution::takeRemote()) != gitTheirs)
                failures.push_back(where + ": --theirs gives\n" + gitTheirs + "\n--- we render\n"
                    + renderResolved(document, Resolution::takeRemote()) + show);
        }
    }
    std::cout << "edge-shaped merges over " << count << " triples: git clean " << gitClean << ", git conflicts "
              << gitConflicts << " (" << favoured << " compared with --ours and --theirs, " << markersCompared
              << " with their conflict markers and --union)\n";
    EXPECT_GE(gitClean, count / 4);
    EXPECT_GE(favoured, count / 10);
    EXPECT_GE(markersCompared, count / 20);
    EXPECT_TRUE(failures.empty()) << failures.size() << " triples disagree with git (generator's start 0x" << std::hex
                                  << generatorStart << std::dec << "), the first: " << failures.front();
}

// What only one side changed is what the merge gives, and so is what both sides changed alike:
// where remote is the base byte for byte the merged text is local's, where local is the base it is
// remote's, and where both sides are the same text it is theirs; with each algorithm, whitespace
// rule and slider mode. The edge-shaped triples above, with one side taken as the base or as the
// other side, and spacing changed on the sides now and then, which some rules do not see.
TEST(ThreeWayMergeSweep, OneSidedAndIdenticalChangesMergeToThatText)
{
    constexpr std::uint64_t generatorStart = 0x0e51de;
    support::FixedRandom random(generatorStart);
    const auto respaced = [&](std::string text) {
        std::string out;
        for (char c : text) {
            if (c == '\n' && random.chance(10))
                out += random.chance(50) ? " " : "\t";
            out.push_back(c);
            if (c == ' ' && random.chance(10))
                out.push_back(' ');
        }
        return out;
    };
    for (int i = 0; i < 240; ++i) {
        Triple t = edgeTriple(random, static_cast<TripleShape>(i % std::size(tripleShapeNames)));
        if (random.chance(50))
            t.local = respaced(t.local);
        const int form = i % 3;
        if (form == 0)
            t.remote = t.base; // only local changed
        else if (form == 1)
            t.local = t.base, t.remote = respaced(t.remote); // only remote changed
        else
            t.remote = t.local; // both changed alike
        const std::string& expected = form == 1 ? t.remote : t.local;
        const TextFile base = support::textOf(t.base), local = support::textOf(t.local),
                       remote = support::textOf(t.remote);
        for (const DiffOptions::Whitespace rule : allWhitespaceRules) {
            for (const auto slider : { DiffOptions::SliderMode::git, DiffOptions::SliderMode::blankLines }) {
                for (const DiffEngine::Algorithm algorithm : DiffEngine::allAlgorithms) {
                    DiffOptions options;
                    options.whitespace = rule;
                    options.slider = slider;
                    const MergeDocument document
                        = MergeDocument::merge(base, local, remote, algorithm, options, { "LOCAL", "BASE", "REMOTE" })
                              .value();
                    EXPECT_TRUE(document.isConflictFree() && document.render() == expected)
                        << "triple " << i << " (generator's start 0x" << std::hex << generatorStart << std::dec
                        << "), " << DiffEngine::rawValue(algorithm) << ", rule " << static_cast<int>(rule)
                        << ", slider " << static_cast<int>(slider) << ": " << support::describe(document)
                        << "\n--- base\n" << t.base << "\n--- local\n" << t.local << "\n--- remote\n" << t.remote
                        << "\n--- merged\n" << document.render();
                }
            }
        }
    }
}
