/*
 * Checks how a pane's text is cut into display rows and how text offsets are mapped back to rows.
 * The row queries run on a small hand-built document, its text shortened in one test, and on an
 * empty one. The offset lookup is compared with a separate search for each offset, over short
 * lists and generated ones. Inline span and caret values are checked for equality and hashing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "RowModel/InlineSpanSource.h"
#include "RowModel/PaneDocument.h"

using namespace tavlon;

namespace {

// Rows "ab", a filler, "c": text "ab\n\nc\n", offsets 0, 3, 4.
PaneDocument threeRows()
{
    PaneDocument document;
    document.text = QStringLiteral("ab\n\nc\n");
    document.rows = { DisplayRow::source(0, RowKind::changed), DisplayRow::filler(),
        DisplayRow::source(1, RowKind::context) };
    // Each start is the previous start plus that row's length plus one for its line feed: 0 + 2 +
    // 1 = 3, then 3 + 0 + 1 = 4 for the filler.
    document.charStartOffsets = { 0, 3, 4 };
    document.maxLineLength = 2;
    // The first row is marked crlf although the text holds a bare line feed there, so row lengths
    // drop one character whatever the ending.
    document.lineEndings = { LineEnding::crlf, LineEnding::none, LineEnding::none };
    return document;
}

} // namespace

TEST(PaneDocument, RowRangesLeaveOutTheLineFeed)
{
    const PaneDocument document = threeRows();
    struct Case {
        std::int64_t row;
        std::int64_t start;
        std::int64_t length;
        QString text;
    };
    // Rows out of range are empty but still have a start: 6, the text's size, past the end, and 0
    // before the beginning.
    const Case cases[] = {
        { 0, 0, 2, "ab" },
        { 1, 3, 0, "" },
        { 2, 4, 1, "c" },
        { 3, 6, 0, "" }, // past the last row
        { -1, 0, 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(document.rowStart(c.row), c.start);
        EXPECT_EQ(document.rowLength(c.row), c.length);
        EXPECT_EQ(document.rowText(c.row), c.text);
    }
}

TEST(PaneDocument, LastRowWithoutLineFeedKeepsItsLastCharacter)
{
    PaneDocument document = threeRows();
    // The text now ends at 5, so row 2 spans 4 to 5. Dropping a character for a line feed here
    // would lose the "c".
    document.text.chop(1);
    EXPECT_EQ(document.rowText(2), "c");
}

TEST(PaneDocument, EmptyDocumentHasNoRows)
{
    const PaneDocument document;
    EXPECT_EQ(document.rowCount(), 0);
    EXPECT_EQ(document.rowLength(0), 0);
    EXPECT_EQ(document, PaneDocument {});
}

TEST(InlineSpanSource, ValuesHashAndCompareFieldByField)
{
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((InlineSpan { 1, 3 }), (InlineSpan { 1, 3 }));
    EXPECT_NE((InlineSpan { 1, 3 }), (InlineSpan { 1, 4 }));
    EXPECT_NE((InlineCaret { 2, RowKind::added }), (InlineCaret { 2, RowKind::removed }));
    EXPECT_EQ(std::hash<InlineCaret> {}({ 2, RowKind::added }), std::hash<InlineCaret> {}({ 2, RowKind::added }));
}

// The sweep answers as a search per offset does: offsets on, between, before and past the row
// starts, repeated, falling back, over no rows and over many.
TEST(PaneDocument, RowsAtOffsetsAreASearchEach)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> starts;
        std::vector<std::int64_t> offsets;
    };
    std::vector<std::int64_t> manyStarts;
    std::vector<std::int64_t> dense;
    std::vector<std::int64_t> sparse;
    std::mt19937 random(158);
    // Steps of 1 to 40 keep the starts strictly increasing.
    for (std::int64_t at = 0; manyStarts.size() < 5000; at += 1 + std::int64_t(random() % 40))
        manyStarts.push_back(at);
    // Steps of 0 to 2 repeat offsets and usually stay within a row.
    for (std::int64_t at = 0; at < manyStarts.back() + 50; at += std::int64_t(random() % 3))
        dense.push_back(at);
    // Steps of up to 19999 can jump hundreds of rows at once.
    for (std::int64_t at = -5; at < manyStarts.back() + 50; at += std::int64_t(random() % 20000))
        sparse.push_back(at);
    std::vector<std::int64_t> shuffled = dense;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    const Case cases[] = {
        { "no rows", {}, { -1, 0, 7 } },
        { "one row", { 0 }, { 0, 3, 3, 100 } },
        { "on, between and past the starts", { 0, 3, 4, 10 }, { 0, 1, 3, 3, 4, 9, 10, 11, 500 } },
        { "first row starting late", { 5, 8 }, { 0, 4, 5, 7, 8, 9 } },
        { "falling back", { 0, 3, 4, 10 }, { 11, 2, 4, 0, 10, 3 } },
        { "dense over many rows", manyStarts, dense },
        { "sparse over many rows", manyStarts, sparse },
        { "in no order", manyStarts, shuffled },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> expected;
        // The single search defines the right answer, so both functions must change together.
        for (const std::int64_t offset : c.offsets)
            expected.push_back(rowAtOffset(c.starts, offset));
        EXPECT_EQ(rowsAtOffsets(c.starts, c.offsets), expected);
    }
}
