#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

namespace {

// Numbers below a bound, the same sequence every run (xorshift).
struct XorShift {
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    std::uint64_t operator()(std::uint64_t bound)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    }
};

} // namespace

// On generated lines: ranges are ordered, non-empty, disjoint, at least one unchanged byte apart
// after merging more than `mergeGap`, inside the line; mapped ranges never cover a removed blank;
// segments are ordered on both sides and never both empty.
TEST(InlineDiff, InvariantsOnGeneratedLines)
{
    XorShift next;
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

namespace {

// `count` minified JSON records, one line; the records in `changed` get another score and name.
std::string minifiedRecords(int count, std::initializer_list<int> changed = {}, const char* blank = "")
{
    std::string line = "[";
    for (int i = 0; i < count; ++i) {
        const bool isChanged = std::find(changed.begin(), changed.end(), i) != changed.end();
        line += (i > 0 ? std::string(",") + blank : std::string());
        line += "{\"id\":" + std::to_string(i) + ",\"name\":\"" + (isChanged ? "changed " : "") + "record "
            + std::to_string(i) + "\"," + blank + "\"score\":" + std::to_string(isChanged ? -1 : i * 7 % 1000)
            + ",\"tags\":[\"a\",\"b\"]}";
    }
    return line + "]";
}

// Where the text of record `index` starts in a line of `minifiedRecords`.
std::int64_t recordAt(const std::string& line, int index)
{
    return static_cast<std::int64_t>(line.find("{\"id\":" + std::to_string(index) + ","));
}

bool covers(const std::vector<ByteRange>& ranges, std::int64_t from, std::int64_t to)
{
    return std::any_of(ranges.begin(), ranges.end(),
        [&](const ByteRange& range) { return range.lowerBound <= from && range.upperBound >= to; });
}

} // namespace

// A minified file's one line of thousands of records, two of them changed far apart: the
// comparison by chunks finds each changed record's changed words, and nothing else.
TEST(InlineDiff, ChunksOfALongLineFindTheChangedRecords)
{
    const int count = 20000; // over a megabyte: far past the word-by-word limit
    const std::string before = minifiedRecords(count);
    const std::string after = minifiedRecords(count, { 5000, 15000 });
    ASSERT_GT(static_cast<std::int64_t>(before.size()), 10 * InlineDiffEngine::maxLineBytes);
    for (Whitespace rule : allWhitespaceRules) {
        const auto segments = InlineDiffEngine::chunkedSegments(before, after, rule);
        const InlineChange change = InlineDiffEngine::changeOf(segments);
        ASSERT_EQ(change.afterSpans.size(), 4u);
        for (int record : { 5000, 15000 }) {
            // The added word before the name and the new score: small ranges inside the record.
            const std::int64_t at = recordAt(after, record);
            const std::int64_t name = static_cast<std::int64_t>(after.find("changed record", static_cast<std::size_t>(at)));
            EXPECT_TRUE(covers(change.afterSpans, name, name + 7)) << record;
            const std::int64_t score = static_cast<std::int64_t>(after.find("-1", static_cast<std::size_t>(at)));
            EXPECT_TRUE(covers(change.afterSpans, score, score + 2)) << record;
            const std::int64_t was = recordAt(before, record);
            const std::int64_t oldScore
                = static_cast<std::int64_t>(before.find("\"score\":", static_cast<std::size_t>(was))) + 8;
            EXPECT_TRUE(covers(change.beforeSpans, oldScore, oldScore + 1)) << record;
        }
        for (const ByteRange& range : change.afterSpans)
            EXPECT_LT(range.count(), 24);
        // The added word is an insertion: a caret on the before side. (Without its blanks, under
        // `ignoreAll`, it joins the next word, which then changed.)
        if (rule != Whitespace::ignoreAll) {
            EXPECT_EQ(std::count_if(segments.begin(), segments.end(), [](const InlineSegment& s) { return s.isInsertion(); }), 2);
        }
    }
}

// Insertions, deletions and blanks in long lines, and what each rule makes of them.
TEST(InlineDiff, ChunksOfLongLinesEdgeCases)
{
    const std::string base = minifiedRecords(8000);
    const std::int64_t middle = recordAt(base, 4000);
    const std::string extra = "{\"id\":-5,\"name\":\"new\"},";
    std::string inserted = base;
    inserted.insert(static_cast<std::size_t>(middle), extra);
    const auto extraSize = static_cast<std::int64_t>(extra.size());
    struct Case {
        const char* name;
        std::string before, after;
        Whitespace rule;
        std::vector<InlineSegment> segments;
    };
    const std::string spaced = minifiedRecords(8000, {}, " ");
    const Case cases[] = {
        { "the same line", base, base, Whitespace::exact, {} },
        { "blanks between records", base, spaced, Whitespace::ignoreAll, {} },
        { "trailing blanks", base + "  \t", base, Whitespace::ignoreTrailing, {} },
        { "trailing blanks, exact", base + "  ", base,
            Whitespace::exact, { segment({ std::int64_t(base.size()), std::int64_t(base.size()) + 2 }, { std::int64_t(base.size()), std::int64_t(base.size()) }) } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(InlineDiffEngine::chunkedSegments(c.before, c.after, c.rule), c.segments) << c.name;
    // A record inserted or removed is one insertion or deletion of its bytes (where the equal
    // bytes around it let it slide, anywhere they allow).
    const auto inserts = InlineDiffEngine::chunkedSegments(base, inserted, Whitespace::exact);
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_TRUE(inserts[0].isInsertion());
    EXPECT_EQ(inserts[0].after.count(), extraSize);
    EXPECT_EQ(std::string(inserted).erase(static_cast<std::size_t>(inserts[0].after.lowerBound), extra.size()), base);
    const auto removes = InlineDiffEngine::chunkedSegments(inserted, base, Whitespace::exact);
    ASSERT_EQ(removes.size(), 1u);
    EXPECT_TRUE(removes[0].isDeletion());
    EXPECT_EQ(removes[0].before.count(), extraSize);
    EXPECT_LE(std::abs(removes[0].before.lowerBound - middle), 8);
    // Under the exact rule the blanks between records are changes, compared by words in windows
    // cut at the same fraction of both lines: nearly every one is marked, as an insertion of itself
    // alone (where a window's edge falls the words around may go with it).
    const auto blanks = InlineDiffEngine::chunkedSegments(base, spaced, Whitespace::exact);
    const InlineChange marked = InlineDiffEngine::changeOf(blanks);
    std::int64_t blankCount = 0;
    std::int64_t markedCount = 0;
    // The blanks put in after commas (the names hold one of their own).
    for (std::size_t at = spaced.find(", "); at != std::string::npos; at = spaced.find(", ", at + 1)) {
        ++at;
        ++blankCount;
        markedCount += covers(marked.afterSpans, std::int64_t(at), std::int64_t(at) + 1) ? 1 : 0;
    }
    EXPECT_GT(markedCount, blankCount * 99 / 100);
    const auto alone = std::count_if(blanks.begin(), blanks.end(), [&](const InlineSegment& s) {
        return s.isInsertion() && s.after.count() == 1 && spaced[std::size_t(s.after.lowerBound)] == ' ';
    });
    EXPECT_GT(alone, blankCount * 95 / 100);
}

// A line that differs only in a short stretch is compared word by word there, as a short line is:
// the same segments as the stretch alone gives, moved to where it stands.
TEST(InlineDiff, ALongLineWithOneShortChangeComparesItByWords)
{
    const std::string prefix = minifiedRecords(3000) + ",";
    const std::string suffix = "," + minifiedRecords(3000);
    ASSERT_GT(static_cast<std::int64_t>(prefix.size()), InlineDiffEngine::maxLineBytes);
    const auto offset = static_cast<std::int64_t>(prefix.size());
    const std::pair<std::string, std::string> cores[] = {
        { "let total = count + 1", "let sum = count + 2" },
        { "foo(a,b)", "foo(x,y)" },
        { "na\xC3\xAFve word", "naive word" },
        { "", "inserted words" },
        { "removed words", "" },
    };
    for (const auto& [a, b] : cores) {
        std::vector<InlineSegment> expected = InlineDiffEngine::segments(a, b, Whitespace::exact);
        for (InlineSegment& s : expected)
            s = segment({ s.before.lowerBound + offset, s.before.upperBound + offset },
                { s.after.lowerBound + offset, s.after.upperBound + offset });
        EXPECT_EQ(InlineDiffEngine::chunkedSegments(prefix + a + suffix, prefix + b + suffix, Whitespace::exact), expected)
            << a << " | " << b;
    }
}

// Runs without punctuation or blanks (encoded data) are cut where their bytes say, so one byte
// inserted in the middle of a long run shows as a short change, not as the rest of the line.
TEST(InlineDiff, ChunksOfARunWithoutPunctuationMeetAgainAfterAnInsertion)
{
    XorShift next { 0x2545f4914f6cdd1dULL };
    std::string before;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 600000; ++i)
        before += alphabet[next(64)];
    // Two bytes apart in the middle, so the common start and end leave a long stretch between.
    std::string after = before;
    after.insert(200000, "x");
    after[400000] = after[400000] == 'y' ? 'z' : 'y';
    const InlineChange change = InlineDiffEngine::changeOf(InlineDiffEngine::chunkedSegments(before, after, Whitespace::exact));
    ASSERT_FALSE(change.afterSpans.empty());
    std::int64_t marked = 0;
    for (const ByteRange& range : change.afterSpans)
        marked += range.count();
    EXPECT_LT(marked, 20000);
    EXPECT_TRUE(covers(change.afterSpans, 200000, 200001));
    EXPECT_TRUE(covers(change.afterSpans, 400000, 400001));
}

// Chunks never split a UTF-8 character, and the segments stay ordered and inside the lines, also
// where two long lines have nothing in common.
TEST(InlineDiff, ChunksOfUnrelatedLongLinesStayWellFormed)
{
    XorShift next;
    const char* pieces[] = { "a", "bb", " ", ",", "\xC3\xA9", "\xE2\x82\xAC", "{", "}", "xyz", "\xF0\x9F\x98\x80" };
    auto line = [&](std::size_t bytes) {
        std::string text;
        while (text.size() < bytes)
            text += pieces[next(std::size(pieces))];
        return text;
    };
    const std::string before = line(160000);
    const std::string after = line(130000);
    const auto startsCharacter = [](const std::string& text, std::int64_t at) {
        return at == static_cast<std::int64_t>(text.size()) || (static_cast<unsigned char>(text[static_cast<std::size_t>(at)]) & 0xC0) != 0x80;
    };
    for (Whitespace rule : allWhitespaceRules) {
        const auto segments = InlineDiffEngine::chunkedSegments(before, after, rule);
        ASSERT_FALSE(segments.empty());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const InlineSegment& s = segments[i];
            ASSERT_FALSE(s.before.count() == 0 && s.after.count() == 0);
            ASSERT_LE(s.before.upperBound, static_cast<std::int64_t>(before.size()));
            ASSERT_LE(s.after.upperBound, static_cast<std::int64_t>(after.size()));
            ASSERT_TRUE(startsCharacter(before, s.before.lowerBound) && startsCharacter(before, s.before.upperBound));
            ASSERT_TRUE(startsCharacter(after, s.after.lowerBound) && startsCharacter(after, s.after.upperBound));
            if (i > 0) {
                ASSERT_LE(segments[i - 1].before.upperBound, s.before.lowerBound);
                ASSERT_LE(segments[i - 1].after.upperBound, s.after.lowerBound);
            }
        }
    }
}
