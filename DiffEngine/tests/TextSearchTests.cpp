#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>

#include "TextSearch.h"

using namespace tavlon;

namespace tavlon {
void PrintTo(const SearchRange& range, std::ostream* out)
{
    *out << '(' << range.location << ", " << range.length << ')';
}
} // namespace tavlon

namespace {

const SearchOptions literal { .caseSensitive = true };
const SearchOptions literalAnyCase {};
const SearchOptions wholeWord { .caseSensitive = true, .wholeWord = true };
const SearchOptions regex { .caseSensitive = true, .regularExpression = true };
const SearchOptions regexAnyCase { .regularExpression = true };
const SearchOptions regexWholeWord { .caseSensitive = true, .wholeWord = true, .regularExpression = true };

std::vector<SearchRange> matches(std::u16string_view pattern, std::u16string_view text, const SearchOptions& options)
{
    const TextSearch::Result result = TextSearch::find(pattern, text, options, TextSearch::matchLimit, {});
    EXPECT_FALSE(result.isTruncated);
    return result.ranges;
}

std::u16string repeated(std::u16string_view piece, int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(TextSearch, FindsMatches)
{
    struct Case {
        std::u16string pattern, text;
        SearchOptions options;
        std::vector<SearchRange> ranges;
    };
    const Case cases[] = {
        // Literal occurrences never overlap.
        { u"aa", u"aaaa", literal, { { 0, 2 }, { 2, 2 } } },
        { u"ab", u"AB xab", literalAnyCase, { { 0, 2 }, { 4, 2 } } },
        { u"ab", u"AB xab", literal, { { 4, 2 } } },
        { u"\u00C9T\u00C9", u"l'\u00E9t\u00E9", literalAnyCase, { { 2, 3 } } },
        // Case folding of an astral letter (DESERET CAPITAL LONG I / SMALL LONG I) keeps positions.
        { u"\U00010400x", u"a\U00010428X", literalAnyCase, { { 1, 3 } } },
        // Whole word: "concat" has a letter before, "cat_1" an underscore after.
        { u"cat", u"cat concat cat_1 cat.", wholeWord, { { 0, 3 }, { 17, 3 } } },
        // Marks and digits are word characters too.
        { u"e", u"e\u0301 e1 e", wholeWord, { { 6, 1 } } },
        // Surrogate halves are not word characters; an emoji counts two units.
        { u"cat", u"\U0001F600cat", wholeWord, { { 2, 3 } } },
        { u"x", u"\U0001F600x", literal, { { 2, 1 } } },
        { u"x", u"\U0001F600x", regex, { { 2, 1 } } },
        // Literal search does not treat the pattern as an expression.
        { u"(", u"f(x)", literal, { { 1, 1 } } },
        { u"a.c", u"abc a.c", literal, { { 4, 3 } } },
        // Empty matches of x* are dropped.
        { u"x*", u"axxb", regex, { { 1, 2 } } },
        // Anchors match at every line.
        { u"^b", u"b\nab\nb", regex, { { 0, 1 }, { 5, 1 } } },
        { u"b$", u"ab\nb", regex, { { 1, 1 }, { 3, 1 } } },
        { u"AB", u"ab Ab", regexAnyCase, { { 0, 2 }, { 3, 2 } } },
        { u"AB", u"ab Ab", regex, {} },
        // Whole word wraps the expression in word boundaries.
        { u"a|b", u"ab", regexWholeWord, {} },
        { u"a|b", u"a b", regexWholeWord, { { 0, 1 }, { 2, 1 } } },
        { u"\\d+", u"a1 22 b333", regex, { { 1, 1 }, { 3, 2 }, { 7, 3 } } },
        { u"(", u"f(x)", regex, {} },
        { u"", u"text", literal, {} },
        { u"", u"text", regex, {} },
        { u"t", u"", literal, {} },
        { u"t", u"", regex, {} },
        { u"long", u"lon", literal, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches(c.pattern, c.text, c.options), c.ranges)
            << std::string(c.pattern.begin(), c.pattern.end()) << " regex " << c.options.regularExpression;
}

TEST(TextSearch, LimitTruncatesOnlyWhenMoreMatchesExist)
{
    for (const SearchOptions& options : { literal, regex }) {
        const auto three = TextSearch::find(u"ab", u"ab ab ab", options, 2, {});
        EXPECT_EQ(three.ranges, (std::vector<SearchRange> { { 0, 2 }, { 3, 2 } }));
        EXPECT_TRUE(three.isTruncated);

        const auto two = TextSearch::find(u"ab", u"ab ab", options, 2, {});
        EXPECT_EQ(two.ranges.size(), 2u);
        EXPECT_FALSE(two.isTruncated);

        for (std::int64_t limit : { 0, -1 })
            EXPECT_EQ(TextSearch::find(u"ab", u"ab ab", options, limit, {}), TextSearch::Result::empty);
    }
    // Occurrences past the limit that the whole-word test rejects do not count.
    const auto rejected = TextSearch::find(u"cat", u"cat concat", wholeWord, 1, {});
    EXPECT_EQ(rejected.ranges.size(), 1u);
    EXPECT_FALSE(rejected.isTruncated);
    // Nor do empty matches past the limit.
    const auto empties = TextSearch::find(u"x*", u"xx--", regex, 1, {});
    EXPECT_EQ(empties.ranges.size(), 1u);
    EXPECT_FALSE(empties.isTruncated);
}

TEST(TextSearch, CancellationIsPolledEvery256Steps)
{
    const std::u16string text = repeated(u"ab ", 1000);
    for (const SearchOptions& options : { literal, regex }) {
        int calls = 0;
        const auto cancelled = TextSearch::find(u"ab", text, options, TextSearch::matchLimit, [&calls] {
            ++calls;
            return true;
        });
        EXPECT_EQ(cancelled.ranges.size(), 255u);
        EXPECT_FALSE(cancelled.isTruncated);
        EXPECT_EQ(calls, 1);

        calls = 0;
        const auto full = TextSearch::find(u"ab", text, options, TextSearch::matchLimit, [&calls] {
            ++calls;
            return false;
        });
        EXPECT_EQ(full.ranges.size(), 1000u);
        EXPECT_EQ(calls, 3);
    }
}

TEST(TextSearch, CancellationStopsARunawayExpression)
{
    // Nested quantifiers on a text that almost matches backtrack exponentially.
    const std::u16string text = repeated(u"a", 40) + u"!";
    std::atomic<int> calls = 0;
    const auto result
        = TextSearch::find(u"(a+)+$", text, regex, TextSearch::matchLimit, [&calls] { return ++calls > 2; });
    EXPECT_EQ(result, TextSearch::Result::empty);
    EXPECT_GT(calls.load(), 2);
}

TEST(TextSearch, ValidPatterns)
{
    EXPECT_TRUE(TextSearch::isValidPattern(u"(", literal));
    EXPECT_TRUE(TextSearch::isValidPattern(u"", regex));
    EXPECT_TRUE(TextSearch::isValidPattern(u"a(b|c)*", regex));
    EXPECT_FALSE(TextSearch::isValidPattern(u"(", regex));
    EXPECT_FALSE(TextSearch::isValidPattern(u"[a-", regexAnyCase));
    // The whole-word wrapping is part of what is compiled.
    EXPECT_FALSE(TextSearch::isValidPattern(u"a)(b", regex));
    EXPECT_TRUE(TextSearch::isValidPattern(u"a)(b", regexWholeWord));
}

// A case-blind search over a long text (folded a stretch at a time) finds exactly what a
// case-sensitive search of the lower-case pattern finds in the text written in lower case: matches
// across every stretch's end, surrogate pairs that fold (U+10400 → U+10428) wherever they fall, a
// sign that folds to an ASCII letter (KELVIN SIGN → k), a lone lead surrogate left as it is.
TEST(TextSearch, CaseBlindSearchOfALongTextFindsWhatTheLowerCaseTextHas)
{
    struct Unit {
        std::u16string mixed;
        std::u16string lower;
    };
    const std::vector<Unit> alphabet = {
        { u"a", u"a" }, { u"A", u"a" }, { u"b", u"b" }, { u"B", u"b" }, { u" ", u" " }, { u"k", u"k" },
        { u"\u212A", u"k" }, { u"\U00010400", u"\U00010428" }, { u"\U00010428", u"\U00010428" },
        { std::u16string(1, char16_t(0xD801)), std::u16string(1, char16_t(0xD801)) },
    };
    std::minstd_rand random(47); // a fixed random start: the same text every run
    std::u16string mixed;
    std::u16string lower;
    while (mixed.size() < 300000) {
        const Unit& unit = alphabet[random() % alphabet.size()];
        mixed += unit.mixed;
        lower += unit.lower;
    }
    ASSERT_EQ(mixed.size(), lower.size());

    const std::u16string_view patterns[] = { u"ab", u"Ab a", u"\U00010400", u"\U00010428B", u"k", u"\u212Aa",
        u"a\U00010400b A", std::u16string_view(u"\xD801\U00010400", 3) };
    for (const std::u16string_view pattern : patterns) {
        std::u16string lowerPattern;
        for (const char16_t unit : pattern) {
            if (unit >= u'A' && unit <= u'Z')
                lowerPattern += char16_t(unit + 32);
            else if (unit == u'\u212A')
                lowerPattern += u'k';
            else
                lowerPattern += unit;
        }
        // U+10400 is D801 DC00; its lower case U+10428 is D801 DC28.
        for (std::size_t i = 1; i < lowerPattern.size(); ++i)
            if (lowerPattern[i - 1] == 0xD801 && lowerPattern[i] == 0xDC00)
                lowerPattern[i] = 0xDC28;
        std::vector<SearchRange> expected;
        for (std::size_t at = lower.find(lowerPattern); at != std::u16string::npos;
             at = lower.find(lowerPattern, at + lowerPattern.size()))
            expected.push_back({ static_cast<std::int64_t>(at), static_cast<std::int64_t>(lowerPattern.size()) });
        const TextSearch::Result found = TextSearch::find(pattern, mixed, literalAnyCase, 1000000, {});
        EXPECT_GT(expected.size(), 10u) << "a pattern the text must hold often";
        EXPECT_EQ(found.ranges, expected) << "pattern of " << pattern.size() << " units";
    }
}
