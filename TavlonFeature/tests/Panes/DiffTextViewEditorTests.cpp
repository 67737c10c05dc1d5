// The row text view as a Linux text editor: keys through the real shortcut machinery (read-only
// and editable), word moves, the primary selection, the scrollable width, input methods on empty
// rows, dimming with a selection, and the accessible text interface.

#include <gtest/gtest.h>

#include "Panes/DiffTextViewTestSupport.h"
#include "Syntax/DiffPalette.h"
#include "TestSupport.h"

#include <QtGui/QAccessible>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollBar>

#include <memory>

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// A view in a window whose menu shortcuts would take the view's keys if the view let them: the
// keys below must reach the view, and the window's actions must never fire.
struct WindowedView {
    // The window is the parent of the view and of each action, so destroying this struct destroys
    // them through Qt's parent ownership. Nothing here deletes them by hand.
    QMainWindow window;
    DiffTextView* view = nullptr;
    // Counts the window actions that fired. The lambdas reach it through a captured `this`, so the
    // struct has to stay at one address; the QMainWindow member rules out copying and moving it.
    int windowShortcutsFired = 0;

    explicit WindowedView(const PaneDocument& document, bool editable)
    {
        view = new DiffTextView(&window);
        // Tests that look at pixels rely on this height: with 15 per row, row 1 covers y 15 to 29,
        // the band the preedit test compares.
        view->setLineHeight(15);
        view->setDocument(document);
        view->setEditable(editable);
        window.setCentralWidget(view);
        // These sequences overlap with keys the tests send. A key press is first offered to the
        // focused widget as a ShortcutOverride event, and the window's action fires only if the
        // widget does not accept it.
        for (const QKeySequence& key : { QKeySequence(QKeySequence::SelectAll), QKeySequence(QKeySequence::Copy),
                 QKeySequence(Qt::Key_Down), QKeySequence(Qt::Key_Right), QKeySequence(Qt::SHIFT | Qt::Key_Right),
                 QKeySequence(Qt::CTRL | Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_Right),
                 QKeySequence(Qt::Key_PageDown), QKeySequence(Qt::SHIFT | Qt::Key_End) }) {
            auto* action = new QAction(&window);
            action->setShortcut(key);
            QObject::connect(action, &QAction::triggered, [this] { ++windowShortcutsFired; });
            window.addAction(action);
        }
        window.resize(420, 200);
        // Has to be set before show(): the window then counts as shown, so it gets laid out and
        // can hold focus, without appearing on the desktop.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        // Window shortcuts match only in the active window. Without this activation and the focus
        // below, the fired counter could stay at zero even if the view let its keys go.
        QApplication::setActiveWindow(&window);
        view->setFocus();
    }
};

// Rows start at 0 and 20; the text ends at 25 with its final line feed at 24.
PaneDocument wordsDocument()
{
    return documentOf({ { "one two.three  four" }, { "five" } });
}

// One key press with its result. Offsets count through the whole text, line feeds included, not
// within a row. Equal anchor and position mean a plain caret; a selection made backwards has its
// position below its anchor, as in 22 to 0.
struct KeyCase {
    const char* name;
    std::int64_t caret;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::int64_t expectedAnchor;
    std::int64_t expectedPosition;
};

// Runs the cases on one shared view. Each case first collapses the selection at its own caret, so
// the order of the table does not matter, and a failed expectation does not stop later cases.
void runKeyCases(WindowedView& shown, std::span<const KeyCase> cases)
{
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        shown.view->setSelection(c.caret, c.caret);
        QTest::keyClick(shown.view, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(shown.view->selectionAnchor(), c.expectedAnchor);
        EXPECT_EQ(shown.view->selectionPosition(), c.expectedPosition);
    }
}

// The first rectangle of columns `from` … `to` of a row, in document coordinates.
QRectF rectOf(DiffTextView& view, std::int64_t row, std::int64_t from, std::int64_t to)
{
    const auto rects = view.characterRects(row, from, to);
    // A function that returns a value cannot use ASSERT macros, so a missing rectangle is recorded
    // as a failure and an empty one returned instead of reading from an empty list.
    EXPECT_FALSE(rects.empty()) << "row " << row << ", columns " << from << "–" << to;
    return rects.empty() ? QRectF() : rects.front();
}

} // namespace

// Offsets in the table follow from the two rows. The first holds 19 characters, so its end is 19
// and the second row starts at 20. Down from column 2 keeps the column and lands on 20 + 2 = 22.
TEST(DiffTextViewEditor, ReadOnlyAndEditablePanesNavigateAndSelectWithKeys)
{
    // Word moves follow the Windows and Linux rule: Ctrl+Right stops at the start of the next word
    // (a run of punctuation is a word of its own), Ctrl+Left at the start of the previous one.
    const KeyCase cases[] = {
        { "right", 0, Qt::Key_Right, Qt::NoModifier, 1, 1 },
        { "shift right extends", 1, Qt::Key_Right, Qt::ShiftModifier, 1, 2 },
        { "shift end extends to the row end", 1, Qt::Key_End, Qt::ShiftModifier, 1, 19 },
        { "down", 2, Qt::Key_Down, Qt::NoModifier, 22, 22 },
        { "ctrl end stops before the final line feed", 0, Qt::Key_End, Qt::ControlModifier, 24, 24 },
        { "ctrl shift home selects to the start", 22, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, 22, 0 },
        { "page down goes to the last row", 0, Qt::Key_PageDown, Qt::NoModifier, 24, 24 },
        { "ctrl right: to the next word's start", 0, Qt::Key_Right, Qt::ControlModifier, 4, 4 },
        { "ctrl right: punctuation is a word", 4, Qt::Key_Right, Qt::ControlModifier, 7, 7 },
        { "ctrl right: past the punctuation", 7, Qt::Key_Right, Qt::ControlModifier, 8, 8 },
        { "ctrl right: past the spaces after a word", 8, Qt::Key_Right, Qt::ControlModifier, 15, 15 },
        { "ctrl right: across the line break", 15, Qt::Key_Right, Qt::ControlModifier, 20, 20 },
        { "ctrl right: at the last word ends the text", 20, Qt::Key_Right, Qt::ControlModifier, 24, 24 },
        { "ctrl left: back across the line break", 20, Qt::Key_Left, Qt::ControlModifier, 15, 15 },
        { "ctrl left: back over the spaces", 15, Qt::Key_Left, Qt::ControlModifier, 8, 8 },
        { "ctrl left: the punctuation", 8, Qt::Key_Left, Qt::ControlModifier, 7, 7 },
        { "ctrl left: from inside a word to its start", 6, Qt::Key_Left, Qt::ControlModifier, 4, 4 },
        { "ctrl shift right selects a word", 0, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, 0, 4 },
    };
    // Each mode gets its own window, so the shortcut counter starts at zero and nothing carries
    // over from the other pass.
    for (const bool editable : { false, true }) {
        SCOPED_TRACE(editable ? "editable" : "read-only");
        WindowedView shown(wordsDocument(), editable);
        runKeyCases(shown, cases);

        // Select all reaches 25, past the final line feed, whereas Ctrl+End above stops before it
        // at 24.
        QTest::keyClick(shown.view, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(shown.view->selectionAnchor(), 0);
        EXPECT_EQ(shown.view->selectionPosition(), 25);
        // The clipboard outlives the view. Without clearing it, the second pass could succeed on
        // the "two" copied by the first.
        QGuiApplication::clipboard()->clear();
        shown.view->setSelection(4, 7);
        QTest::keyClick(shown.view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("two"));
        EXPECT_EQ(shown.windowShortcutsFired, 0) << "the focused text takes its keys before the window";
        EXPECT_EQ(shown.view->text(), wordsDocument().text) << "navigation never edits";
    }
}

TEST(DiffTextViewEditor, CtrlBackspaceAndCtrlDeleteDeleteByWord)
{
    // The expected text and caret after a single Ctrl+Backspace or Ctrl+Delete from `caret`.
    struct Case {
        const char* name;
        std::int64_t caret;
        int key;
        const char* expected;
        std::int64_t expectedCaret;
    };
    // Deletions cover the range a word move would cross. Backspace at 15 removes 8 to 15, "three"
    // and both spaces, leaving the caret at 8. Delete at 20 removes 20 to 24, "five", and keeps
    // the line feed, so an empty row remains.
    const Case cases[] = {
        { "ctrl backspace: the word and spaces before", 15, Qt::Key_Backspace, "one two.four\nfive\n", 8 },
        { "ctrl backspace: from inside a word", 6, Qt::Key_Backspace, "one o.three  four\nfive\n", 4 },
        { "ctrl delete: the word and the spaces after", 8, Qt::Key_Delete, "one two.four\nfive\n", 8 },
        { "ctrl delete: the punctuation run", 7, Qt::Key_Delete, "one twothree  four\nfive\n", 7 },
        { "ctrl delete: never the final line feed", 20, Qt::Key_Delete, "one two.three  four\n\n", 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case edits the text, so each one needs a fresh view; otherwise the offsets and the
        // undo count of 1 would not hold.
        WindowedView shown(wordsDocument(), true);
        shown.view->setSelection(c.caret, c.caret);
        QTest::keyClick(shown.view, Qt::Key(c.key), Qt::ControlModifier);
        EXPECT_EQ(shown.view->text(), QString::fromUtf8(c.expected));
        EXPECT_EQ(shown.view->selectionPosition(), c.expectedCaret);
        // The whole word is one undo step, not one per character, so a single undo below restores
        // the full text.
        EXPECT_EQ(shown.view->undoStack()->count(), 1);
        shown.view->undo();
        EXPECT_EQ(shown.view->text(), wordsDocument().text);
    }
    // A read-only pane takes no deletion.
    WindowedView readOnly(wordsDocument(), false);
    readOnly.view->setSelection(15, 15);
    QTest::keyClick(readOnly.view, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(readOnly.view->text(), wordsDocument().text);
}

TEST(DiffTextViewEditor, PrimarySelectionIsOfferedAndMiddleClickPastesIt)
{
    WindowedView shown(wordsDocument(), true);
    DiffTextView& view = *shown.view;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Not every platform has a primary selection. The test runs either way and expects the middle
    // click to change nothing where there is none.
    const bool supported = clipboard->supportsSelection();

    view.setSelection(4, 4);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    if (supported) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("two"));
        // Replaces the offered "two" with other text, so the paste shows that it reads the current
        // primary selection. The CR LF inside it checks that line breaks are turned into LF.
        clipboard->setText(QStringLiteral("X\r\nY"), QClipboard::Selection);
    }
    // The target is the first character of row 1. One pixel inside its left edge puts the
    // insertion point before "five", at offset 20. Rectangles are in document coordinates, so the
    // scroll offsets are subtracted to get a viewport point.
    const QRectF target = rectOf(view, 1, 0, 1);
    const QPoint at = (QPointF(target.left() + 1, target.center().y())
        - QPointF(view.horizontalScrollBar()->value(), view.verticalOffset()))
                          .toPoint();
    QTest::mouseClick(view.viewport(), Qt::MiddleButton, Qt::NoModifier, at);
    if (supported) {
        EXPECT_EQ(view.text(), QStringLiteral("one two.three  four\nX\nYfive\n")) << "pasted at the click, LF breaks";
        EXPECT_EQ(view.undoStack()->count(), 1);
    } else {
        EXPECT_EQ(view.text(), wordsDocument().text) << "without a primary selection a middle click pastes nothing";
    }

    // A read-only pane never pastes.
    WindowedView readOnly(wordsDocument(), false);
    // The same point can be reused because this window has the same document, row height and size.
    QTest::mouseClick(readOnly.view->viewport(), Qt::MiddleButton, Qt::NoModifier, at);
    EXPECT_EQ(readOnly.view->text(), wordsDocument().text);
}

TEST(DiffTextViewEditor, MonospaceColumnsExpandTabsAndCountWideCharactersTwice)
{
    // A row, its tab width and the number of columns it should take up.
    struct Case {
        QString row;
        int tabWidth;
        std::int64_t expected;
    };
    // A tab advances to the next multiple of the tab width: "abcd", a tab and "b" go 4, 8, 9, so a
    // tab already on a stop still takes a full step. Wide characters take two columns but the
    // halfwidth "ｶ" takes one, giving 2 + 2 + 1 + 1 = 6. The emoji is two UTF-16 units yet counts
    // as one wide character.
    const Case cases[] = {
        { QStringLiteral(""), 4, 0 },
        { QStringLiteral("abc"), 4, 3 },
        { QStringLiteral("\t\tab"), 4, 10 },
        { QStringLiteral("a\tb"), 4, 5 },
        { QStringLiteral("abcd\tb"), 4, 9 },
        { QStringLiteral("a\tb"), 8, 9 },
        { QString::fromUtf8("中文"), 4, 4 },
        { QString::fromUtf8("한글 ｶ"), 4, 6 },
        { QString::fromUtf8("ＡＢ"), 4, 4 },
        { QString::fromUtf8("😀x"), 4, 3 },
        { QString::fromUtf8("é"), 4, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiffTextView::monospaceColumns(c.row, c.tabWidth), c.expected) << c.row.toStdString();
}

TEST(DiffTextViewEditor, ScrollableWidthReachesTheEndOfTabbedAndWideRows)
{
    // Both rows are wider than their length suggests. With tabs of 4, this one has 43 characters
    // but 40 * 4 + 3 = 163 columns; the other has 60 characters that take 120.
    const QString tabs = QString(40, u'\t') + QStringLiteral("END");
    QString wide;
    for (int i = 0; i < 60; ++i)
        wide += QChar(0x4E00 + i);
    for (const QString& longest : { tabs, wide }) {
        DiffTextView view;
        view.setLineHeight(15);
        view.setDocument(documentOf({ { "short" }, { longest }, { "x" } }));
        view.resize(300, 120);
        rendered(view);
        // The right edge of the row's last character, in document coordinates, is the measured
        // truth the scrollable width is checked against.
        const QRectF last = view.characterRects(1, longest.size() - 1, longest.size()).front();
        QApplication::processEvents(); // the scroll range follows laying out on the next turn
        const double end = last.right() + view.textInsetWidth();
        EXPECT_GE(view.contentWidth(), end) << "the row ends at " << end;
        // The scroll bar's maximum plus the viewport width is the furthest document x that can be
        // brought into view.
        EXPECT_GE(view.horizontalScrollBar()->maximum() + view.viewport()->width(), int(end));
        // Scrolled to the far right, the row's last character is in view.
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
        EXPECT_LE(end, view.horizontalScrollBar()->value() + view.viewport()->width());
    }
}

TEST(DiffTextViewEditor, LongDocumentsAreEstimatedOnIdleTurnsAndEditsAreCounted)
{
    // Far below the rows in view, a tabbed row is the widest; showing the document must not read
    // every row at once, but the scroll range reaches that row once the loop has had idle turns.
    constexpr int rowCount = 60000;
    std::vector<RowSample> rows(rowCount, RowSample { QStringLiteral("plain row text") });
    // Row 59997 of 60000, so neither the first rows nor a sample of the top can reveal the width.
    rows[rowCount - 3].text = QString(30, u'\t') + QStringLiteral("END");
    const PaneDocument document = documentOf(rows);
    DiffTextView view;
    view.setLineHeight(15);
    view.resize(300, 120);
    view.setDocument(document);
    const double digit = digitWidth(view.editorFont());
    // 30 tabs of 4 columns plus the three letters make 123 columns, far more than the 14 of a
    // plain row.
    const double tabbed = (30 * 4 + 3) * digit;
    // Removing rows above the rows not yet read must not make the estimate skip the tabbed row.
    view.applyEdit(0, view.charStartOffsets()[200], QString());
    ASSERT_TRUE(waitUntil([&] { return view.contentWidth() >= tabbed; }));
    EXPECT_GE(view.horizontalScrollBar()->maximum() + view.viewport()->width(), int(tabbed));
    // A row typed wider than any other widens the range at once.
    const QString typed(200, u'w');
    // 200 columns exceed the 123 of the tabbed row. The check follows with no event loop turn
    // between, so the width has to grow within the edit itself.
    view.applyEdit(0, 0, typed);
    EXPECT_GE(view.contentWidth(), 200 * digit);
}

TEST(DiffTextViewEditor, PreeditTextIsDrawnOnAnEmptyRow)
{
    WindowedView shown(documentOf({ { "abc" }, { "" }, { "x" } }), true);
    DiffTextView& view = *shown.view;
    // "abc" and its line feed fill offsets 0 to 3, so 4 is the empty row.
    view.setSelection(4, 4);
    const QImage before = rendered(view);
    // The cursor attribute puts the caret after both composed characters (position 2); its
    // non-zero length keeps the caret visible.
    QInputMethodEvent compose(QStringLiteral("かな"), { { QInputMethodEvent::Cursor, 2, 1, QVariant() } });
    QCoreApplication::sendEvent(&view, &compose);
    EXPECT_EQ(view.preeditText(), QStringLiteral("かな"));
    EXPECT_EQ(view.text(), QStringLiteral("abc\n\nx\n")) << "the composition is not part of the text";
    const QImage after = rendered(view);
    // Between the row's start and the caret (the caret itself moves, which alone proves nothing).
    const int caretX = int(view.caretRect().left() - view.horizontalScrollBar()->value());
    const int textX = int(view.textInsetWidth());
    // The compared area leaves out 3 pixels at each side, where the old and the new caret stand.
    // Requiring more than 12 pixels between them keeps that area over 6 pixels wide.
    ASSERT_GT(caretX - textX, 12);
    const QRect emptyRow(textX + 3, 15, caretX - textX - 6, 15);
    int differing = 0;
    for (int y = emptyRow.top(); y <= emptyRow.bottom(); ++y)
        for (int x = emptyRow.left(); x <= emptyRow.right(); ++x)
            differing += before.pixel(x, y) != after.pixel(x, y);
    EXPECT_GT(differing, 10) << "the composition shows on the empty row";
    EXPECT_GT(view.caretRect().left(), view.textInsetWidth() + 1) << "the caret stands after the composed text";
}

TEST(DiffTextViewEditor, DimmingUnchangedRowsLeavesTheSelectionAtFullStrength)
{
    DiffTextView view;
    view.setLineHeight(15);
    view.setDocument(documentOf({ { "context row here" }, { "changed row", RowKind::changed } }));
    view.resize(300, 60);
    view.setSelection(0, 7);
    // Both images are taken with the same selection and size, so the dimming flag is the only
    // setting changed between them.
    const QImage plain = rendered(view);
    view.setDimUnchangedLines(true);
    const QImage dimmed = rendered(view);
    // A helper call gives just the first rectangle of a range, so joining it with that of the last
    // character covers the range even if it comes in several pieces.
    const QRect selected = rectOf(view, 0, 0, 7).toAlignedRect().united(rectOf(view, 0, 6, 7).toAlignedRect());
    const QRect rest = rectOf(view, 0, 8, 16).toAlignedRect().united(rectOf(view, 0, 15, 16).toAlignedRect());
    auto differing = [&](const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += plain.pixel(x, y) != dimmed.pixel(x, y);
        return count;
    };
    // toAlignedRect rounds outwards and may take in pixels beyond the selection, which do fade.
    // Trimming one pixel per side keeps them out of the comparison.
    EXPECT_EQ(differing(selected.adjusted(1, 1, -1, -1)), 0) << "the selection is not faded";
    EXPECT_GT(differing(rest), 0) << "the rest of the row is";
}

TEST(DiffTextViewEditor, AccessibleTextInterfaceReadsAndEditsTheText)
{
    WindowedView shown(wordsDocument(), false);
    DiffTextView& view = *shown.view;
    // Qt owns the returned interface, so it must not be deleted here. The same pointer is used
    // again after the view becomes editable.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 25);
    EXPECT_EQ(text->text(4, 7), QStringLiteral("two"));
    // An end of -1 reads through to the end of the text, final line feed included.
    EXPECT_EQ(text->text(20, -1), QStringLiteral("five\n"));
    view.setSelection(8, 13);
    EXPECT_EQ(text->cursorPosition(), 13);
    ASSERT_EQ(text->selectionCount(), 1);
    // Starting from -1 makes the comparison fail if selection() writes nothing.
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(8, 13));
    // From here the changes go the other way: the interface sets the selection and the view must
    // show it. Setting the cursor afterwards collapses it, so the selection count drops to 0.
    text->setSelection(0, 0, 3);
    EXPECT_EQ(view.selectionAnchor(), 0);
    EXPECT_EQ(view.selectionPosition(), 3);
    text->setCursorPosition(5);
    EXPECT_EQ(text->selectionCount(), 0);
    // Accessibility rectangles and points are both in screen coordinates, so the rectangle of
    // character 5 can be fed straight back and must give offset 5.
    const QRect second = text->characterRect(5);
    EXPECT_FALSE(second.isEmpty());
    EXPECT_EQ(text->offsetAtPoint(QPoint(second.left() + 1, second.center().y())), 5);
    EXPECT_EQ(accessible->editableTextInterface(), nullptr) << "read-only: no edits";

    view.setEditable(true);
    // Asked for again because the answer depends on whether the view is editable at that moment;
    // it was null above.
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    editable->insertText(0, QStringLiteral("zero "));
    EXPECT_TRUE(view.text().startsWith(QStringLiteral("zero one")));
    // Removes the five characters of "zero " just inserted. The text is back as it was, but
    // through a second edit rather than an undo, hence the count of 2 below.
    editable->deleteText(0, 5);
    EXPECT_EQ(view.text(), wordsDocument().text);
    EXPECT_EQ(view.undoStack()->count(), 2) << "edits from a screen reader are undoable";
    // A guard that returns false refuses the edit, so the replacement must leave the text as it
    // is.
    view.editGuard = [](DiffTextView::EditRequest&) { return false; };
    editable->replaceText(0, 3, QStringLiteral("ONE"));
    EXPECT_EQ(view.text(), wordsDocument().text) << "the guard refuses them like typing";
}
