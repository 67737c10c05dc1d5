#include <gtest/gtest.h>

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
    document.charStartOffsets = { 0, 3, 4 };
    document.maxLineLength = 2;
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
    EXPECT_EQ((InlineSpan { 1, 3 }), (InlineSpan { 1, 3 }));
    EXPECT_NE((InlineSpan { 1, 3 }), (InlineSpan { 1, 4 }));
    EXPECT_NE((InlineCaret { 2, RowKind::added }), (InlineCaret { 2, RowKind::removed }));
    EXPECT_EQ(std::hash<InlineCaret> {}({ 2, RowKind::added }), std::hash<InlineCaret> {}({ 2, RowKind::added }));
}
