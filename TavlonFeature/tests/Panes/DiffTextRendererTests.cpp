#include <gtest/gtest.h>

#include "Panes/DiffTextRenderer.h"
#include "Panes/DiffTextViewTestSupport.h"
#include "Panes/RowLinesTestSupport.h"
#include "Panes/TextBuffer.h"
#include "RowModel/LongRowWrap.h"
#include "Syntax/DiffPalette.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <random>
#include <set>

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// A renderer over its own buffer and one-line-a-row geometry, with no widget behind it.
struct RendererFixture {
    TextBuffer buffer;
    RowGeometry geometry = RowGeometry::fixed(15, 0);
    DiffTextRenderer renderer { buffer, geometry };

    explicit RendererFixture(const std::vector<RowSample>& rows)
    {
        buffer.adopt(std::make_shared<const PaneDocument>(documentOf(rows)));
        geometry = RowGeometry::fixed(15, buffer.rowCount());
        renderer.documentDidChange();
        renderer.viewportWidth = [] { return 400.0; };
    }

    TextEdit edit(std::int64_t from, std::int64_t to, const QString& text)
    {
        const TextEdit edit = buffer.replace(from, to, text);
        geometry = RowGeometry::fixed(15, buffer.rowCount());
        renderer.textDidChange(edit);
        return edit;
    }
};

std::vector<RowSample> numberedRows(int count)
{
    std::vector<RowSample> rows;
    for (int row = 0; row < count; ++row)
        rows.push_back({ QStringLiteral("row %1").arg(row) });
    return rows;
}

} // namespace

TEST(DiffTextRenderer, AnEditDropsTheEditedRowsLayoutsAndRenumbersTheOthers)
{
    RendererFixture f(numberedRows(6));
    std::vector<const RowLayout*> laidOut;
    for (std::int64_t row = 0; row < 6; ++row)
        laidOut.push_back(&f.renderer.layoutFor(row));
    ASSERT_EQ(f.renderer.cachedLayoutCount(), 6u);

    // Typing inside row 2: only its layout goes.
    f.edit(f.buffer.rowStart(2) + 3, f.buffer.rowStart(2) + 3, QStringLiteral("X"));
    EXPECT_FALSE(f.renderer.hasCachedLayout(2));
    for (std::int64_t row : { 0, 1, 3, 4, 5 })
        EXPECT_EQ(&f.renderer.layoutFor(row), laidOut[std::size_t(row)]) << "row " << row << " kept its layout";
    EXPECT_EQ(f.renderer.layoutFor(2).text(), QStringLiteral("rowX 2")) << "laid out again from the new text";

    // A line break inside row 1: rows after it keep their layouts one row further down.
    f.edit(f.buffer.rowStart(1) + 3, f.buffer.rowStart(1) + 3, QStringLiteral("\n"));
    EXPECT_FALSE(f.renderer.hasCachedLayout(1));
    EXPECT_EQ(&f.renderer.layoutFor(4), laidOut[3]);
    EXPECT_EQ(&f.renderer.layoutFor(6), laidOut[5]);
    EXPECT_EQ(f.renderer.layoutFor(4).text(), QStringLiteral("row 3"));
    EXPECT_EQ(f.renderer.layoutFor(1).text(), QStringLiteral("row"));

    // Joining rows 4 and 5 (removing row 4's line feed): the rows after come back up.
    f.edit(f.buffer.rowEnd(4), f.buffer.rowEnd(4) + 1, QString());
    EXPECT_FALSE(f.renderer.hasCachedLayout(4));
    EXPECT_EQ(&f.renderer.layoutFor(5), laidOut[5]);
    EXPECT_EQ(f.renderer.layoutFor(4).text(), QStringLiteral("row 3row 4"));
    EXPECT_EQ(f.renderer.characterIndex(QPointF(4 + 1000, 4 * 15 + 7)), f.buffer.rowEnd(4))
        << "lookups read the new layout";
}

TEST(DiffTextRenderer, ACompositionIsLaidOutInItsRowAndLeavesNoTraceWhenItEnds)
{
    RendererFixture f(numberedRows(3));
    const std::int64_t caret = f.buffer.rowStart(1) + 2;
    const double plainCaretX = f.renderer.caretRect(caret).left();
    ASSERT_TRUE(f.renderer.hasCachedLayout(1));
    f.renderer.setComposition({ QStringLiteral("かな"), 1, 1, caret });
    EXPECT_FALSE(f.renderer.hasCachedLayout(1)) << "the composing row is laid out again";
    EXPECT_EQ(f.renderer.layoutFor(1).whole()->preeditAreaText(), QStringLiteral("かな"));
    EXPECT_EQ(f.renderer.layoutFor(1).whole()->preeditAreaPosition(), 2);
    EXPECT_GT(f.renderer.caretRect(caret).left(), plainCaretX) << "the caret stands inside the composition";

    f.renderer.setComposition({});
    EXPECT_TRUE(f.renderer.layoutFor(1).whole()->preeditAreaText().isEmpty());
    EXPECT_EQ(f.renderer.caretRect(caret).left(), plainCaretX);
}

TEST(DiffTextRenderer, LayingOutAheadMeasuresWrappedRowsAtTheViewportWidth)
{
    const QString longRow = QStringLiteral("word ").repeated(40);
    RendererFixture f({ { QStringLiteral("short") }, { longRow }, { longRow }, { longRow }, { QStringLiteral("end") } });
    f.renderer.viewportWidth = [] { return 120.0; };
    ASSERT_TRUE(f.renderer.setWrapsLines(true));
    // Row 2 is folded away by its owner, row 3 is a fold band: both keep the heights given them.
    f.renderer.setHiddenRows({ RowRange { 2, 3 } });
    f.renderer.setFolds({ FoldRow { .row = 3, .gapRows = RowRange { 3, 4 }, .id = 7 } });
    f.renderer.setRowPadding({ { 4, 6.0 } });
    EXPECT_EQ(f.renderer.firstUnlaidCharacter(), 0);

    const QRectF visible(0, 0, 120, 30);
    const auto corrected = f.renderer.layOutCharacters(0, f.buffer.length(), visible);
    ASSERT_EQ(corrected.size(), 2u);
    EXPECT_EQ(corrected[0].first, 1);
    EXPECT_GT(corrected[0].second, 2 * 15) << "the long row wraps into several lines";
    EXPECT_EQ(std::fmod(corrected[0].second, 15.0), 0.0);
    EXPECT_EQ(corrected[1], std::make_pair(std::int64_t(4), 15.0 + 6.0)) << "a row's padding is part of its height";
    EXPECT_EQ(f.renderer.firstUnlaidCharacter(), f.buffer.length());

    // A resize that keeps the width (a taller or shorter view) keeps every layout; a wider viewport
    // lays everything out again.
    const std::size_t cached = f.renderer.cachedLayoutCount();
    ASSERT_GT(cached, 0u);
    EXPECT_FALSE(f.renderer.viewportWidthDidChange());
    EXPECT_EQ(f.renderer.cachedLayoutCount(), cached);
    EXPECT_EQ(f.renderer.firstUnlaidCharacter(), f.buffer.length());
    f.renderer.viewportWidth = [] { return 200.0; };
    EXPECT_TRUE(f.renderer.viewportWidthDidChange());
    EXPECT_EQ(f.renderer.firstUnlaidCharacter(), 0);
    EXPECT_EQ(f.renderer.cachedLayoutCount(), 0u);
}

TEST(DiffTextRenderer, ColourRangesAreAskedOnlyForTheRowsDrawnAndTheSelectionIsPaintedBehindTheText)
{
    std::vector<RowSample> rows = numberedRows(100);
    rows[11].text = QStringLiteral("        ");
    RendererFixture f(rows);
    f.renderer.setInvisiblesMode(InvisiblesMode::never);
    std::set<std::int64_t> asked;
    f.renderer.setFormatProvider([&](std::int64_t row, std::int64_t, std::int64_t) {
        asked.insert(row);
        return QList<QTextLayout::FormatRange> {};
    });

    QImage image(400, 2000, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    DiffTextRenderer::Frame frame;
    frame.visible = QRectF(0, 150, 400, 75);
    frame.selectionBackground = QColor(255, 0, 0);
    frame.selectionText = Qt::white;
    frame.selectionStart = f.buffer.rowStart(11);
    frame.selectionEnd = f.buffer.rowEnd(11);
    f.renderer.draw(painter, frame.visible, frame);
    painter.end();

    EXPECT_EQ(asked, (std::set<std::int64_t> { 10, 11, 12, 13, 14, 15 }));
    EXPECT_EQ(f.renderer.rowsLaidOutByLastDraw(), 6);
    EXPECT_EQ(QColor(image.pixel(4 + 10, 11 * 15 + 7)), QColor(255, 0, 0)) << "the selected spaces";
    EXPECT_NE(QColor(image.pixel(4 + 10, 12 * 15 + 7)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(10, 100)), QColor(Qt::magenta)) << "nothing drawn outside the rect";
}

TEST(DiffTextRenderer, TypingInALongRowKeepsItsLayoutAndPlacesTheCaretAsAFreshLayoutWould)
{
    QString line;
    while (line.size() < 20000)
        line += QStringLiteral(R"({"id":%1,"name":"item %1"},)").arg(line.size());
    RendererFixture f({ { QStringLiteral("before") }, { line }, { QStringLiteral("after") } });
    const RowLayout* laidOut = &f.renderer.layoutFor(1);
    ASSERT_TRUE(laidOut->isInPieces());

    // Typing in the middle, a deletion across a cut, and a paste at the row's end.
    std::int64_t caret = f.buffer.rowStart(1) + 10000;
    for (const QChar c : QStringLiteral("typed, more")) {
        f.edit(caret, caret, QString(c));
        ++caret;
    }
    f.edit(f.buffer.rowStart(1) + 900, f.buffer.rowStart(1) + 2600, QString());
    f.edit(f.buffer.rowEnd(1), f.buffer.rowEnd(1), QStringLiteral("[1, 2, 3]"));
    EXPECT_EQ(&f.renderer.layoutFor(1), laidOut) << "the long row's layout took the edits in place";
    EXPECT_EQ(laidOut->text(), f.buffer.rowText(1).toString());

    RendererFixture fresh({ { QStringLiteral("before") }, { f.buffer.rowText(1).toString() },
        { QStringLiteral("after") } });
    for (std::int64_t column = 0; column <= f.buffer.rowLength(1); column += 7) {
        const std::int64_t index = f.buffer.rowStart(1) + column;
        ASSERT_EQ(f.renderer.caretRect(index), fresh.renderer.caretRect(index)) << "column " << column;
        ASSERT_EQ(f.renderer.characterIndex(f.renderer.caretRect(index).center()), index) << "column " << column;
    }
    // A line break in the row lays it out anew.
    f.edit(caret, caret, QStringLiteral("\n"));
    EXPECT_FALSE(f.renderer.hasCachedLayout(1));
}

// A new text that holds a long row laid out and edited here (the comparison made again after a
// save reads back what was typed) lays that row out with the lines it had, without wrapping it
// through again; a row wrapped again after edits is not yet kept anywhere else.
TEST(DiffTextRenderer, ALongRowEditedHereKeepsItsLinesForTheSameRowOfANewText)
{
    QString line;
    for (int i = 7'000'000; line.size() < LongRowWrap::shortestRow + 50'000; ++i)
        line += QStringLiteral(R"({"id":%1,"name":"item %1"},)").arg(i);
    RendererFixture f({ { QStringLiteral("before") }, { line }, { QStringLiteral("after") } });
    f.renderer.setWrapsLines(true);
    const auto layOutTheRest = [&f] {
        for (int slice = 0; slice < 1000 && f.renderer.hasLinesToLayOut(); ++slice)
            f.renderer.layOutMoreLines(40);
    };
    ASSERT_TRUE(f.renderer.layoutFor(1).isLong());
    layOutTheRest();
    std::int64_t caret = f.buffer.rowStart(1) + 120'000;
    for (const QChar c : QStringLiteral("typed here")) {
        f.edit(caret, caret, QString(c));
        ++caret;
    }
    layOutTheRest();
    const std::vector<std::int64_t> edited = f.renderer.layoutFor(1).lineStarts();
    const QString saved = f.buffer.rowText(1).toString();

    const auto reload = [&f, &saved](bool keepingLines) {
        if (keepingLines)
            f.renderer.keepLongRowLines();
        f.buffer.adopt(std::make_shared<const PaneDocument>(
            documentOf({ { QStringLiteral("before") }, { saved }, { QStringLiteral("after") } })));
        f.renderer.documentDidChange();
    };
    // Without the lines kept, the new layout has only its first lines and guesses the rest.
    reload(false);
    EXPECT_TRUE(f.renderer.layoutFor(1).hasLinesToLayOut());
    layOutTheRest();
    EXPECT_EQ(f.renderer.layoutFor(1).lineStarts(), edited);
    // Edited again, then kept as the text is replaced: the new layout has every line at once.
    caret = f.buffer.rowStart(1) + 60'000;
    f.edit(caret, caret, QStringLiteral("more, "));
    layOutTheRest();
    const std::vector<std::int64_t> editedAgain = f.renderer.layoutFor(1).lineStarts();
    const QString savedAgain = f.buffer.rowText(1).toString();
    f.renderer.keepLongRowLines();
    f.buffer.adopt(std::make_shared<const PaneDocument>(
        documentOf({ { QStringLiteral("before") }, { savedAgain }, { QStringLiteral("after") } })));
    f.renderer.documentDidChange();
    EXPECT_FALSE(f.renderer.layoutFor(1).hasLinesToLayOut());
    EXPECT_EQ(f.renderer.layoutFor(1).lineStarts(), editedAgain);
}

namespace {

// The lines of a long row wrapped from its start, as the renderer's settings wrap it, with nothing
// kept or shared.
std::vector<std::int64_t> wrappedAfresh(const DiffTextRenderer& renderer, const QString& text, double width)
{
    const LongRowWrap::Lines lines = LongRowWrap::wrap(
        [&text](std::int64_t from, std::int64_t to) { return QStringView(text).sliced(from, to - from); },
        text.size(), 0, std::max(1.0, width - 2 * renderer.textInset().x()),
        LongRowWrap::Advances(renderer.font(), renderer.tabWidth() * digitWidth(renderer.font())));
    std::vector<std::int64_t> starts { 0 };
    starts.insert(starts.end(), lines.starts.begin(), lines.starts.end());
    return starts;
}

std::vector<RowSample> rowsOf(const TextBuffer& buffer)
{
    std::vector<RowSample> rows;
    for (std::int64_t row = 0; row < buffer.rowCount(); ++row)
        rows.push_back({ buffer.rowText(row).toString() });
    return rows;
}

} // namespace

// Random edits of very long wrapped rows as a pane makes them (typing, deletions across many lines,
// pastes with line breaks that split a row, edits taken back), with width changes, the rows' measure
// landing and the text saved and read back between them: each long row is laid out, line by line
// and caret by caret, as a renderer made afresh for the text lays it out.
TEST(DiffTextRenderer, RandomEditsOfLongRowsLayThemOutAsAFreshRendererWould)
{
    constexpr std::uint32_t start = 0x10a6u; // the generator's start: a failing case replays
    std::mt19937 random(start);
    const auto below = [&](std::int64_t n) { return n <= 0 ? std::int64_t(0) : std::int64_t(random() % std::uint64_t(n)); };
    double width = 400;
    for (int number = 0; number < 40; ++number) {
        SCOPED_TRACE(::testing::Message() << "case " << number << " from the generator's start " << start);
        const std::vector<RowSample> rows { { QStringLiteral("before") },
            { randomRowText(random, qsizetype(LongRowWrap::shortestRow + 1 + below(30'000))) }, { QStringLiteral("after") } };
        RendererFixture f(rows);
        // The other pane shows the same text and is never edited: it may share the row's whole wrap
        // with this one.
        RendererFixture other(rows);
        for (RendererFixture* pane : { &f, &other }) {
            pane->renderer.viewportWidth = [&width] { return width; };
            pane->renderer.setWrapsLines(true);
        }
        const auto layOutTheOther = [&] {
            other.renderer.layoutFor(1);
            for (int slice = 0; slice < 10000 && other.renderer.hasLinesToLayOut(); ++slice)
                other.renderer.layOutMoreLines(40);
        };
        if (below(2) == 0)
            layOutTheOther();
        struct Done {
            std::int64_t position;
            QString removed;
            qsizetype added;
        };
        std::vector<Done> done;
        for (int step = 0; step < 14; ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step);
            std::vector<std::int64_t> longRows;
            for (std::int64_t row = 0; row < f.buffer.rowCount(); ++row)
                if (RowLayout::isLongRow(f.buffer.rowLength(row)))
                    longRows.push_back(row);
            const std::int64_t row = longRows.empty() ? below(f.buffer.rowCount()) : longRows[std::size_t(below(std::int64_t(longRows.size())))];
            f.renderer.layoutFor(row);
            const int kind = int(below(100));
            if (kind < 55 || (kind < 65 && done.empty())) {
                const std::int64_t rowStart = f.buffer.rowStart(row);
                std::int64_t from = rowStart + below(f.buffer.rowLength(row) + 1);
                if (from > 0 && from < f.buffer.length() && f.buffer.mid(from, 1).front().isLowSurrogate())
                    --from;
                std::int64_t to = std::min(f.buffer.rowEnd(row), from + (below(3) == 0 ? below(5000) : below(6)));
                if (to > from && to < f.buffer.length() && f.buffer.mid(to, 1).front().isLowSurrogate())
                    --to;
                const QString added = randomRowText(random, qsizetype(below(4) == 0 ? below(600) : below(8)), below(10) == 0);
                done.push_back({ from, f.buffer.mid(from, to - from), added.size() });
                const TextEdit edit = f.buffer.replace(from, to, added);
                f.geometry = RowGeometry::fixed(15, f.buffer.rowCount());
                // The view's bottom a few lines into the row, or below all of it.
                f.renderer.textDidChange(edit, below(2) == 0 ? 15.0 * double(row) + double(below(300)) : std::numeric_limits<double>::infinity());
            } else if (kind < 65) {
                const Done last = done.back();
                done.pop_back();
                const TextEdit edit = f.buffer.replace(last.position, last.position + last.added, last.removed);
                f.geometry = RowGeometry::fixed(15, f.buffer.rowCount());
                f.renderer.textDidChange(edit);
            } else if (kind < 78) {
                f.renderer.layOutMoreLines(40);
            } else if (kind < 86) {
                // The row's measure lands.
                if (RowLayout::isLongRow(f.buffer.rowLength(row))) {
                    const QString text = f.buffer.rowText(row).toString();
                    LongRowWrap::wholeRowStarts(
                        [&text](std::int64_t from, std::int64_t to) { return QStringView(text).sliced(from, to - from); },
                        text.size(), std::max(1.0, width - 2 * f.renderer.textInset().x()),
                        LongRowWrap::Advances(f.renderer.font(), f.renderer.tabWidth() * digitWidth(f.renderer.font())));
                }
            } else if (kind < 93) {
                width = width == 400 ? 310 : 400;
                f.renderer.viewportWidthDidChange();
                other.renderer.viewportWidthDidChange();
            } else {
                // Saved and read back: the new document holds the same rows.
                const auto loaded = std::make_shared<const PaneDocument>(documentOf(rowsOf(f.buffer)));
                std::vector<SameTextRow> same;
                for (std::int64_t r = 0; r < f.buffer.rowCount(); ++r)
                    same.push_back({ r, r });
                f.renderer.keepLongRowLines(loaded, same);
                f.buffer.adopt(loaded);
                f.geometry = RowGeometry::fixed(15, f.buffer.rowCount());
                f.renderer.documentDidChange();
                done.clear();
            }
            if (below(3) == 0)
                layOutTheOther();
            for (std::int64_t r = 0; r < f.buffer.rowCount(); ++r) {
                const RowLayout& layout = f.renderer.layoutFor(r);
                if (layout.isLong() && !layout.hasLinesToLayOut()) {
                    ASSERT_EQ(layout.lineStarts(), wrappedAfresh(f.renderer, f.buffer.rowText(r).toString(), width)) << "row " << r;
                }
            }
        }
        for (int slice = 0; slice < 10000 && f.renderer.hasLinesToLayOut(); ++slice)
            f.renderer.layOutMoreLines(40);
        layOutTheOther();
        ASSERT_EQ(other.renderer.layoutFor(1).lineStarts(), wrappedAfresh(other.renderer, rows[1].text, width))
            << "the other pane's row";
        RendererFixture fresh(rowsOf(f.buffer));
        fresh.renderer.viewportWidth = [&width] { return width; };
        fresh.renderer.setWrapsLines(true);
        for (std::int64_t row = 0; row < f.buffer.rowCount(); ++row) {
            const RowLayout& laidOut = f.renderer.layoutFor(row);
            if (laidOut.isLong()) {
                ASSERT_EQ(laidOut.lineStarts(), wrappedAfresh(f.renderer, f.buffer.rowText(row).toString(), width)) << "row " << row;
            }
            // A long row edited in place to below the threshold keeps wrapping by advances, where a
            // fresh renderer shapes it: only rows of one kind compare.
            fresh.renderer.layoutFor(row);
            for (int slice = 0; slice < 10000 && fresh.renderer.hasLinesToLayOut(); ++slice)
                fresh.renderer.layOutMoreLines(40);
            if (laidOut.isLong() != fresh.renderer.layoutFor(row).isLong())
                continue;
            ASSERT_EQ(f.renderer.layoutFor(row).lineStarts(), fresh.renderer.layoutFor(row).lineStarts()) << "row " << row;
            // Caret by caret for the long rows this is about.
            for (int i = 0; laidOut.isLong() && i < 40; ++i) {
                const std::int64_t index = f.buffer.rowStart(row) + below(f.buffer.rowLength(row) + 1);
                ASSERT_EQ(f.renderer.caretRect(index), fresh.renderer.caretRect(index)) << "index " << index;
            }
        }
    }
}

// The line-ending mark stands after the row's last character also when that character is made of
// several units (a character outside the Basic Multilingual Plane, a letter with a combining mark),
// whose last unit alone covers no width.
TEST(DiffTextRenderer, LineEndingMarksFollowRowsEndingInACharacterOfSeveralUnits)
{
    const std::vector<RowSample> rows { { QStringLiteral("ab"), RowKind::changed },
        { QString::fromUtf8("ab \xF0\x9F\x98\x80"), RowKind::changed },
        { QString::fromUtf8("ab e\xCC\x81"), RowKind::changed, LineEnding::crlf },
        { QString::fromUtf8("\xE4\xB8\xAD\t\xF0\x9F\x98\x80"), RowKind::added } };
    RendererFixture f(rows);
    auto render = [&](InvisiblesMode mode) {
        f.renderer.setInvisiblesMode(mode);
        QImage image(400, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        DiffTextRenderer::Frame frame;
        frame.visible = QRectF(0, 0, 400, 60);
        f.renderer.draw(painter, frame.visible, frame);
        painter.end();
        return image;
    };
    const QImage without = render(InvisiblesMode::never);
    const QImage with = render(InvisiblesMode::always);
    for (std::int64_t row = 0; row < std::int64_t(rows.size()); ++row) {
        const auto text = f.renderer.characterRects(row, 0, f.buffer.rowEnd(row) - f.buffer.rowStart(row));
        ASSERT_FALSE(text.empty());
        const QRectF after(text.back().right(), text.back().top(), 24, text.back().height());
        int marked = 0;
        for (int y = int(after.top()); y < int(after.bottom()); ++y)
            for (int x = int(after.left()); x < int(after.right()); ++x)
                marked += with.pixelColor(x, y) != without.pixelColor(x, y);
        EXPECT_GT(marked, 0) << "row " << row << " has its line-ending mark";
    }
}
