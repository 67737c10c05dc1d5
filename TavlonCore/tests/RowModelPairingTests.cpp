// Pairing the lines of unequal hunks by similarity, and cutting them into changed, removed and
// inserted hunks.

#include <gtest/gtest.h>

#include "RowModel/HunkPairing.h"
#include "RowModelTestSupport.h"

using namespace tavlon;
using Step = HunkPairing::Step;
using Whitespace = DiffOptions::Whitespace;
using tavlon::testing::rowModelLines;
using tavlon::testing::rowModelText;

namespace {

std::vector<DiffHunk> splitOne(
    const TextFile& before, const TextFile& after, DiffHunk hunk, Whitespace whitespace = Whitespace::exact)
{
    const FileDiff diff { { hunk }, static_cast<std::int64_t>(before.lines.size()),
        static_cast<std::int64_t>(after.lines.size()) };
    return HunkPairing::split(before, after, whitespace, diff);
}

} // namespace

TEST(RowModelPairingSimilarity, DiceOfByteBigramsWithoutSpacesAndTabs)
{
    struct Case {
        std::string_view x, y;
        double expected;
    };
    // clang-format off
    const Case cases[] = {
        {"x = 1", "x = 2", 0.5},           // "x=1" and "x=2" share one of their two bigrams
        {"a b\tc", "abc", 1.0},            // only spaces and tabs differ
        {"", "", 1.0},                     // both empty
        {" \t ", "", 1.0},                 // blank counts as empty
        {"", "a", 0.0},                    // empty against non-empty
        {"ab", "  ", 0.0},
        {"a", "a", 1.0},                   // one byte: equal or not
        {"a", "b", 0.0},
        {"a", "ab", 0.0},                  // one byte against two: not byte-equal
        {"aaa", "aa", 2.0 / 3.0},          // multisets: "aa","aa" against "aa"
        {"abcd", "dcba", 0.0},             // bigrams are ordered pairs
        {"Ab", "ab", 0.0},                 // no case folding
        {"a\xc3\xa9", "a\xc3\xa8", 0.5},   // bytes, not characters: "a" + 0xc3 is shared
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(HunkPairing::similarity(c.x, c.y), c.expected) << c.x << " | " << c.y;
        EXPECT_DOUBLE_EQ(HunkPairing::similarity(c.y, c.x), c.expected) << c.y << " | " << c.x;
    }
}

TEST(RowModelPairingSplit, EqualCountsAndPureChangesPassThrough)
{
    // Equal counts are never re-aligned, even when the lines are equal.
    const TextFile same = rowModelLines({ "a", "b", "c" });
    EXPECT_EQ(splitOne(same, same, { 0, 2, 0, 2 }), (std::vector<DiffHunk> { { 0, 2, 0, 2 } }));
    EXPECT_EQ(splitOne(same, same, { 1, 0, 1, 2 }), (std::vector<DiffHunk> { { 1, 0, 1, 2 } }));
    EXPECT_EQ(splitOne(same, same, { 1, 2, 1, 0 }), (std::vector<DiffHunk> { { 1, 2, 1, 0 } }));
}

TEST(RowModelPairingSplit, SimilarLinesPairAndTheRestIsInsertedOrRemoved)
{
    // "x = 1" pairs with "x = 2" (similarity 0.5): an insertion of "y", then a 1:1 change.
    EXPECT_EQ(splitOne(rowModelLines({ "x = 1" }), rowModelLines({ "y", "x = 2" }), { 0, 1, 0, 2 }),
        (std::vector<DiffHunk> { { 0, 0, 0, 1 }, { 0, 1, 1, 1 } }));

    // No pair reaches the threshold: insertions first, then removals, both at the hunk's before start.
    const TextFile before = rowModelLines({ "keep", "alpha", "beta", "tail" });
    const TextFile after = rowModelLines({ "keep", "zzzz", "tail" });
    EXPECT_EQ(splitOne(before, after, { 1, 2, 1, 1 }), (std::vector<DiffHunk> { { 1, 0, 1, 1 }, { 1, 2, 2, 0 } }));

    // Several pairs: an unpaired stretch between them lists its insertions before its removals.
    const TextFile code = rowModelLines({ "int a = 1;", "int b = 2;", "int c = 3;" });
    const TextFile edited = rowModelLines({ "int a = 10;", "// note", "int c = 30;" });
    EXPECT_EQ(HunkPairing::align(code, edited, { 0, 3, 0, 3 }),
        (std::vector<Step> { Step::match(0, 0), Step::insertB(1), Step::removeA(1), Step::match(2, 2) }));
}

TEST(RowModelPairingSplit, TiesPreferPairingThenTheBeforeLine)
{
    const TextFile before = rowModelLines({ "same" });
    const TextFile after = rowModelLines({ "same", "same" });
    EXPECT_EQ(
        HunkPairing::align(before, after, { 0, 1, 0, 2 }), (std::vector<Step> { Step::insertB(0), Step::match(0, 1) }));
}

TEST(RowModelPairingSplit, LargeHunksPairInOrderWithoutReadingSimilarity)
{
    // After line k repeats before line k + 1, so the similarity alignment would drop before line 0
    // and release the rest; beyond 4096 line pairs the lines pair in order instead.
    std::vector<std::string> beforeLines, afterLines;
    for (int k = 0; k < 65; ++k)
        beforeLines.push_back("line number " + std::to_string(k));
    afterLines.assign(beforeLines.begin() + 1, beforeLines.end() - 1); // 63 lines

    const TextFile before = rowModelLines(beforeLines);
    EXPECT_EQ(
        splitOne(before, rowModelLines(afterLines), { 0, 64, 0, 63 }), (std::vector<DiffHunk> { { 0, 1, 0, 0 } }));

    afterLines.push_back("line number 65"); // 64 lines: 65 × 64 = 4160
    EXPECT_EQ(splitOne(before, rowModelLines(afterLines), { 0, 65, 0, 64 }),
        (std::vector<DiffHunk> { { 0, 64, 0, 64 }, { 64, 1, 64, 0 } }));

    const std::vector<Step> steps = HunkPairing::inOrderSteps({ 10, 2, 20, 4 });
    EXPECT_EQ(
        steps, (std::vector<Step> { Step::match(10, 20), Step::match(11, 21), Step::insertB(22), Step::insertB(23) }));
}

TEST(RowModelPairingSplit, PairedLinesEqualUnderTheWhitespaceRuleLeaveTheChange)
{
    struct Case {
        const char* name;
        std::string_view beforeText;
        std::string_view afterText;
        Whitespace whitespace;
        std::vector<DiffHunk> expected;
    };
    // One before line and two after lines; the before line pairs with the first after line, the
    // second after line is new.
    const std::vector<DiffHunk> released = { { 1, 0, 1, 1 } };
    const std::vector<DiffHunk> changed = { { 0, 1, 0, 1 }, { 1, 0, 1, 1 } };
    const Case cases[] = {
        { "line endings never count", "value = 42\r\n", "value = 42\nqqqqqqqqqq\n", Whitespace::exact, released },
        { "trailing blanks, exact", "value = 42  \n", "value = 42\nqqqqqqqqqq\n", Whitespace::exact, changed },
        { "trailing blanks, ignoreTrailing", "value = 42 \t\n", "value = 42\nqqqqqqqqqq\n", Whitespace::ignoreTrailing,
            released },
        { "leading blanks, ignoreTrailing", "  value = 42\n", "value = 42\nqqqqqqqqqq\n", Whitespace::ignoreTrailing,
            changed },
        { "inner blanks, ignoreAll", "v a l u e=42\n", "value = 42\nqqqqqqqqqq\n", Whitespace::ignoreAll, released },
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            splitOne(rowModelText(c.beforeText), rowModelText(c.afterText), { 0, 1, 0, 2 }, c.whitespace), c.expected)
            << c.name;
}

TEST(RowModelPairingSplit, StepsBecomeHunksAtTheCursors)
{
    const TextFile before = rowModelLines({ "p", "q", "r", "s", "t" });
    const TextFile after = rowModelLines({ "p", "Q", "new", "t" });
    // Equal pair, changed pair, removal, insertion, removal: a removal next to an insertion stays two hunks.
    const std::vector<Step> steps = { Step::match(0, 0), Step::match(1, 1), Step::removeA(2), Step::insertB(2),
        Step::removeA(3), Step::match(4, 3) };
    EXPECT_EQ(HunkPairing::hunks(before, after, Whitespace::exact, { 0, 5, 0, 4 }, steps),
        (std::vector<DiffHunk> { { 1, 1, 1, 1 }, { 2, 1, 2, 0 }, { 3, 0, 2, 1 }, { 3, 1, 3, 0 } }));
}

TEST(RowModelPairingSplit, HunksOutsideTheTextReadAsEmptyLines)
{
    // Hunks that disagree with the text must not read outside it: the missing lines are empty, so
    // the tie pairs the before line with the second after line and releases the pair.
    const TextFile before = rowModelLines({ "a" });
    const TextFile after = rowModelLines({ "a" });
    EXPECT_EQ(splitOne(before, after, { 5, 1, 5, 2 }), (std::vector<DiffHunk> { { 5, 0, 5, 1 } }));
}
