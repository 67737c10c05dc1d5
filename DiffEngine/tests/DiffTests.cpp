#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "Diff.h"
#include "LineDiffTestSupport.h"
#include "LineInterner.h"

using namespace tavlon;
using tavlon::testing::FixedRandom;
using tavlon::testing::textOf;
using Algorithm = DiffEngine::Algorithm;
using Whitespace = DiffOptions::Whitespace;

namespace {

std::vector<DiffHunk> hunksOf(std::string_view before, std::string_view after, Algorithm algorithm,
    Whitespace whitespace = Whitespace::exact, DiffOptions::SliderMode slider = DiffOptions::SliderMode::git)
{
    DiffOptions options;
    options.whitespace = whitespace;
    options.slider = slider;
    return Diff::compute(textOf(before), textOf(after), algorithm, options).value().hunks;
}

using Hunks = std::vector<DiffHunk>;

} // namespace

TEST(Diff, Examples)
{
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        Whitespace whitespace;
        Hunks expected;
    };
    const Case cases[] = {
        { "equal texts", "a\nb\n", "a\nb\n", Whitespace::exact, {} },
        { "two empty texts", "", "", Whitespace::exact, {} },
        { "insert in the middle", "A\nB\n", "A\nX\nB\n", Whitespace::exact, { { 1, 0, 1, 1 } } },
        { "empty before", "", "a\nb\nc\n", Whitespace::exact, { { 0, 0, 0, 3 } } },
        { "empty after", "a\nb\nc\n", "", Whitespace::exact, { { 0, 3, 0, 0 } } },
        { "insert at the end", "a\nb\nc\n", "a\nb\nc\nd\ne\n", Whitespace::exact, { { 3, 0, 3, 2 } } },
        { "missing final break, exact", "a\nb\n", "a\nb", Whitespace::exact, { { 1, 1, 1, 1 } } },
        { "missing final break, trailing", "a\nb\n", "a\nb", Whitespace::ignoreTrailing, { { 1, 1, 1, 1 } } },
        { "missing final break, all", "a\nb\n", "a\nb", Whitespace::ignoreAll, {} },
        { "CRLF against LF, exact", "a\r\nb\r\n", "a\nb\n", Whitespace::exact, { { 0, 2, 0, 2 } } },
        { "CRLF against LF, trailing", "a\r\nb\r\n", "a\nb\n", Whitespace::ignoreTrailing, { { 0, 2, 0, 2 } } },
        { "CRLF against LF, all", "a\r\nb\r\n", "a\nb\n", Whitespace::ignoreAll, {} },
        { "trailing spaces, trailing", "x  \ny\n", "x\ny\n", Whitespace::ignoreTrailing, {} },
        { "leading space, trailing", " x\ny\n", "x\ny\n", Whitespace::ignoreTrailing, { { 0, 1, 0, 1 } } },
        { "leading space, all", " x\ny\n", "x\ny\n", Whitespace::ignoreAll, {} },
        { "trailing form feed, all", "x\f\n", "x\n", Whitespace::ignoreAll, { { 0, 1, 0, 1 } } },
        { "replace and delete", "a\nb\nc\nd\ne\n", "a\nB\nc\ne\n", Whitespace::exact,
            { { 1, 1, 1, 1 }, { 3, 1, 3, 0 } } },
    };
    for (Algorithm algorithm : DiffEngine::allAlgorithms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " / " + std::string(DiffEngine::rawValue(algorithm)));
            EXPECT_EQ(hunksOf(c.before, c.after, algorithm, c.whitespace), c.expected);
        }
    }
}

TEST(Diff, ResultCarriesBothLineCountsEvenWhenEqual)
{
    const FileDiff diff = Diff::compute(textOf("a\nb\nc"), textOf("a\nb\nc"), Algorithm::histogram, {}).value();
    EXPECT_TRUE(diff.isEmpty());
    EXPECT_EQ(diff.beforeLineCount, 3);
    EXPECT_EQ(diff.afterLineCount, 3);
}

TEST(Diff, EqualTextsNeverRunTheAlgorithm)
{
    // The cancellation function is only polled by the algorithms.
    int polls = 0;
    DiffOptions options;
    options.isCancelled = [&polls] { return ++polls > 0; };
    for (Algorithm algorithm : DiffEngine::allAlgorithms)
        EXPECT_TRUE(Diff::compute(textOf("a\nb\n"), textOf("a\nb\n"), algorithm, options).value().isEmpty());
    EXPECT_EQ(polls, 0);
}

TEST(Diff, CommonPrefixAndSuffixStopAtTheShorterRange)
{
    const std::vector<Token> a { { 1 }, { 2 }, { 3 }, { 4 } };
    const std::vector<Token> b { { 1 }, { 2 }, { 4 } };
    EXPECT_EQ(Diff::commonPrefixLength(a, 0, 4, b, 0, 3), 2);
    EXPECT_EQ(Diff::commonSuffixLength(a, 0, 4, b, 0, 3), 1);
    EXPECT_EQ(Diff::commonPrefixLength(a, 0, 2, b, 0, 3), 2);
    EXPECT_EQ(Diff::commonSuffixLength(a, 2, 4, b, 2, 3), 1);
}

TEST(Diff, BuildHunksPairsUnchangedLinesInOrder)
{
    EXPECT_EQ(Diff::buildHunks(std::vector<std::uint8_t> { 0, 1, 1, 0, 1 }, std::vector<std::uint8_t> { 1, 0, 0, 1 }),
        (Hunks { { 0, 0, 0, 1 }, { 1, 2, 2, 0 }, { 4, 1, 3, 1 } }));
    EXPECT_EQ(Diff::buildHunks(std::vector<std::uint8_t> {}, std::vector<std::uint8_t> {}), Hunks {});
}

namespace {

// Checks every invariant of a result against the lines of both texts.
void expectWellFormed(
    const FileDiff& diff, const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    ASSERT_EQ(diff.beforeLineCount, static_cast<std::int64_t>(before.size()));
    ASSERT_EQ(diff.afterLineCount, static_cast<std::int64_t>(after.size()));
    std::int64_t i = 0, j = 0, removed = 0, added = 0;
    for (std::size_t h = 0; h < diff.hunks.size(); ++h) {
        const DiffHunk& hunk = diff.hunks[h];
        ASSERT_TRUE(hunk.beforeCount > 0 || hunk.afterCount > 0);
        ASSERT_TRUE(h == 0 || (hunk.beforeStart > i && hunk.afterStart > j)) << "hunks touch or are out of order";
        ASSERT_EQ(hunk.beforeStart - i, hunk.afterStart - j) << "unchanged runs differ in length";
        for (; i < hunk.beforeStart; ++i, ++j)
            ASSERT_EQ(before[static_cast<std::size_t>(i)], after[static_cast<std::size_t>(j)]);
        i += hunk.beforeCount;
        j += hunk.afterCount;
        removed += hunk.beforeCount;
        added += hunk.afterCount;
    }
    ASSERT_LE(i, diff.beforeLineCount);
    ASSERT_EQ(diff.beforeLineCount - removed, diff.afterLineCount - added);
    for (; i < diff.beforeLineCount; ++i, ++j)
        ASSERT_EQ(before[static_cast<std::size_t>(i)], after[static_cast<std::size_t>(j)]);
}

} // namespace

TEST(Diff, InvariantsHoldOnRandomInput)
{
    FixedRandom random(20261213);
    for (int round = 0; round < 150; ++round) {
        std::vector<std::string> before, after;
        if (round % 3 == 0) {
            // Small alphabets make many ambiguous matches and slides.
            for (std::size_t k = random.below(40); k > 0; --k)
                before.push_back(std::string(1, static_cast<char>('a' + random.below(4))));
            for (std::size_t k = random.below(40); k > 0; --k)
                after.push_back(std::string(1, static_cast<char>('a' + random.below(4))));
        } else {
            before = tavlon::testing::sourceLikeLines(random, 1 + random.below(12));
            after = tavlon::testing::editedLines(random, before);
        }
        const std::string beforeText = tavlon::testing::joinLines(before);
        const std::string afterText = tavlon::testing::joinLines(after);
        for (Algorithm algorithm : DiffEngine::allAlgorithms) {
            for (auto slider : { DiffOptions::SliderMode::git, DiffOptions::SliderMode::blankLines }) {
                DiffOptions options;
                options.slider = slider;
                SCOPED_TRACE("round " + std::to_string(round));
                expectWellFormed(
                    Diff::compute(textOf(beforeText), textOf(afterText), algorithm, options).value(), before, after);
            }
        }
    }
}

TEST(Diff, CancelledRunStillGivesAWellFormedResult)
{
    FixedRandom random(7);
    const auto before = tavlon::testing::sourceLikeLines(random, 30);
    const auto after = tavlon::testing::editedLines(random, before);
    std::atomic<int> polls = 0;
    DiffOptions options;
    options.isCancelled = [&polls] { return ++polls > 2; };
    for (Algorithm algorithm : DiffEngine::allAlgorithms) {
        const FileDiff diff = Diff::compute(
            textOf(tavlon::testing::joinLines(before)), textOf(tavlon::testing::joinLines(after)), algorithm, options).value();
        expectWellFormed(diff, before, after);
        polls = 0;
    }
}

TEST(Diff, CancelledFromTheStartMarksTheWholeMiddleForHistogram)
{
    DiffOptions options;
    options.isCancelled = [] { return true; };
    // Head "h", tail "t"; everything between is reported changed, common lines included.
    const FileDiff diff
        = Diff::compute(textOf("h\na\nb\nc\nt\n"), textOf("h\nb\nx\nd\nt\n"), Algorithm::histogram, options).value();
    EXPECT_EQ(diff.hunks, (Hunks { { 1, 3, 1, 3 } }));
}

TEST(Diff, CancelledFromTheStartMyersKeepsWhatPreprocessingDecided)
{
    DiffOptions options;
    options.isCancelled = [] { return true; };
    // a and x have no match and are discarded; the kept lines b, c (before) and c, b (after) lie
    // between the kept lists' empty common head and tail, so all of them are flagged.
    const FileDiff diff
        = Diff::compute(textOf("h\na\nb\nc\nt\n"), textOf("h\nc\nb\nx\nt\n"), Algorithm::myers, options).value();
    EXPECT_EQ(diff.hunks, (Hunks { { 1, 3, 1, 3 } }));
    // Kept lines that the kept lists share at their head stay unchanged: b is kept on both sides
    // and leads both kept lists, so only the discarded lines are flagged.
    const FileDiff partial = Diff::compute(textOf("h\na\nb\nt\n"), textOf("h\nb\nx\nt\n"), Algorithm::myers, options).value();
    EXPECT_EQ(partial.hunks, (Hunks { { 1, 1, 1, 0 }, { 3, 0, 2, 1 } }));
}

TEST(Diff, ByteBuffersAreDecodedBeforeTheDiff)
{
    DiffOptions options;
    options.maxInputBytes = 16;
    // UTF-16LE with a byte-order mark against the same lines in UTF-8: decoded texts compare equal.
    const std::string utf16{"\xFF\xFE" "a\0\n\0b\0\n\0", 10};
    const auto same = Diff::compute(utf16, "a\nb\n", Algorithm::histogram, options);
    ASSERT_TRUE(same.has_value());
    EXPECT_TRUE(same->isEmpty());
    EXPECT_EQ(same->beforeLineCount, 2);
    const auto changed = Diff::compute("A\nB\n", "A\nX\nB\n", Algorithm::myers, options);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->hunks, (Hunks{{1, 0, 1, 1}}));
}

TEST(Diff, ByteBuffersStopAtTheFirstDecodingError)
{
    DiffOptions options;
    options.maxInputBytes = 8;
    const std::string tooLarge(9, 'a');
    const std::string binary("a\0b", 3);
    struct Case {
        std::string before, after;
        DiffError expected;
    };
    const Case cases[] = {
        {tooLarge, "ok\n", DiffError::inputTooLarge(9, 8)},
        {"ok\n", binary, DiffError::binaryContent()},
        // The before error wins: the after bytes are never decoded.
        {tooLarge, binary, DiffError::inputTooLarge(9, 8)},
        {binary, tooLarge, DiffError::binaryContent()},
        {std::string(8, 'a'), std::string(10, 'b'), DiffError::inputTooLarge(10, 8)},
    };
    for (const Case& c : cases) {
        const auto result = Diff::compute(c.before, c.after, Algorithm::histogram, options);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
    }
}

// The interner keys a line by a 32-bit length and numbers lines in a table of at most 2^31 slots;
// texts beyond either are refused rather than diffed wrongly (a longer line was cut short).
TEST(Diff, RefusesTextsBeyondWhatTheInternerCanNumber)
{
    constexpr std::int64_t maxLines = LineInterner::maxLineCount;
    constexpr std::int64_t maxLine = LineInterner::maxKeyBytes;
    const struct {
        std::int64_t lines, longest;
        std::optional<DiffError> expected;
    } cases[] = {
        { maxLines, maxLine, std::nullopt },
        { maxLines + 1, 10, DiffError::tooManyLines(maxLines + 1, maxLines) },
        { 2, maxLine + 1, DiffError::lineTooLong(maxLine + 1, maxLine) },
        { std::int64_t { 1 } << 31, std::int64_t { 1 } << 32, DiffError::lineTooLong(std::int64_t { 1 } << 32, maxLine) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Diff::limitError(c.lines, c.longest), c.expected) << c.lines << " lines, " << c.longest << " bytes";

}

// The refusal of a line too long for the interner now holds by construction: a line record's
// offsets are 31 bits, below the interner's 32-bit key lengths, and decoding takes no more bytes
// than records can hold once decoded (a text at most doubles), whatever larger limit its caller
// asks for.
TEST(Diff, DecodingStopsWhereLineRecordsWouldNoLongerHoldTheText)
{
    static_assert(LineRecord::maxOffset < LineInterner::maxKeyBytes);
    const tavlon::testing::OversizedUnreadableInput input;
    ASSERT_TRUE(input.isMapped());
    for (const std::int64_t asked : { TextFile::maxInputBytes * 4, std::numeric_limits<std::int64_t>::max() }) {
        const auto refused = TextFile::fromBytes(input.bytes(), asked);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), DiffError::inputTooLarge(input.size, TextFile::maxInputBytes)) << asked;
    }
    // A smaller limit of the caller's still holds.
    EXPECT_EQ(TextFile::fromBytes(input.bytes(), 1000).error(), DiffError::inputTooLarge(input.size, 1000));
}
