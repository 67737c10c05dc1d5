/*
 * Checks how the row text view turns pointer positions, character indexes, folds and search boxes
 * into rows, selections and callbacks, and which marks it picks for invisible characters and line
 * endings. The view tests build a small document, lay it out in makeView, then feed synthetic
 * mouse events to the viewport and read back the view's state or what its callbacks recorded.
 * Points are computed rather than looked up, so they hold only while the view uses the shared line
 * height and stays unscrolled. The two mark tests need no view: they run tables of cases through
 * static functions.
 */
#include <gtest/gtest.h>

#include "Panes/DiffTextViewTestSupport.h"
#include "Syntax/DiffPalette.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// Shared by makeView and rowPoint; if the two used different heights, computed points would land
// on the wrong rows.
constexpr int lineHeight = 15;

std::unique_ptr<DiffTextView> makeView(const PaneDocument& document)
{
    auto view = std::make_unique<DiffTextView>();
    // With no scroll bars and no frame, the viewport is not narrowed or shifted by them, so row 0
    // begins at y = 0 and the arithmetic in rowPoint holds.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->setLineHeight(lineHeight);
    view->setDocument(document);
    view->resize(400, 300);
    rendered(*view); // lays the widget out
    return view;
}

// Builds a left-button event and delivers it synchronously, so callbacks have already run when
// this returns and the event can live on the stack. Pass Qt::NoButton as buttons to make a move a
// hover instead of a drag.
void send(DiffTextView& view, QEvent::Type type, QPointF point, Qt::KeyboardModifiers modifiers = {},
    Qt::MouseButtons buttons = Qt::LeftButton)
{
    // Qt leaves the button being released out of the buttons still held, so a release carries none
    // whatever the caller passed.
    QMouseEvent event(type, point, view.viewport()->mapToGlobal(point), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons {} : buttons, modifiers);
    QCoreApplication::sendEvent(view.viewport(), &event);
}

void click(DiffTextView& view, QPointF point, Qt::KeyboardModifiers modifiers = {})
{
    send(view, QEvent::MouseButtonPress, point, modifiers);
    send(view, QEvent::MouseButtonRelease, point, modifiers);
}

// Gives a point near the middle of an unwrapped row: row 6 gives y = 6 * 15 + 7 = 97, inside its
// band from 90 to 105.
QPointF rowPoint(int row, double x = 30)
{
    return { x, row * lineHeight + 7.0 };
}

PaneDocument foldedDocument()
{
    std::vector<RowSample> samples;
    for (int i = 0; i < 10; ++i)
        samples.push_back({ QStringLiteral("row %1 text").arg(i), RowKind::context });
    // The three empty filler rows are the gap that the fold below covers.
    samples[5] = samples[6] = samples[7] = { "", RowKind::filler };
    PaneDocument document = documentOf(samples);
    // The gap { 5, 8 } excludes its upper bound, so it holds rows 5, 6 and 7. The last value, 7,
    // is the fold's id, which only happens to equal a row number.
    document.folds = { FoldRow { 6, { 5, 8 }, { 5, 50 }, 45, 7 } };
    return document;
}

} // namespace

TEST(DiffTextViewLookups, RowOfCharacterIndex)
{
    // Rows "ab", "", "c": offsets 0, 3, 4; text length 6.
    auto view = makeView(documentOf({ { "ab" }, { "" }, { "c" } }));
    struct Case {
        std::int64_t index;
        std::int64_t row;
    };
    // Index 2 is the line feed of "ab" and still belongs to row 0; index 6 is the end of the text
    // and belongs to the last row. Indexes outside the text, -1 and 100, clamp to the first and
    // last row.
    const Case cases[] = { { -1, 0 }, { 0, 0 }, { 2, 0 }, { 3, 1 }, { 4, 2 }, { 5, 2 }, { 6, 2 }, { 100, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(view->row(c.index), c.row);
    }
    // A document without rows has no last row to clamp to, and the answer is 0.
    auto empty = makeView(PaneDocument {});
    EXPECT_EQ(empty->row(5), 0);
}

TEST(DiffTextViewLookups, FoldIDCoversEveryGapRowOnly)
{
    auto view = makeView(foldedDocument());
    struct Case {
        int row;
        std::optional<std::int64_t> id;
    };
    // Rows 4 and 8 touch the gap on either side and catch a bound that is off by one.
    const Case cases[] = { { 4, std::nullopt }, { 5, 7 }, { 6, 7 }, { 7, 7 }, { 8, std::nullopt } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(view->foldID(rowPoint(c.row).y()), c.id);
    }
    // The rows are still filler here, so this shows that the id comes from the fold table and not
    // from the row kind.
    view->setFolds({});
    EXPECT_EQ(view->foldID(rowPoint(6).y()), std::nullopt);
}

TEST(DiffTextViewInput, SingleClickReportsTheRowAndBelowTheLastRowTheLastRow)
{
    auto view = makeView(documentOf({ { "one" }, { "two" }, { "three" } }));
    std::vector<std::int64_t> reported;
    view->onRowClicked = [&](std::int64_t row) { reported.push_back(row); };
    click(*view, rowPoint(1));
    click(*view, QPointF(30, 250)); // far below the last of three rows
    EXPECT_EQ(reported, (std::vector<std::int64_t> { 1, 2 }));
}

TEST(DiffTextViewInput, DoubleClickSelectsAWordAndReportsNoRow)
{
    auto view = makeView(documentOf({ { "alpha beta_gamma delta" } }));
    int reports = 0;
    view->onRowClicked = [&](std::int64_t) { ++reports; };
    // "beta_gamma" starts at 6; the pointer goes to its middle.
    const QPointF point(4 + 9 * digitWidth(view->editorFont()), 7);
    // The double click is sent without the single click that normally precedes it, since that
    // click would report a row and hide what is tested here.
    send(*view, QEvent::MouseButtonDblClick, point);
    send(*view, QEvent::MouseButtonRelease, point);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(view->selectedText(), "beta_gamma");

    // A third click soon after selects the whole row with its line feed.
    send(*view, QEvent::MouseButtonPress, point);
    send(*view, QEvent::MouseButtonRelease, point);
    EXPECT_EQ(view->selectedText(), "alpha beta_gamma delta\n");
    EXPECT_EQ(reports, 0);
}

TEST(DiffTextViewInput, DragSelectsAndCopyLeavesOutFillerRows)
{
    auto view
        = makeView(documentOf({ { "first" }, { "", RowKind::filler }, { "second", RowKind::added }, { "third" } }));
    // x = 2 lies left of the text's 4 pixel inset, so the drag starts before the first character;
    // three digit widths past the inset it ends after "sec".
    send(*view, QEvent::MouseButtonPress, rowPoint(0, 2));
    send(*view, QEvent::MouseMove, rowPoint(2, 4 + 3 * digitWidth(view->editorFont())));
    send(*view, QEvent::MouseButtonRelease, rowPoint(2, 4 + 3 * digitWidth(view->editorFont())));
    EXPECT_EQ(view->selectedText(), "first\nsec");

    // The whole text includes the filler row's own line feed, which must be missing from the
    // clipboard.
    view->setSelection(0, view->text().size());
    view->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first\nsecond\nthird\n");
}

TEST(DiffTextViewInput, AltClickOnAFoldExpandsAllFoldsWithoutSelecting)
{
    auto view = makeView(foldedDocument());
    int expands = 0;
    std::vector<std::int64_t> reported;
    view->onExpandAllFolds = [&] { ++expands; };
    view->onRowClicked = [&](std::int64_t row) { reported.push_back(row); };
    // A selection set beforehand makes it visible if the Alt-click moves the caret or clears the
    // selection.
    view->setSelection(2, 4);

    click(*view, rowPoint(6), Qt::AltModifier);
    EXPECT_EQ(expands, 1);
    EXPECT_EQ(view->selectionAnchor(), 2);
    EXPECT_EQ(view->selectionPosition(), 4);
    EXPECT_TRUE(reported.empty());

    // The same point without Alt reports the row and leaves the expand count alone.
    click(*view, rowPoint(6));
    EXPECT_EQ(expands, 1);
    EXPECT_EQ(reported, (std::vector<std::int64_t> { 6 }));

    // Alt-click away from folds is an ordinary click.
    click(*view, rowPoint(2), Qt::AltModifier);
    EXPECT_EQ(expands, 1);
}

TEST(DiffTextViewInput, FoldHoverIsReportedOncePerFold)
{
    auto view = makeView(foldedDocument());
    std::vector<std::optional<std::int64_t>> hovers;
    view->onFoldHover = [&](std::optional<std::int64_t> id) { hovers.push_back(id); };
    // Three moves inside one gap must yield a single report, because only a change of fold is
    // passed on.
    for (const int row : { 5, 6, 7 })
        send(*view, QEvent::MouseMove, rowPoint(row), {}, Qt::NoButton);
    EXPECT_EQ(view->hoveredFoldID(), 7);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    send(*view, QEvent::MouseMove, rowPoint(2), {}, Qt::NoButton);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::IBeamCursor);
    send(*view, QEvent::MouseMove, rowPoint(6), {}, Qt::NoButton);
    // Leaving the viewport ends the hover just as moving to a plain row does.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view->viewport(), &leave);
    // In order: onto the fold, off to row 2, back onto the fold, out of the viewport.
    EXPECT_EQ(hovers, (std::vector<std::optional<std::int64_t>> { 7, std::nullopt, 7, std::nullopt }));

    // Losing the last fold forgets the hover.
    send(*view, QEvent::MouseMove, rowPoint(6), {}, Qt::NoButton);
    // No mouse event follows, so the change of folds itself must clear the hovered id.
    view->setFolds({});
    EXPECT_EQ(view->hoveredFoldID(), std::nullopt);
}

TEST(DiffTextViewInput, SearchHighlightsResolveAgainstTheRowTable)
{
    auto view = makeView(documentOf({ { "alpha" }, { "beta" } }));
    // Row 1 starts at offset 6, so its column 2 becomes offset 8, and the length 10 is cut to 3
    // because the text ends at 11. Row 5 does not exist in this document, so its box is dropped.
    const SearchBox boxes[] = { { 0, 1, 3, 0 }, { 1, 2, 10, 1 }, { 5, 0, 2, 2 } };
    view->setSearchHighlights(boxes, 1);
    // The last row reaches to the end of the text.
    const std::vector<SearchHighlight> expected = { { 0, 1, 3, 0 }, { 1, 8, 3, 1 } };
    EXPECT_EQ(view->searchHighlights(), expected);
    EXPECT_EQ(view->currentSearchHit(), 1);
}

TEST(DiffTextViewInput, InvisibleMarksByModeKindAndCharacter)
{
    using Mark = DiffTextView::InvisibleMark;
    struct Case {
        InvisiblesMode mode;
        RowKind kind;
        char16_t character;
        bool insideSpan;
        Mark mark;
    };
    // Automatic mode marks tabs and no-break spaces on added and removed rows but not plain
    // spaces; on a changed row the outcome depends on being inside a span, where even a plain
    // space is marked. Always mode marks spaces on context rows too, yet leaves ordinary letters
    // alone, and never mode wins even inside a span.
    const Case cases[] = {
        { InvisiblesMode::automatic, RowKind::added, u'\t', false, Mark::tab },
        { InvisiblesMode::automatic, RowKind::added, u' ', false, Mark::none },
        { InvisiblesMode::automatic, RowKind::removed, u'\u00A0', false, Mark::box },
        { InvisiblesMode::automatic, RowKind::changed, u' ', true, Mark::space },
        { InvisiblesMode::automatic, RowKind::changed, u' ', false, Mark::none },
        { InvisiblesMode::automatic, RowKind::changed, u'\t', false, Mark::none },
        { InvisiblesMode::automatic, RowKind::context, u'\t', false, Mark::none },
        { InvisiblesMode::automatic, RowKind::filler, u'\t', false, Mark::none },
        { InvisiblesMode::always, RowKind::context, u' ', false, Mark::space },
        { InvisiblesMode::always, RowKind::context, u'\u200D', false, Mark::box },
        { InvisiblesMode::always, RowKind::added, u'x', false, Mark::none },
        { InvisiblesMode::never, RowKind::added, u'\t', true, Mark::none },
    };
    for (const Case& c : cases) {
        // The character is printed as a number because a tab or a joiner would be unreadable in a
        // failure message.
        SCOPED_TRACE(::testing::Message() << int(c.mode) << "/" << int(c.kind) << "/" << int(c.character));
        EXPECT_EQ(DiffTextView::invisibleMark(c.mode, c.kind, QChar(c.character), c.insideSpan), c.mark);
    }
}

TEST(DiffTextViewInput, LineEndingMarks)
{
    struct Case {
        InvisiblesMode mode;
        RowKind kind;
        LineEnding ending;
        bool stale;
        QString mark;
    };
    // A CRLF ending shows the CR mark followed by the LF mark. Filler rows and stale endings show
    // nothing even in always mode. An expected {} is a null QString, which compares equal to an
    // empty one.
    const Case cases[] = {
        { InvisiblesMode::automatic, RowKind::added, LineEnding::crlf, false, QStringLiteral("\u21E4\u00AC") },
        { InvisiblesMode::automatic, RowKind::changed, LineEnding::lf, false, QStringLiteral("\u00AC") },
        { InvisiblesMode::automatic, RowKind::removed, LineEnding::cr, false, QStringLiteral("\u21E4") },
        { InvisiblesMode::automatic, RowKind::added, LineEnding::none, false, {} },
        { InvisiblesMode::automatic, RowKind::context, LineEnding::lf, false, {} },
        { InvisiblesMode::always, RowKind::context, LineEnding::lf, false, QStringLiteral("\u00AC") },
        { InvisiblesMode::always, RowKind::filler, LineEnding::lf, false, {} },
        { InvisiblesMode::always, RowKind::added, LineEnding::crlf, true, {} },
        { InvisiblesMode::never, RowKind::added, LineEnding::crlf, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.mode) << "/" << int(c.kind) << "/" << int(c.ending));
        EXPECT_EQ(DiffTextView::lineEndingMark(c.mode, c.kind, c.ending, c.stale), c.mark);
    }
}
