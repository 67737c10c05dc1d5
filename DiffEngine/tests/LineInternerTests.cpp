/*
 * Checks how text lines become small integer tokens, with equal tokens meaning lines that match
 * under a whitespace rule. Texts go one after another through a single interner, since numbering
 * carries over from the first text to the second. The cases cover which lines match, how numbers
 * are given out, when the slot table grows, and that hashes made beforehand lead to the same
 * tokens.
 */
#include <gtest/gtest.h>

#include "Diff.h"
#include "LineDiffTestSupport.h"
#include "LineInterner.h"

using namespace tavlon;
using tavlon::testing::textOf;
using Whitespace = DiffOptions::Whitespace;

namespace {

// Whether the two one-line texts get the same token under `rule`.
bool sameKey(std::string_view first, std::string_view second, Whitespace rule)
{
    // The interner reads keys in place: the texts outlive it.
    const TextFile firstText = textOf(first);
    const TextFile secondText = textOf(second);
    LineInterner interner;
    const auto a = interner.intern(firstText, rule);
    const auto b = interner.intern(secondText, rule);
    return a.at(0) == b.at(0);
}

} // namespace

TEST(LineInterner, KeysUnderEachWhitespaceRule)
{
    struct Case {
        const char* first;
        const char* second;
        bool exact, ignoreTrailing, ignoreAll;
    };
    // Exact keeps the whole line; ignoreTrailing drops spaces and tabs before the break but keeps
    // the break, so "x" and "x\n" still differ; ignoreAll drops the break too, and inner and
    // leading spacing. Form feed and vertical tab count as content under all three.
    const Case cases[] = {
        { "x\n", "x\n", true, true, true },
        { "x\r\n", "x\n", false, false, true },
        { "x\r", "x\n", false, false, true },
        { "x", "x\n", false, false, true },
        { "x  \n", "x\n", false, true, true },
        { "x\t \n", "x\n", false, true, true },
        { " x\n", "x\n", false, false, true },
        { "a b\n", "ab\n", false, false, true },
        { "x\f\n", "x\n", false, false, false },
        { "x\v\n", "x\n", false, false, false },
        { " \t \n", "\n", false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
        EXPECT_EQ(sameKey(c.first, c.second, Whitespace::exact), c.exact);
        EXPECT_EQ(sameKey(c.first, c.second, Whitespace::ignoreTrailing), c.ignoreTrailing);
        EXPECT_EQ(sameKey(c.first, c.second, Whitespace::ignoreAll), c.ignoreAll);
    }
}

TEST(LineInterner, TokensAreDenseInOrderOfFirstAppearanceBeforeTextFirst)
{
    const TextFile first = textOf("a\nb\na\n");
    const TextFile second = textOf("c\nb\na\n");
    LineInterner interner;
    const auto before = interner.intern(first, Whitespace::exact);
    const auto after = interner.intern(second, Whitespace::exact);
    EXPECT_EQ(before, (std::vector<Token> { { 0 }, { 1 }, { 0 } }));
    // c is new and takes 2, while b and a reuse the numbers from the first text.
    EXPECT_EQ(after, (std::vector<Token> { { 2 }, { 1 }, { 0 } }));
    EXPECT_EQ(interner.distinctCount(), 3u);
}

TEST(LineInterner, TableGrowsBeforeATextThatCouldPassThreeQuartersLoad)
{
    struct Case {
        int lines;
        bool distinct;
        std::size_t slots;
    };
    // The table is sized by line count, not distinct keys: 48 lines are exactly three quarters of
    // 64 slots and fit, while 49 double it to 128 even when all are the same.
    for (const Case c :
        { Case { 48, false, 64 }, Case { 48, true, 64 }, Case { 49, false, 128 }, Case { 49, true, 128 } }) {
        std::string text;
        for (int i = 0; i < c.lines; ++i)
            text += (c.distinct ? std::to_string(i) : std::string("same")) + "\n";
        const TextFile file = textOf(text);
        LineInterner interner;
        EXPECT_EQ(interner.slotCount(), 64u);
        interner.intern(file, Whitespace::exact);
        EXPECT_EQ(interner.slotCount(), c.slots) << c.lines << " lines";
    }
}

TEST(LineInterner, TokensKeepTheirNumbersAcrossGrowth)
{
    std::string first, second;
    for (int i = 0; i < 40; ++i)
        first += std::to_string(i) + "\n";
    for (int i = 39; i >= 0; --i)
        second += std::to_string(i) + "\n";
    for (int i = 40; i < 400; ++i)
        second += std::to_string(i) + "\n";
    const TextFile firstText = textOf(first);
    const TextFile secondText = textOf(second);
    LineInterner interner;
    const auto a = interner.intern(firstText, Whitespace::exact);
    const auto b = interner.intern(secondText, Whitespace::exact);
    // 400 distinct keys cannot fit in 256 slots, so the table has grown since the first text,
    // whose lines must still map to 0 to 39.
    EXPECT_GE(interner.slotCount(), 512u);
    for (std::uint32_t i = 0; i < 40; ++i) {
        EXPECT_EQ(a[i].rawValue, i);
        EXPECT_EQ(b[39 - i].rawValue, i);
    }
    EXPECT_EQ(b[40].rawValue, 40u);
    EXPECT_EQ(interner.distinctCount(), 400u);
}

// Hashes made ahead, in parts as other threads make them, in the places of their tokens, give the
// tokens the interner gives when it hashes each line as it goes, under every whitespace rule
// (trailing and inner spacing, tabs, CR LF, blank lines and a last line without a break in the
// texts): each hash is read before its place is written, the ones looked up ahead included.
TEST(LineInterner, HashesMadeAheadGiveTheSameTokens)
{
    tavlon::testing::FixedRandom random(0x1a7e);
    std::string first, second;
    for (const std::string& line : tavlon::testing::sourceLikeLines(random, 400)) {
        first += line + (random.chance(10) ? "\r\n" : "\n");
        second += (random.chance(10) ? "\t" : "") + line + (random.chance(10) ? "  " : "") + "\n";
    }
    second += "no line break at the end";
    const TextFile firstText = textOf(first), secondText = textOf(second);
    // `made` is used twice: hashLines fills it with hashes slice by slice, then intern turns them
    // into tokens in place. The slice bounds leave no gap or overlap: 10 lines in 3 parts give
    // 0-3, 3-6 and 6-10.
    const auto tokensAhead = [](LineInterner& interner, const TextFile& text, Whitespace rule, std::size_t parts) {
        std::vector<Token> made(text.lines.size());
        for (std::size_t part = 0; part < parts; ++part)
            LineInterner::hashLines(text, rule, text.lines.size() * part / parts,
                text.lines.size() * (part + 1) / parts, made.data() + text.lines.size() * part / parts);
        interner.intern(text, rule, made);
        return made;
    };
    for (const Whitespace rule : allWhitespaceRules) {
        LineInterner asItGoes, ahead;
        const auto a = asItGoes.intern(firstText, rule);
        const auto b = asItGoes.intern(secondText, rule);
        // `ahead` takes the texts in the same order as `asItGoes`, because tokens depend on first
        // appearance.
        EXPECT_EQ(tokensAhead(ahead, firstText, rule, 3), a) << static_cast<int>(rule);
        EXPECT_EQ(tokensAhead(ahead, secondText, rule, 1), b) << static_cast<int>(rule);
        EXPECT_EQ(ahead.distinctCount(), asItGoes.distinctCount());
    }
}

TEST(LineInterner, HashIsFnv1aFromAFixedRandomStart)
{
    // FNV-1a of no bytes is the offset basis XORed with the fixed random start.
    EXPECT_EQ(LineInterner::hashKey(nullptr, 0, nullptr, 0), 0x9e3779b97f4a7c15ULL ^ 0xcbf29ce484222325ULL);
    const std::uint8_t content[] = { 'a' };
    const std::uint8_t lf[] = { 0x0A };
    const std::uint8_t joined[] = { 'a', 0x0A };
    // Content and break hash as one run of bytes, so where a key is split does not matter.
    EXPECT_EQ(LineInterner::hashKey(content, 1, lf, 1), LineInterner::hashKey(joined, 2, nullptr, 0));
}

TEST(LineInterner, BlankFlagsCountSpacesTabsAndFormFeedsOnly)
{
    // The vertical tab on the third line is content, so that line is not blank; the last line
    // counts without a break.
    const auto flags = Diff::blankFlags(textOf("\n \t\f\r\n\v\nx\n  "));
    EXPECT_EQ(flags, (std::vector<std::uint8_t> { 1, 1, 0, 0, 1 }));
}
