#include <gtest/gtest.h>

#include "Panes/RowLayout.h"
#include "Syntax/DiffPalette.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLine>

#include <cmath>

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
    // Short rows, wrapped rows and a composition are laid out whole.
    EXPECT_FALSE(RowLayout(QStringLiteral("short"), settings()).isInPieces());
    RowLayout::Settings wrapped = settings();
    wrapped.option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    wrapped.lineWidth = 400;
    EXPECT_FALSE(RowLayout(longRows().front().text, wrapped).isInPieces());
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
    const RowLayout pieces(text, settings());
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
                pieces.draw(&painter, QPointF(0, 0), { selected }, clip);
            else
                whole.layout.draw(&painter, QPointF(0, 0), { selected }, clip);
        }
        EXPECT_EQ(fromPieces, fromWhole) << "window at x " << left;
    }
}
