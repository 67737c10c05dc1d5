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

TEST(Histogram, IndexRecordsAtMostSixtyFourOccurrences)
{
    std::vector<Token> a(70, Token { 0 });
    a.push_back(Token { 1 });
    const std::vector<Token> b { Token { 0 }, Token { 2 } };
    Histogram histogram(a, b, 3, {});
    histogram.indexRange(0, 71);
    EXPECT_EQ(histogram.recordedCount(Token { 0 }), 64);
    EXPECT_EQ(histogram.recordedCount(Token { 1 }), 1);
    // The only common run is made of the frequent line: the range goes to the Myers fall-back.
    EXPECT_TRUE(histogram.findAnchor(0, 71, 0, 2).fallBack);
    // Reindexing a smaller range resets what the previous indexing touched.
    histogram.indexRange(70, 71);
    EXPECT_EQ(histogram.recordedCount(Token { 0 }), 0);
    EXPECT_EQ(histogram.recordedCount(Token { 1 }), 1);
}

// Cutting an index short leaves what indexing the shorter range makes: the same counts (capped at
// 64 occurrences, which are always a token's first ones) and the same anchors, for cuts at every
// kind of place in a text whose frequent tokens pass the cap.
TEST(Histogram, AnIndexCutShortIsTheIndexOfTheShorterRange)
{
    tavlon::testing::FixedRandom random(0x7c07);
    std::vector<Token> a, b;
    for (int i = 0; i < 3000; ++i) {
        a.push_back(Token { static_cast<std::uint32_t>(random.chance(50) ? random.below(3) : 3 + random.below(400)) });
        b.push_back(random.chance(90) ? a.back() : Token { static_cast<std::uint32_t>(random.below(500)) });
    }
    const std::size_t tokenCount = 500;
    Histogram cut(a, b, tokenCount, {});
    Histogram fresh(a, b, tokenCount, {});
    for (const auto& [lo, hi, length] : std::vector<std::array<std::int64_t, 3>> {
             { 0, 3000, 2999 }, { 0, 3000, 1500 }, { 0, 3000, 1 }, { 100, 2900, 200 }, { 17, 2000, 1983 } }) {
        cut.indexRange(lo, hi);
        cut.truncateIndex(lo, length);
        fresh.indexRange(lo, lo + length);
        for (std::uint32_t t = 0; t < tokenCount; ++t)
            ASSERT_EQ(cut.recordedCount(Token { t }), fresh.recordedCount(Token { t })) << lo << "+" << length << " token " << t;
        EXPECT_EQ(cut.findAnchor(lo, lo + length, lo, 3000), fresh.findAnchor(lo, lo + length, lo, 3000));
        EXPECT_EQ(cut.findAnchor(lo, lo + length, 0, lo + length), fresh.findAnchor(lo, lo + length, 0, lo + length));
    }
    EXPECT_EQ(fresh.recordedCount(Token { 0 }), 64); // the cap was reached where the cut kept much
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
        { "cancelled from the start", tokens({ 1, 2, 3 }), tokens({ 1, 3 }), { 1, 1, 1 }, { 1, 1 }, true },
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
