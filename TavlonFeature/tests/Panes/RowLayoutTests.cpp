#include <gtest/gtest.h>

#include "Panes/RowLayout.h"
#include "Panes/RowLinesTestSupport.h"
#include "Syntax/DiffPalette.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLine>

#include <cmath>
#include <set>

using namespace tavlon;

namespace {

RowLayout::Settings settings()
{
    RowLayout::Settings s;
    s.font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    s.font.setPointSizeF(12);
    s.option.setWrapMode(QTextOption::NoWrap);
    s.option.setTabStopDistance(4 * digitWidth(s.font));
    return s;
}

// The row laid out whole, as one QTextLayout: what the pieces must agree with.
struct WholeLine {
    QTextLayout layout;
    explicit WholeLine(const QString& text)
        : layout(text, settings().font)
    {
        layout.setTextOption(settings().option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e9);
        line.setPosition(QPointF(0, (settings().lineHeight - line.height()) / 2));
        layout.endLayout();
    }
    QTextLine line() const { return layout.lineAt(0); }
};

QString repeatedTo(const QString& unit, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += unit;
    text.truncate(length);
    // Never end between the two halves of a surrogate pair.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

// The caret places of the row match the whole line's: every column next to a cut between pieces
// (where a fault would show first) and every 23rd one elsewhere; and the column under a spread
// of x positions.
void expectSamePlaces(const RowLayout& pieces, const QString& text, const char* name)
{
    const WholeLine whole(text);
    std::vector<int> columns;
    for (int column = 0; column <= text.size(); column += 23)
        columns.push_back(column);
    for (const std::int64_t start : pieces.pieceStarts())
        for (std::int64_t column = start - 3; column <= start + 3; ++column)
            if (column >= 0 && column <= text.size())
                columns.push_back(int(column));
    columns.push_back(int(text.size()));
    int worst = -1;
    double worstDifference = 0;
    for (const int column : columns) {
        const double difference = std::abs(pieces.caretPlace(column).x - whole.line().cursorToX(column));
        if (difference > worstDifference) {
            worstDifference = difference;
            worst = column;
        }
    }
    EXPECT_LT(worstDifference, 0.02) << name << ": column " << worst;
    const double width = whole.line().naturalTextWidth();
    EXPECT_NEAR(pieces.naturalWidth(), width, 0.02 + 2 * digitWidth(settings().font)) << name;
    for (double x = -5; x < width + 20; x += width / 97)
        ASSERT_EQ(pieces.cursorAt(0, x), whole.line().xToCursor(x)) << name << ": x " << x;
    for (const std::int64_t start : pieces.pieceStarts()) {
        const double x = whole.line().cursorToX(int(start));
        for (const double near : { x - 2, x - 0.5, x + 0.5, x + 2 })
            ASSERT_EQ(pieces.cursorAt(0, near), whole.line().xToCursor(near)) << name << ": x " << near;
    }
    EXPECT_EQ(pieces.text(), text) << name;
}

struct LongRow {
    const char* name;
    QString text;
    // How many pieces at least; 0: laid out whole.
    std::int64_t pieces;
};

std::vector<LongRow> longRows()
{
    return {
        { "minified JSON", repeatedTo(QStringLiteral(R"({"id":17,"name":"item","tags":["a","b"],"ok":true},)"), 5000),
            3 },
        { "code with spaces", repeatedTo(QStringLiteral("let value = compute(a, b) + other * 2; "), 4500), 3 },
        { "tab-separated fields", repeatedTo(QStringLiteral("alpha\tbe\tgamma delta\t1234567\t"), 5000), 3 },
        { "accents, CJK and emoji between plain text",
            repeatedTo(QStringLiteral("caf\u00E9 e\u0301t\u00E9 \u6F22\u5B57 \U0001F600\U0001F44D\U0001F3FD x, "), 4000),
            3 },
        // One piece: nowhere to cut.
        { "no plain character to cut at", repeatedTo(QStringLiteral("\u6F22\u5B57\u304B\u306A"), 3000), 1 },
        { "Hebrew words", repeatedTo(QStringLiteral("abc \u05E9\u05DC\u05D5\u05DD def, "), 3000), 0 },
        { "an isolate", repeatedTo(QStringLiteral("abc def, "), 3000) + QStringLiteral("\u2067x\u2069"), 0 },
    };
}

} // namespace

TEST(RowLayout, ALongRowInPiecesPlacesEveryCaretWhereTheWholeLineDoes)
{
    for (const LongRow& row : longRows()) {
        const RowLayout layout(row.text, settings());
        EXPECT_EQ(layout.isInPieces(), row.pieces > 0) << row.name;
        if (layout.isInPieces())
            EXPECT_GE(std::int64_t(layout.pieceStarts().size()), row.pieces) << row.name;
        expectSamePlaces(layout, row.text, row.name);
    }
    // Short rows and a composition are laid out whole (wrapped rows: below).
    EXPECT_FALSE(RowLayout(QStringLiteral("short"), settings()).isInPieces());
    RowLayout::Settings composing = settings();
    composing.preeditColumn = 3;
    composing.preeditText = QStringLiteral("\u304B");
    EXPECT_FALSE(RowLayout(longRows().front().text, composing).isInPieces());
}

TEST(RowLayout, EditsInsideALongRowLayOutOnlyTheirPiecesAndStayInStepWithTheText)
{
    // What an edit leaves: the same layout, moved and partly laid out again; or, when it cannot
    // keep the row in pieces, a layout anew (which the renderer then builds).
    enum class Outcome { kept, laidOutAnew, either };
    struct Edit {
        const char* name;
        std::int64_t position;
        std::int64_t removed;
        QString added;
        Outcome outcome;
    };
    QString text = repeatedTo(QStringLiteral("let value = compute(a, b) + other * 2; "), 5000);
    auto layout = std::make_unique<RowLayout>(text, settings());
    ASSERT_TRUE(layout->isInPieces());
    const std::vector<Edit> edits {
        { "a letter in the middle", 3500, 0, QStringLiteral("x"), Outcome::kept },
        { "a word at the start", 0, 0, QStringLiteral("word "), Outcome::kept },
        { "at the end", -1, 0, QStringLiteral(";"), Outcome::kept },
        { "a long paste", 2000, 0, repeatedTo(QStringLiteral("pasted, "), 3000), Outcome::kept },
        { "a deletion across several pieces", 1000, 2500, QString(), Outcome::kept },
        { "wide and combining characters", 4100, 3, QStringLiteral("\u6F22e\u0301\U0001F600"), Outcome::kept },
        // A tab in a piece that does not start on a tab stop: the row is cut again around it.
        { "a tab", 1500, 0, QStringLiteral("\t"), Outcome::either },
        { "a letter after the tab", 1501, 0, QStringLiteral("y"), Outcome::either },
        { "right-to-left text", 3000, 0, QStringLiteral("\u05E9\u05DC"), Outcome::laidOutAnew },
    };
    for (const Edit& edit : edits) {
        const std::int64_t position = edit.position < 0 ? text.size() : edit.position;
        text.replace(position, edit.removed, edit.added);
        const bool kept = layout->edited(text, position, edit.removed, edit.added.size(), settings());
        if (edit.outcome != Outcome::either)
            EXPECT_EQ(kept, edit.outcome == Outcome::kept) << edit.name;
        if (!kept)
            layout = std::make_unique<RowLayout>(text, settings());
        expectSamePlaces(*layout, text, edit.name);
    }
    EXPECT_FALSE(layout->isInPieces()) << "right-to-left text is laid out with its whole line";
}

TEST(RowLayout, PiecesDrawTheSamePixelsAsTheWholeLineWithAFormatAcrossACut)
{
    const QString text = repeatedTo(QStringLiteral(R"({"id":17,"name":"item","tags":["a","b"],"ok":true},)"), 6000);
    RowLayout pieces(text, settings());
    ASSERT_TRUE(pieces.isInPieces());
    WholeLine whole(text);
    QTextLayout::FormatRange selected;
    selected.start = 900;
    selected.length = 400;
    selected.format.setBackground(Qt::yellow);
    selected.format.setForeground(Qt::blue);

    // Three windows of the row: its start, across the first cut, and far along it.
    for (const double left : { 0.0, pieces.caretPlace(1000).x - 300, pieces.caretPlace(5000).x }) {
        const QRectF clip(left, 0, 600, 20);
        QImage fromPieces(600, 20, QImage::Format_ARGB32_Premultiplied);
        QImage fromWhole(600, 20, QImage::Format_ARGB32_Premultiplied);
        for (QImage* image : { &fromPieces, &fromWhole }) {
            image->fill(Qt::white);
            QPainter painter(image);
            painter.translate(-left, 0);
            painter.setClipRect(clip);
            if (image == &fromPieces)
                pieces.draw(&painter, QPointF(0, 0), {}, { selected }, clip);
            else
                whole.layout.draw(&painter, QPointF(0, 0), { selected }, clip);
        }
        EXPECT_EQ(fromPieces, fromWhole) << "window at x " << left;
    }
}

namespace {

RowLayout::Settings wrappedSettings(double width)
{
    RowLayout::Settings s = settings();
    s.option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    s.lineWidth = width;
    // As the view sets it: a row's lines never overlap.
    s.lineHeight = std::ceil(QFontMetricsF(s.font).lineSpacing());
    return s;
}

// The row wrapped whole, as one QTextLayout, its lines placed as the row's are.
struct WholeWrapped {
    QTextLayout layout;
    WholeWrapped(const QString& text, double width, const QList<QTextLayout::FormatRange>& formats = {})
        : layout(text, settings().font)
    {
        const RowLayout::Settings s = wrappedSettings(width);
        layout.setTextOption(s.option);
        layout.setFormats(formats);
        layout.beginLayout();
        for (int index = 0;; ++index) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, index * s.lineHeight + (s.lineHeight - line.height()) / 2));
        }
        layout.endLayout();
    }
};

// The wrapped row breaks its lines where the whole row does, and places carets, hits and
// character extents as it does: every line's start and end, the columns around the cuts between
// pieces and every 19th one elsewhere.
void expectSameLines(const RowLayout& pieces, const QString& text, double width, const char* name)
{
    const WholeWrapped whole(text, width);
    ASSERT_EQ(pieces.lineCount(), whole.layout.lineCount()) << name;
    EXPECT_EQ(pieces.text(), text) << name;
    std::vector<int> columns;
    for (int column = 0; column <= text.size(); column += 19)
        columns.push_back(column);
    for (const std::int64_t start : pieces.pieceStarts())
        for (std::int64_t column = start - 2; column <= start + 2; ++column)
            if (column >= 0 && column <= text.size())
                columns.push_back(int(column));
    for (int line = 0; line < whole.layout.lineCount(); ++line) {
        const QTextLine l = whole.layout.lineAt(line);
        columns.push_back(l.textStart());
        columns.push_back(l.textStart() + l.textLength() - 1);
        ASSERT_EQ(pieces.cursorAt(line, -5), l.xToCursor(-5)) << name << ": start of line " << line;
        ASSERT_EQ(pieces.cursorAt(line, width + 50), l.xToCursor(width + 50)) << name << ": end of line " << line;
        ASSERT_EQ(pieces.cursorAt(line, width / 3), l.xToCursor(width / 3)) << name << ": line " << line;
    }
    for (const int column : columns) {
        if (column < 0 || column > text.size())
            continue;
        const QTextLine l = whole.layout.lineForTextPosition(column);
        const RowLayout::CaretPlace place = pieces.caretPlace(column);
        ASSERT_EQ(place.line, l.lineNumber()) << name << ": column " << column;
        ASSERT_NEAR(place.x, l.cursorToX(column), 0.02) << name << ": column " << column;
    }
    // A span across the first cut covers the same lines and extents.
    if (pieces.pieceStarts().size() > 1) {
        const std::int64_t cut = pieces.pieceStarts()[1];
        const auto spans = pieces.spans(cut - 150, cut + 150);
        int covered = 0;
        for (int line = 0; line < whole.layout.lineCount(); ++line) {
            const QTextLine l = whole.layout.lineAt(line);
            const std::int64_t a = std::max<std::int64_t>(cut - 150, l.textStart());
            const std::int64_t b = std::min<std::int64_t>(cut + 150, l.textStart() + l.textLength());
            if (b <= a)
                continue;
            ASSERT_LT(covered, int(spans.size())) << name;
            EXPECT_EQ(spans[std::size_t(covered)].line, line) << name;
            EXPECT_NEAR(spans[std::size_t(covered)].left, std::min(l.cursorToX(int(a)), l.cursorToX(int(b))), 0.02) << name;
            EXPECT_NEAR(spans[std::size_t(covered)].right, std::max(l.cursorToX(int(a)), l.cursorToX(int(b))), 0.02) << name;
            ++covered;
        }
        EXPECT_EQ(covered, int(spans.size())) << name;
    }
}

} // namespace

TEST(RowLayout, ALongWrappedRowInPiecesBreaksItsLinesWhereTheWholeRowDoes)
{
    const std::vector<LongRow> rows {
        { "minified JSON", repeatedTo(QStringLiteral(R"({"id":17,"name":"item","tags":["a","b"],"ok":true},)"), 9000), 3 },
        { "code with spaces", repeatedTo(QStringLiteral("let value = compute(a, b) + other * 2; "), 7000), 3 },
        { "one word, broken anywhere", repeatedTo(QStringLiteral("abcdefghij0123456789"), 6000), 3 },
        { "tabs", repeatedTo(QStringLiteral("alpha\tbe\tgamma delta\t1234567\t"), 6000), 3 },
        { "accents, CJK and emoji", repeatedTo(QStringLiteral("caf\u00E9 e\u0301t\u00E9 \u6F22\u5B57 \U0001F600\U0001F44D\U0001F3FD x, "), 6000), 3 },
        { "Hebrew words", repeatedTo(QStringLiteral("abc \u05E9\u05DC\u05D5\u05DD def, "), 3000), 0 },
    };
    for (const double width : { 310.0, 900.0 }) {
        for (const LongRow& row : rows) {
            SCOPED_TRACE(width);
            const RowLayout layout(row.text, wrappedSettings(width));
            EXPECT_EQ(layout.isInPieces(), row.pieces > 0) << row.name;
            if (layout.isInPieces())
                EXPECT_GE(std::int64_t(layout.pieceStarts().size()), row.pieces) << row.name;
            expectSameLines(layout, row.text, width, row.name);
        }
    }
}

TEST(RowLayout, EditsInsideALongWrappedRowLayOutOnlyTheLinesTheyChange)
{
    struct Edit {
        const char* name;
        std::int64_t position;
        std::int64_t removed;
        QString added;
        // The last piece is the old one, moved: the lines after the edit were not laid out again.
        bool movesTheRest;
    };
    const double width = 420;
    // Words of varied lengths, as code has: after an edit the lines soon break where they did
    // before. (In text that repeats one short unit they may never meet the old breaks again; the
    // row is then laid out again to its end, still right.)
    QString text = tavlon::testing::variedWords(9000);
    RowLayout layout(text, wrappedSettings(width));
    ASSERT_TRUE(layout.isInPieces());
    const std::vector<Edit> edits {
        { "a letter in the middle", 4500, 0, QStringLiteral("x"), true },
        { "a space that breaks a line earlier", 4600, 0, QStringLiteral(" "), true },
        { "a deletion of a line's first word", 3003, 8, QString(), true },
        { "a word at the start", 0, 0, QStringLiteral("word "), true },
        { "at the end", -1, 0, QStringLiteral(";"), false },
        { "a long paste", 2000, 0, repeatedTo(QStringLiteral("pasted, "), 3000), true },
        { "a deletion across several pieces", 1000, 4000, QString(), true },
        { "wide and combining characters", 5100, 3, QStringLiteral("\u6F22e\u0301\U0001F600"), true },
        { "a tab", 1500, 0, QStringLiteral("\t"), true },
        { "a word too long for a line", 2500, 0, repeatedTo(QStringLiteral("x"), 200), true },
    };
    for (const Edit& edit : edits) {
        const std::int64_t position = edit.position < 0 ? text.size() : edit.position;
        const std::vector<std::int64_t> before = layout.pieceStarts();
        text.replace(position, edit.removed, edit.added);
        ASSERT_TRUE(layout.edited(text, position, edit.removed, edit.added.size(), wrappedSettings(width))) << edit.name;
        if (edit.movesTheRest)
            EXPECT_EQ(layout.pieceStarts().back(), before.back() + edit.added.size() - edit.removed) << edit.name;
        expectSameLines(layout, text, width, edit.name);
    }
    // Right-to-left text needs the whole line: the row is laid out anew.
    text.insert(3000, QStringLiteral("\u05E9\u05DC"));
    EXPECT_FALSE(layout.edited(text, 3000, 0, 2, wrappedSettings(width)));
}

namespace {

// Every quoted string blue, every number red.
QList<QTextLayout::FormatRange> jsonColours(const QString& text)
{
    QList<QTextLayout::FormatRange> colours;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'"') {
            const qsizetype end = text.indexOf(u'"', i + 1);
            if (end < 0)
                break;
            QTextLayout::FormatRange range { int(i), int(end + 1 - i), {} };
            range.format.setForeground(Qt::blue);
            colours.push_back(range);
            i = end + 1;
        } else if (text[i].isDigit()) {
            qsizetype end = i;
            while (end < text.size() && text[end].isDigit())
                ++end;
            QTextLayout::FormatRange range { int(i), int(end - i), {} };
            range.format.setForeground(Qt::red);
            colours.push_back(range);
            i = end;
        } else {
            ++i;
        }
    }
    return colours;
}

// The pieces draw the pixels the whole row draws in a window of ten lines from `top`, in the
// colours `colours` gives and with a selection; answers the colour ranges the pieces asked for.
std::vector<std::pair<std::int64_t, std::int64_t>> expectSamePixels(RowLayout& pieces, const QString& text,
    double width, const QList<QTextLayout::FormatRange>& colours, const QTextLayout::FormatRange& selected,
    double top)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    const RowLayout::FormatSource source = [&](std::int64_t from, std::int64_t to) {
        asked.emplace_back(from, to);
        QList<QTextLayout::FormatRange> part;
        for (const QTextLayout::FormatRange& range : colours)
            if (range.start < to && range.start + range.length > from)
                part.push_back(range);
        return part;
    };
    WholeWrapped whole(text, width, colours);
    const double lineHeight = wrappedSettings(width).lineHeight;
    const QRectF clip(0, top, width, 10 * lineHeight);
    QImage fromPieces(int(width), int(clip.height()), QImage::Format_ARGB32_Premultiplied);
    QImage fromWhole(fromPieces.size(), QImage::Format_ARGB32_Premultiplied);
    for (QImage* image : { &fromPieces, &fromWhole }) {
        image->fill(Qt::white);
        QPainter painter(image);
        painter.translate(0, -top);
        painter.setClipRect(clip);
        if (image == &fromPieces)
            pieces.draw(&painter, QPointF(0, 0), source, { selected }, clip);
        else
            whole.layout.draw(&painter, QPointF(0, 0), { selected }, clip);
    }
    // Where a selection started before a piece, Qt measures the selected part of the piece's
    // first line from its glyphs, not as the whole line's rectangle: its right end may come out
    // one pixel column wider. Every other pixel is the whole row's.
    std::set<int> columns;
    int others = 0;
    for (int y = 0; y < fromPieces.height(); ++y) {
        for (int x = 0; x < fromPieces.width(); ++x) {
            const QRgb a = fromPieces.pixel(x, y);
            const QRgb b = fromWhole.pixel(x, y);
            if (a == b)
                continue;
            const bool selectionEdge = (a == QColor(Qt::yellow).rgb() && b == QColor(Qt::white).rgb())
                || (b == QColor(Qt::yellow).rgb() && a == QColor(Qt::white).rgb());
            if (selectionEdge)
                columns.insert(x);
            else
                ++others;
        }
    }
    EXPECT_EQ(others, 0) << "window at y " << top;
    EXPECT_LE(columns.size(), 1u) << "window at y " << top;
    return asked;
}

QTextLayout::FormatRange selection(std::int64_t from, std::int64_t length)
{
    QTextLayout::FormatRange selected;
    selected.start = int(from);
    selected.length = int(length);
    selected.format.setBackground(Qt::yellow);
    selected.format.setForeground(Qt::darkGreen);
    return selected;
}

} // namespace

// Colours are laid out with each piece, asked for only for the pieces in view, and the pieces of
// a wrapped row draw the whole row's pixels, with a selection across a cut between them.
TEST(RowLayout, WrappedPiecesDrawTheWholeRowsPixelsInTheirColours)
{
    const double width = 500;
    const QString text = repeatedTo(QStringLiteral(R"({"id":17,"name":"item","tags":["a","b"],"ok":true},)"), 12000);
    const QList<QTextLayout::FormatRange> colours = jsonColours(text);
    RowLayout pieces(text, wrappedSettings(width));
    ASSERT_TRUE(pieces.isInPieces());
    const std::vector<std::int64_t> starts = pieces.pieceStarts();
    ASSERT_GE(starts.size(), 4u);
    const QTextLayout::FormatRange selected = selection(starts[1] - 200, 400);
    const double lineHeight = wrappedSettings(width).lineHeight;
    const int firstLineOfSecondPiece = pieces.caretPlace(int(starts[1])).line;
    // Three windows: the top, across the first cut (where the selection is), and far down.
    for (const double top : { 0.0, (firstLineOfSecondPiece - 5) * lineHeight, (pieces.lineCount() - 12) * lineHeight }) {
        const auto asked = expectSamePixels(pieces, text, width, colours, selected, top);
        // Only the pieces in view were asked for their colours.
        ASSERT_EQ(asked.size(), 1u);
        const std::int64_t firstShown = pieces.cursorAt(int(top / lineHeight), 0);
        const std::int64_t lastShown = pieces.cursorAt(int((top + 10 * lineHeight) / lineHeight), width);
        EXPECT_LE(asked.front().first, firstShown);
        EXPECT_GE(asked.front().second, lastShown);
        EXPECT_LT(asked.front().second - asked.front().first, text.size() / 2);
    }
}

// Keys typed one by one into a long wrapped row, as a person types and takes back: after each the
// row names the lines that look different, and its lines, carets and pixels (in colours, with a
// selection around the typing) are the whole row's.
TEST(RowLayout, TypingKeyByKeyInALongWrappedRowKeepsItTheWholeRows)
{
    const double width = 420;
    // Records of uneven lengths: ids and names that vary from one record to the next.
    QString text;
    for (int i = 0; text.size() < 12000; ++i)
        text += QStringLiteral("{\"id\":%1,\"name\":\"%2\",\"ok\":true},")
                    .arg(i * 7919 % 4099)
                    .arg(QString(1 + i * 7 % 11, QChar(u'a' + i * 5 % 26)));
    RowLayout layout(text, wrappedSettings(width));
    ASSERT_TRUE(layout.isInPieces());
    auto lineTexts = [&] { return tavlon::testing::lineTextsOf(text, layout.lineStarts()); };
    struct Key {
        std::int64_t position;
        std::int64_t removed;
        QString added;
    };
    std::vector<Key> keys;
    // Typing a few words at one place, a space that moves a break, taking some back, then typing
    // at another place a few lines on, and a word deleted before both.
    std::int64_t caret = 5000;
    for (const QChar c : QStringLiteral("hello, wide world \"typed\" 1234567 "))
        keys.push_back({ caret++, 0, QString(c) });
    for (int i = 0; i < 12; ++i)
        keys.push_back({ --caret, 1, {} });
    caret += 300;
    for (const QChar c : QStringLiteral("more\"text\"99 "))
        keys.push_back({ caret++, 0, QString(c) });
    keys.push_back({ 4900, 9, {} });
    keys.push_back({ 4900, 0, QStringLiteral("pasted words, ") });
    int step = 0;
    for (const Key& key : keys) {
        SCOPED_TRACE(step++);
        const QStringList before = lineTexts();
        text.replace(key.position, key.removed, key.added);
        ASSERT_TRUE(layout.edited(text, key.position, key.removed, key.added.size(), wrappedSettings(width)));
        const auto [first, last] = tavlon::testing::differingLines(before, lineTexts());
        const auto changed = layout.linesChangedByLastEdit();
        ASSERT_TRUE(changed);
        if (first >= 0) {
            EXPECT_EQ(changed->first, first);
            EXPECT_EQ(changed->last, last);
        }
        if (step % 8 == 0)
            expectSameLines(layout, text, width, "typed");
    }
    expectSameLines(layout, text, width, "typed");
    // A long run of typing at one place keeps the row in about as many pieces (each holds a layout
    // of its own): new ones come as the typing fills new lines, not with every key.
    std::int64_t at = 7000;
    {
        const std::size_t piecesBefore = layout.pieceStarts().size();
        const int linesBefore = layout.lineCount();
        for (int i = 0; i < 600; ++i) {
            const QString key = i % 9 == 8 ? QStringLiteral(" ") : QString(QChar(u'a' + i % 26));
            text.insert(at, key);
            ASSERT_TRUE(layout.edited(text, at, 0, 1, wrappedSettings(width)));
            ++at;
        }
        const int linesTyped = layout.lineCount() - linesBefore;
        EXPECT_LE(layout.pieceStarts().size(), piecesBefore + std::size_t(linesTyped) + 4);
        expectSameLines(layout, text, width, "a long run of typing");
    }
    // Drawn around both places typed at, before and after the colours change with the text.
    const double lineHeight = wrappedSettings(width).lineHeight;
    const int typedLine = layout.caretPlace(int(caret)).line;
    const QTextLayout::FormatRange selected = selection(caret - 150, 260);
    for (const int line : { typedLine, layout.caretPlace(int(at)).line })
        for (const int top : { line - 14, line - 6, line + 2 })
            expectSamePixels(layout, text, width, {}, selected, std::max(0, top) * lineHeight);
    expectSamePixels(layout, text, width, jsonColours(text), selected, (typedLine - 6) * lineHeight);
    expectSamePixels(layout, text, width, jsonColours(text), selected, (typedLine - 2) * lineHeight);
    expectSameLines(layout, text, width, "coloured");
}
