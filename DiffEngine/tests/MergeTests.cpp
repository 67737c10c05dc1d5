// The three-way merge: grouping of the two diffs' hunks, decisions, default ending, and the
// byte-buffer form with its decoding errors.
#include <gtest/gtest.h>

#include <limits>

#include "Diff.h"
#include "Merge.h"
#include "MergeDocument.h"
#include "MergeTestSupport.h"

using namespace tavlon;
using tavlon::testing::describe;
using tavlon::testing::expectMergeInvariants;
using tavlon::testing::lfText;
using tavlon::testing::textOf;

namespace {

MergeDocument mergeTexts(const TextFile& base, const TextFile& local, const TextFile& remote, DiffOptions options = {},
    DiffEngine::Algorithm algorithm = DiffEngine::Algorithm::histogram)
{
    return MergeDocument::merge(base, local, remote, algorithm, options, { "LOCAL", "BASE", "REMOTE" }).value();
}

const std::vector<std::string> eightLines = { "l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7" };

struct MergeCase {
    const char* name;
    std::vector<std::string> base, local, remote;
    const char* expected;
};

} // namespace

TEST(ThreeWayMerge, DecidesEveryGroupOfChanges)
{
    const MergeCase cases[] = {
        { "three identical texts", { "a", "b", "c" }, { "a", "b", "c" }, { "a", "b", "c" }, "= 0-3" },
        { "three empty texts", {}, {}, {}, "" },
        { "only local changes a line", { "a", "b", "c" }, { "a", "B", "c" }, { "a", "b", "c" },
            "= 0-1 | L 1-2/1-2/1-2 | = 2-3" },
        { "only remote changes a line", { "a", "b", "c" }, { "a", "b", "c" }, { "a", "B", "c" },
            "= 0-1 | R 1-2/1-2/1-2 | = 2-3" },
        { "both change a line alike", { "a", "b", "c" }, { "a", "B", "c" }, { "a", "B", "c" },
            "= 0-1 | L* 1-2/1-2/1-2 | = 2-3" },
        { "both change a line differently", { "a", "b", "c" }, { "a", "X", "c" }, { "a", "Y", "c" },
            "= 0-1 | C 1-2/1-2/1-2 | = 2-3" },
        { "both delete the same lines", { "a", "b", "c", "d" }, { "a", "d" }, { "a", "d" },
            "= 0-1 | L* 1-3/1-1/1-1 | = 3-4" },
        { "one deletes a block, the other edits inside it", { "a", "b", "c", "d", "e" }, { "a", "e" },
            { "a", "b", "C", "d", "e" }, "= 0-1 | C 1-4/1-1/1-4 | = 4-5" },
        { "both insert different lines before one base line", { "a", "b" }, { "a", "X", "b" }, { "a", "Y", "b" },
            "= 0-1 | C 1-1/1-2/1-2 | = 1-2" },
        { "both insert the same lines before one base line", { "a", "b" }, { "a", "X", "b" }, { "a", "X", "b" },
            "= 0-1 | L* 1-1/1-2/1-2 | = 1-2" },
        { "local inserts before a line that remote changes", { "a", "b", "c" }, { "a", "X", "b", "c" },
            { "a", "B", "c" }, "= 0-1 | L 1-1/1-2/1-1 | R 1-2/2-3/1-2 | = 2-3" },
        { "changes on neighbouring lines stay apart", { "a", "b", "c", "d" }, { "a", "B", "c", "d" },
            { "a", "b", "C", "d" }, "= 0-1 | L 1-2/1-2/1-2 | R 2-3/2-3/2-3 | = 3-4" },
        // Local replaces 2..5, remote 1..3 and 4..6: the hunks chain into one chunk over 1..6.
        { "overlapping hunks chain into one chunk", eightLines, { "l0", "l1", "X2", "X3", "X4", "l5", "l6", "l7" },
            { "l0", "Y1", "Y2", "l3", "Y4", "Y5", "l6", "l7" }, "= 0-1 | C 1-6/1-6/1-6 | = 6-8" },
        // Remote replaces 1..2 and 5..6 instead: the hunks only touch and stay three decisions.
        { "touching hunks stay apart", eightLines, { "l0", "l1", "X2", "X3", "X4", "l5", "l6", "l7" },
            { "l0", "Y1", "l2", "l3", "l4", "Y5", "l6", "l7" },
            "= 0-1 | R 1-2/1-2/1-2 | L 2-5/2-5/2-5 | R 5-6/5-6/5-6 | = 6-8" },
        { "one long local hunk joins two remote hunks", eightLines, { "l0", "X", "l7" },
            { "l0", "l1", "Y2", "l3", "l4", "Y5", "l6", "l7" }, "= 0-1 | C 1-7/1-2/1-7 | = 7-8" },
        { "additions at the start and the end", { "a", "b" }, { "S", "a", "b" }, { "a", "b", "E" },
            "L 0-0/0-1/0-0 | = 0-2 | R 2-2/3-3/2-3" },
        { "empty base, different texts", {}, { "x" }, { "y" }, "C 0-0/0-1/0-1" },
        { "local empties the text, remote untouched", { "a", "b" }, {}, { "a", "b" }, "L 0-2/0-0/0-2" },
        { "offsets carry over to later regions", { "a", "b", "c", "d", "e" }, { "N1", "N2", "a", "b", "c", "d", "e" },
            { "a", "b", "c", "e" }, "L 0-0/0-2/0-0 | = 0-3 | R 3-4/5-6/3-3 | = 4-5" },
    };
    for (const auto algorithm : DiffEngine::allAlgorithms) {
        for (const MergeCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " / " + std::string(DiffEngine::rawValue(algorithm)));
            const MergeDocument document = mergeTexts(lfText(c.base), lfText(c.local), lfText(c.remote), {}, algorithm);
            EXPECT_EQ(describe(document), c.expected);
            expectMergeInvariants(document);
        }
    }
}

TEST(ThreeWayMerge, GroupsHunksByWhereTheyStartInTheBase)
{
    using Diff::MergeChunk;
    const auto group
        = [](std::vector<DiffHunk> local, std::vector<DiffHunk> remote) { return Diff::groupHunks(local, remote); };
    // Hunks as (beforeStart, beforeCount, afterStart, afterCount).
    EXPECT_EQ(group({ { 2, 3, 2, 3 } }, { { 1, 2, 1, 2 }, { 4, 2, 4, 2 } }),
        (std::vector<MergeChunk> { { 1, 6, 0, 0, true, true } }));
    EXPECT_EQ(group({ { 2, 3, 2, 3 } }, { { 1, 1, 1, 1 }, { 5, 1, 5, 1 } }),
        (std::vector<MergeChunk> {
            { 1, 2, 0, 0, false, true }, { 2, 5, 0, 0, true, false }, { 5, 6, 0, 0, false, true } }));
    // Insertions at one point join; a change that starts at an insertion point does not.
    EXPECT_EQ(group({ { 3, 0, 3, 2 } }, { { 3, 0, 3, 1 } }), (std::vector<MergeChunk> { { 3, 3, 2, 1, true, true } }));
    EXPECT_EQ(group({ { 3, 0, 3, 2 } }, { { 3, 1, 3, 0 } }),
        (std::vector<MergeChunk> { { 3, 3, 2, 0, true, false }, { 3, 4, 0, -1, false, true } }));
    // Sorting puts the remote insertion before the local change at the same line.
    EXPECT_EQ(group({ { 3, 1, 3, 1 } }, { { 3, 0, 3, 1 } }),
        (std::vector<MergeChunk> { { 3, 3, 0, 1, false, true }, { 3, 4, 0, 0, true, false } }));
    // An insertion strictly inside a change joins it; deltas add up per side.
    EXPECT_EQ(group({ { 1, 4, 1, 1 } }, { { 2, 0, 2, 3 }, { 4, 1, 7, 0 } }),
        (std::vector<MergeChunk> { { 1, 5, -3, 2, true, true } }));
    EXPECT_TRUE(group({}, {}).empty());
}

TEST(ThreeWayMerge, DefaultEndingIsTheFirstLineBreakOfTheBase)
{
    const struct {
        const char* name;
        const char* base;
        LineEnding expected;
    } cases[] = {
        { "CR LF base", "a\r\nb\r\n", LineEnding::crlf },
        { "mixed endings: the first line decides", "a\rb\r\nc\n", LineEnding::cr },
        { "one line without a line break", "a", LineEnding::lf },
        { "empty base", "", LineEnding::lf },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The other texts use LF throughout; only the base counts.
        const MergeDocument document = mergeTexts(textOf(c.base), textOf("a\nz\n"), textOf("a\ny\n"));
        EXPECT_EQ(document.defaultEnding, c.expected);
    }
}

TEST(ThreeWayMerge, LinesMustMatchByteForByteIncludingTheirEndings)
{
    // Both sides change line b only in its ending; they agree, so it merges as identical.
    EXPECT_EQ(describe(mergeTexts(textOf("a\nb\nc\n"), textOf("a\nb\r\nc\n"), textOf("a\nb\r\nc\n"))),
        "= 0-1 | L* 1-2/1-2/1-2 | = 2-3");
    // Different endings on the two sides conflict.
    EXPECT_EQ(describe(mergeTexts(textOf("a\nb\nc\n"), textOf("a\nb\r\nc\n"), textOf("a\nb\rc\n"))),
        "= 0-1 | C 1-2/1-2/1-2 | = 2-3");
    // The last line losing its line break on one side is a change of that side.
    EXPECT_EQ(describe(mergeTexts(textOf("a\nb\n"), textOf("a\nb"), textOf("a\nb\n"))), "= 0-1 | L 1-2/1-2/1-2");
}

TEST(ThreeWayMerge, WhitespaceRulesGroupByTheRuleButDecideByBytes)
{
    DiffOptions ignoreAll;
    ignoreAll.whitespace = DiffOptions::Whitespace::ignoreAll;
    const TextFile base = lfText({ "a", "b", "c", "d", "e" });

    // Local re-indents b far from remote's change: no hunk, so b lies in an unchanged segment.
    MergeDocument apart
        = mergeTexts(base, lfText({ "a", "  b", "c", "d", "e" }), lfText({ "a", "b", "c", "d", "E" }), ignoreAll);
    EXPECT_EQ(describe(apart), "= 0-4 | R 4-5/4-5/4-5");
    expectMergeInvariants(apart, false);

    // Remote rewrites b while local only re-indents it: the chunk is remote's hunk alone, but
    // local's line is not the base's, so it is a conflict.
    MergeDocument rewritten
        = mergeTexts(base, lfText({ "a", "  b", "c", "d", "e" }), lfText({ "a", "B", "c", "d", "e" }), ignoreAll);
    EXPECT_EQ(describe(rewritten), "= 0-1 | C 1-2/1-2/1-2 | = 2-5");

    // Under the exact rule the re-indent is a change of its own that merges next to remote's.
    EXPECT_EQ(describe(mergeTexts(base, lfText({ "a", "  b", "c", "d", "e" }), lfText({ "a", "b", "c", "d", "E" }))),
        "= 0-1 | L 1-2/1-2/1-2 | = 2-4 | R 4-5/4-5/4-5");
}

TEST(ThreeWayMerge, KeepsTheTextsAndLabelsItWasGiven)
{
    const TextFile base = textOf("a\r\nb\r\n"), local = textOf("a\r\nB\r\n"), remote = textOf("x\r\nb\r\n");
    const MergeDocument document
        = MergeDocument::merge(base, local, remote, DiffEngine::Algorithm::myers, {}, { "mine", "common", "theirs" }).value();
    EXPECT_EQ(document.base, base);
    EXPECT_EQ(document.local, local);
    EXPECT_EQ(document.remote, remote);
    EXPECT_EQ(document.labels, (MergeMarkerLabels { "mine", "common", "theirs" }));
    EXPECT_EQ(describe(document), "R 0-1/0-1/0-1 | L 1-2/1-2/1-2");
}

TEST(ThreeWayMerge, MergeDataDecodesInOrderAndStopsAtTheFirstError)
{
    DiffOptions options;
    options.maxInputBytes = 16;
    const std::string binary("\x01\x02\x00\x00\x00\x00\xff\xfe\x00\x00\x00\x07", 12);
    ASSERT_EQ(TextFile::fromBytes(std::string_view(binary), 16).error(), DiffError::binaryContent());
    const std::string oversized(17, 'x');
    const auto run = [&](std::string_view base, std::string_view local, std::string_view remote) {
        return MergeDocument::mergeData(base, local, remote, DiffEngine::Algorithm::histogram, options, {});
    };

    // The oversized local is reported even though the remote is binary: remote is never decoded.
    const auto tooLarge = run("a\n", oversized, binary);
    ASSERT_FALSE(tooLarge.has_value());
    EXPECT_EQ(tooLarge.error(), DiffError::inputTooLarge(17, 16));

    const auto binaryBase = run(binary, oversized, "a\n");
    ASSERT_FALSE(binaryBase.has_value());
    EXPECT_EQ(binaryBase.error(), DiffError::binaryContent());

    // Exactly the limit is accepted.
    const std::string atLimit = std::string(15, 'a') + "\n";
    const auto merged = run("a\nb\n", atLimit, "a\nB\n");
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(describe(*merged), "C 0-2/0-1/0-2");
}

TEST(ThreeWayMerge, CancellationReachesBothDiffsAndStillGivesAWellFormedDocument)
{
    const TextFile base = lfText({ "a", "b", "c", "d", "e", "f" });
    const TextFile local = lfText({ "a", "X", "c", "d", "Y", "f" });
    const TextFile remote = lfText({ "a", "b", "Z", "d", "e", "f" });
    DiffOptions cancelled;
    cancelled.isCancelled = [] { return true; };
    for (const auto algorithm : DiffEngine::allAlgorithms) {
        SCOPED_TRACE(std::string(DiffEngine::rawValue(algorithm)));
        EXPECT_EQ(describe(mergeTexts(base, local, remote, {}, algorithm)),
            "= 0-1 | L 1-2/1-2/1-2 | R 2-3/2-3/2-3 | = 3-4 | L 4-5/4-5/4-5 | = 5-6");
        const MergeDocument document = mergeTexts(base, local, remote, cancelled, algorithm);
        expectMergeInvariants(document);
        // A cancelled histogram diff reports its whole middle as changed, so the three edits become
        // one conflict. (Myers settles inputs this small before it first polls.)
        if (algorithm == DiffEngine::Algorithm::histogram) {
            EXPECT_EQ(describe(document), "= 0-1 | C 1-5/1-5/1-5 | = 5-6");
        }
    }
}

// A long merge numbers the lines of its three texts together and runs its two diffs at once; the
// diffs are those of each pair diffed on its own (the merge window lays its panes out from them),
// and the document and its bytes are those diffs grouped, with each algorithm and under each
// whitespace rule (respellings included).
TEST(ThreeWayMerge, ALongMergeEqualsItsTwoDiffsGroupedInTurn)
{
    std::vector<std::string> base, local, remote;
    for (int i = 0; i < 12000; ++i) {
        const std::string line = "line " + std::to_string(i % 3000) + (i % 7 == 0 ? "" : " {");
        base.push_back(line);
        if (i % 97 == 0)
            local.push_back("local " + std::to_string(i));
        else if (i % 211 == 0)
            local.push_back("  " + line + " ");
        else if (i % 89 != 0)
            local.push_back(line);
        if (i % 101 == 0 || i % 97 == 0)
            remote.push_back("remote " + std::to_string(i));
        else if (i % 211 == 0)
            remote.push_back("\t" + line);
        remote.push_back(line);
    }
    const TextFile baseText = lfText(base), localText = lfText(local), remoteText = lfText(remote);
    for (const auto rule : allWhitespaceRules) {
        for (const auto algorithm : DiffEngine::allAlgorithms) {
            SCOPED_TRACE(std::string(DiffEngine::rawValue(algorithm)));
            DiffOptions options;
            options.whitespace = rule;
            const MergeDocument merged = mergeTexts(baseText, localText, remoteText, options, algorithm);
            const FileDiff localDiff = Diff::compute(baseText, localText, algorithm, options).value();
            const FileDiff remoteDiff = Diff::compute(baseText, remoteText, algorithm, options).value();
            const auto together = Diff::mergeDiffs(baseText, localText, remoteText, algorithm, options);
            ASSERT_TRUE(together.has_value());
            EXPECT_EQ(together->first, localDiff);
            EXPECT_EQ(together->second, remoteDiff);
            const MergeDocument inTurn = Diff::mergeHunks(
                baseText, localText, remoteText, localDiff.hunks, remoteDiff.hunks, { "LOCAL", "BASE", "REMOTE" });
            EXPECT_EQ(describe(merged), describe(inTurn));
            EXPECT_EQ(merged.render(), inTurn.render());
            EXPECT_GT(merged.unresolvedCount(), 0);
            expectMergeInvariants(merged, rule == DiffOptions::Whitespace::exact);
        }
    }
}

// Generated triples, short ones and a few long enough for the interning to run on several threads:
// the two diffs made over one interning of the three texts are those of each pair diffed on its own
// (whose line numbers, which the texts' other lines shift, no algorithm may depend on), and so is
// the merge, with each algorithm, whitespace rule and slider placement. The triples have lines the
// two sides add alike and apart, spacing-only changes, CRLF lines among LF ones, blank lines of
// spaces, texts without a final line break and empty sides.
TEST(ThreeWayMerge, DiffsOverOneInterningEqualTwoSeparateDiffs)
{
    constexpr std::uint64_t start = 0x1a7e41;
    tavlon::testing::FixedRandom random(start);
    const auto varied = [&](std::vector<std::string> lines) {
        for (std::string& line : lines) {
            switch (random.below(12)) {
            case 0:
                line += " ";
                break;
            case 1:
                line = "\t" + line;
                break;
            case 2:
                line += "\r";
                break;
            case 3:
                line = "   ";
                break;
            default:
                break;
            }
        }
        return lines;
    };
    const auto text = [&](const std::vector<std::string>& lines) {
        std::string joined = tavlon::testing::joinLines(lines);
        if (!joined.empty() && random.chance(15))
            joined.pop_back();
        return joined;
    };
    struct Triple {
        std::string base, local, remote;
    };
    std::vector<Triple> triples;
    for (int i = 0; i < 150; ++i) {
        std::vector<std::string> base = tavlon::testing::sourceLikeLines(random, random.below(6));
        std::vector<std::string> shared = tavlon::testing::editedLines(random, base);
        std::vector<std::string> local = tavlon::testing::editedLines(random, random.chance(50) ? shared : base);
        std::vector<std::string> remote = tavlon::testing::editedLines(random, random.chance(50) ? shared : base);
        if (random.chance(4))
            (random.chance(50) ? local : remote).clear();
        triples.push_back({ text(base), text(varied(std::move(local))), text(varied(std::move(remote))) });
    }
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> base = tavlon::testing::sourceLikeLines(random, 1300);
        std::vector<std::string> local = base, remote = base;
        for (int edit = 0; edit < 40; ++edit) {
            local = tavlon::testing::editedLines(random, std::move(local));
            remote = tavlon::testing::editedLines(random, std::move(remote));
        }
        triples.push_back({ text(base), text(varied(std::move(local))), text(varied(std::move(remote))) });
    }
    for (std::size_t i = 0; i < triples.size(); ++i) {
        SCOPED_TRACE("triple " + std::to_string(i) + ", generator's start " + std::to_string(start));
        const TextFile base = textOf(triples[i].base), local = textOf(triples[i].local),
                       remote = textOf(triples[i].remote);
        for (const auto rule : allWhitespaceRules) {
            for (const auto slider : { DiffOptions::SliderMode::git, DiffOptions::SliderMode::blankLines }) {
                for (const auto algorithm : DiffEngine::allAlgorithms) {
                    SCOPED_TRACE(std::string(DiffEngine::rawValue(algorithm)) + ", rule " + std::to_string(int(rule))
                        + ", slider " + std::to_string(int(slider)));
                    DiffOptions options;
                    options.whitespace = rule;
                    options.slider = slider;
                    const auto together = Diff::mergeDiffs(base, local, remote, algorithm, options);
                    ASSERT_TRUE(together.has_value());
                    const FileDiff localDiff = Diff::compute(base, local, algorithm, options).value();
                    const FileDiff remoteDiff = Diff::compute(base, remote, algorithm, options).value();
                    ASSERT_EQ(together->first, localDiff);
                    ASSERT_EQ(together->second, remoteDiff);
                }
            }
        }
    }
}

// No decoded text can hold a line too long for the line diff (see the diff's tests), so what the
// merge refuses on its own is input past what decoding takes, whatever limit it was asked for.
TEST(ThreeWayMerge, RefusesInputPastWhatLineRecordsCanHold)
{
    const tavlon::testing::OversizedUnreadableInput input;
    ASSERT_TRUE(input.isMapped());
    DiffOptions options;
    options.maxInputBytes = std::numeric_limits<std::int64_t>::max();
    const auto refused
        = MergeDocument::mergeData("a\n", "a\n", input.bytes(), DiffEngine::Algorithm::histogram, options, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), DiffError::inputTooLarge(input.size, TextFile::maxInputBytes));
}
