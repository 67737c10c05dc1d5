/*
 * Checks the span sources on short lines whose expected offsets can be counted by hand. Lists of
 * lines become texts, are diffed and laid out as two panes or one column, and the highlighter is
 * then asked by row. Several tests also read the number of inline diffs made, which shows whether
 * a result was reused. The last ones cover folded rows and the conversion of byte offsets to
 * UTF-16 units.
 */
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "RowModel/CollapsedSpanSource.h"
#include "RowModel/InlineHighlighter.h"
#include "RowModel/LineText.h"
#include "RowModel/UnifiedInlineHighlighter.h"

using namespace tavlon;
using tavlon::testing::documentLines;
using tavlon::testing::histogramDiff;

namespace {

// Callers pass temporary texts that are gone by the time the highlighter is asked, so it must not
// refer to them later.
InlineHighlighter sideBySide(const TextFile& before, const TextFile& after)
{
    return InlineHighlighter(DiffOptions::Whitespace::exact, before, after, AlignmentMap(histogramDiff(before, after)));
}

UnifiedInlineHighlighter unified(const TextFile& before, const TextFile& after)
{
    return UnifiedInlineHighlighter(
        DiffOptions::Whitespace::exact, before, after, UnifiedMap(histogramDiff(before, after)));
}

} // namespace

// "the quick " is 10 units, so the inserted "brown " with its blank takes 10 to 16 on the right;
// the left line has nothing to colour and gets a caret at 10, before "fox".
TEST(InlineHighlighter, InsertedWordGivesAnAfterSpanAndABeforeCaret)
{
    InlineHighlighter highlighter
        = sideBySide(documentLines({ "keep", "the quick fox" }), documentLines({ "keep", "the quick brown fox" }));
    EXPECT_EQ(highlighter.spans(1, DiffPane::left), std::vector<InlineSpan> {});
    EXPECT_EQ(highlighter.spans(1, DiffPane::right), (std::vector<InlineSpan> { { 10, 16 } }));
    EXPECT_EQ(highlighter.carets(1, DiffPane::left), (std::vector<InlineCaret> { { 10, RowKind::added } }));
    EXPECT_EQ(highlighter.carets(1, DiffPane::right), std::vector<InlineCaret> {});
}

TEST(InlineHighlighter, DeletedWordGivesABeforeSpanAndAnAfterCaret)
{
    InlineHighlighter highlighter = sideBySide(documentLines({ "a big red box" }), documentLines({ "a red box" }));
    EXPECT_EQ(highlighter.spans(0, DiffPane::left), (std::vector<InlineSpan> { { 2, 6 } }));
    EXPECT_EQ(highlighter.spans(0, DiffPane::right), std::vector<InlineSpan> {});
    EXPECT_EQ(highlighter.carets(0, DiffPane::left), std::vector<InlineCaret> {});
    EXPECT_EQ(highlighter.carets(0, DiffPane::right), (std::vector<InlineCaret> { { 2, RowKind::removed } }));
}

TEST(InlineHighlighter, OffsetsCountUTF16Units)
{
    // "é" is 2 bytes and 1 unit; "😀" is 4 bytes and 2 units.
    InlineHighlighter highlighter = sideBySide(
        documentLines({ "\xC3\xA9\xF0\x9F\x98\x80 old end" }), documentLines({ "\xC3\xA9\xF0\x9F\x98\x80 new end" }));
    // 1 + 2 units and a blank put the changed word at 4; in bytes it starts at 7.
    EXPECT_EQ(highlighter.spans(0, DiffPane::left), (std::vector<InlineSpan> { { 4, 7 } }));
    EXPECT_EQ(highlighter.spans(0, DiffPane::right), (std::vector<InlineSpan> { { 4, 7 } }));
}

TEST(InlineHighlighter, RowsWithoutAChangedPairGiveNothing)
{
    // Row 0 context, row 1 changed pair, row 2 an added line beside a filler.
    InlineHighlighter highlighter
        = sideBySide(documentLines({ "same", "one two" }), documentLines({ "same", "one three", "added" }));
    ASSERT_EQ(highlighter.alignment().leftRows[2], DisplayRow::filler());
    for (const std::int64_t row : { -1, 0, 2, 3, 100 }) {
        SCOPED_TRACE(row);
        for (const DiffPane pane : { DiffPane::left, DiffPane::right }) {
            EXPECT_TRUE(highlighter.spans(row, pane).empty());
            EXPECT_TRUE(highlighter.carets(row, pane).empty());
        }
    }
    // Still 0, so rows without a pair never reach the engine. Row 1 is asked only afterwards, as
    // it would raise the count, and shows that a real pair does give spans.
    EXPECT_EQ(highlighter.inlineDiffCount(), 0);
    EXPECT_FALSE(highlighter.spans(1, DiffPane::right).empty());
}

TEST(InlineHighlighter, EachRowIsDiffedOnce)
{
    InlineHighlighter highlighter = sideBySide(documentLines({ "alpha beta" }), documentLines({ "alpha gamma" }));
    const std::vector<InlineSpan> first = highlighter.spans(0, DiffPane::left);
    EXPECT_EQ(highlighter.spans(0, DiffPane::left), first);
    EXPECT_FALSE(highlighter.spans(0, DiffPane::right).empty());
    // The spans of both panes come from one diff. The carets take a second one, again shared by
    // both panes, so the count ends at 2 and not 4.
    EXPECT_EQ(highlighter.inlineDiffCount(), 1);
    highlighter.carets(0, DiffPane::left);
    highlighter.carets(0, DiffPane::right);
    EXPECT_EQ(highlighter.inlineDiffCount(), 2);
}

TEST(UnifiedInlineHighlighter, PairsTheKthRemovedLineWithTheKthAddedLine)
{
    // One hunk removes 3 lines and adds 1, laid out as one block: rows 1..3 the removed lines,
    // row 4 the added line.
    const TextFile before = documentLines({ "top", "value = 1", "value = 2", "value = 3" });
    const TextFile after = documentLines({ "top", "value = 10" });
    // The hunk is given by hand so that its unequal counts, 3 lines against 1, stay together in
    // one block.
    const std::vector<DiffHunk> hunks = { { 1, 3, 1, 1 } };
    UnifiedInlineHighlighter highlighter(
        DiffOptions::Whitespace::exact, before, after, UnifiedMap(histogramDiff(before, after), hunks));
    ASSERT_EQ(highlighter.map().blocks.size(), 1u);
    ASSERT_EQ(highlighter.map().rows[4].side, DiffPane::right);
    // "value = " is 8 units. Rows 1 and 4 are compared, and the whole number is coloured, 8 to 10
    // for "10", although both lines share the 1. Rows 2 and 3 have no added line at their place
    // and stay plain.
    EXPECT_EQ(highlighter.spans(1, DiffPane::left), (std::vector<InlineSpan> { { 8, 9 } }));
    EXPECT_EQ(highlighter.spans(4, DiffPane::left), (std::vector<InlineSpan> { { 8, 10 } }));
    EXPECT_TRUE(highlighter.spans(2, DiffPane::left).empty());
    EXPECT_TRUE(highlighter.spans(3, DiffPane::right).empty());
    EXPECT_TRUE(highlighter.spans(0, DiffPane::left).empty());
    EXPECT_TRUE(highlighter.spans(-1, DiffPane::left).empty());
    EXPECT_TRUE(highlighter.spans(5, DiffPane::left).empty());
    // Rows 1 and 4 form one pair but are diffed once each; the rows without a partner add nothing.
    EXPECT_EQ(highlighter.inlineDiffCount(), 2);
    highlighter.spans(1, DiffPane::right); // the pane is ignored: the row is cached
    EXPECT_EQ(highlighter.inlineDiffCount(), 2);
}

TEST(UnifiedInlineHighlighter, InsertionShowsAsAfterSpanAndBeforeCaret)
{
    UnifiedInlineHighlighter highlighter
        = unified(documentLines({ "\xC3\xA9 the fox" }), documentLines({ "\xC3\xA9 the red fox" }));
    // Row 0 the before line, row 1 the after line.
    EXPECT_TRUE(highlighter.spans(0, DiffPane::left).empty());
    EXPECT_EQ(highlighter.carets(0, DiffPane::left), (std::vector<InlineCaret> { { 6, RowKind::added } }));
    EXPECT_EQ(highlighter.spans(1, DiffPane::right), (std::vector<InlineSpan> { { 6, 10 } }));
    EXPECT_TRUE(highlighter.carets(1, DiffPane::right).empty());
}

TEST(CollapsedSpanSource, AsksTheBaseForTheUnfoldedRow)
{
    std::vector<std::string> before, after;
    for (int i = 0; i < 40; ++i) {
        before.push_back("line " + std::to_string(i));
        after.push_back(i == 30 ? "line thirty" : before.back());
    }
    auto base = std::make_shared<InlineHighlighter>(DiffOptions::Whitespace::exact,
        std::make_shared<const TextFile>(documentLines(before)), std::make_shared<const TextFile>(documentLines(after)),
        std::make_shared<const AlignmentMap>(histogramDiff(documentLines(before), documentLines(after))));
    const CollapsePlan plan(std::vector<CollapseRun> { { { 0, 27 }, 0 } }); // row 30 shows as row 6
    CollapsedSpanSource source(base, plan, plan);
    // Row 6 stands for a row 24 further down, so the source has to translate it before asking;
    // otherwise it would get the empty spans of context row 6. The next check rules out that two
    // empty lists were compared.
    EXPECT_EQ(source.spans(6, DiffPane::right), base->spans(30, DiffPane::right));
    EXPECT_FALSE(source.spans(6, DiffPane::right).empty());
    EXPECT_FALSE(source.spans(6, DiffPane::left).empty());
    EXPECT_TRUE(source.spans(1, DiffPane::left).empty()); // the fold band
    // Different plans per pane: the right pane unfolded.
    CollapsedSpanSource rightOpen(base, plan, CollapsePlan::empty());
    // With an empty plan the right pane keeps its own numbering, so row 6 is a context row there
    // and row 30 the changed one.
    EXPECT_TRUE(rightOpen.carets(6, DiffPane::right).empty());
    EXPECT_EQ(rightOpen.spans(30, DiffPane::right), base->spans(30, DiffPane::right));
}

// A prefix may stop inside a character, and the part left is then ill-formed: one byte of \xC3\xA9
// gives one U+FFFD, so offsets 1 and 2 both map to 1. The third literal is split after \xFF
// because the hex escape would take in the b that follows.
TEST(Utf16Offsets, MatchesTheDecodedPrefix)
{
    // Every byte offset of lines with 2-, 3- and 4-byte characters and ill-formed bytes gives the
    // length of the decoded prefix, asked in order, backwards, and beyond the line.
    const std::string lines[] = {
        "plain ascii",
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!",
        "a\xFF"
        "b\xE2\x82z\xED\xA0\x80\xC0\xAF\xF4\x90\x80\x80 end",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        LineDecoder decoder;
        const auto size = static_cast<std::int64_t>(line.size());
        const auto expected = [&](std::int64_t n) -> std::int64_t {
            if (n <= 0)
                return 0;
            return decoder.decoded(std::string_view(line).substr(0, static_cast<std::size_t>(std::min(n, size))))
                .size();
        };
        Utf16Offsets forward(line);
        for (std::int64_t n = -1; n <= size + 2; ++n)
            EXPECT_EQ(forward.at(n), expected(n)) << "forward " << n;
        // A new object, so that its first request is beyond the end with none before it.
        Utf16Offsets backward(line);
        for (std::int64_t n = size + 2; n >= -1; --n)
            EXPECT_EQ(backward.at(n), expected(n)) << "backward " << n;
    }
}
