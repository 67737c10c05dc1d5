#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "InlineDiff.h"

using namespace tavlon;
using Whitespace = DiffOptions::Whitespace;

namespace tavlon {
void PrintTo(const ByteRange& range, std::ostream* out)
{
    *out << '[' << range.lowerBound << ", " << range.upperBound << ')';
}
void PrintTo(const InlineSegment& segment, std::ostream* out)
{
    PrintTo(segment.before, out);
    *out << " -> ";
    PrintTo(segment.after, out);
}
} // namespace tavlon

namespace {

using Ranges = std::vector<ByteRange>;

InlineSegment segment(ByteRange before, ByteRange after)
{
    return { before, after };
}

} // namespace

TEST(InlineDiff, ComputeExamples)
{
    struct Case {
        std::string before, after;
        Whitespace rule;
        Ranges beforeSpans, afterSpans;
    };
    const Case cases[] = {
        { "same line", "same line", Whitespace::exact, {}, {} },
        { "a  b\t", "a b", Whitespace::ignoreAll, {}, {} },
        { "\t a b", "ab  ", Whitespace::ignoreAll, {}, {} },
        { "abc", "abc  ", Whitespace::ignoreTrailing, {}, {} },
        { "abc  ", "abc", Whitespace::exact, { { 3, 5 } }, {} },
        { "", "abc", Whitespace::exact, {}, { { 0, 3 } } },
        { "ab", "ab cd", Whitespace::exact, {}, { { 2, 5 } } },
        // a and b change around one unchanged comma: one emphasised range per side.
        { "foo(a,b)", "foo(x,y)", Whitespace::exact, { { 4, 7 } }, { { 4, 7 } } },
        // 11 bytes between the changes: too far apart to join.
        { "let total = count + 1", "let sum = count + 2", Whitespace::exact, { { 4, 9 }, { 20, 21 } },
            { { 4, 7 }, { 18, 19 } } },
        // The reduced line's one range comes back split around the removed space.
        { "ab cd", "xy", Whitespace::ignoreAll, { { 0, 2 }, { 3, 5 } }, { { 0, 2 } } },
        // A non-ASCII letter joins its word: the whole word differs.
        { "na\xC3\xAFve", "naive", Whitespace::exact, { { 0, 6 } }, { { 0, 5 } } },
        // Gap of exactly 3 unchanged bytes is merged, 4 is not.
        { "a + b", "x + y", Whitespace::exact, { { 0, 5 } }, { { 0, 5 } } },
        { "a ++ b", "x ++ y", Whitespace::exact, { { 0, 1 }, { 5, 6 } }, { { 0, 1 }, { 5, 6 } } },
        // Only spaces and tabs are blanks; a form feed stays and differs.
        { "x(\f)", "x( )", Whitespace::ignoreAll, { { 2, 3 } }, {} },
        // Trailing blanks dropped, inner ones kept.
        { "x  y \t", "x y", Whitespace::ignoreTrailing, { { 1, 3 } }, { { 1, 2 } } },
    };
    for (const Case& c : cases) {
        const InlineChange change = InlineDiffEngine::compute(c.before, c.after, c.rule);
        EXPECT_EQ(change.beforeSpans, c.beforeSpans) << c.before << " | " << c.after;
        EXPECT_EQ(change.afterSpans, c.afterSpans) << c.before << " | " << c.after;
        EXPECT_EQ(change.isEmpty(), c.beforeSpans.empty() && c.afterSpans.empty());
    }
}

TEST(InlineDiff, SegmentExamples)
{
    struct Case {
        std::string before, after;
        Whitespace rule;
        std::vector<InlineSegment> segments;
    };
    const Case cases[] = {
        { "same line", "same line", Whitespace::exact, {} },
        { "a  b", "a b\t", Whitespace::ignoreAll, {} },
        { "abc", "abc  ", Whitespace::ignoreTrailing, {} },
        { "abc  ", "abc", Whitespace::exact, { segment({ 3, 5 }, { 3, 3 }) } },
        { "", "abc", Whitespace::exact, { segment({ 0, 0 }, { 0, 3 }) } },
        { "ab", "ab cd", Whitespace::exact, { segment({ 2, 2 }, { 2, 5 }) } },
        // Segments are not merged across the comma.
        { "foo(a,b)", "foo(x,y)", Whitespace::exact, { segment({ 4, 5 }, { 4, 5 }), segment({ 6, 7 }, { 6, 7 }) } },
        { "ab cd", "xy", Whitespace::ignoreAll, { segment({ 0, 5 }, { 0, 2 }) } },
        // An insertion past the last kept byte sits just after it in the full line.
        { "ab,  ", "ab, cd", Whitespace::ignoreAll, { segment({ 3, 3 }, { 4, 6 }) } },
        // Nothing kept on the before side: the position is 0.
        { " \t ", "x", Whitespace::ignoreAll, { segment({ 0, 0 }, { 0, 1 }) } },
        // A deletion in the middle maps to the full-line offset of the next kept byte.
        { "f( x );", "f( );", Whitespace::ignoreAll, { segment({ 3, 4 }, { 3, 3 }) } },
        // Removing blanks joins words: under ignoreAll these are one word each.
        { "ab cd", "abcd", Whitespace::ignoreAll, {} },
    };
    for (const Case& c : cases) {
        const auto segments = InlineDiffEngine::segments(c.before, c.after, c.rule);
        EXPECT_EQ(segments, c.segments) << c.before << " | " << c.after;
    }
    const auto deletion = InlineDiffEngine::segments("abc  ", "abc", Whitespace::exact);
    ASSERT_EQ(deletion.size(), 1u);
    EXPECT_TRUE(deletion[0].isDeletion());
    EXPECT_FALSE(deletion[0].isInsertion());
    const auto insertion = InlineDiffEngine::segments("", "abc", Whitespace::exact);
    ASSERT_EQ(insertion.size(), 1u);
    EXPECT_TRUE(insertion[0].isInsertion());
}

TEST(InlineDiff, LineCapLooksAtTheFullLines)
{
    const std::string atCap(InlineDiffEngine::maxLineBytes, 'a');
    std::string overCap = atCap + "b";
    EXPECT_FALSE(InlineDiffEngine::compute(atCap, "b", Whitespace::exact).isEmpty());
    EXPECT_FALSE(InlineDiffEngine::segments("b", atCap, Whitespace::exact).empty());
    for (Whitespace rule : allWhitespaceRules) {
        EXPECT_TRUE(InlineDiffEngine::compute(overCap, "b", rule).isEmpty());
        EXPECT_TRUE(InlineDiffEngine::compute("b", overCap, rule).isEmpty());
        EXPECT_TRUE(InlineDiffEngine::segments(overCap, "b", rule).empty());
    }
    // The extra byte is a trailing blank that the rule would drop: still too long.
    const std::string trailing = atCap + " ";
    EXPECT_TRUE(InlineDiffEngine::compute(trailing, "b", Whitespace::ignoreTrailing).isEmpty());
    EXPECT_TRUE(InlineDiffEngine::segments(trailing, "b", Whitespace::ignoreTrailing).empty());
}

// On generated lines: ranges are ordered, non-empty, disjoint, at least one unchanged byte apart
// after merging more than `mergeGap`, inside the line; mapped ranges never cover a removed blank;
// segments are ordered on both sides and never both empty.
TEST(InlineDiff, InvariantsOnGeneratedLines)
{
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    auto next = [&state](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    };
    const char* pieces[] = { "a", "bb", "x1", " ", "\t", "  ", ",", "(", ")", "\xC3\xA9", "=", "_", "foo" };
    auto line = [&] {
        std::string text;
        const auto count = next(12);
        for (std::uint64_t i = 0; i < count; ++i)
            text += pieces[next(std::size(pieces))];
        return text;
    };
    for (int round = 0; round < 400; ++round) {
        const std::string before = line();
        const std::string after = line();
        for (Whitespace rule : allWhitespaceRules) {
            const InlineChange change = InlineDiffEngine::compute(before, after, rule);
            for (const auto& [spans, text] :
                { std::pair { &change.beforeSpans, &before }, { &change.afterSpans, &after } }) {
                for (std::size_t i = 0; i < spans->size(); ++i) {
                    const ByteRange r = (*spans)[i];
                    ASSERT_GT(r.count(), 0);
                    ASSERT_GE(r.lowerBound, 0);
                    ASSERT_LE(r.upperBound, static_cast<std::int64_t>(text->size()));
                    if (i > 0) {
                        ASSERT_GT(r.lowerBound, (*spans)[i - 1].upperBound);
                        if (rule == Whitespace::exact) {
                            ASSERT_GT(r.lowerBound - (*spans)[i - 1].upperBound, InlineDiffEngine::mergeGap);
                        }
                    }
                    if (rule == Whitespace::ignoreAll) {
                        for (auto p = r.lowerBound; p < r.upperBound; ++p) {
                            const char byte = (*text)[static_cast<std::size_t>(p)];
                            ASSERT_TRUE(byte != ' ' && byte != '\t');
                        }
                    }
                }
            }
            const auto segments = InlineDiffEngine::segments(before, after, rule);
            ASSERT_EQ(segments.empty(), change.isEmpty()) << before << " | " << after;
            for (std::size_t i = 0; i < segments.size(); ++i) {
                ASSERT_FALSE(segments[i].before.count() == 0 && segments[i].after.count() == 0);
                ASSERT_LE(segments[i].before.upperBound, static_cast<std::int64_t>(before.size()));
                ASSERT_LE(segments[i].after.upperBound, static_cast<std::int64_t>(after.size()));
                if (i > 0) {
                    ASSERT_LE(segments[i - 1].before.upperBound, segments[i].before.lowerBound);
                    ASSERT_LE(segments[i - 1].after.upperBound, segments[i].after.lowerBound);
                }
            }
        }
    }
}

TEST(InlineDiff, ComputeAllPairsUpToTheShorterList)
{
    const std::vector<std::string_view> before { "a b", "same", "extra" };
    const std::vector<std::string_view> after { "a c", "same" };
    const auto changes = InlineDiffEngine::computeAll(before, after);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], (InlineChange { { { 2, 3 } }, { { 2, 3 } } }));
    EXPECT_TRUE(changes[1].isEmpty());
}

TEST(InlineDiff, HashFollowsEquality)
{
    const InlineChange a { { { 1, 2 } }, {} };
    const InlineChange b { {}, { { 1, 2 } } };
    EXPECT_NE(a, b);
    EXPECT_EQ(std::hash<InlineChange> {}(a), std::hash<InlineChange> {}(InlineChange { { { 1, 2 } }, {} }));
    std::unordered_set<InlineSegment> set { segment({ 0, 0 }, { 0, 3 }), segment({ 0, 0 }, { 0, 3 }),
        segment({ 1, 2 }, { 1, 1 }) };
    EXPECT_EQ(set.size(), 2u);
}

TEST(InlineDiff, ManyDistinctWords)
{
    // Hundreds of distinct tokens: equal words must keep one identity however many there are.
    std::string before;
    std::string after;
    std::int64_t changedAt = 0;
    for (int i = 0; i < 500; ++i) {
        const std::string word = "w" + std::to_string(i) + " ";
        if (i == 250) {
            changedAt = static_cast<std::int64_t>(before.size());
            after += "changed ";
        } else {
            after += word;
        }
        before += word;
    }
    const InlineChange change = InlineDiffEngine::compute(before, after, Whitespace::exact);
    EXPECT_EQ(change.beforeSpans, (Ranges { { changedAt, changedAt + 4 } }));
    EXPECT_EQ(change.afterSpans, (Ranges { { changedAt, changedAt + 7 } }));
}
