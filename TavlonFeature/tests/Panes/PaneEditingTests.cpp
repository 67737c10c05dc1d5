/*
 * Checks the editing helpers that turn a pane's document back into file lines, refuse edits that
 * touch a folded run, and find the indentation to carry over. Each test builds PaneDocument
 * values, either row by row through documentOf or from raw text and offsets, calls the helper
 * directly and compares the result with a table of expectations. The UTF-8 test instead takes
 * editedLines as its reference, so it relies on the first test holding. The tests share only the
 * two document builders below and keep no state between them.
 */
#include "DiffTextViewTestSupport.h"

#include "Panes/PaneEditing.h"

#include <QtCore/QStringEncoder>

#include <gtest/gtest.h>

namespace tavlon {
namespace {

using testing::documentOf;
using testing::RowSample;

// Rows: "a", three filler rows of a folded run (the middle one the fold's own row, id 7), "b".
PaneDocument foldedDocument()
{
    PaneDocument document = documentOf({ { QStringLiteral("a") }, { QString(), RowKind::filler },
        { QString(), RowKind::filler }, { QString(), RowKind::filler }, { QStringLiteral("b") } });
    // The id 7 comes back in the line "hidden 7" and in the guard's answers, so changing it here
    // means changing both tables.
    document.folds = { FoldRow { 2, { 1, 4 }, { 1, 6 }, 5, 7 } };
    return document;
}

// Sets text and row starts by hand, so that a case can hold carriage returns. Nothing checks that
// they agree: for "a\r\nb\n" the second start must be 3, past both characters of the line end.
PaneDocument rawDocument(const QString& text, std::vector<std::int64_t> starts, std::vector<DisplayRow> rows)
{
    PaneDocument document;
    document.text = text;
    document.charStartOffsets = std::move(starts);
    document.rows = std::move(rows);
    return document;
}

TEST(PaneEditingTests, EditedLinesLeaveFillersOutAndPutFoldedLinesBack)
{
    const auto source = [](std::int64_t line) { return DisplayRow::source(line, RowKind::context); };
    // Gives two lines for a band of three rows, so the result must follow the provider and not the
    // number of rows; the id in the text shows which fold was asked for.
    const PaneEditing::FoldTextProvider provider = [](const FoldRow& fold) {
        return QStringList { QStringLiteral("hidden %1").arg(fold.id), QStringLiteral("more") };
    };
    struct Case {
        const char* name;
        PaneDocument document;
        bool withProvider;
        QStringList expected;
    };
    // Both rows carry the filler kind, but only the empty one may vanish: the text decides, not
    // the kind alone.
    PaneDocument typedIntoFiller = documentOf(
        { { QStringLiteral("a") }, { QStringLiteral("typed"), RowKind::filler }, { QString(), RowKind::filler } });
    const std::vector<Case> cases {
        { "a file ending in an empty line", documentOf({ { QStringLiteral("x") }, { QString() } }), true,
            { QStringLiteral("x"), QString() } },
        { "a fold's lines in place of its band", foldedDocument(), true,
            { QStringLiteral("a"), QStringLiteral("hidden 7"), QStringLiteral("more"), QStringLiteral("b") } },
        { "no provider: the fold gives nothing", foldedDocument(), false,
            { QStringLiteral("a"), QStringLiteral("b") } },
        { "text typed into a filler row is a line", typedIntoFiller, true,
            { QStringLiteral("a"), QStringLiteral("typed") } },
        { "CR LF is one line end", rawDocument(QStringLiteral("a\r\nb\n"), { 0, 3 }, { source(0), source(1) }), true,
            { QStringLiteral("a"), QStringLiteral("b") } },
        { "a lone CR ends a line", rawDocument(QStringLiteral("a\rb\n"), { 0 }, { source(0) }), true,
            { QStringLiteral("a"), QStringLiteral("b") } },
        { "text after the last line feed", rawDocument(QStringLiteral("a\nb"), { 0, 2 }, { source(0), source(1) }),
            true, { QStringLiteral("a"), QStringLiteral("b") } },
        { "an empty text", PaneDocument {}, true, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneEditing::editedLines(c.document, c.withProvider ? provider : nullptr), c.expected) << c.name;
}

TEST(PaneEditingTests, UTF8LinesEqualTheEditedLinesWhateverTheLineLength)
{
    // Long lines are encoded a slice at a time: characters of every width, and surrogate pairs,
    // standing across the slices' edges must come out whole, in strings no larger than they need.
    const QString mixed = QStringLiteral("a\u00E9\u20AC") + QString::fromUcs4(U"\U0001F600");
    QString longLine;
    while (longLine.size() < 300000)
        longLine += mixed;
    // The emoji's two halves stand at 65,535 and 65,536, so a cut after 65,536 units would split
    // the pair.
    const QString pairAtEdge
        = QString(65535, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600") + QStringLiteral("tail");
    const QString loneSurrogate = QString(70000, QLatin1Char('y')) + QChar(0xD800) + QStringLiteral("z");
    const std::vector<std::vector<RowSample>> documents { { { QString() } }, { { QStringLiteral("short \u00E9") } },
        { { longLine } }, { { pairAtEdge } }, { { loneSurrogate } },
        { { longLine }, { pairAtEdge }, { QStringLiteral("last") } } };
    for (const std::vector<RowSample>& rows : documents) {
        const PaneDocument document = documentOf(rows);
        const QStringList expected = PaneEditing::editedLines(document, nullptr);
        const std::vector<std::string> utf8 = PaneEditing::editedUTF8Lines(document, nullptr);
        // Stops the test on a mismatch, because the loop below indexes utf8 by the positions of
        // expected.
        ASSERT_EQ(utf8.size(), static_cast<std::size_t>(expected.size())) << rows.size();
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const std::string& line = utf8[std::size_t(i)];
            // A lone surrogate is written as U+FFFD, as the file's encoder writes it.
            const QByteArray whole = QStringEncoder(QStringConverter::Utf8).encode(expected[i]);
            EXPECT_EQ(line, whole.toStdString()) << "line " << i << " of " << expected[i].size();
            // A UTF-16 unit needs at most 3 bytes, so the slack is one slice of 65,536 units at
            // its worst. For longLine, 600,000 bytes once encoded, the limit is 796,624; reserving
            // 3 bytes for each of its 300,000 units would take 900,000 and fail.
            EXPECT_LE(line.capacity(), line.size() + 3 * 65536 + 16) << "line " << i << " of " << expected[i].size();
        }
    }
}

TEST(PaneEditingTests, FoldGuardRefusesChangesThatTouchAFoldedRun)
{
    // Text "a\n" "\n" "\n" "\n" "b\n": the gap rows' line feeds are at 2, 3 and 4.
    const PaneDocument document = foldedDocument();
    using Answer = PaneEditing::FoldGuardAnswer;
    struct Case {
        const char* name;
        std::int64_t from;
        std::int64_t to;
        Answer expected;
    };
    // The end is exclusive: 0 to 3 removes "a" and the line feeds at 1 and 2, stopping before the
    // fold's own at 3, so it is refused without an id.
    const std::vector<Case> cases {
        { "typing at the start of a gap row", 2, 2, { true, 7 } },
        { "typing on the fold's own row", 3, 3, { true, 7 } },
        { "typing at the end of the row before", 1, 1, {} },
        { "typing at the start of the row after", 5, 5, {} },
        { "deleting across the whole band", 1, 5, { true, 7 } },
        { "deleting into the first gap row only, from the row before", 0, 3, { true, std::nullopt } },
        { "deleting the last gap row from inside it", 4, 6, { true, 7 } },
        { "inserting at the very end", 7, 7, {} },
        { "a negative position", -1, 0, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneEditing::guardFoldEdit(document, c.from, c.to), c.expected) << c.name;

    // The filler rows stay, so this shows that the refusal at 2 comes from the fold and not from
    // the row kind.
    PaneDocument withoutFolds = document;
    withoutFolds.folds.clear();
    EXPECT_EQ(PaneEditing::guardFoldEdit(withoutFolds, 2, 2), Answer {});
}

TEST(PaneEditingTests, LeadingIndentationStopsAtTheLocation)
{
    struct Case {
        QString text;
        std::int64_t location;
        QString expected;
    };
    // The location is an offset into the whole text: 12 is the end of "top\n  second", whose
    // second line starts at 4. A location inside the indentation cuts it, so 2 gives two of the
    // four spaces.
    const std::vector<Case> cases {
        { QStringLiteral("    abc"), 7, QStringLiteral("    ") },
        { QStringLiteral("\t  abc"), 6, QStringLiteral("\t  ") },
        { QStringLiteral("    abc"), 0, QString() },
        { QStringLiteral("    abc"), 2, QStringLiteral("  ") },
        { QStringLiteral("top\n  second"), 12, QStringLiteral("  ") },
        { QStringLiteral("abc"), 3, QString() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneEditing::leadingIndentation(c.text, c.location), c.expected) << c.text.toStdString();
}

} // namespace
} // namespace tavlon
