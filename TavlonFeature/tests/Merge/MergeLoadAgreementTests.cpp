// Generated merges through the window's load, against what it must agree with: the engine's own
// merge of two diffs made each on its own (the load diffs over one interning of the three texts),
// the result read from the whole base (the load keeps only part of it), and git merge-file.
//
// The triples have repeated lines, changes next to each other and at the first and last lines,
// the same change on both sides, texts without a final line break, CRLF texts and mixed line
// breaks, empty sides, a side deleting a region the other changes, long lines and spacing-only
// changes. The generator's start is kept below and every failure names the triple, its shape and
// that start, so that it replays.

#include "Merge/MergeLoad.h"

#include "Merge/MergeResultController.h"
#include "Merge/MergeResultRenderer.h"

#include "Diff.h"
#include "Merge.h"
#include "MergeLoadTestSupport.h"
#include "TestSupport.h"

#include "DiffEngine/tests/GitSpawnSupport.h"
#include "DiffEngine/tests/LineDiffTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>

namespace tavlon {
namespace {

namespace fs = std::filesystem;
using testing::FixedRandom;

constexpr std::uint64_t generatorStart = 0x6d65726765;
constexpr int tripleCount = 240;

struct Triple {
    std::vector<std::string> base, local, remote;
    std::string shape;
    bool crlf = false;
    bool baseOpen = false, localOpen = false, remoteOpen = false; // no final line break
};

// A line ending "\r" in a text of mixed breaks keeps that break (a CRLF one where it is "\r\r").
std::string joined(const std::vector<std::string>& lines, bool crlf, bool open)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        std::string_view ending = crlf ? "\r\n" : "\n";
        if (line.ends_with("\r\r")) {
            line.remove_suffix(2);
            ending = "\r\n";
        } else if (line.ends_with('\r')) {
            line.remove_suffix(1);
            ending = "\r";
        }
        text += line;
        if (i + 1 < lines.size() || !open)
            text += ending;
    }
    return text;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string name(int index)
{
    char text[16];
    std::snprintf(text, sizeof text, "t%03d.c", index);
    return text;
}

// One triple: a source-like base (or a small one with many equal lines), each side edited at
// random, then the shapes that break merges most often laid over the edits.
Triple generated(FixedRandom& random)
{
    Triple t;
    if (random.chance(30)) {
        static const char* const few[] = { "}", "", "    return 0;", "{", "x" };
        for (std::size_t i = 0, n = 2 + random.below(10); i < n; ++i)
            t.base.push_back(few[random.below(std::size(few))]);
    } else {
        t.base = testing::sourceLikeLines(random, 1 + random.below(5));
    }
    if (random.chance(5))
        t.base.clear();
    t.local = testing::editedLines(random, t.base);
    t.remote = testing::editedLines(random, t.base);
    const auto mark = [&t](const char* what) { t.shape += t.shape.empty() ? what : std::string(", ") + what; };
    const auto label = [&random](const char* side) { return std::string(side) + " " + std::to_string(random.below(100)); };
    // Shapes over the base's own lines (the sides then take the base with only them).
    if (!t.base.empty() && random.chance(35)) {
        t.local = t.base;
        t.remote = t.base;
        const std::size_t n = t.base.size();
        switch (random.below(7)) {
        case 0: { // conflicts next to each other, and changes that only touch
            const std::size_t at = random.below(n);
            t.local[at] = label("local");
            t.remote[at] = label("remote");
            if (at + 1 < n) {
                t.local[at + 1] = label("local next");
                if (random.chance(50))
                    t.remote[at + 1] = label("remote next");
            }
            mark("neighbouring changes");
            break;
        }
        case 1: // the first and the last line
            t.local.front() = label("local first");
            t.remote.back() = label("remote last");
            if (random.chance(50))
                t.remote.front() = label("remote first");
            if (random.chance(50))
                t.local.back() = label("local last");
            mark("first and last line");
            break;
        case 2: { // one side deletes a region the other changes inside
            const std::size_t from = random.below(n);
            const std::size_t to = std::min(n, from + 1 + random.below(4));
            t.local.erase(t.local.begin() + std::ptrdiff_t(from), t.local.begin() + std::ptrdiff_t(to));
            t.remote[from + random.below(to - from)] = label("remote inside");
            mark("deleted region changed on the other side");
            break;
        }
        case 3: { // long lines, changed on one side or both
            const std::size_t at = random.below(n);
            std::string long_(300 + random.below(3000), 'a');
            for (std::size_t k = 0; k < long_.size(); k += 7)
                long_[k] = char('a' + random.below(26));
            t.base[at] = long_;
            t.local[at] = long_ + "L";
            t.remote[at] = random.chance(50) ? long_ : long_ + "R";
            mark("long lines");
            break;
        }
        case 5: { // the same change on both sides, next to a change of one side
            const std::size_t at = random.below(n);
            t.local[at] = t.remote[at] = label("both");
            if (at + 1 < n)
                (random.chance(50) ? t.local : t.remote)[at + 1] = label("one side");
            mark("the same change on both sides");
            break;
        }
        case 6: // mixed line breaks: lines of one text end otherwise than the rest
            for (std::vector<std::string>* text : { &t.base, &t.local, &t.remote })
                for (std::string& line : *text)
                    if (random.chance(15))
                        line += random.chance(70) ? "\r\r" : "\r";
            mark("mixed line breaks");
            break;
        default: { // spacing changes only, which the whitespace rules ignore
            for (std::size_t k = 0; k < n; ++k) {
                if (random.chance(30))
                    t.local[k] += " ";
                if (random.chance(30))
                    t.remote[k] = "\t" + t.remote[k];
            }
            if (random.chance(50))
                t.local[random.below(n)] = label("local");
            mark("spacing");
            break;
        }
        }
    }
    if (random.chance(4)) {
        (random.chance(50) ? t.local : t.remote).clear();
        mark("empty side");
    }
    t.crlf = random.chance(20);
    t.baseOpen = random.chance(12);
    t.localOpen = random.chance(12);
    t.remoteOpen = random.chance(12);
    if (t.crlf)
        mark("crlf");
    if (t.baseOpen || t.localOpen || t.remoteOpen)
        mark("no final line break");
    if (t.shape.empty())
        t.shape = "random edits";
    return t;
}

// The conflicts of `git merge-file --diff3` output, in order: each one's local, base and remote
// lines (carriage returns dropped).
struct GitConflict {
    std::vector<std::string> local, base, remote;
};

std::vector<GitConflict> diff3Conflicts(const std::string& output)
{
    std::vector<GitConflict> conflicts;
    std::istringstream in(output);
    std::string line;
    std::vector<std::string>* into = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("<<<<<<< ")) {
            conflicts.emplace_back();
            into = &conflicts.back().local;
        } else if (into && line.starts_with("||||||| ")) {
            into = &conflicts.back().base;
        } else if (into && line == "=======") {
            into = &conflicts.back().remote;
        } else if (into && line.starts_with(">>>>>>> ")) {
            into = nullptr;
        } else if (into) {
            into->push_back(line);
        }
    }
    return conflicts;
}

std::string lines(const TextFile& file, LineRange range)
{
    std::string text;
    for (std::int64_t line = range.lowerBound; line < range.upperBound; ++line)
        text.append(file.contentBytes(file.lines[std::size_t(line)])).push_back('\n');
    return text;
}

std::string lines(const std::vector<std::string>& all)
{
    std::string text;
    for (const std::string& line : all)
        text += line + "\n";
    return text;
}

// Two decisions with no unchanged base line between them: git joins such changes into one
// conflict, the merge keeps them apart.
bool hasNeighbouringDecisions(const std::vector<MergeSegmentModel>& segments)
{
    for (std::size_t i = 1; i < segments.size(); ++i)
        if (segments[i].kind.kind != MergeRegionKind::Case::unchanged
            && segments[i - 1].kind.kind != MergeRegionKind::Case::unchanged)
            return true;
    return false;
}

// Every line of a resolution that reads the base, for each decision: its base lines, then the
// local ones and the base ones again, interleaved.
Resolution composedWithBase(const MergeSegmentModel& segment)
{
    std::vector<ComposedLine> picked;
    for (std::int64_t line = segment.baseRange.lowerBound; line < segment.baseRange.upperBound; ++line)
        picked.push_back({ ComposedLine::Source::base, line });
    for (std::int64_t line = segment.localRange.lowerBound; line < segment.localRange.upperBound; ++line) {
        picked.push_back({ ComposedLine::Source::local, line });
        const std::int64_t base = segment.baseRange.lowerBound + (line - segment.localRange.lowerBound);
        if (base < segment.baseRange.upperBound)
            picked.push_back({ ComposedLine::Source::base, base });
    }
    return Resolution::composed(std::move(picked));
}

} // namespace

// The load's merge equals the engine's merge of two separately made diffs, segment for segment;
// its result, read through what it kept of the base, equals the result read from the whole base
// (text, output bytes, every decision's base lines, and under each resolution that reads the
// base); and, where its diffs are git's own, its output is git merge-file's and each conflict's
// base lines are the ones git --diff3 shows. Under the whitespace rules the first two hold as well.
TEST(MergeLoadAgreement, GeneratedMergesAgreeWithTwoSeparateDiffsTheWholeBaseAndGit)
{
    if (!testing::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    testing::TemporaryFolder folder("tavlon-merge-load");
    ASSERT_FALSE(folder.path.empty());
    for (const char* sub : { "base", "local", "remote", "out" })
        fs::create_directory(folder.path / sub);

    FixedRandom random(generatorStart);
    std::vector<Triple> triples;
    for (int i = 0; i < tripleCount; ++i) {
        Triple t = generated(random);
        writeAll(folder.path / "base" / name(i), joined(t.base, t.crlf, t.baseOpen));
        writeAll(folder.path / "local" / name(i), joined(t.local, t.crlf, t.localOpen));
        writeAll(folder.path / "remote" / name(i), joined(t.remote, t.crlf, t.remoteOpen));
        triples.push_back(std::move(t));
    }

    // git's own Myers hunks of each side, then merge-file plain and with the base shown.
    pid_t diffs[2];
    const char* sides[2] = { "local", "remote" };
    for (int s = 0; s < 2; ++s) {
        diffs[s] = testing::startGit({ "diff", "--no-index", "--no-renames", "--no-color", "--no-ext-diff",
                                         "--no-indent-heuristic", "--diff-algorithm=myers", "-U0", "base", sides[s] },
            folder.path, folder.path / "out" / (std::string(sides[s]) + ".diff"));
        ASSERT_GT(diffs[s], 0);
    }
    std::vector<int> gitExit(tripleCount, -1);
    constexpr int parallel = 12;
    for (int first = 0; first < tripleCount; first += parallel) {
        std::vector<std::pair<int, pid_t>> running;
        for (int i = first; i < std::min(tripleCount, first + parallel); ++i) {
            const std::string n = name(i);
            const std::vector<std::string> files { "local/" + n, "base/" + n, "remote/" + n };
            std::vector<std::string> plain { "merge-file", "-p", "-L", "LOCAL", "-L", "BASE", "-L", "REMOTE" };
            std::vector<std::string> diff3 = plain;
            diff3.push_back("--diff3");
            plain.insert(plain.end(), files.begin(), files.end());
            diff3.insert(diff3.end(), files.begin(), files.end());
            running.emplace_back(i, testing::startGit(plain, folder.path, folder.path / "out" / n));
            running.emplace_back(-1 - i, testing::startGit(diff3, folder.path, folder.path / "out" / (n + ".diff3")));
        }
        for (const auto& [i, pid] : running) {
            const int exit = testing::waitForGit(pid);
            if (i >= 0)
                gitExit[std::size_t(i)] = exit;
        }
    }
    for (pid_t pid : diffs)
        ASSERT_LE(testing::waitForGit(pid), 1) << "git diff failed";
    const std::regex header(R"(^diff --git .*/t(\d+)\.c .*)");
    std::istringstream localOut(readAll(folder.path / "out" / "local.diff"));
    std::istringstream remoteOut(readAll(folder.path / "out" / "remote.diff"));
    const auto gitLocal = testing::parseGitHunks(localOut, header);
    const auto gitRemote = testing::parseGitHunks(remoteOut, header);
    const auto hunksOf = [](const std::map<int, std::vector<DiffHunk>>& all, int i) {
        const auto found = all.find(i);
        return found == all.end() ? std::vector<DiffHunk> {} : found->second;
    };

    int comparedWithGit = 0, cleanWithGit = 0, conflictsWithGit = 0;
    for (int i = 0; i < tripleCount; ++i) {
        const Triple& t = triples[std::size_t(i)];
        SCOPED_TRACE("triple " + std::to_string(i) + " (" + t.shape + "), generator's start "
            + std::to_string(generatorStart));
        const std::string n = name(i);
        const std::string baseBytes = readAll(folder.path / "base" / n);
        const TextFile wholeBase = testing::textOf(baseBytes);

        struct Run {
            DiffEngine::Algorithm algorithm;
            DiffOptions::Whitespace rule;
        };
        const Run runs[] = { { DiffEngine::Algorithm::myers, DiffOptions::Whitespace::exact },
            { DiffEngine::Algorithm::histogram,
                i % 2 ? DiffOptions::Whitespace::ignoreAll : DiffOptions::Whitespace::ignoreTrailing } };
        for (const Run& run : runs) {
            SCOPED_TRACE(std::string(DiffEngine::rawValue(run.algorithm)) + ", whitespace rule "
                + std::to_string(int(run.rule)));
            MergeLoadInput input { QString::fromStdString((folder.path / "base" / n).string()),
                QString::fromStdString((folder.path / "local" / n).string()),
                QString::fromStdString((folder.path / "remote" / n).string()) };
            input.algorithm = run.algorithm;
            input.options.whitespace = run.rule;
            MergeLoadOutcome outcome = MergeLoad::build(input);
            ASSERT_TRUE(outcome.payload);
            const MergePayload& payload = *outcome.payload;

            // The engine's merge of two diffs, each interning its pair on its own.
            DiffOptions options;
            options.whitespace = run.rule;
            const FileDiff localDiff = Diff::compute(wholeBase, payload.local, run.algorithm, options).value();
            const FileDiff remoteDiff = Diff::compute(wholeBase, payload.remote, run.algorithm, options).value();
            const MergeDocument separate = Diff::mergeHunks(wholeBase, payload.local, payload.remote, localDiff.hunks,
                remoteDiff.hunks, { "LOCAL", "BASE", "REMOTE" });
            ASSERT_EQ(payload.segments, MergeSegmentModel::models(separate));
            EXPECT_EQ(payload.conflictCount, std::int64_t(separate.conflicts().size()));

            // Read through the excerpt (or the whole base where the load kept it) and from the whole base.
            MergeResultController kept(testing::keptBaseInputs(payload));
            MergeResultController whole(testing::controllerInputs(payload, wholeBase));
            ASSERT_EQ(kept.text(), whole.text());
            EXPECT_EQ(payload.rendered.rowCount, MergeResultRenderer::render(payload.segments,
                                                     { wholeBase, payload.local, payload.remote })
                                                     .rowCount);
            ASSERT_EQ(kept.outputData(), whole.outputData());
            EXPECT_EQ(whole.outputData().value(), separate.render());
            for (const std::int64_t id : whole.decisionIDs())
                EXPECT_EQ(kept.baseText(id), whole.baseText(id)) << "decision " << id;
            // The side panes' inline marks read the base lines the maps pair with side lines.
            const MergeTexts keptTexts = kept.texts();
            for (const MergeLineMap* map : { &payload.localToBase, &payload.remoteToBase }) {
                for (const auto& [sideLine, baseLine] : *map) {
                    const MergeLineSource source = keptTexts.baseLine(baseLine);
                    ASSERT_GE(source.line, 0) << "base line " << baseLine << " was not kept";
                    EXPECT_EQ(source.file->contentBytes(source.file->lines[std::size_t(source.line)]),
                        wholeBase.contentBytes(wholeBase.lines[std::size_t(baseLine)]));
                }
            }
            for (const auto& resolve : std::initializer_list<std::function<Resolution(const MergeSegmentModel&)>> {
                     [](const MergeSegmentModel&) { return Resolution::takeBase(); },
                     [](const MergeSegmentModel&) { return Resolution::takeBoth(true); }, composedWithBase }) {
                for (MergeResultController* controller : { &kept, &whole })
                    for (const MergeSegmentModel& segment : payload.segments)
                        if (const auto id = segment.kind.decisionID())
                            controller->resolve(*id, resolve(segment));
                EXPECT_EQ(kept.text(), whole.text());
                EXPECT_EQ(kept.outputData(), whole.outputData());
            }

            if (run.rule != DiffOptions::Whitespace::exact || localDiff.hunks != hunksOf(gitLocal, i)
                || remoteDiff.hunks != hunksOf(gitRemote, i))
                continue;
            // git diffed as the load did: git's merge is this one.
            ++comparedWithGit;
            const std::string merged = readAll(folder.path / "out" / n);
            ASSERT_GE(gitExit[std::size_t(i)], 0);
            if (gitExit[std::size_t(i)] == 0) {
                ++cleanWithGit;
                EXPECT_EQ(MergeResultController(testing::keptBaseInputs(payload)).outputData().value(), merged);
                continue;
            }
            if (hasNeighbouringDecisions(payload.segments))
                continue;
            // With the base shown git does not shrink its conflicts: each is one of the load's.
            ++conflictsWithGit;
            const std::vector<GitConflict> gitConflicts = diff3Conflicts(readAll(folder.path / "out" / (n + ".diff3")));
            const MergeResultController shown(testing::keptBaseInputs(payload));
            std::size_t k = 0;
            for (const MergeSegmentModel& segment : payload.segments) {
                if (!segment.kind.isConflict())
                    continue;
                ASSERT_LT(k, gitConflicts.size()) << "git has fewer conflicts";
                const GitConflict& git = gitConflicts[k++];
                EXPECT_EQ(lines(payload.local, segment.localRange), lines(git.local));
                EXPECT_EQ(lines(payload.remote, segment.remoteRange), lines(git.remote));
                const std::optional<QString> base = shown.baseText(*segment.kind.decisionID());
                ASSERT_TRUE(base);
                EXPECT_EQ(segment.baseRange.isEmpty() ? std::string() : base->toStdString() + "\n", lines(git.base));
            }
            EXPECT_EQ(k, gitConflicts.size()) << "git has more conflicts";
        }
    }
    std::cout << "merge load agreement over " << tripleCount << " triples: " << comparedWithGit
              << " diffed as git does (" << cleanWithGit << " clean, " << conflictsWithGit
              << " with conflicts compared block by block)\n";
    // Enough of each to mean something.
    EXPECT_GE(cleanWithGit, 40);
    EXPECT_GE(conflictsWithGit, 30);
}

} // namespace tavlon
