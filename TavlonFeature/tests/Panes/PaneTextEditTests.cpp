/*
 * Checks replacePaneText, which replaces a range of characters in a pane document and has to keep
 * its text, row table, line endings and folds in step. A row is known by the line feed that ends
 * it: while that line feed survives an edit, the row keeps its line. Fixed cases pin the result
 * and the returned TextEdit, a second test follows row kinds, endings and folds through two edits
 * of one document, and random edits are compared with a plain QString. The normalizing of line
 * breaks is tested on strings alone.
 */
#include <gtest/gtest.h>

#include "Panes/DiffTextViewTestSupport.h"
#include "Panes/PaneTextEdit.h"

#include <random>

using namespace tavlon;
using tavlon::testing::scannedOffsets;

namespace {

// A document whose row i is a context row of line i, so every row can be told apart; CR LF endings
// tell a split row's ending from the default.
PaneDocument documentOfText(const QString& text)
{
    return tavlon::testing::documentOfText(text, LineEnding::crlf);
}

} // namespace

TEST(PaneTextEdit, SplicesRowsByLineFeedIdentity)
{
    struct Case {
        const char* name;
        QString text;
        // A half-open range of character offsets: 2 to 3 in "ab\ncd\n" removes just the first line
        // feed, and equal values only insert.
        std::int64_t from, to;
        QString inserted;
        QString expectedText;
        // Lines of the rows afterwards; -1 for a row that a typed line feed started.
        std::vector<std::int64_t> lines;
        // In order: position, characters removed, characters added, the row holding the position,
        // rows removed, rows added. Replacing 1 to 7 of "ab\ncd\nef\n" with "Z" takes six
        // characters and two line feeds, so { 1, 6, 1, 0, 2, 0 }. When the last row gains or loses
        // its final line feed, that row counts as both removed and added.
        TextEdit edit;
    };
    const Case cases[] = {
        { "typing inside a row", "ab\ncd\n", 1, 1, "x", "axb\ncd\n", { 0, 1 }, { 1, 0, 1, 0, 0, 0 } },
        { "a typed line break starts a new row before the split row", "ab\ncd\n", 1, 1, "\n", "a\nb\ncd\n",
            { -1, 0, 1 }, { 1, 0, 1, 0, 0, 1 } },
        { "joining rows drops the row whose line feed went", "ab\ncd\nef\n", 2, 3, "", "abcd\nef\n", { 1, 2 },
            { 2, 1, 0, 0, 1, 0 } },
        { "a range over two line feeds", "ab\ncd\nef\n", 1, 7, "Z", "aZf\n", { 2 }, { 1, 6, 1, 0, 2, 0 } },
        { "typing into an empty text makes the first row", "", 0, 0, "q", "q", { -1 }, { 0, 0, 1, 0, 0, 1 } },
        { "emptying the text leaves no rows", "q", 0, 1, "", "", {}, { 0, 1, 0, 0, 1, 0 } },
        { "a line feed after a last row without one", "x\nabc", 5, 5, "\n", "x\nabc\n", { 0, -1 },
            { 5, 0, 1, 1, 1, 1 } },
        { "deleting the final line feed keeps the row", "ab\ncd\n", 5, 6, "", "ab\ncd", { 0, 1 },
            { 5, 1, 0, 1, 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaneDocument document = documentOfText(c.text);
        const TextEdit edit = replacePaneText(document, c.from, c.to, c.inserted);
        EXPECT_EQ(document.text, c.expectedText);
        EXPECT_EQ(document.charStartOffsets, scannedOffsets(c.expectedText));
        // A wrong count has to stop the test here, because the loop below indexes the rows by
        // c.lines.
        ASSERT_EQ(document.rows.size(), c.lines.size());
        ASSERT_EQ(document.lineEndings.size(), c.lines.size());
        for (std::size_t row = 0; row < c.lines.size(); ++row) {
            if (c.lines[row] >= 0) {
                EXPECT_EQ(document.rows[row].line(), c.lines[row]) << "row " << row;
            }
        }
        EXPECT_EQ(edit, c.edit);
    }
}

TEST(PaneTextEdit, NewRowsCopyTheSplitRowAndFoldsMoveWithTheirRows)
{
    // Six rows: "a", "b", three empty ones and "c". Row 1 starts at offset 2, where the first edit
    // goes.
    PaneDocument document = documentOfText("a\nb\n\n\n\nc\n");
    document.rows[1] = DisplayRow::source(1, RowKind::added);
    document.rows[2] = document.rows[3] = document.rows[4] = DisplayRow::filler();
    document.lineEndings[2] = document.lineEndings[3] = document.lineEndings[4] = LineEnding::none;
    // Row ranges are half open: { 2, 5 } covers the three filler rows, and { 5, 6 } below covers
    // row 5 alone.
    document.folds = { FoldRow { 3, { 2, 5 }, { 2, 40 }, 38, 9 } };
    document.openFolds = { OpenFold { { 5, 6 }, 1, 4 } };

    // Two line breaks typed inside the added row "b": two new rows like it, everything below moves.
    const TextEdit edit = replacePaneText(document, 2, 2, QStringLiteral("\n\n"));
    EXPECT_EQ(edit.rowDelta(), 2);
    ASSERT_EQ(document.rowCount(), 8);
    // Offset 2 is the start of "b", so rows 1 and 2 are the new, empty ones, while "b" keeps its
    // own line feed and moves to row 3.
    EXPECT_EQ(document.rows[1], DisplayRow::source(1, RowKind::added));
    EXPECT_EQ(document.rows[2], DisplayRow::source(1, RowKind::added));
    EXPECT_EQ(document.lineEndings[1], LineEnding::crlf);
    // Each row number below the edit grows by the row delta of 2: the fold's row goes from 3 to 5
    // and its gap from { 2, 5 } to { 4, 7 }.
    EXPECT_EQ(document.folds.front().row, 5);
    EXPECT_EQ(document.folds.front().gapRows, (RowRange { 4, 7 }));
    EXPECT_EQ(document.openFolds.front().rows, (RowRange { 7, 8 }));

    // A line break typed into a filler row starts a context row, not another filler.
    replacePaneText(document, document.rowStart(4), document.rowStart(4), QStringLiteral("x\n"));
    // The typed line feed comes before the filler's own, so row 4 is the new row "x" and the old
    // filler moves down to row 5.
    EXPECT_FALSE(document.rows[4].isFiller());
    EXPECT_EQ(document.rows[4].kind(), RowKind::context);
    EXPECT_TRUE(document.rows[5].isFiller());
    // The filler has no ending to copy, so the new row falls back to a plain line feed although
    // the source rows use CR LF.
    EXPECT_EQ(document.lineEndings[4], LineEnding::lf);
}

TEST(PaneTextEdit, NormalizesLineBreaks)
{
    // CR LF counts as one break and a lone CR as one too, so the "\n\r\n" at the end becomes two
    // line feeds, not three.
    EXPECT_EQ(normalizedLineBreaks(QStringLiteral("a\r\nb\rc\n\r\n")), QStringLiteral("a\nb\nc\n\n"));
    EXPECT_EQ(normalizedLineBreaks(QStringLiteral("plain")), QStringLiteral("plain"));
}

// Random edits keep the row table equal to a plain scan of a QString edited the same way, and rows
// whose line feeds survive keep their identity.
TEST(PaneTextEdit, RowTableMatchesAPlainStringModelAfterRandomEdits)
{
    std::mt19937 random(20261213);
    // The line feed stands twice among six characters, so about a third of the random text is line
    // breaks and many edits split or join rows.
    const QString alphabet = QStringLiteral("ab \n\n\u00e9");
    auto randomText = [&](int maxLength) {
        QString text;
        const int length = std::uniform_int_distribution<int>(0, maxLength)(random);
        for (int i = 0; i < length; ++i)
            text += alphabet.at(std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(random));
        return text;
    };
    for (int round = 0; round < 60; ++round) {
        QString model = randomText(30);
        PaneDocument document = documentOfText(model);
        // The line of the row each line feed ends; -1 for a line feed typed later.
        std::vector<std::int64_t> feedLines;
        // Here row counts line feeds. A last row without one gets no entry, so its line is not
        // compared below.
        for (qsizetype i = 0, row = 0; i < model.size(); ++i)
            if (model.at(i) == u'\n')
                feedLines.push_back(row++);
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " step " << step);
            const auto length = model.size();
            const auto from = std::uniform_int_distribution<qsizetype>(0, length)(random);
            const auto to = std::uniform_int_distribution<qsizetype>(from, std::min(length, from + 6))(random);
            const QString inserted = randomText(4);

            // Both counts need the model as it was before the edit, so they are taken ahead of
            // model.replace. With "ab\ncd\n" and 1 to 3 replaced by "\n", no line feed lies before
            // and one is removed, which turns { 0, 1 } into { -1, 1 }.
            const auto feedsBefore = std::count(model.begin(), model.begin() + from, u'\n');
            const auto feedsRemoved = std::count(model.begin() + from, model.begin() + to, u'\n');
            feedLines.erase(feedLines.begin() + feedsBefore, feedLines.begin() + feedsBefore + feedsRemoved);
            feedLines.insert(feedLines.begin() + feedsBefore, std::size_t(inserted.count(u'\n')), -1);
            model.replace(from, to - from, inserted);

            const TextEdit edit = replacePaneText(document, from, to, inserted);
            // Later steps build on this same document, so a mismatch ends the test at the step
            // that caused it.
            ASSERT_EQ(document.text, model);
            ASSERT_EQ(document.charStartOffsets, scannedOffsets(model));
            ASSERT_EQ(document.rows.size(), document.charStartOffsets.size());
            ASSERT_EQ(document.lineEndings.size(), document.charStartOffsets.size());
            EXPECT_EQ(edit.position, from);
            EXPECT_EQ(edit.removed, to - from);
            EXPECT_EQ(edit.added, inserted.size());
            for (std::size_t row = 0; row < feedLines.size() && row < document.rows.size(); ++row) {
                if (feedLines[row] >= 0) {
                    ASSERT_EQ(document.rows[row].line(), feedLines[row]) << "row " << row;
                }
            }
            std::int64_t longest = 0;
            for (std::int64_t row = 0; row < document.rowCount(); ++row)
                longest = std::max(longest, document.rowLength(row));
            // The stored maximum is only required to be an upper bound: it may stay too large
            // after the longest row shrinks, but may not fall below any row's length.
            ASSERT_GE(document.maxLineLength, longest);
        }
    }
}
