/*
 * Drives the text input controller with moves, unit selections, key presses and text-change
 * notices, then checks the anchor, the caret and the edits it requests. A real buffer and renderer
 * supply text and layout, while a recording host takes the place of the view. Requested edits stop
 * at that host, so the buffer keeps its first text throughout a test and the caret moves only when
 * the controller moves it. Positions are offsets into the whole text, with one unit for the line
 * feed that ends each row.
 */
#include <gtest/gtest.h>

#include "Panes/DiffTextInputController.h"
#include "Panes/DiffTextRenderer.h"
#include "Panes/DiffTextViewTestSupport.h"
#include "Panes/TextBuffer.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>

using namespace tavlon;
using namespace tavlon::testing;

namespace {

using Move = DiffTextInputController::Move;
using Span = std::pair<std::int64_t, std::int64_t>;
using Unit = DiffTextInputController::SelectionUnit;

// Stands in for the view: records what the controller asks and changes nothing.
class RecordingHost : public DiffTextInputController::Host {
public:
    // One requested replacement over the half-open range from..to: { 3, 5 } with empty text
    // removes units 3 and 4, and equal ends mean a pure insertion.
    struct Edit {
        std::int64_t from;
        std::int64_t to;
        QString text;
        TextEditOrigin origin;
        // Lets a test compare the whole list of edits at once, so a surplus, missing or reordered
        // edit fails too.
        friend bool operator==(const Edit&, const Edit&) = default;
    };
    std::vector<Edit> edits;
    std::vector<bool> selectionChanges;
    double scrolled = 0;

    void selectionDidChange(bool breaksTyping) override { selectionChanges.push_back(breaksTyping); }
    bool userEdit(std::int64_t from, std::int64_t to, const QString& text, TextEditOrigin origin, const QString&) override
    {
        // The edit is logged and reported as accepted, but no text changes and the controller gets
        // no textDidChange call in return.
        edits.push_back({ from, to, text, origin });
        return true;
    }
    void beginEditGroup(const QString&) override { }
    void endEditGroup(bool) override { }
    QRectF visibleRect() const override { return QRectF(0, 0, 400, 300); }
    // Identity mapping: view points and document points coincide, as if the pane were never
    // scrolled.
    QPointF toDocument(QPointF point) const override { return point; }
    void scrollVertically(double dy) override { scrolled += dy; }
    void ensureVisible(const QRectF&) override { }
    void redraw(const QRectF&) override { }
    void redrawAll() override { }
    bool isFocused() const override { return false; }
    void takeFocus() override { }
    void rowClicked(std::int64_t) override { }
    QObject* dragSource() override { return nullptr; }
};

// A controller over its own buffer, renderer and host, with no widget behind it.
struct InputFixture {
    // Members are initialised in declaration order, so the buffer and geometry must stand before
    // the renderer, and all of these and the host before the controller built from them.
    TextBuffer buffer;
    RowGeometry geometry = RowGeometry::fixed(15, 0);
    DiffTextRenderer renderer { buffer, geometry };
    RecordingHost host;
    DiffTextInputController input { buffer, renderer, geometry, host };

    explicit InputFixture(const std::vector<RowSample>& rows)
    {
        // The document goes in first because the row count on the next line comes from it; the
        // renderer is told only once both text and geometry are in place.
        buffer.adopt(std::make_shared<const PaneDocument>(documentOf(rows)));
        geometry = RowGeometry::fixed(15, buffer.rowCount());
        renderer.documentDidChange();
        // With a fixed-pitch font equal columns lie at equal x, which lets the vertical moves be
        // checked as plain column numbers.
        renderer.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        renderer.viewportWidth = [] { return 400.0; };
    }

    // Anchor first, caret second, not sorted: a backward selection shows as a larger first value,
    // such as (7, 0).
    Span selection() const { return { input.anchor(), input.position() }; }
};

// Hands the event straight to the controller, without Qt's event delivery, and returns whether the
// controller took the key.
bool press(DiffTextInputController& input, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    return input.keyPress(&event);
}

} // namespace

TEST(DiffTextInputController, CaretMovesCollapseOrExtendTheSelection)
{
    // Rows start at 0 and 18; the final line feed is at 24.
    InputFixture f({ { QStringLiteral("alpha beta, gamma") }, { QStringLiteral("second") } });
    struct Step {
        Move move;
        bool extends;
        std::int64_t anchor;
        std::int64_t position;
    };
    const Step steps[] = {
        { Move::nextWord, false, 6, 6 }, // past "alpha" and the space after it
        { Move::nextWord, true, 6, 10 }, // Shift: the anchor stays; "beta" ends at the comma
        { Move::nextWord, true, 6, 12 }, // the comma is a word of its own
        { Move::previousChar, false, 6, 6 }, // a selection collapses to its start without moving
        { Move::rowEnd, true, 6, 17 },
        { Move::nextChar, false, 17, 17 }, // and to its end
        { Move::nextChar, false, 18, 18 }, // across the line feed into the next row
        { Move::documentEnd, false, 24, 24 }, // the caret never passes the final line feed
        { Move::previousWord, true, 24, 18 },
        { Move::documentStart, true, 24, 0 },
    };
    // Each step starts from the selection the one before it left, so steps can't be reordered or
    // removed without recomputing those that follow.
    for (const Step& step : steps) {
        f.input.move(step.move, step.extends);
        EXPECT_EQ(f.input.anchor(), step.anchor) << int(step.move);
        EXPECT_EQ(f.input.position(), step.position) << int(step.move);
    }
    EXPECT_EQ(f.host.selectionChanges, std::vector<bool>(std::size(steps), true))
        << "every move is reported, and breaks a run of typing";
    // The last step leaves the anchor at 24 and the caret at 0, so this also checks that a
    // backward selection yields its text in reading order.
    EXPECT_EQ(f.input.selectedText(), QStringLiteral("alpha beta, gamma\nsecond"));
}

TEST(DiffTextInputController, VerticalMovesKeepTheirColumnAcrossShortRows)
{
    // Rows start at 0, 11 and 14: ten digits and a line feed, then two letters and a line feed.
    InputFixture f({ { QStringLiteral("0123456789") }, { QStringLiteral("ab") }, { QStringLiteral("0123456789") } });
    f.input.setSelection(7, 7);
    f.input.move(Move::nextLine, false);
    EXPECT_EQ(f.input.position(), 11 + 2) << "the end of the short row";
    f.input.move(Move::nextLine, false);
    EXPECT_EQ(f.input.position(), 14 + 7) << "back in the column the run started from";
    // Goes to 14, column 0, so the next move up lands on 11 and not on 13, where the old column 7
    // would have put it.
    f.input.move(Move::rowStart, false);
    f.input.move(Move::previousLine, false);
    EXPECT_EQ(f.input.position(), 11) << "a sideways move starts a new column";
    f.input.move(Move::previousLine, true);
    EXPECT_EQ(f.input.anchor(), 11);
    EXPECT_EQ(f.input.position(), 0);
    f.input.move(Move::previousLine, false);
    EXPECT_EQ(f.input.position(), 0) << "above the first row is the start";
}

TEST(DiffTextInputController, SelectingByWordOrRowGrowsWholeUnits)
{
    InputFixture f({ { QStringLiteral("one two three") }, { QStringLiteral("four") } });
    // Offset 5 is inside "two", which covers 4 to 7; that word stays selected whichever way the
    // selection then grows.
    f.input.selectAround(5, Unit::word);
    EXPECT_EQ(f.selection(), Span(4, 7));
    f.input.extendByUnit(10);
    EXPECT_EQ(f.selection(), Span(4, 13))
        << "to the end of the word under the pointer";
    f.input.extendByUnit(1);
    EXPECT_EQ(f.selection(), Span(7, 0))
        << "backwards the first word stays selected from its end";

    // A row unit includes its line feed. The second row starts at 14, so offset 15 below adds all
    // of "four" and its line feed.
    f.input.selectAround(2, Unit::row);
    EXPECT_EQ(f.input.selectedText(), QStringLiteral("one two three\n"));
    f.input.extendByUnit(15);
    EXPECT_EQ(f.input.selectedText(), QStringLiteral("one two three\nfour\n"));
}

TEST(DiffTextInputController, KeysBecomeMovesOrEditsOnlyWhereEditable)
{
    // The accent is a unit of its own: "e" is at 3, the accent at 4, the space at 5 and "bar"
    // starts at 6.
    InputFixture f({ { QStringLiteral("cafe\u0301 bar") } });
    f.input.setSelection(5, 5);

    EXPECT_TRUE(press(f.input, Qt::Key_Right, Qt::ControlModifier)) << "read-only views still move";
    EXPECT_EQ(f.input.position(), 6);
    EXPECT_FALSE(press(f.input, Qt::Key_X, {}, QStringLiteral("x")));
    EXPECT_FALSE(press(f.input, Qt::Key_Backspace));
    EXPECT_TRUE(f.host.edits.empty());

    f.input.setEditable(true);
    // The word move above left the caret at 6. From here it stays at 5 for three keys, since the
    // host applies nothing, which is why both insertions below are expected at 5.
    f.input.setSelection(5, 5);
    EXPECT_TRUE(press(f.input, Qt::Key_Backspace));
    EXPECT_TRUE(press(f.input, Qt::Key_X, {}, QStringLiteral("x")));
    EXPECT_TRUE(press(f.input, Qt::Key_Return));
    EXPECT_FALSE(press(f.input, Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"))) << "shortcuts are not typed";
    // With a selection, Delete removes the selected range instead of the character after the
    // caret.
    f.input.setSelection(0, 2);
    EXPECT_TRUE(press(f.input, Qt::Key_Delete));
    const std::vector<RecordingHost::Edit> expected {
        { 3, 5, QString(), TextEditOrigin::deletion }, // "e" and its combining accent together
        { 5, 5, QStringLiteral("x"), TextEditOrigin::typing },
        { 5, 5, QStringLiteral("\n"), TextEditOrigin::typing },
        { 0, 2, QString(), TextEditOrigin::deletion },
    };
    EXPECT_EQ(f.host.edits, expected);
}

TEST(DiffTextInputController, TheSelectionFollowsAChangeOfTheText)
{
    InputFixture f({ { QStringLiteral("0123456789abcdef") } });
    struct Case {
        std::int64_t position;
        std::int64_t removed;
        std::int64_t added;
        std::int64_t anchor;
        std::int64_t caret;
    };
    // Only the notice is sent; the buffer is not edited. In the last case units 4 to 8 become one
    // unit, so the anchor at 5 lands on 4 + 1 = 5 and the caret on 10 - 4 + 1 = 7.
    for (const Case c : { Case { 2, 1, 3, 7, 12 }, // before: both move by the change
             Case { 12, 2, 0, 5, 10 }, // after: neither moves
             Case { 6, 2, 1, 5, 9 }, // inside: the end moves by the change
             Case { 4, 4, 1, 5, 7 } }) { // over the start: the start goes to the end of the new text
        // Restores the same selection so that each case stands alone.
        f.input.setSelection(5, 10);
        f.input.textDidChange(c.position, c.removed, c.added);
        EXPECT_EQ(f.input.anchor(), c.anchor) << c.position;
        EXPECT_EQ(f.input.position(), c.caret) << c.position;
    }
}
