#include <gtest/gtest.h>

#include "Myers.h"

using namespace tavlon;
using Preprocess::Occurrence;

namespace {

std::vector<Token> tokens(std::initializer_list<std::uint32_t> values)
{
    std::vector<Token> result;
    for (std::uint32_t v : values)
        result.push_back(Token { v });
    return result;
}

struct Flags {
    std::vector<std::uint8_t> before, after;
};

Flags diff(const std::vector<Token>& a, const std::vector<Token>& b, const std::function<bool()>& cancelled = {})
{
    Flags flags { std::vector<std::uint8_t>(a.size(), 0), std::vector<std::uint8_t>(b.size(), 0) };
    Myers::diffRange(a, 0, static_cast<std::int64_t>(a.size()), b, 0, static_cast<std::int64_t>(b.size()), flags.before,
        flags.after, cancelled);
    return flags;
}

} // namespace

TEST(Myers, EquivalenceAndCostLimits)
{
    // The square root is rounded up to a power of two: 2^k for n from 4^(k-1) to 4^k - 1.
    struct Case {
        std::int64_t lines, limit;
    };
    for (const Case c : { Case { 0, 1 }, Case { 1, 2 }, Case { 3, 2 }, Case { 4, 4 }, Case { 15, 4 }, Case { 16, 8 },
             Case { 1000, 32 }, Case { 262143, 512 }, Case { 262144, 1024 }, Case { 2000000, 1024 } })
        EXPECT_EQ(Preprocess::equivalenceLimit(c.lines), c.limit) << c.lines;
    EXPECT_EQ(Myers::costLimit(1000), 256);
    EXPECT_EQ(Myers::costLimit(65532), 256);
    EXPECT_EQ(Myers::costLimit(65533), 512);
    EXPECT_EQ(Myers::costLimit(100000), 512);
}

TEST(Myers, SurroundedByDiscards)
{
    constexpr auto N = Occurrence::none;
    constexpr auto S = Occurrence::some;
    constexpr auto C = Occurrence::common;
    struct Case {
        std::vector<Occurrence> occurrences;
        std::size_t position;
        bool expected;
    };
    // The line itself counts as a `common` line on both sides: 3 × (1 + 1) = 6 against the `none` lines.
    const Case cases[] = {
        { { C, N, N }, 0, false }, // position 0 is always kept
        { { N, S, C, N }, 2, false }, // a `some` line ends the backward look before any `none`
        { { N, N, N, N, C, N, N, N }, 4, true }, // 6 < 7
        { { N, N, N, C, N, N, N }, 3, false }, // 6 ≥ 6
        { { N, N, N, N, C, C, N, N, N }, 4, false }, // 9 ≥ 7: one more `common` line ahead
        { { N, N, N, N, N, N, C, S, N }, 6, false }, // nothing unmatched ahead before the `some`
    };
    for (const Case& c : cases)
        EXPECT_EQ(Preprocess::isSurroundedByDiscards(c.occurrences, c.position), c.expected) << c.position;

    // Each look reaches 100 lines: 100 `none` lines each way within reach outweigh the line
    // (6 < 200), and the `common` lines beyond them do not count.
    std::vector<Occurrence> far(401, C);
    std::fill(far.begin() + 100, far.begin() + 200, N);
    std::fill(far.begin() + 201, far.begin() + 301, N);
    EXPECT_TRUE(Preprocess::isSurroundedByDiscards(far, 200));
}

TEST(Myers, LinesWithoutMatchesAreDiscardedWithoutBisection)
{
    // One line against one different line: both flagged.
    const Flags single = diff(tokens({ 1 }), tokens({ 2 }));
    EXPECT_EQ(single.before, (std::vector<std::uint8_t> { 1 }));
    EXPECT_EQ(single.after, (std::vector<std::uint8_t> { 1 }));
    // Before lines that occur nowhere in the after range are all flagged.
    const Flags none = diff(tokens({ 1, 2, 3 }), tokens({ 4, 5 }));
    EXPECT_EQ(none.before, (std::vector<std::uint8_t> { 1, 1, 1 }));
    EXPECT_EQ(none.after, (std::vector<std::uint8_t> { 1, 1 }));
}

TEST(Myers, FindsAShortestEditOnSmallInputs)
{
    const Flags flags = diff(tokens({ 1, 2, 3, 4, 5, 6 }), tokens({ 1, 3, 4, 7, 5, 6 }));
    EXPECT_EQ(flags.before, (std::vector<std::uint8_t> { 0, 1, 0, 0, 0, 0 }));
    EXPECT_EQ(flags.after, (std::vector<std::uint8_t> { 0, 0, 0, 1, 0, 0 }));
}

TEST(Myers, CancelledFromTheStartFlagsDiscardsAndTheKeptMiddle)
{
    // Kept lists: 1 2 3 9 and 1 3 2 9 (7 and 8 have no match); their common head (1) and tail (9)
    // stay unchanged, everything else is flagged.
    const Flags flags = diff(tokens({ 1, 7, 2, 3, 9 }), tokens({ 1, 3, 2, 8, 9 }), [] { return true; });
    EXPECT_EQ(flags.before, (std::vector<std::uint8_t> { 0, 1, 1, 1, 0 }));
    EXPECT_EQ(flags.after, (std::vector<std::uint8_t> { 0, 1, 1, 1, 0 }));
}

TEST(Myers, IdVariant)
{
    const std::vector<std::int64_t> a { 1, 2, 3 };
    const std::vector<std::int64_t> b { 1, 2, 4 };
    std::vector<std::uint8_t> fa(3, 0), fb(3, 0);
    Myers::splitIds(a, 0, 3, b, 0, 3, fa, fb, 256);
    EXPECT_EQ(fa, (std::vector<std::uint8_t> { 0, 0, 1 }));
    EXPECT_EQ(fb, (std::vector<std::uint8_t> { 0, 0, 1 }));
    // One id against another: the searches meet after the before id, which settles both parts.
    const Myers::SplitPoint single
        = Myers::bisectIds(std::vector<std::int64_t> { 3 }, 0, 1, std::vector<std::int64_t> { 4 }, 0, 1, 256);
    EXPECT_EQ(std::tuple(single.x, single.y, single.gaveUp, single.minimalBefore, single.minimalAfter),
        std::tuple(1, 0, false, true, true));

    const std::vector<std::int64_t> words { 10, 20, 30, 40, 50 };
    const std::vector<std::int64_t> edited { 10, 30, 40, 45, 50 };
    std::vector<std::uint8_t> fw(5, 0), fe(5, 0);
    Myers::splitIds(words, 0, 5, edited, 0, 5, fw, fe, 256);
    EXPECT_EQ(fw, (std::vector<std::uint8_t> { 0, 1, 0, 0, 0 }));
    EXPECT_EQ(fe, (std::vector<std::uint8_t> { 0, 0, 0, 1, 0 }));
}

TEST(Myers, CostLimitBoundsWorkOnVeryDifferentInputs)
{
    // Two long ranges sharing lines in scrambled order: the capped search still ends with a
    // consistent result (equal numbers of unchanged lines on both sides).
    std::vector<Token> a, b;
    for (std::uint32_t i = 0; i < 4000; ++i) {
        a.push_back(Token { i % 50 });
        b.push_back(Token { (i * 7 + 3) % 50 });
    }
    const Flags flags = diff(a, b);
    const auto unchanged = [](const std::vector<std::uint8_t>& f) { return std::count(f.begin(), f.end(), 0); };
    EXPECT_EQ(unchanged(flags.before), unchanged(flags.after));
    EXPECT_GT(unchanged(flags.before), 0);
}
