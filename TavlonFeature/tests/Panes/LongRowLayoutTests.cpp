#include <gtest/gtest.h>

#include "Panes/LongRowLayout.h"
#include "Panes/RowLayout.h"
#include "Panes/RowLinesTestSupport.h"
#include "RowModel/LongRowWrap.h"
#include "RowModel/RowMeasurer.h"
#include "Syntax/DiffPalette.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextLayout>
#include <QtGui/QTextLine>

#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <random>

using namespace tavlon;
using tavlon::testing::differingLines;
using tavlon::testing::lineTextsOf;
using tavlon::testing::randomRowText;
using tavlon::testing::variedWords;

namespace {

QFont paneFont()
{
    return editorFont(std::nullopt, 12);
}

// As the panes set a row's layout: the text read through the reader, a part at a time (each read's
// view is checked to be the part asked for).
RowLayout::Settings longSettings(const QString& text, double width)
{
    RowLayout::Settings s;
    s.font = paneFont();
    s.option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    s.option.setTabStopDistance(4 * digitWidth(s.font));
    s.lineWidth = width > 0 ? width : 1e9;
    s.lineHeight = std::ceil(QFontMetricsF(s.font).lineSpacing());
    s.text = [&text](std::int64_t from, std::int64_t to) {
        return QStringView(text).sliced(from, std::max<std::int64_t>(0, std::min<std::int64_t>(to, text.size()) - from));
    };
    return s;
}

LongRowWrap::Advances advancesOf(const RowLayout::Settings& s)
{
    return LongRowWrap::Advances(s.font, s.option.tabStopDistance());
}

// Every line's start, 0 first, as a row's whole wrap is kept, from the starts `wrap` finds after the
// first line.
std::vector<std::int64_t> withFirstLine(std::vector<std::int64_t> afterFirst)
{
    afterFirst.insert(afterFirst.begin(), 0);
    return afterFirst;
}

QString repeatedTo(const QString& unit, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += unit;
    text.truncate(length);
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

// The width one line of text takes, shaped alone (its trailing blanks hang and do not count).
double shapedWidth(const QString& line, const RowLayout::Settings& s)
{
    QTextLayout layout(line, s.font);
    QTextOption option = s.option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine shaped = layout.createLine();
    shaped.setLineWidth(1e9);
    layout.endLayout();
    return shaped.naturalTextWidth();
}

struct Text {
    const char* name;
    QString text;
    bool ascii;
};

std::vector<Text> texts()
{
    return {
        { "minified JSON", repeatedTo(QStringLiteral(R"({"id":17,"name":"item","tags":["a","b"],"ok":true},)"), 20000), true },
        { "code with spaces", repeatedTo(QStringLiteral("let value = compute(a, b) + other * 2; "), 20000), true },
        { "one word, broken anywhere", repeatedTo(QStringLiteral("abcdefghij0123456789"), 20000), true },
        { "tabs", repeatedTo(QStringLiteral("alpha\tbe\tgamma delta\t1234567\t"), 20000), true },
        { "accents, CJK and emoji", repeatedTo(QStringLiteral("caf\u00E9 e\u0301t\u00E9 \u6F22\u5B57 \U0001F600\U0001F44D x, "), 20000), false },
    };
}

} // namespace

// A very long row's lines break by the characters' advances: each line fits its width (shaped
// alone, ASCII text takes exactly its advances), breaks after a blank or punctuation when one fits,
// never between the halves of a character; the measurer counts the lines the layout has.
TEST(LongRowLayout, LinesBreakByAdvancesAndFitTheirWidth)
{
    for (const double width : { 310.0, 905.0 }) {
        for (const Text& sample : texts()) {
            SCOPED_TRACE(std::string(sample.name) + " at " + std::to_string(width));
            const QString& text = sample.text;
            const RowLayout::Settings s = longSettings(text, width);
            const LongRowWrap::Advances advances = advancesOf(s);
            const RowLayout layout(RowLayout::LongRow { text.size() }, s);
            const std::vector<std::int64_t> starts = layout.lineStarts();
            ASSERT_GT(starts.size(), 10u);
            ASSERT_EQ(starts.front(), 0);
            EXPECT_EQ(layout.lineCount(), int(starts.size()));
            EXPECT_EQ(LongRowWrap::lineCount(text, width, advances), std::int64_t(starts.size()));
            const QStringList lines = lineTextsOf(text, starts);
            for (int i = 0; i < lines.size(); ++i) {
                const QString& line = lines[i];
                ASSERT_FALSE(line.isEmpty()) << i;
                ASSERT_FALSE(line.front().isLowSurrogate()) << i;
                ASSERT_FALSE(line.front().isMark()) << i;
                QString kept = line;
                // Blanks and tabs at a line's end hang past it.
                while (kept.size() > 1 && (kept.back() == u' ' || kept.back() == u'\t'))
                    kept.chop(1);
                const double taken = LongRowWrap::widthOf(kept, advances);
                EXPECT_LE(taken, width + 0.01) << i;
                if (sample.ascii)
                    EXPECT_NEAR(shapedWidth(kept, s), taken, 0.02) << i;
                if (i + 1 == lines.size())
                    continue;
                // The line is full: the next line's first character would not have fitted after
                // it, or the line broke where it could before a word that would not.
                const QChar last = line.back();
                const bool brokeAfterBlankOrPunctuation = last == u' ' || last == u'\t' || QStringLiteral(",;{}[]()").contains(last);
                if (!brokeAfterBlankOrPunctuation)
                    EXPECT_GT(taken + advances.of(lines[i + 1].front().unicode()), width - 0.01) << i;
            }
        }
    }
    // The measurer wraps a very long row of a pane's text as the layout does.
    const QString row = texts().front().text + QString(LongRowWrap::shortestRow, u'x');
    RowMeasurer::Request request;
    request.text = QStringLiteral("short\n") + row + u'\n';
    const std::vector<std::int64_t> rowStarts { 0, 6 };
    request.rowStarts = rowStarts;
    request.rowCount = 2;
    request.containerWidth = 700;
    request.fontSize = 12;
    request.lineHeight = 15;
    const std::vector<std::int64_t> counts = RowMeasurer::measure(request);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[1], RowLayout(RowLayout::LongRow { row.size() }, longSettings(row, 700)).lineCount());
}

// A row's lines kept from an earlier wrap are taken only for the same text, width and font.
TEST(LongRowLayout, KeptLinesAreTakenOnlyForTheSameTextWidthAndFont)
{
    const auto readerOf = [](const QString& text) {
        return LongRowWrap::Reader([&text](std::int64_t from, std::int64_t to) {
            return QStringView(text).sliced(from, to - from);
        });
    };
    const QString one = texts().front().text;
    QString changed = one;
    changed[100] = u' ';
    const QString& other = changed;
    const LongRowWrap::Advances advances = advancesOf(longSettings(one, 500));
    const LongRowWrap::Advances larger(editorFont(std::nullopt, 17), advances.tabStop());
    for (const QString* text : { &one, &other }) {
        for (const double width : { 500.0, 480.0 }) {
            for (const LongRowWrap::Advances* font : { &advances, &larger }) {
                const LongRowWrap::Reader read = readerOf(*text);
                const auto kept = LongRowWrap::wholeRowStarts(read, text->size(), width, *font);
                EXPECT_EQ(*kept, withFirstLine(LongRowWrap::wrap(read, text->size(), 0, width, *font).starts))
                    << (text == &one ? "one" : "other") << " " << width << " " << font->fontKey().toStdString();
            }
        }
    }
}

// A row of an unchanging text is read through for its hash once however often its kept lines are
// looked up, and that hash names only that row of that owner while the owner lives: another row of
// the owner, a row of a new owner, or a row given with no owner is read and gets its own lines.
TEST(LongRowLayout, AnUnchangingRowIsHashedOnceAndOnlyForItsOwner)
{
    const double width = 430;
    const QString first = texts().front().text;
    QString second = first;
    // A long word where the first row has punctuation to break after: the lines break elsewhere.
    second.replace(5000, 300, QString(300, u'x'));
    // One text holding both rows, as a document holds its rows.
    const QString both = first + second;
    std::int64_t reads = 0;
    const auto readerAt = [&](const QString& text, std::int64_t offset, std::int64_t length) {
        return LongRowWrap::Reader([&text, &reads, offset, length](std::int64_t from, std::int64_t to) {
            ++reads;
            return QStringView(text).sliced(offset + from, std::min(to, length) - from);
        });
    };
    const LongRowWrap::Advances advances = advancesOf(longSettings(first, width));
    const auto wrapOf = [&](const LongRowWrap::Reader& read, std::int64_t length) {
        return withFirstLine(LongRowWrap::wrap(read, length, 0, width, advances).starts);
    };
    const std::int64_t length = first.size();
    const LongRowWrap::Reader readFirst = readerAt(both, 0, length);
    const LongRowWrap::Reader readSecond = readerAt(both, length, length);
    const std::vector<std::int64_t> firstLines = wrapOf(readFirst, length);
    const std::vector<std::int64_t> secondLines = wrapOf(readSecond, length);
    ASSERT_NE(firstLines, secondLines) << "the rows must wrap apart for the look-ups to tell them apart";

    // Two texts that share one life, as the documents of one comparison or merge can.
    struct Pair {
        QString first;
        QString second;
    };
    const auto pair = std::make_shared<const Pair>(Pair { both, second + first });
    auto owner = std::make_shared<const QString>(both);
    const LongRowWrap::FixedText firstRow { owner, 0 };
    EXPECT_EQ(*LongRowWrap::wholeRowStarts(readFirst, length, width, advances, firstRow), firstLines);
    reads = 0;
    for (int lookUp = 0; lookUp < 3; ++lookUp) {
        const auto kept = LongRowWrap::keptRowStarts(readFirst, length, width, advances, firstRow);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, firstLines);
    }
    EXPECT_EQ(reads, 0) << "the row's hash is worked out once";

    struct Case {
        const char* name;
        LongRowWrap::Reader read;
        std::function<LongRowWrap::FixedText()> fixed;
        const std::vector<std::int64_t>* lines;
    };
    const std::vector<Case> cases {
        { "another row of the owner", readSecond, [&] { return LongRowWrap::FixedText { owner, length }; }, &secondLines },
        { "no owner", readSecond, [] { return LongRowWrap::FixedText {}; }, &secondLines },
        { "the other of two texts sharing one life",
            readerAt(pair->second, 0, length),
            [&] {
                LongRowWrap::wholeRowStarts(readFirst, length, width, advances,
                    { std::shared_ptr<const QString>(pair, &pair->first), 0 });
                return LongRowWrap::FixedText { std::shared_ptr<const QString>(pair, &pair->second), 0 };
            },
            &secondLines },
        { "a new owner once the first is gone",
            readSecond,
            [&] {
                owner = std::make_shared<const QString>(both);
                return LongRowWrap::FixedText { owner, 0 };
            },
            &secondLines },
    };
    for (const Case& c : cases) {
        const LongRowWrap::FixedText fixed = c.fixed();
        reads = 0;
        EXPECT_EQ(*LongRowWrap::wholeRowStarts(c.read, length, width, advances, fixed), *c.lines) << c.name;
        EXPECT_GT(reads, 0) << c.name << ": the row is read for its own hash";
    }
}

// A new text its owner found equal to a long row's (a pane's new document of the lines it shows)
// takes the row's hash from the unchanging text the row was read from, or, once the row was edited
// here, the lines it was wrapped into under the hash read through once for both: a look-up of the
// new text then reads nothing. A hash never worked out is not made up, and a text whose owner is
// gone hands nothing on: the new text is read through for its own.
TEST(LongRowLayout, ANewTextFoundEqualTakesTheRowsHashOrEditedLinesWithoutBeingReadThrough)
{
    const double width = 430;
    QString text = texts().front().text;
    const LongRowWrap::Advances advances = advancesOf(longSettings(text, width));
    const auto readerOf = [](const QString& row) {
        return LongRowWrap::Reader([&row](std::int64_t from, std::int64_t to) {
            return QStringView(row).sliced(from, std::min<std::int64_t>(to, row.size()) - from);
        });
    };
    // Read from `text`, which the owner's text equals.
    const auto fixedSettings = [&](const std::shared_ptr<const QString>& owner) {
        RowLayout::Settings s = longSettings(text, width);
        s.fixedText = { owner, 0 };
        return s;
    };
    // The new text's kept lines, and how many rows were read through for them.
    const auto lookUp = [&](const std::shared_ptr<const QString>& owner) {
        const std::uint64_t before = LongRowWrap::rowsHashed();
        const auto kept = LongRowWrap::keptRowStarts(readerOf(*owner), owner->size(), width, advances, { owner, 0 });
        return std::pair { kept ? std::optional(*kept) : std::nullopt, LongRowWrap::rowsHashed() - before };
    };
    const std::vector<std::int64_t> wholeWrap
        = withFirstLine(LongRowWrap::wrap(readerOf(text), text.size(), 0, width, advances).starts);

    {
        SCOPED_TRACE("an unchanging row, hashed by its measure");
        const auto shown = std::make_shared<const QString>(text);
        LongRowWrap::wholeRowStarts(readerOf(*shown), shown->size(), width, advances, { shown, 0 });
        const RowLayout layout(RowLayout::LongRow { shown->size() }, fixedSettings(shown));
        const auto loaded = std::make_shared<const QString>(text);
        const std::uint64_t before = LongRowWrap::rowsHashed();
        layout.keepLongRowLines({ loaded, 0 });
        EXPECT_EQ(LongRowWrap::rowsHashed(), before) << "the shown text's hash is carried, not worked out";
        const auto [lines, reads] = lookUp(loaded);
        EXPECT_EQ(lines, wholeWrap);
        EXPECT_EQ(reads, 0u);
    }
    {
        SCOPED_TRACE("a row edited here");
        QString edited = text;
        RowLayout layout(RowLayout::LongRow { edited.size() }, longSettings(edited, width));
        const QString typed = QStringLiteral("typed, ");
        edited.insert(9000, typed);
        ASSERT_TRUE(layout.edited(QStringView(), 9000, 0, typed.size(), longSettings(edited, width), 1 << 20));
        for (int slice = 0; slice < 1000 && layout.hasLinesToLayOut(); ++slice)
            layout.layOutMoreLines(QStringView(), longSettings(edited, width), 40);
        const auto loaded = std::make_shared<const QString>(edited);
        const std::uint64_t before = LongRowWrap::rowsHashed();
        layout.keepLongRowLines({ loaded, 0 });
        EXPECT_EQ(LongRowWrap::rowsHashed(), before + 1) << "the edited text is read through once, for both";
        const auto [lines, reads] = lookUp(loaded);
        EXPECT_EQ(lines, layout.lineStarts());
        EXPECT_EQ(reads, 0u);
    }
    {
        SCOPED_TRACE("an unchanging text whose hash was never worked out");
        const auto shown = std::make_shared<const QString>(text);
        const auto loaded = std::make_shared<const QString>(text);
        LongRowWrap::carryHash({ shown, 0 }, { loaded, 0 }, text.size());
        const auto [lines, reads] = lookUp(loaded);
        EXPECT_EQ(lines, wholeWrap);
        EXPECT_EQ(reads, 1u);
    }
    {
        SCOPED_TRACE("the shown text's owner gone");
        auto shown = std::make_shared<const QString>(text);
        LongRowWrap::wholeRowStarts(readerOf(*shown), shown->size(), width, advances, { shown, 0 });
        const RowLayout layout(RowLayout::LongRow { text.size() }, fixedSettings(shown));
        const std::weak_ptr<const QString> gone = shown;
        shown.reset();
        ASSERT_TRUE(gone.expired());
        const auto loaded = std::make_shared<const QString>(text);
        layout.keepLongRowLines({ loaded, 0 });
        EXPECT_EQ(lookUp(loaded).second, 1u);
    }
}

// Carets, clicks and character extents of a very long row agree with its lines shaped alone, and
// an unwrapped row's pieces stand where the row laid out whole puts them.
TEST(LongRowLayout, CaretsAndClicksAgreeWithTheShapedLines)
{
    const QString text = texts().front().text;
    const double width = 700;
    const RowLayout::Settings s = longSettings(text, width);
    const RowLayout wrapped(RowLayout::LongRow { text.size() }, s);
    const std::vector<std::int64_t> starts = wrapped.lineStarts();
    for (std::size_t line = 0; line + 1 < starts.size(); line += 37) {
        const QString lineText = text.mid(starts[line], starts[line + 1] - starts[line]);
        QTextLayout alone(lineText, s.font);
        alone.beginLayout();
        alone.createLine().setLineWidth(1e9);
        alone.endLayout();
        for (int offset = 0; offset < lineText.size(); offset += 7) {
            const std::int64_t column = starts[line] + offset;
            const RowLayout::CaretPlace place = wrapped.caretPlace(int(column));
            ASSERT_EQ(place.line, int(line)) << column;
            ASSERT_NEAR(place.x, alone.lineAt(0).cursorToX(offset), 0.02) << column;
            ASSERT_EQ(wrapped.cursorAt(int(line), place.x + 0.1), column) << column;
            ASSERT_EQ(wrapped.lineOf(column), int(line)) << column;
        }
        // A span across the line's end covers this line to its end and the next from its start.
        const auto spans = wrapped.spans(starts[line + 1] - 3, starts[line + 1] + 3);
        ASSERT_EQ(spans.size(), 2u);
        EXPECT_EQ(spans[0].line, int(line));
        EXPECT_EQ(spans[1].line, int(line) + 1);
        EXPECT_NEAR(spans[1].left, 0, 0.02);
    }
    // Only the lines of the area asked about are shaped for a span over all of the row.
    const QRectF area(0, 100 * s.lineHeight, width, 3 * s.lineHeight);
    const auto inArea = wrapped.spans(0, text.size(), &area);
    ASSERT_FALSE(inArea.empty());
    EXPECT_LE(inArea.size(), 6u);
    for (const auto& span : inArea)
        EXPECT_NEAR(span.line, 101, 3);

    // Unwrapped: the pieces stand where the whole line puts its characters.
    const QString line = texts()[1].text; // code with spaces and punctuation
    const RowLayout::Settings flat = longSettings(line, 0);
    const RowLayout pieces(RowLayout::LongRow { line.size() }, flat);
    QTextLayout whole(line, flat.font);
    whole.setTextOption(flat.option);
    whole.beginLayout();
    whole.createLine().setLineWidth(1e9);
    whole.endLayout();
    EXPECT_EQ(pieces.lineCount(), 1);
    EXPECT_NEAR(pieces.naturalWidth(), whole.lineAt(0).naturalTextWidth(), 0.5);
    for (const std::int64_t start : pieces.pieceStarts()) {
        for (std::int64_t column = std::max<std::int64_t>(0, start - 2); column <= std::min<std::int64_t>(line.size(), start + 2); ++column) {
            const double x = whole.lineAt(0).cursorToX(int(column));
            ASSERT_NEAR(pieces.caretPlace(int(column)).x, x, 0.05) << column;
            ASSERT_EQ(pieces.cursorAt(0, x + 0.1), column) << column;
        }
    }
}

// Edits in a very long wrapped row wrap again only near the edit when lines soon start where they
// did, and, with few lines wanted, leave the rest for later slices; in the end the lines are those
// of the row wrapped anew, and the lines named changed are every line whose text changed.
// An edit of a row: what it replaces and by what, and how many lines the layout is asked for then.
namespace {
struct RowEdit {
    const char* name;
    std::int64_t position;
    std::int64_t removed;
    QString added;
    int linesWanted;
};
} // namespace

TEST(LongRowLayout, EditsWrapAgainNearThemAndTheRestInSlices)
{
    // Words of varied lengths, then a stretch of evenly sized records (where a shift of one
    // character moves every later break).
    QString text = variedWords(30000);
    text += repeatedTo(QStringLiteral("{\"a\":1},"), 30000);
    const double width = 420;
    const std::vector<RowEdit> edits {
        { "a letter in the words", 4500, 0, QStringLiteral("x"), 1 << 20 },
        { "a space that breaks a line earlier", 4600, 0, QStringLiteral(" "), 1 << 20 },
        { "a deletion of a line's first word", 3003, 8, QString(), 1 << 20 },
        { "a letter in the records, the view's lines only", 40000, 0, QStringLiteral("y"), 30 },
        { "another one, above the lines left", 35000, 0, QStringLiteral("z"), 20 },
        { "a long paste", 2000, 0, repeatedTo(QStringLiteral("pasted, "), 3000), 1 << 20 },
        { "a deletion across many lines", 1000, 6000, QString(), 1 << 20 },
        { "wide and combining characters", 5100, 3, QStringLiteral("\u6F22e\u0301\U0001F600"), 1 << 20 },
        { "a word too long for a line", 2500, 0, repeatedTo(QStringLiteral("x"), 200), 1 << 20 },
        { "at the end", -1, 0, QStringLiteral(";"), 1 << 20 },
    };
    RowLayout layout(RowLayout::LongRow { text.size() }, longSettings(text, width));
    for (const RowEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const std::int64_t position = edit.position < 0 ? text.size() : edit.position;
        const QStringList before = lineTextsOf(text, layout.lineStarts());
        text.replace(position, edit.removed, edit.added);
        ASSERT_TRUE(layout.edited(QStringView(), position, edit.removed, edit.added.size(), longSettings(text, width), edit.linesWanted));
        const auto changed = layout.linesChangedByLastEdit();
        ASSERT_TRUE(changed.has_value());
        // Every line laid out again whose text changed is named.
        const QStringList after = lineTextsOf(text, layout.lineStarts());
        const auto [first, last] = differingLines(before, after);
        EXPECT_LE(changed->first, first);
        EXPECT_GE(changed->last, last);
        int slices = 0;
        while (layout.hasLinesToLayOut()) {
            ASSERT_LT(++slices, 1000);
            layout.layOutMoreLines(QStringView(), longSettings(text, width), 40);
        }
        const RowLayout fresh(RowLayout::LongRow { text.size() }, longSettings(text, width));
        ASSERT_EQ(layout.lineStarts(), fresh.lineStarts());
    }
    // Letters among the records, more than a line's room to spare, leave the lines below the view
    // for later.
    const QString letters(9, u'q');
    text.insert(50000, letters);
    ASSERT_TRUE(layout.edited(QStringView(), 50000, 0, letters.size(), longSettings(text, width), 10));
    EXPECT_TRUE(layout.hasLinesToLayOut());
}

// Unwrapped, an edit cuts again the pieces it touched and moves the rest, tabs included.
TEST(LongRowLayout, EditsOfAnUnwrappedRowMoveTheLaterPieces)
{
    QString text = repeatedTo(QStringLiteral("alpha\tbe, gamma(delta) 1234567;"), 20000);
    RowLayout layout(RowLayout::LongRow { text.size() }, longSettings(text, 0));
    const struct {
        std::int64_t position;
        std::int64_t removed;
        QString added;
    } edits[] = { { 9000, 0, QStringLiteral("x") }, { 100, 0, QStringLiteral("\t") }, { 5000, 2000, QString() },
        { 0, 0, QStringLiteral("start ") } };
    for (const auto& edit : edits) {
        text.replace(edit.position, edit.removed, edit.added);
        ASSERT_TRUE(layout.edited(QStringView(), edit.position, edit.removed, edit.added.size(), longSettings(text, 0)));
        const RowLayout fresh(RowLayout::LongRow { text.size() }, longSettings(text, 0));
        EXPECT_NEAR(layout.naturalWidth(), fresh.naturalWidth(), 0.01);
        for (std::int64_t column = 0; column <= text.size(); column += 997)
            ASSERT_NEAR(layout.caretPlace(int(column)).x, fresh.caretPlace(int(column)).x, 0.01) << column;
    }
}

namespace {

// Records of a minified file, numbered from `first` (so each test's row is its own text, never one
// an earlier wrap kept).
QString recordsFrom(int first, qsizetype length)
{
    QString text;
    for (int i = first; text.size() < length; ++i)
        text += QStringLiteral(R"({"id":%1,"name":"item %1","tags":["a","b"],"ok":true},)").arg(i);
    text.truncate(length);
    return text;
}

// The row's lines as a wrap of all of it from its start finds them, with nothing kept.
std::vector<std::int64_t> wholeWrapOf(const QString& text, const RowLayout::Settings& s)
{
    const LongRowWrap::Reader read = [&text](std::int64_t from, std::int64_t to) {
        return QStringView(text).sliced(from, to - from);
    };
    std::vector<std::int64_t> starts { 0 };
    const LongRowWrap::Lines lines = LongRowWrap::wrap(read, text.size(), 0, s.lineWidth, advancesOf(s));
    starts.insert(starts.end(), lines.starts.begin(), lines.starts.end());
    return starts;
}

// Every column, looked up, stands on the line whose start is at or before it and whose end is after
// it, guessed lines included (columns every `step` and around each line's start).
void expectColumnsOnTheirLines(const RowLayout& layout, std::int64_t length, std::int64_t step)
{
    const std::vector<std::int64_t> starts = layout.lineStarts();
    ASSERT_EQ(std::int64_t(starts.size()), layout.lineCount());
    const auto check = [&](std::int64_t column) {
        const auto line = std::size_t(layout.lineOf(column));
        ASSERT_LT(line, starts.size()) << column;
        EXPECT_LE(starts[line], column) << column;
        if (line + 1 < starts.size())
            EXPECT_LT(column, starts[line + 1]) << column;
    };
    for (std::int64_t column = 0; column < length; column += step)
        check(column);
    for (std::size_t line = 0; line < starts.size(); line += std::max<std::size_t>(starts.size() / 500, 1)) {
        check(starts[line]);
        if (starts[line] > 0)
            check(starts[line] - 1);
    }
}

// Lays out the rest in slices as the view does, a slice a call; answers how many it took.
int layOutTheRest(RowLayout& layout, const QString& text, double width)
{
    int slices = 0;
    while (layout.hasLinesToLayOut() && slices < 10000) {
        ++slices;
        layout.layOutMoreLines(QStringView(), longSettings(text, width), 40);
    }
    return slices;
}

} // namespace

// A row whose whole wrap no one has kept yet (the measure is still wrapping it on the pool) is not
// wrapped through when laid out: its first lines are the whole wrap's at once, the others are
// guesses that hold every character in order, and later slices wrap the rest into the whole wrap,
// which is then kept for the measure; when the measure keeps it first, the next slice takes it.
TEST(LongRowLayout, ARowNotWrappedYetHasItsFirstLinesAtOnceAndTheRestInSlices)
{
    const double width = 310;
    const QString text = recordsFrom(1'000'000, 1'500'000);
    const RowLayout::Settings s = longSettings(text, width);
    const std::vector<std::int64_t> whole = wholeWrapOf(text, s);
    ASSERT_GT(whole.size(), 30000u) << "more lines than one slice wraps";

    RowLayout layout(RowLayout::LongRow { text.size() }, s);
    ASSERT_TRUE(layout.hasLinesToLayOut());
    std::vector<std::int64_t> starts = layout.lineStarts();
    ASSERT_GT(starts.size(), 2000u);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 2000, starts.begin())) << "the first lines are the wrap's";
    EXPECT_TRUE(std::ranges::is_sorted(starts) && std::ranges::adjacent_find(starts) == starts.end());
    EXPECT_EQ(lineTextsOf(text, starts).join(QString()), text) << "the guessed lines hold the text in order";
    // A caret far down the row stands on the line that holds its column.
    const std::int64_t far = text.size() - 1000;
    EXPECT_LE(starts[std::size_t(layout.lineOf(far))], far);
    expectColumnsOnTheirLines(layout, text.size(), 997);

    EXPECT_GE(layOutTheRest(layout, text, width), 2);
    EXPECT_FALSE(layout.hasLinesToLayOut());
    EXPECT_EQ(layout.lineStarts(), whole);
    const LongRowWrap::Reader read = s.text;
    const auto kept = LongRowWrap::keptRowStarts(read, text.size(), width, advancesOf(s));
    ASSERT_TRUE(kept);
    EXPECT_EQ(whole, *kept) << "kept for the measure";

    // The measure keeps another row's wrap while its layout guesses: the next slice takes it whole.
    const QString other = recordsFrom(2'000'000, 1'500'000);
    const RowLayout::Settings otherSettings = longSettings(other, width);
    RowLayout waiting(RowLayout::LongRow { other.size() }, otherSettings);
    ASSERT_TRUE(waiting.hasLinesToLayOut());
    LongRowWrap::wholeRowStarts(otherSettings.text, other.size(), width, advancesOf(otherSettings));
    waiting.layOutMoreLines(QStringView(), otherSettings, 40);
    EXPECT_FALSE(waiting.hasLinesToLayOut());
    EXPECT_EQ(waiting.lineStarts(), wholeWrapOf(other, otherSettings));
}

// Edits of a row whose lines are still partly guessed, among the lines wrapped or the guessed ones,
// leave lines that hold the new text in order, and the slices after them end in the new text's
// whole wrap.
TEST(LongRowLayout, EditsWhileLinesAreGuessedEndInTheNewTextsWholeWrap)
{
    const double width = 420;
    const std::vector<RowEdit> edits {
        { "a letter among the first lines", 3000, 0, QStringLiteral("x"), 60 },
        { "a line break's worth of spaces among the first lines", 5000, 0, QString(80, u' '), 1 << 20 },
        { "a letter far among the guesses", 700'000, 0, QStringLiteral("y"), 1 << 20 },
        { "a deletion from the wrapped lines into the guesses", 80'000, 200'000, QString(), 200 },
        { "wide and combining characters among the guesses", 500'000, 3, QStringLiteral("\u6F22e\u0301\U0001F600"), 1 << 20 },
        { "at the end", -1, 0, QStringLiteral("]"), 1 << 20 },
    };
    int first = 3'000'000;
    for (const RowEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        QString text = recordsFrom(first += 100'000, 900'000);
        RowLayout layout(RowLayout::LongRow { text.size() }, longSettings(text, width));
        ASSERT_TRUE(layout.hasLinesToLayOut());
        const std::int64_t position = edit.position < 0 ? text.size() : edit.position;
        text.replace(position, edit.removed, edit.added);
        ASSERT_TRUE(layout.edited(QStringView(), position, edit.removed, edit.added.size(), longSettings(text, width),
            edit.linesWanted));
        ASSERT_TRUE(layout.linesChangedByLastEdit());
        const std::vector<std::int64_t> starts = layout.lineStarts();
        EXPECT_TRUE(std::ranges::is_sorted(starts) && std::ranges::adjacent_find(starts) == starts.end());
        EXPECT_EQ(lineTextsOf(text, starts).join(QString()), text);
        expectColumnsOnTheirLines(layout, text.size(), 1009);
        layout.layOutMoreLines(QStringView(), longSettings(text, width), 40);
        expectColumnsOnTheirLines(layout, text.size(), 1013);
        layOutTheRest(layout, text, width);
        ASSERT_FALSE(layout.hasLinesToLayOut());
        EXPECT_EQ(layout.lineStarts(), wholeWrapOf(text, longSettings(text, width)));
    }
}

// A row's whole wrap is shared by the kept rows and every layout that took it, however it came to be
// kept: an edit in one layout changes that layout's lines alone. The kept wrap and another layout
// of the same text keep the lines of the text they were read from.
TEST(LongRowLayout, AnEditInOneLayoutLeavesTheWrapItSharedAsItWas)
{
    const double width = 370;
    struct Case {
        const char* name;
        // Has the row's whole wrap kept, for `text`.
        std::function<void(const QString& text)> keep;
    };
    // The layouts that kept a wrap, and the texts they read, live to the end.
    std::vector<std::unique_ptr<RowLayout>> keepers;
    std::list<QString> keptTexts;
    const std::vector<Case> cases {
        { "kept by the measure",
            [&](const QString& text) {
                LongRowWrap::wholeRowStarts(longSettings(text, width).text, text.size(), width,
                    advancesOf(longSettings(text, width)));
            } },
        { "kept by a layout that wrapped the row through",
            [&](const QString& text) {
                keepers.push_back(std::make_unique<RowLayout>(RowLayout::LongRow { text.size() }, longSettings(text, width)));
                layOutTheRest(*keepers.back(), text, width);
            } },
        { "kept by a layout that was edited into the text",
            [&](const QString& text) {
                QString& before = keptTexts.emplace_back(text);
                before.remove(1000, 7);
                keepers.push_back(std::make_unique<RowLayout>(RowLayout::LongRow { before.size() }, longSettings(before, width)));
                layOutTheRest(*keepers.back(), before, width);
                before.insert(1000, text.mid(1000, 7));
                ASSERT_TRUE(keepers.back()->edited(
                    QStringView(), 1000, 0, 7, longSettings(before, width), 1 << 20));
                layOutTheRest(*keepers.back(), before, width);
                keepers.back()->keepLongRowLines();
            } },
    };
    int first = 6'000'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = recordsFrom(first += 100'000, 400'000);
        const std::vector<std::int64_t> whole = wholeWrapOf(text, longSettings(text, width));
        c.keep(text);
        const RowLayout::Settings s = longSettings(text, width);
        const auto kept = LongRowWrap::keptRowStarts(s.text, text.size(), width, advancesOf(s));
        ASSERT_TRUE(kept);
        ASSERT_EQ(*kept, whole);

        QString edited = text;
        RowLayout editing(RowLayout::LongRow { edited.size() }, longSettings(edited, width));
        const RowLayout other(RowLayout::LongRow { text.size() }, s);
        ASSERT_FALSE(editing.hasLinesToLayOut()) << "the kept wrap is taken whole";
        edited.insert(5000, QStringLiteral("typed "));
        ASSERT_TRUE(editing.edited(QStringView(), 5000, 0, 6, longSettings(edited, width), 1 << 20));
        edited.remove(200'000, 40);
        ASSERT_TRUE(editing.edited(QStringView(), 200'000, 40, 0, longSettings(edited, width), 1 << 20));
        layOutTheRest(editing, edited, width);
        EXPECT_EQ(editing.lineStarts(), wholeWrapOf(edited, longSettings(edited, width)));

        EXPECT_EQ(*kept, whole) << "the kept wrap is not changed by the edit";
        EXPECT_EQ(other.lineStarts(), whole);
        const auto again = LongRowWrap::keptRowStarts(s.text, text.size(), width, advancesOf(s));
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, whole);
    }
}

namespace {

// `at` moved off the second half of a surrogate pair, as the editor never splits one.
std::int64_t wholeCharacterAt(const QString& text, std::int64_t at)
{
    at = std::clamp<std::int64_t>(at, 0, text.size());
    return at > 0 && at < text.size() && text[at].isLowSurrogate() ? at - 1 : at;
}

// Where the caret at `column` stands on the line of `text` from `start` to `end` shaped alone, as a
// long row shapes the lines it draws.
double caretXOnLine(const QString& text, std::int64_t start, std::int64_t end, std::int64_t column,
    const RowLayout::Settings& s)
{
    QTextLayout layout(text.mid(start, end - start), s.font);
    QTextOption option = s.option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(option.flags() | QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e9);
    layout.endLayout();
    return line.cursorToX(int(column - start));
}

// The layout's lines are lines of the text: the first at 0, each after the one before, all inside
// the row; every column looked up stands on the line that holds it, where that line's text shaped
// now places it (a line shaped before an edit is not shown for one after it).
void expectLinesOfTheText(
    const RowLayout& layout, const QString& text, double width, std::mt19937& random, std::int64_t lastEdit)
{
    const std::vector<std::int64_t> starts = layout.lineStarts();
    ASSERT_FALSE(starts.empty());
    ASSERT_EQ(starts.front(), 0);
    ASSERT_EQ(layout.lineCount(), int(starts.size()));
    ASSERT_TRUE(std::ranges::adjacent_find(starts, std::greater_equal<>()) == starts.end()) << "ascending";
    ASSERT_TRUE(starts.size() == 1 || starts.back() < text.size()) << "no line starts at the row's end";
    // Columns at random, and the same ones each step (a tenth of the row apart, and about the last
    // edit): their lines were shaped before the edit.
    for (int i = 0; i < 60; ++i) {
        const std::int64_t column = i < 40 ? std::int64_t(random() % std::uint64_t(text.size() + 1))
            : i < 50 ? text.size() * (i - 40) / 10
                     : std::clamp<std::int64_t>(lastEdit + (i - 55) * 7, 0, text.size());
        const auto line = std::size_t(layout.lineOf(column));
        ASSERT_LT(line, starts.size()) << column;
        ASSERT_LE(starts[line], column) << column;
        if (line + 1 < starts.size()) {
            ASSERT_LT(column, starts[line + 1]) << column;
        }
        if (i % 4 == 0 || i >= 40) {
            const auto place = layout.caretPlace(int(column));
            ASSERT_EQ(std::size_t(place.line), line) << column;
            const std::int64_t end = line + 1 < starts.size() ? starts[line + 1] : text.size();
            ASSERT_NEAR(place.x, caretXOnLine(text, starts[line], end, column, longSettings(text, width)), 0.01)
                << column;
        }
    }
}

} // namespace

// Random sequences of edits (inserts, deletions and replacements at the row's start and end, at
// line starts, in the guessed lines and around the last line wrapped, spanning many lines, emptying
// the row, taken back again), with the row's measure landing before, between or after them (for the
// text as it is or as it was), slices laid out between them and other layouts of the row made and
// kept on the way: every layout's lines, the line and x of every column and the wrap kept for a new
// layout are those of a fresh wrap of its text at its width.
TEST(LongRowLayout, RandomEditsAroundTheMeasureEndInAFreshWrapOfTheText)
{
    constexpr std::uint32_t start = 0x51ee7u; // the generator's start: a failing case replays
    std::mt19937 random(start);
    const auto below = [&](std::int64_t n) { return n <= 0 ? std::int64_t(0) : std::int64_t(random() % std::uint64_t(n)); };
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    const double widths[] = { 5, 30, 70, 115, 190 };
    const int linesWanted[] = { 3, 12, 60, 1 << 20 };
    for (int number = 0; number < 200; ++number) {
        SCOPED_TRACE(::testing::Message() << "case " << number << " from the generator's start " << start);
        const double width = widths[below(std::size(widths))];
        QString text = randomRowText(random, qsizetype(15'000 + below(30'000)));
        const QString original = text;
        const auto settings = [&] { return longSettings(text, width); };
        // A measure that started before the edits wraps the text as it was then.
        std::list<QString> measured;
        // Other layouts of the row (another pane, a new document's after a save): their own texts.
        std::list<QString> otherTexts;
        std::vector<std::pair<std::unique_ptr<RowLayout>, std::vector<std::int64_t>>> others;
        struct Done {
            std::int64_t position;
            QString removed;
            qsizetype added;
        };
        std::vector<Done> done;
        std::int64_t lastEdit = 0;

        if (chance(25))
            LongRowWrap::wholeRowStarts(settings().text, text.size(), width, advancesOf(settings()));
        RowLayout layout(RowLayout::LongRow { text.size() }, settings());
        if (chance(40))
            measured.push_back(text);
        const int steps = 4 + int(below(14));
        for (int step = 0; step < steps; ++step) {
            const int kind = int(below(100));
            if (kind < 60 || (kind < 70 && done.empty())) {
                const std::vector<std::int64_t> starts = layout.lineStarts();
                std::int64_t position = 0;
                switch (below(7)) {
                case 0: position = 0; break;
                case 1: position = text.size() - below(5); break;
                case 2: position = starts[std::size_t(below(std::int64_t(starts.size())))] + below(3) - 1; break;
                case 3: // about the last line the layout wraps at once
                    position = starts[std::min(starts.size() - 1, std::size_t(1995 + below(10)))] + below(3) - 1;
                    break;
                default: position = below(text.size() + 1); break;
                }
                position = wholeCharacterAt(text, position);
                std::int64_t removed = 0;
                switch (below(6)) {
                case 0: case 1: break;
                case 2: removed = below(8); break;
                case 3: removed = below(400); break;
                case 4: removed = below(8000); break;
                default: removed = chance(30) ? text.size() : below(60); break;
                }
                removed = wholeCharacterAt(text, std::min<std::int64_t>(position + removed, text.size())) - position;
                removed = std::max<std::int64_t>(removed, 0);
                const QString added = chance(25) ? QString() : randomRowText(random, qsizetype(chance(10) ? below(3000) : below(40)));
                done.push_back({ position, text.mid(position, removed), added.size() });
                lastEdit = position;
                text.replace(position, removed, added);
                ASSERT_TRUE(layout.edited(QStringView(), position, removed, added.size(), settings(), linesWanted[below(std::size(linesWanted))]))
                    << "at " << position << " removing " << removed << " adding " << added.size();
            } else if (kind < 70) {
                // Undo: the last edit taken back.
                const Done last = done.back();
                done.pop_back();
                text.replace(last.position, last.added, last.removed);
                lastEdit = last.position;
                ASSERT_TRUE(layout.edited(QStringView(), last.position, last.added, last.removed.size(), settings(), linesWanted[below(std::size(linesWanted))]));
            } else if (kind < 82) {
                layout.layOutMoreLines(QStringView(), settings(), 40);
            } else if (kind < 90) {
                // The measure lands: for the text it started with, or the text as it is now.
                const QString& wrapped = !measured.empty() && chance(50) ? measured.front() : measured.emplace_back(text);
                LongRowWrap::wholeRowStarts(longSettings(wrapped, width).text, wrapped.size(), width,
                    advancesOf(longSettings(wrapped, width)));
            } else if (kind < 95) {
                // Another layout of the row as it is now.
                const QString& copy = otherTexts.emplace_back(text);
                auto other = std::make_unique<RowLayout>(RowLayout::LongRow { copy.size() }, longSettings(copy, width));
                layOutTheRest(*other, copy, width);
                others.emplace_back(std::move(other), wholeWrapOf(copy, longSettings(copy, width)));
                ASSERT_EQ(others.back().first->lineStarts(), others.back().second) << "a new layout's lines";
            } else {
                // Saved: the layout's lines, once all wrapped, are kept for the row's new document.
                layout.keepLongRowLines();
            }
            expectLinesOfTheText(layout, text, width, random, lastEdit);
            if (!layout.hasLinesToLayOut()) {
                ASSERT_EQ(layout.lineStarts(), wholeWrapOf(text, settings())) << "step " << step;
            }
        }
        if (chance(30)) {
            // Every edit taken back: the layout of the text it began with.
            for (; !done.empty(); done.pop_back()) {
                text.replace(done.back().position, done.back().added, done.back().removed);
                ASSERT_TRUE(layout.edited(QStringView(), done.back().position, done.back().added, done.back().removed.size(), settings(), linesWanted[below(std::size(linesWanted))]));
            }
            ASSERT_EQ(text, original);
        }
        layOutTheRest(layout, text, width);
        ASSERT_FALSE(layout.hasLinesToLayOut());
        const std::vector<std::int64_t> whole = wholeWrapOf(text, settings());
        ASSERT_EQ(layout.lineStarts(), whole);
        layout.keepLongRowLines();
        // A new layout of the text takes the kept lines: they are the fresh wrap's, and so are the
        // line and x of each column the edited layout places.
        RowLayout fresh(RowLayout::LongRow { text.size() }, settings());
        layOutTheRest(fresh, text, width);
        ASSERT_EQ(fresh.lineStarts(), whole) << "the kept wrap handed to a new layout";
        for (int i = 0; i < 60; ++i) {
            const std::int64_t column = i < 20 && whole.size() > 1
                ? whole[std::size_t(below(std::int64_t(whole.size())))] - below(2)
                : below(text.size() + 1);
            const auto place = layout.caretPlace(int(std::max<std::int64_t>(column, 0)));
            const auto expected = fresh.caretPlace(int(std::max<std::int64_t>(column, 0)));
            ASSERT_EQ(place.line, expected.line) << "column " << column;
            ASSERT_NEAR(place.x, expected.x, 0.01) << "column " << column;
        }
        for (const auto& [other, lines] : others)
            ASSERT_EQ(other->lineStarts(), lines) << "another layout of the row is not changed by this one's edits";
        const RowLayout::Settings originalSettings = longSettings(original, width);
        if (const auto kept = LongRowWrap::keptRowStarts(originalSettings.text, original.size(), width, advancesOf(originalSettings))) {
            ASSERT_EQ(*kept, wholeWrapOf(original, originalSettings)) << "the wrap kept for the text it began with";
        }
    }
}

// Joins given as a start and a step (the lines a layout guesses without writing them out) stop a
// wrap where the same joins written out one by one stop it: at a line's end that meets one, or, once
// enough lines are wrapped, inside the next line.
TEST(LongRowWrap, JoinsEveryStepStopAWrapAsTheSameJoinsWrittenOut)
{
    constexpr std::uint32_t start = 0x7a11u; // the generator's start: a failing case replays
    std::mt19937 random(start);
    const auto below = [&](std::int64_t n) { return n <= 0 ? std::int64_t(0) : std::int64_t(random() % std::uint64_t(n)); };
    const std::int64_t wanted[] = { 0, 1, 7, 60, std::numeric_limits<std::int64_t>::max() };
    for (int number = 0; number < 400; ++number) {
        SCOPED_TRACE(::testing::Message() << "case " << number << " from the generator's start " << start);
        const QString text = randomRowText(random, qsizetype(500 + below(8000)));
        const RowLayout::Settings s = longSettings(text, double(5 + below(300)));
        const LongRowWrap::Advances advances = advancesOf(s);
        const std::int64_t length = text.size();
        const std::int64_t from = below(length / 4);
        std::vector<std::int64_t> listed;
        for (std::int64_t at = from + 1 + below(40); at < length && listed.size() < 30; at += 1 + below(120))
            listed.push_back(at);
        if (below(3) == 0)
            listed.clear();
        const std::int64_t evenFrom = (listed.empty() ? from : listed.back()) + 1 + below(200);
        const std::int64_t evenStep = 1 + below(90);
        std::vector<std::int64_t> written = listed;
        for (std::int64_t at = evenFrom; at < length; at += evenStep)
            written.push_back(at);
        const std::int64_t linesWanted = wanted[below(std::size(wanted))];
        const LongRowWrap::Lines even
            = LongRowWrap::wrap(s.text, length, from, s.lineWidth, advances, { listed, linesWanted, evenFrom, evenStep });
        const LongRowWrap::Lines one
            = LongRowWrap::wrap(s.text, length, from, s.lineWidth, advances, { written, linesWanted });
        ASSERT_EQ(even.starts, one.starts);
        ASSERT_EQ(even.reached, one.reached);
        ASSERT_EQ(even.joined, one.joined);
        ASSERT_EQ(even.cutShort, one.cutShort);
    }
}
