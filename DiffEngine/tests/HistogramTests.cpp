#include <gtest/gtest.h>

#include <array>

#include "Histogram.h"
#include "LineDiffTestSupport.h"

using namespace tavlon;

namespace {

std::vector<Token> tokens(std::initializer_list<std::uint32_t> values)
{
    std::vector<Token> result;
    for (std::uint32_t v : values)
        result.push_back(Token { v });
    return result;
}

std::size_t tokenCountOf(const std::vector<Token>& a, const std::vector<Token>& b)
{
    std::uint32_t largest = 0;
    for (Token t : a)
        largest = std::max(largest, t.rawValue);
    for (Token t : b)
        largest = std::max(largest, t.rawValue);
    return largest + 1;
}

Histogram::Anchor anchorOf(const std::vector<Token>& a, const std::vector<Token>& b)
{
    Histogram histogram(a, b, tokenCountOf(a, b), {});
    histogram.indexRange(0, static_cast<std::int64_t>(a.size()));
    return histogram.findAnchor(0, static_cast<std::int64_t>(a.size()), 0, static_cast<std::int64_t>(b.size()));
}

} // namespace

TEST(Histogram, IndexCountsEveryOccurrence)
{
    std::vector<Token> a(70, Token { 0 });
    a.push_back(Token { 1 });
    const std::vector<Token> b { Token { 0 }, Token { 2 } };
    Histogram histogram(a, b, 3, {});
    histogram.indexRange(0, 71);
    EXPECT_EQ(histogram.occurrenceCount(Token { 0 }), 70);
    EXPECT_EQ(histogram.occurrenceCount(Token { 1 }), 1);
    // The only common run is made of the frequent line: the range goes to the Myers fall-back.
    EXPECT_TRUE(histogram.findAnchor(0, 71, 0, 2).fallBack);
    // Reindexing a smaller range resets what the previous indexing touched.
    histogram.indexRange(70, 71);
    EXPECT_EQ(histogram.occurrenceCount(Token { 0 }), 0);
    EXPECT_EQ(histogram.occurrenceCount(Token { 1 }), 1);
}

// Cutting an index short leaves what indexing the shorter range makes: the same counts and the
// same anchors, for cuts at every kind of place in a text whose frequent tokens occur more often
// than a walk visits, so that some of their occurrences are counted but not recorded.
TEST(Histogram, AnIndexCutShortIsTheIndexOfTheShorterRange)
{
    tavlon::testing::FixedRandom random(0x7c07);
    std::vector<Token> a, b;
    for (int i = 0; i < 3000; ++i) {
        a.push_back(Token { static_cast<std::uint32_t>(random.chance(50) ? random.below(3) : 3 + random.below(400)) });
        b.push_back(random.chance(90) ? a.back() : Token { static_cast<std::uint32_t>(random.below(500)) });
    }
    // Runs of a token near the cap of recorded occurrences, where some cuts fall.
    for (std::size_t i = 1000; i < 1070; ++i)
        a[i] = b[i] = Token { 499 };
    const std::size_t tokenCount = 500;
    Histogram cut(a, b, tokenCount, {});
    Histogram fresh(a, b, tokenCount, {});
    for (const auto& [lo, hi, length] : std::vector<std::array<std::int64_t, 3>> { { 0, 3000, 2999 },
             { 0, 3000, 1500 }, { 0, 3000, 1 }, { 100, 2900, 200 }, { 17, 2000, 1983 }, { 990, 1080, 75 },
             { 990, 1080, 74 }, { 1000, 1070, 66 }, { 1000, 1070, 65 }, { 1000, 1070, 64 } }) {
        cut.indexRange(lo, hi);
        cut.truncateIndex(lo, length);
        fresh.indexRange(lo, lo + length);
        for (std::uint32_t t = 0; t < tokenCount; ++t)
            ASSERT_EQ(cut.occurrenceCount(Token { t }), fresh.occurrenceCount(Token { t }))
                << lo << "+" << length << " token " << t;
        EXPECT_EQ(cut.findAnchor(lo, lo + length, lo, 3000), fresh.findAnchor(lo, lo + length, lo, 3000));
        EXPECT_EQ(cut.findAnchor(lo, lo + length, 0, lo + length), fresh.findAnchor(lo, lo + length, 0, lo + length));
        EXPECT_EQ(cut.findAnchor(lo, lo + length, 1000, 1070), fresh.findAnchor(lo, lo + length, 1000, 1070));
    }
}

TEST(Histogram, AnchorChoice)
{
    struct Case {
        const char* name;
        std::vector<Token> before, after;
        Histogram::Anchor expected;
    };
    const Case cases[] = {
        { "no common line", tokens({ 1, 2 }), tokens({ 3, 4 }), { 0, 0, 0, false } },
        { "longest rare run", tokens({ 1, 2, 3, 9, 4, 5 }), tokens({ 9, 1, 2, 3, 8 }), { 0, 1, 3, false } },
        // Two runs of length 1 and rarity 1: the first found stays, wherever the second lies.
        { "the first found wins a tie", tokens({ 1, 2 }), tokens({ 1, 7, 8, 2, 6 }), { 0, 0, 1, false } },
        { "the first found wins a tie nearer the end", tokens({ 1, 2 }), tokens({ 7, 1, 8, 2, 6 }), { 0, 1, 1, false } },
        // A longer run of rarity 2 is replaced by a shorter run of rarity 1 found later.
        { "rarer beats longer", tokens({ 5, 6, 5, 6, 3 }), tokens({ 5, 6, 9, 3 }), { 4, 3, 1, false } },
        // After the one-line run 1 (before 0, after 1) the walk goes on at the next occurrence past
        // that run in the before range, 1 at before 2, whose run 1 1 is longer.
        { "the walk resumes past the run's end in the before range", tokens({ 1, 2, 1, 1 }), tokens({ 3, 1, 1 }),
            { 2, 1, 2, false } },
        { "the walk resumes past the run's end, a later copy", tokens({ 1, 2, 2, 1 }), tokens({ 3, 2, 1 }),
            { 2, 1, 2, false } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(anchorOf(c.before, c.after), c.expected) << c.name;
}

TEST(Histogram, OnceRarityIsOneFrequentLinesStartNoRun)
{
    // The rare 3 sets the best rarity to 1; the later, longer run 5 6 5 6 (rarity 2) is not looked at.
    const auto anchor = anchorOf(tokens({ 3, 5, 6, 5, 6 }), tokens({ 3, 9, 5, 6, 5, 6 }));
    EXPECT_EQ(anchor, (Histogram::Anchor { 0, 0, 1, false }));
}

TEST(Histogram, DiffRangeFlags)
{
    struct Case {
        const char* name;
        std::vector<Token> before, after;
        std::vector<std::uint8_t> beforeFlags, afterFlags;
        bool cancelled;
    };
    const Case cases[] = {
        { "nothing in common, no Myers", tokens({ 1, 2 }), tokens({ 3, 4, 5 }), { 1, 1 }, { 1, 1, 1 }, false },
        { "edit around an anchor", tokens({ 1, 2, 3, 4 }), tokens({ 1, 9, 3, 4 }), { 0, 1, 0, 0 }, { 0, 1, 0, 0 },
            false },
        // All is marked but the lines the ranges start and end with on both sides.
        { "cancelled from the start", tokens({ 1, 2, 4, 3 }), tokens({ 1, 4, 2, 3 }), { 0, 1, 1, 0 }, { 0, 1, 1, 0 },
            true },
    };
    for (const Case& c : cases) {
        Histogram histogram(
            c.before, c.after, tokenCountOf(c.before, c.after), [cancelled = c.cancelled] { return cancelled; });
        std::vector<std::uint8_t> fa(c.before.size(), 0), fb(c.after.size(), 0);
        histogram.diffRange(
            0, static_cast<std::int64_t>(c.before.size()), 0, static_cast<std::int64_t>(c.after.size()), fa, fb);
        EXPECT_EQ(fa, c.beforeFlags) << c.name;
        EXPECT_EQ(fb, c.afterFlags) << c.name;
    }
}

// A line that occurs 64 times in the before range still anchors; one more and a single line of it
// is too frequent, and so is a longer run made only of it.
TEST(Histogram, AnchorsOnLinesUpToSixtyFourOccurrences)
{
    struct Case {
        std::size_t copies;
        std::vector<Token> after;
        Histogram::Anchor expected;
    };
    const Case cases[] = {
        { 64, tokens({ 0, 2 }), { 0, 0, 1, false } },
        { 65, tokens({ 0, 2 }), { 0, 0, 0, true } },
        { 65, tokens({ 0, 0, 2 }), { 0, 0, 0, true } },
        // A rare line anchors the run of frequent lines around it.
        { 200, tokens({ 0, 0, 1, 2 }), { 198, 0, 3, false } },
    };
    for (const Case& c : cases) {
        std::vector<Token> before(c.copies, Token { 0 });
        before.push_back(Token { 1 });
        Histogram histogram(before, c.after, 3, {});
        histogram.indexRange(0, static_cast<std::int64_t>(before.size()));
        EXPECT_EQ(histogram.findAnchor(0, static_cast<std::int64_t>(before.size()), 0,
                      static_cast<std::int64_t>(c.after.size())),
            c.expected)
            << c.copies << " copies";
    }
}

TEST(Histogram, FrequentLinesFallBackToMyers)
{
    // 70 copies of one line on each side with one insertion: Myers finds the single insertion.
    std::vector<Token> a(70, Token { 0 });
    std::vector<Token> b(70, Token { 0 });
    b.insert(b.begin() + 35, Token { 1 });
    Histogram histogram(a, b, 2, {});
    std::vector<std::uint8_t> fa(a.size(), 0), fb(b.size(), 0);
    histogram.diffRange(0, 70, 0, 71, fa, fb);
    EXPECT_EQ(std::count(fa.begin(), fa.end(), 1), 0);
    EXPECT_EQ(std::count(fb.begin(), fb.end(), 1), 1);
}
