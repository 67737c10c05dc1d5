/*
 * Small in-memory file pairs are diffed, laid out as a UnifiedMap and passed to
 * UnifiedDocumentBuilder::build, whose text, offsets, rows and line endings are then compared with
 * literal values. The map's rows and blocks must go to build together with the same two files they
 * were computed from, since rows hold line numbers, not text. One test skips the diff and writes
 * its rows by hand, to reach line numbers that the files do not have.
 */
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "RowModel/UnifiedDocument.h"

using namespace tavlon;
using tavlon::testing::documentLines;
using tavlon::testing::documentText;
using tavlon::testing::histogramDiff;

TEST(UnifiedDocument, ChangedLineShowsBeforeThenAfter)
{
    const TextFile before = documentLines({ "same", "old" });
    // There is no final line break here, so the last row's ending is none, yet the document's text
    // still closes that row with a newline.
    const TextFile after = documentText("same\nnew");
    const UnifiedMap map(histogramDiff(before, after));
    const UnifiedDocument document = UnifiedDocumentBuilder::build(map.rows, map.blocks, before, after, std::nullopt);

    EXPECT_EQ(document.text, QStringLiteral("same\nold\nnew\n"));
    // Offsets count each row's newline: "same\n" takes 5 characters, so "old" starts at 5, and
    // "old\n" takes 4 more, so "new" starts at 9.
    EXPECT_EQ(document.charStartOffsets, (std::vector<std::int64_t> { 0, 5, 9 }));
    EXPECT_EQ(document.maxLineLength, 4);
    EXPECT_EQ(document.rows,
        (std::vector<DisplayRow> { DisplayRow::source(0, RowKind::context), DisplayRow::source(1, RowKind::changed),
            DisplayRow::source(1, RowKind::changed) }));
    EXPECT_EQ(document.gutterRows, map.rows);
    EXPECT_EQ(document.gutterRows[1].side, DiffPane::left);
    EXPECT_EQ(document.gutterRows[2].side, DiffPane::right);
    // A context row shows the before file's line and ending.
    EXPECT_EQ(document.lineEndings, (std::vector<LineEnding> { LineEnding::lf, LineEnding::lf, LineEnding::none }));
    EXPECT_EQ(document.blocks, map.blocks);
    EXPECT_TRUE(document.folds.empty());
}

TEST(UnifiedDocument, ContextRowShowsTheBeforeTextUnderAWhitespaceRule)
{
    const TextFile before = documentLines({ "a  b", "x" });
    const TextFile after = documentLines({ "a b", "y" });
    DiffOptions options;
    options.whitespace = DiffOptions::Whitespace::ignoreAll;
    const UnifiedMap map(Diff::compute(before, after, DiffEngine::Algorithm::histogram, options).value());
    // Ignoring all whitespace makes the first lines equal although their bytes differ, so the two
    // spaces in the expected text can only come from the before file.
    ASSERT_EQ(map.rows[0].kind, RowKind::context);
    const UnifiedDocument document = UnifiedDocumentBuilder::build(map.rows, map.blocks, before, after, std::nullopt);
    EXPECT_EQ(document.text, QStringLiteral("a  b\nx\ny\n"));
}

TEST(UnifiedDocument, LinesOfBothFilesOnlyWithALanguage)
{
    // The byte 0xFF is not valid UTF-8, so it must come out as the replacement character U+FFFD.
    const TextFile before = documentLines({ "a", "b\xFF" });
    const TextFile after = documentLines({ "a", "c", "d" });
    const UnifiedMap map(histogramDiff(before, after));

    const UnifiedDocument plain = UnifiedDocumentBuilder::build(map.rows, map.blocks, before, after, std::nullopt);
    EXPECT_TRUE(plain.beforeLines.isEmpty());
    EXPECT_TRUE(plain.afterLines.isEmpty());
    EXPECT_FALSE(plain.language);

    const UnifiedDocument highlighted
        = UnifiedDocumentBuilder::build(map.rows, map.blocks, before, after, SyntaxLanguage { {}, "c" });
    EXPECT_EQ(highlighted.beforeLines, (QStringList { "a", QStringLiteral("b\uFFFD") }));
    EXPECT_EQ(highlighted.afterLines, (QStringList { "a", "c", "d" }));
    EXPECT_EQ(highlighted.language, (SyntaxLanguage { {}, "c" }));
    EXPECT_EQ(highlighted.text, plain.text);
}

TEST(UnifiedDocument, RowsWithoutALineAreEmpty)
{
    const TextFile before = documentLines({ "a" });
    const TextFile after = documentLines({ "b" });
    const std::vector<UnifiedRow> rows = {
        { 7, std::nullopt, RowKind::removed, DiffPane::left }, // beyond the before file
        { std::nullopt, 0, RowKind::added, DiffPane::right },
        { 0, 9, RowKind::changed, DiffPane::right }, // after line missing: falls back to the before line
        { std::nullopt, std::nullopt, RowKind::filler, std::nullopt },
    };
    const UnifiedDocument document = UnifiedDocumentBuilder::build(rows, {}, before, after, std::nullopt);
    // A row with no line to show still adds its newline, which keeps one text line per row.
    EXPECT_EQ(document.text, QStringLiteral("\nb\na\n\n"));
    EXPECT_EQ(document.lineEndings,
        (std::vector<LineEnding> { LineEnding::none, LineEnding::lf, LineEnding::lf, LineEnding::none }));
    // The first row keeps its number 7 even though no such line exists, while the changed row
    // takes 0 from the line it fell back to, not the missing 9.
    EXPECT_EQ(document.rows,
        (std::vector<DisplayRow> { DisplayRow::source(7, RowKind::removed), DisplayRow::source(0, RowKind::added),
            DisplayRow::source(0, RowKind::changed), DisplayRow::source(0, RowKind::filler) }));
}

TEST(UnifiedDocument, CancellationStopsTheRowLoop)
{
    std::vector<std::string> lines(20000, "line");
    const TextFile file = documentLines(lines);
    // Comparing the file with itself gives one context row per line, so 20000 rows.
    const UnifiedMap map(histogramDiff(file, file));
    int calls = 0;
    const UnifiedDocument whole
        = UnifiedDocumentBuilder::build(map.rows, map.blocks, file, file, SyntaxLanguage { {}, "c" }, [&] {
              ++calls;
              return false;
          });
    EXPECT_EQ(calls, 2); // before rows 0 and 16384
    EXPECT_EQ(whole.rowCount(), 20000);

    // Cancelling at the first check yields an empty document, without even a first row offset.
    const UnifiedDocument cut = UnifiedDocumentBuilder::build(
        map.rows, map.blocks, file, file, SyntaxLanguage { {}, "c" }, [] { return true; });
    EXPECT_TRUE(cut.text.isEmpty());
    EXPECT_TRUE(cut.charStartOffsets.empty());
}
