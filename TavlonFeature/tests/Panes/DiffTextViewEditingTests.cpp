#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <QtWidgets/QScrollBar>

#include "Panes/DiffTextViewTestSupport.h"
#include "Panes/RowLinesTestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>

#include "TestSupport.h"

#include <functional>

using namespace tavlon;
using namespace tavlon::testing;

namespace {

constexpr int lineHeight = 15;

struct EditableView {
    std::unique_ptr<DiffTextView> view;
    std::int64_t clock = 0;
};

std::unique_ptr<EditableView> makeEditable(const PaneDocument& document)
{
    auto fixture = std::make_unique<EditableView>();
    fixture->view = std::make_unique<DiffTextView>();
    DiffTextView& view = *fixture->view;
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFrameShape(QFrame::NoFrame);
    view.setLineHeight(lineHeight);
    view.setDocument(document);
    view.resize(400, 300);
    view.setEditable(true);
    view.setEditClock([clock = &fixture->clock] { return *clock; });
    rendered(view);
    return fixture;
}

// The tops of the view's rows, each as tall as its laid-out lines, and the total height.
std::vector<double> laidOutOffsets(DiffTextView& view)
{
    std::vector<double> offsets { 0 };
    for (std::int64_t row = 0; row < view.buffer().rowCount(); ++row)
        offsets.push_back(offsets.back() + double(std::max<std::int64_t>(1, view.laidOutLineCount(row))) * lineHeight);
    return offsets;
}

// Sends a key press and release to the view as a keyboard would; `text` is what the key types.
void press(DiffTextView& view, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&view, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(&view, &up);
}

// Types every grapheme cluster of `text` as one key each, one millisecond apart.
void type(EditableView& fixture, const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() > 0) {
        const QString key = text.mid(start, finder.position() - start);
        start = finder.position();
        press(*fixture.view, key == u" " ? Qt::Key_Space : Qt::Key_unknown, {}, key);
        fixture.clock += 1;
    }
}

void sendInputMethod(DiffTextView& view, const QString& preedit, const QString& commit = {})
{
    QInputMethodEvent event(preedit, { { QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant() } });
    if (!commit.isEmpty())
        event.setCommitString(commit);
    QCoreApplication::sendEvent(&view, &event);
}

} // namespace

TEST(DiffTextViewEditing, TypingAndBackspaceWorkByGraphemeCluster)
{
    auto fixture = makeEditable(documentOf({ { "" } }));
    DiffTextView& view = *fixture->view;
    type(*fixture, QStringLiteral("h\u00e9llo"));
    EXPECT_EQ(view.text(), QStringLiteral("h\u00e9llo\n"));
    for (int i = 0; i < 3; ++i)
        press(view, Qt::Key_Backspace);
    EXPECT_EQ(view.text(), QStringLiteral("h\u00e9\n"));
    press(view, Qt::Key_Backspace);
    EXPECT_EQ(view.text(), QStringLiteral("h\n"));

    // An emoji (a surrogate pair) and a letter with a combining accent go as one character each,
    // whether deleted backward, deleted forward or stepped over.
    struct Case {
        const char* name;
        std::int64_t caret;
        int key;
        QString expectedText;
        std::int64_t expectedCaret;
    };
    const QString text = QStringLiteral("a\U0001F600e\u0301z");
    const Case cases[] = {
        { "backspace after the accented letter", 5, Qt::Key_Backspace, QStringLiteral("a\U0001F600z\n"), 3 },
        { "backspace after the emoji", 3, Qt::Key_Backspace, QStringLiteral("ae\u0301z\n"), 1 },
        { "delete before the emoji", 1, Qt::Key_Delete, QStringLiteral("ae\u0301z\n"), 1 },
        { "delete before the accented letter", 3, Qt::Key_Delete, QStringLiteral("a\U0001F600z\n"), 3 },
        { "right over the emoji", 1, Qt::Key_Right, text + u'\n', 3 },
        { "left over the accented letter", 5, Qt::Key_Left, text + u'\n', 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.setDocument(documentOf({ { text } }));
        view.setSelection(c.caret, c.caret);
        press(view, c.key);
        EXPECT_EQ(view.text(), c.expectedText);
        EXPECT_EQ(view.selectionPosition(), c.expectedCaret);
    }
}

TEST(DiffTextViewEditing, ReturnTabAndSelectionReplacementKeepRowsInStep)
{
    auto fixture = makeEditable(documentOf({ { "alpha" }, { "beta" } }));
    DiffTextView& view = *fixture->view;
    view.setSelection(2, 2);
    press(view, Qt::Key_Return);
    press(view, Qt::Key_Tab);
    EXPECT_EQ(view.text(), QStringLiteral("al\n\tpha\nbeta\n"));
    EXPECT_EQ(view.charStartOffsets(), (std::vector<std::int64_t> { 0, 3, 8 }));
    EXPECT_EQ(view.rows().size(), 3u);
    EXPECT_EQ(view.rowGeometry().top(3), 3 * lineHeight);
    EXPECT_EQ(view.textPosition(view.selectionPosition()), (DiffTextView::TextPosition { 1, 1 }));

    // Typing over a selection that spans a line break joins the rows.
    view.setSelection(1, 5);
    type(*fixture, "X");
    EXPECT_EQ(view.text(), QStringLiteral("aXha\nbeta\n"));
    EXPECT_EQ(view.charStartOffsets(), (std::vector<std::int64_t> { 0, 5 }));
}

TEST(DiffTextViewEditing, NavigationKeys)
{
    auto fixture = makeEditable(documentOf({ { "one two" }, { "x" }, { "three four" } }));
    DiffTextView& view = *fixture->view;
    struct Case {
        const char* name;
        std::int64_t caret;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::int64_t expectedAnchor;
        std::int64_t expectedPosition;
    };
    // Rows start at 0, 8 and 10; the text ends at 21 with its final line feed at 20.
    const Case cases[] = {
        { "end of row", 1, Qt::Key_End, {}, 7, 7 },
        { "start of row", 12, Qt::Key_Home, {}, 10, 10 },
        { "word right stops at the next word's start", 0, Qt::Key_Right, Qt::ControlModifier, 4, 4 },
        { "word left", 7, Qt::Key_Left, Qt::ControlModifier, 4, 4 },
        { "right across a line break", 7, Qt::Key_Right, {}, 8, 8 },
        { "down to a shorter row ends there", 5, Qt::Key_Down, {}, 9, 9 },
        { "up from the first row goes to the start", 3, Qt::Key_Up, {}, 0, 0 },
        { "down from the last row goes to the end", 12, Qt::Key_Down, {}, 20, 20 },
        { "document end stops before the final line feed", 0, Qt::Key_End, Qt::ControlModifier, 20, 20 },
        { "document start", 15, Qt::Key_Home, Qt::ControlModifier, 0, 0 },
        { "shift extends", 1, Qt::Key_Right, Qt::ShiftModifier, 1, 2 },
        { "shift end extends to the row end", 1, Qt::Key_End, Qt::ShiftModifier, 1, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.setSelection(c.caret, c.caret);
        press(view, c.key, c.modifiers);
        EXPECT_EQ(view.selectionAnchor(), c.expectedAnchor);
        EXPECT_EQ(view.selectionPosition(), c.expectedPosition);
    }

    // Down then down again keeps the column it started from, past a shorter row.
    view.setSelection(5, 5);
    press(view, Qt::Key_Down);
    press(view, Qt::Key_Down);
    EXPECT_EQ(view.textPosition(view.selectionPosition()), (DiffTextView::TextPosition { 2, 5 }));
    // Left on a selection collapses it to its start.
    view.setSelection(2, 6);
    press(view, Qt::Key_Left);
    EXPECT_EQ(view.selectionPosition(), 2);
    EXPECT_EQ(view.selectionAnchor(), 2);
}

TEST(DiffTextViewEditing, UndoStepsAreWordsOrPausesAndRedoRestores)
{
    auto fixture = makeEditable(documentOf({ { "" } }));
    DiffTextView& view = *fixture->view;
    type(*fixture, "one");
    fixture->clock += DiffTextView::typingPauseMilliseconds + 1;
    type(*fixture, "two");
    EXPECT_EQ(view.undoStack()->count(), 2);
    type(*fixture, " three");
    EXPECT_EQ(view.text(), QStringLiteral("onetwo three\n"));

    const QString steps[] = { "onetwo \n", "one\n", "\n" };
    for (const QString& expected : steps) {
        press(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view.text(), expected);
    }
    press(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.text(), QStringLiteral("one\n"));
    view.redo();
    view.redo();
    EXPECT_EQ(view.text(), QStringLiteral("onetwo three\n"));
    EXPECT_EQ(view.selectionPosition(), 12);

    // A run of Backspaces is one step; moving the caret starts a new one.
    press(view, Qt::Key_Backspace);
    press(view, Qt::Key_Backspace);
    view.setSelection(3, 3);
    press(view, Qt::Key_Backspace);
    EXPECT_EQ(view.text(), QStringLiteral("ontwo thr\n"));
    view.undo();
    EXPECT_EQ(view.text(), QStringLiteral("onetwo thr\n"));
    view.undo();
    EXPECT_EQ(view.text(), QStringLiteral("onetwo three\n"));

    // A document rebuilt from the edited text may keep the history; a fresh load empties it.
    view.setDocument(*view.document(), std::nullopt, DiffTextView::UndoHistory::keep);
    EXPECT_TRUE(view.undoStack()->canUndo());
    view.setDocument(documentOf({ { "fresh" } }));
    EXPECT_FALSE(view.undoStack()->canUndo());
    EXPECT_FALSE(view.undoStack()->canRedo());
}

TEST(DiffTextViewEditing, GuardRefusesOrRewritesEdits)
{
    auto fixture = makeEditable(documentOf({ { "    keep" }, { "locked" } }));
    DiffTextView& view = *fixture->view;
    type(*fixture, "a");
    const int stepsBefore = view.undoStack()->count();
    const QString textBefore = view.text();
    std::vector<DiffTextView::EditRequest> asked;
    view.editGuard = [&](DiffTextView::EditRequest& request) {
        asked.push_back(request);
        // Row 1 may not change; a typed line break carries the row's indentation.
        if (request.to >= view.charStartOffsets()[1])
            return false;
        if (request.text == u"\n")
            request.text += QStringLiteral("    ");
        return true;
    };
    int notified = 0;
    view.onTextEdited = [&](const TextEdit&, DiffTextView::EditOrigin) { ++notified; };

    view.setSelection(11, 11);
    type(*fixture, "x");
    press(view, Qt::Key_Backspace);
    press(view, Qt::Key_Delete);
    EXPECT_FALSE(view.replaceText(10, 12, "y", "Replace"));
    EXPECT_EQ(view.text(), textBefore);
    EXPECT_EQ(view.undoStack()->count(), stepsBefore);
    EXPECT_EQ(view.undoStack()->index(), stepsBefore);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(view.selectionPosition(), 11);
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[1].origin, DiffTextView::EditOrigin::deletion);
    EXPECT_EQ(asked[3].origin, DiffTextView::EditOrigin::programmatic);

    view.setSelection(9, 9);
    press(view, Qt::Key_Return);
    EXPECT_EQ(view.text(), QStringLiteral("a    keep\n    \nlocked\n"));
    EXPECT_EQ(notified, 1);
}

TEST(DiffTextViewEditing, EditNotificationsReportPositionRemovedAndAdded)
{
    auto fixture = makeEditable(documentOf({ { "abc" }, { "def" } }));
    DiffTextView& view = *fixture->view;
    std::vector<std::pair<TextEdit, DiffTextView::EditOrigin>> edits;
    view.onTextEdited
        = [&](const TextEdit& edit, DiffTextView::EditOrigin origin) { edits.emplace_back(edit, origin); };
    int signalled = 0;
    QObject::connect(&view, &DiffTextView::textEdited, [&](const TextEdit&) { ++signalled; });

    view.setSelection(3, 3);
    type(*fixture, "X");
    press(view, Qt::Key_Delete); // the line feed: rows 0 and 1 join
    EXPECT_TRUE(view.replaceText(0, 2, "Q", "Rename"));
    view.undo();
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(signalled, 4);
    using O = DiffTextView::EditOrigin;
    EXPECT_EQ(edits[0].first, (TextEdit { 3, 0, 1, 0, 0, 0 }));
    EXPECT_EQ(edits[0].second, O::typing);
    EXPECT_EQ(edits[1].first, (TextEdit { 4, 1, 0, 0, 1, 0 }));
    EXPECT_EQ(edits[1].second, O::deletion);
    EXPECT_EQ(edits[2].first, (TextEdit { 0, 2, 1, 0, 0, 0 }));
    EXPECT_EQ(edits[2].second, O::programmatic);
    EXPECT_EQ(edits[3].first, (TextEdit { 0, 1, 2, 0, 0, 0 }));
    EXPECT_EQ(edits[3].second, O::undoRedo);
    EXPECT_EQ(view.undoStack()->undoText(), QStringLiteral("Delete"));
    EXPECT_EQ(view.undoStack()->redoText(), QStringLiteral("Rename"));
}

TEST(DiffTextViewEditing, ClipboardIsPlainTextWithLineFeeds)
{
    auto fixture = makeEditable(documentOf({ { "ab" }, { "", RowKind::filler }, { "cd" } }));
    DiffTextView& view = *fixture->view;
    // Copy leaves the filler row out and joins rows with line feeds.
    view.setSelection(0, 7);
    press(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ab\ncd\n"));

    QGuiApplication::clipboard()->setText(QStringLiteral("x\r\ny\rz"));
    view.setSelection(1, 1);
    press(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view.text(), QStringLiteral("ax\ny\nzb\n\ncd\n"));
    EXPECT_EQ(view.charStartOffsets(), (std::vector<std::int64_t> { 0, 3, 5, 8, 9 }));
    EXPECT_EQ(view.selectionPosition(), 6);
    EXPECT_EQ(view.undoStack()->undoText(), QStringLiteral("Paste"));

    view.setSelection(0, 3);
    press(view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ax\n"));
    EXPECT_EQ(view.text(), QStringLiteral("y\nzb\n\ncd\n"));
}

TEST(DiffTextViewEditing, ReadOnlyViewTakesNoUserEdits)
{
    auto fixture = makeEditable(documentOf({ { "ab" } }));
    DiffTextView& view = *fixture->view;
    view.setEditable(false);
    view.setSelection(1, 1);
    type(*fixture, "x");
    press(view, Qt::Key_Backspace);
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    view.paste();
    sendInputMethod(view, QString(), QStringLiteral("ime"));
    EXPECT_EQ(view.text(), QStringLiteral("ab\n"));
    EXPECT_FALSE(view.inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(view.undoStack()->count(), 0);
    // Owners still change the text of a read-only view.
    EXPECT_TRUE(view.replaceText(0, 1, "Z", "Set"));
    EXPECT_EQ(view.text(), QStringLiteral("Zb\n"));
}

TEST(DiffTextViewEditing, PreeditIsShownButNotCommittedUntilTheCommitString)
{
    auto fixture = makeEditable(documentOf({ { "ab" } }));
    DiffTextView& view = *fixture->view;
    view.setSelection(1, 1);
    const QImage before = rendered(view);
    const QRectF caretBefore = view.inputMethodQuery(Qt::ImCursorRectangle).toRectF();

    sendInputMethod(view, QStringLiteral("ka"));
    EXPECT_EQ(view.text(), QStringLiteral("ab\n"));
    EXPECT_EQ(view.preeditText(), QStringLiteral("ka"));
    EXPECT_NE(rendered(view), before);
    // The input method's window follows the caret inside the composition.
    EXPECT_GT(view.inputMethodQuery(Qt::ImCursorRectangle).toRectF().left(), caretBefore.left());
    EXPECT_EQ(view.undoStack()->count(), 0);

    sendInputMethod(view, QString(), QStringLiteral("\u304B"));
    EXPECT_EQ(view.text(), QStringLiteral("a\u304Bb\n"));
    EXPECT_TRUE(view.preeditText().isEmpty());
    EXPECT_EQ(view.selectionPosition(), 2);
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    EXPECT_EQ(view.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("a\u304Bb"));
    EXPECT_EQ(view.undoStack()->count(), 1);
}

TEST(DiffTextViewEditing, DroppedTextIsInsertedAtTheDropPoint)
{
    auto fixture = makeEditable(documentOf({ { "abcd" }, { "efgh" } }));
    DiffTextView& view = *fixture->view;
    const QRectF target = view.characterRects(1, 2, 3).front();
    QMimeData data;
    data.setText(QStringLiteral("X\r\nY"));
    const QPointF point(target.left() + 1, target.center().y());
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(view.text(), QStringLiteral("abcd\nefX\nYgh\n"));
    EXPECT_EQ(view.selectionAnchor(), 7);
    EXPECT_EQ(view.selectionPosition(), 10);

    // A drop the guard refuses is not accepted, so a moving source keeps its text.
    view.editGuard = [](DiffTextView::EditRequest&) { return false; };
    QDropEvent guarded(point, Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.viewport(), &guarded);
    EXPECT_FALSE(guarded.isAccepted());
    view.editGuard = nullptr;

    view.setEditable(false);
    QDropEvent refused(point, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.viewport(), &refused);
    EXPECT_EQ(view.text(), QStringLiteral("abcd\nefX\nYgh\n"));
}

TEST(DiffTextViewEditing, TextMovedOutTakesAwayOnlyWhatWasDraggedWhateverChangedMeanwhile)
{
    // Text dragged out of the view and moved to another program leaves the view when the drag
    // ends; the event loop runs on meanwhile, so the text may have changed under it. What is taken
    // away must be the dragged characters where they are now, or nothing.
    struct Case {
        const char* name;
        Qt::DropAction action;
        std::function<void(DiffTextView&)> meanwhile;
        QString expected;
    };
    const Case cases[] = {
        { "nothing happens", Qt::MoveAction, [](DiffTextView&) { }, QStringLiteral("abcd\nefgh\n") },
        { "a copy", Qt::CopyAction, [](DiffTextView&) { }, QStringLiteral("abcd\nefMOVEgh\n") },
        { "given up", Qt::IgnoreAction, [](DiffTextView&) { }, QStringLiteral("abcd\nefMOVEgh\n") },
        { "typed before it", Qt::MoveAction,
            [](DiffTextView& view) { view.replaceText(0, 0, QStringLiteral("++\n"), QStringLiteral("Typing")); },
            QStringLiteral("++\nabcd\nefgh\n") },
        { "typed right before it", Qt::MoveAction,
            [](DiffTextView& view) { view.replaceText(7, 7, QStringLiteral("_"), QStringLiteral("Typing")); },
            QStringLiteral("abcd\nef_gh\n") },
        { "typed right after it", Qt::MoveAction,
            [](DiffTextView& view) { view.replaceText(11, 11, QStringLiteral("_"), QStringLiteral("Typing")); },
            QStringLiteral("abcd\nef_gh\n") },
        { "typed after it", Qt::MoveAction,
            [](DiffTextView& view) { view.replaceText(13, 13, QStringLiteral("!"), QStringLiteral("Typing")); },
            QStringLiteral("abcd\nefgh!\n") },
        { "changed inside it", Qt::MoveAction,
            [](DiffTextView& view) { view.replaceText(8, 9, QStringLiteral("x"), QStringLiteral("Typing")); },
            QStringLiteral("abcd\nefMxVEgh\n") },
        { "removed with its neighbours", Qt::MoveAction,
            [](DiffTextView& view) { view.replaceText(6, 12, QString(), QStringLiteral("Typing")); },
            QStringLiteral("abcd\neh\n") },
        { "read again from the file", Qt::MoveAction,
            [](DiffTextView& view) { view.setDocument(documentOf({ { "zzzzzzzzzz" }, { "yyyyyyyyyy" } })); },
            QStringLiteral("zzzzzzzzzz\nyyyyyyyyyy\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fixture = makeEditable(documentOf({ { "abcd" }, { "efMOVEgh" } }));
        DiffTextView& view = *fixture->view;
        view.setSelection(7, 11);
        QString dragged;
        view.inputController().runDrag = [&](QDrag& drag, Qt::DropActions actions, Qt::DropAction proposed) {
            EXPECT_TRUE(actions & Qt::MoveAction);
            EXPECT_EQ(proposed, Qt::MoveAction);
            dragged = drag.mimeData()->text();
            c.meanwhile(view);
            return c.action;
        };
        const QRectF inside = view.characterRects(1, 3, 4).front();
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, inside.center().toPoint());
        QMouseEvent move(QEvent::MouseMove, inside.center() + QPointF(QApplication::startDragDistance() + 5, 0),
            view.viewport()->mapToGlobal(inside.center()), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view.viewport(), &move);
        EXPECT_EQ(dragged, QStringLiteral("MOVE"));
        EXPECT_EQ(view.text(), c.expected);
    }
}

TEST(DiffTextViewEditing, EditsCopyASharedDocumentAndMoveFoldsAndGeometry)
{
    auto shared = std::make_shared<const PaneDocument>([] {
        PaneDocument document = documentOf(
            { { "a" }, { "b" }, { "", RowKind::filler }, { "", RowKind::filler }, { "", RowKind::filler }, { "c" } });
        document.folds = { FoldRow { 3, { 2, 5 }, { 2, 40 }, 38, 7 } };
        return document;
    }());
    auto fixture = makeEditable(PaneDocument {});
    DiffTextView& view = *fixture->view;
    view.setDocument(shared, RowGeometry::measured({ 0, 15, 30, 45, 60, 75, 90 }, lineHeight));
    view.setSelection(1, 1);
    press(view, Qt::Key_Return);
    // The owner's document is untouched; the view's own copy has the new row.
    EXPECT_EQ(shared->text, QStringLiteral("a\nb\n\n\n\nc\n"));
    EXPECT_EQ(view.text(), QStringLiteral("a\n\nb\n\n\n\nc\n"));
    EXPECT_EQ(view.rowGeometry(), RowGeometry::measured({ 0, 15, 30, 45, 60, 75, 90, 105 }, lineHeight));
    EXPECT_FALSE(view.folds().contains(2));
    EXPECT_TRUE(view.folds().contains(3) && view.folds().contains(5));
    EXPECT_EQ(view.foldID(4 * lineHeight + 1), 7);
    EXPECT_EQ(view.document()->folds.front().row, 4);
}

// Told where an edit is likely, a view holding its own document makes room there while left alone:
// the text reads the same meanwhile, an edit there lands as on a plain document, and an edit
// elsewhere before the room is made ends the waiting.
TEST(DiffTextViewEditing, RoomIsMadeWhereAnEditIsLikelyAndAnEditEndsTheWait)
{
    std::vector<RowSample> samples;
    for (int i = 0; i < 200; ++i)
        samples.push_back({ QStringLiteral("row %1").arg(i) });
    PaneDocument model = documentOf(samples);
    auto fixture = makeEditable(PaneDocument {});
    DiffTextView& view = *fixture->view;
    view.takeDocument(std::make_shared<PaneDocument>(model));

    view.prepareEditAt(model.rowStart(150));
    EXPECT_TRUE(view.isPreparingEdit());
    ASSERT_TRUE(waitUntil([&] { return !view.isPreparingEdit(); }));
    EXPECT_TRUE(view.buffer().equals(model.text));
    const std::int64_t at = model.rowStart(150) + 2;
    view.setSelection(at, at);
    type(*fixture, QStringLiteral("xy"));
    replacePaneText(model, at, at, QStringLiteral("xy"));
    EXPECT_TRUE(view.buffer().equals(model.text));

    view.prepareEditAt(model.rowStart(20));
    const std::int64_t elsewhere = model.rowStart(100);
    view.setSelection(elsewhere, elsewhere);
    press(view, Qt::Key_Return);
    replacePaneText(model, elsewhere, elsewhere, QStringLiteral("\n"));
    EXPECT_FALSE(view.isPreparingEdit());
    EXPECT_EQ(*view.document(), model);
}

TEST(DiffTextViewEditing, SeveralRangesAtOnceLeaveTheViewAsTheyWouldOneByOne)
{
    // Wrapped rows of many lines among one-line rows: the geometry is measured row by row.
    std::vector<RowSample> samples;
    for (int i = 0; i < 40; ++i)
        samples.push_back({ i % 7 == 3 ? QString(" word").repeated(50 + i) : QStringLiteral("row %1").arg(i) });
    const PaneDocument document = documentOf(samples);
    auto atOnce = makeEditable(document);
    auto oneByOne = makeEditable(document);
    for (auto* fixture : { atOnce.get(), oneByOne.get() }) {
        fixture->view->setWrapsLines(true);
        fixture->view->setRowGeometry(RowGeometry::measured(laidOutOffsets(*fixture->view), lineHeight));
        rendered(*fixture->view);
    }
    std::vector<TextEdit> reported;
    atOnce->view->onTextEdited = [&](const TextEdit& edit, DiffTextView::EditOrigin) { reported.push_back(edit); };
    std::vector<TextEdit> expected;
    oneByOne->view->onTextEdited = [&](const TextEdit& edit, DiffTextView::EditOrigin) { expected.push_back(edit); };

    // A selection between the ranges, from a wrapped row into the next ones.
    const std::int64_t selectionFrom = document.rowStart(10) + 4;
    const std::int64_t selectionTo = document.rowStart(13) + 2;
    atOnce->view->setSelection(selectionFrom, selectionTo);
    oneByOne->view->setSelection(selectionFrom, selectionTo);

    // Rows lost and gained, a row made long enough to wrap, a wrapped row made short, two ranges
    // in one row, and ranges at the start and at the end.
    const std::vector<TextReplacement> ranges {
        { 0, 2, QStringLiteral("first\r\nrows\n") },
        { document.rowStart(3), document.rowStart(5), QStringLiteral("short\n") },
        { document.rowStart(8) + 1, document.rowStart(8) + 2, QString(" long").repeated(90) },
        { document.rowStart(8) + 4, document.rowStart(9) + 1, QStringLiteral("\n\n") },
        { document.rowStart(17), document.rowStart(17) + 20, QString() },
        { document.rowStart(24), document.rowStart(27), QStringLiteral("x\ny\nz\nw\n") },
        { document.rowStart(39), document.text.size(), QStringLiteral("last") },
    };
    const TextEdit edit = atOnce->view->applyEdits(ranges);
    std::int64_t shift = 0;
    for (const TextReplacement& range : ranges) {
        const TextEdit part = oneByOne->view->applyEdit(range.from + shift, range.to + shift, range.text);
        shift += part.changeInLength();
    }
    DiffTextView& view = *atOnce->view;
    DiffTextView& other = *oneByOne->view;
    EXPECT_EQ(view.text(), other.text());
    EXPECT_EQ(view.rows(), other.rows());
    ASSERT_EQ(reported.size(), 1u) << "one change for all the ranges";
    ASSERT_TRUE(reported.front().parts);
    EXPECT_EQ(*reported.front().parts, expected);
    EXPECT_EQ(reported.front().position, edit.position);
    EXPECT_EQ(view.selectionAnchor(), other.selectionAnchor());
    EXPECT_EQ(view.selectionPosition(), other.selectionPosition());
    for (std::int64_t row = 0; row <= view.buffer().rowCount(); ++row)
        ASSERT_EQ(view.rowGeometry().top(row), other.rowGeometry().top(row)) << "row " << row;
    const std::int64_t longRow = expected[2].firstRow;
    EXPECT_GT(view.rowGeometry().bottom(longRow) - view.rowGeometry().top(longRow), 2 * lineHeight)
        << "the long row wraps";
    // What was laid out before (the rows shown) is laid out again where the ranges changed it.
    EXPECT_EQ(rendered(view), rendered(other));
    // Every row stands as tall as its lines: the edited ones were laid out again.
    const std::vector<double> offsets = laidOutOffsets(view);
    for (std::int64_t row = 0; row <= view.buffer().rowCount(); ++row)
        ASSERT_EQ(view.rowGeometry().top(row), offsets[std::size_t(row)]) << "row " << row;
}

TEST(DiffTextViewEditing, WrappedRowsAreMeasuredAgainAfterAnEdit)
{
    auto fixture = makeEditable(documentOf({ { "short" }, { "next" } }));
    DiffTextView& view = *fixture->view;
    view.setWrapsLines(true);
    view.setSelection(5, 5);
    const QString longText = QString(" word").repeated(60);
    EXPECT_TRUE(view.insertText(longText));
    const double height = view.rowGeometry().bottom(0) - view.rowGeometry().top(0);
    EXPECT_GT(height, lineHeight);
    EXPECT_EQ(std::fmod(height, lineHeight), 0);
    EXPECT_EQ(view.rowGeometry().top(1), height);
    EXPECT_EQ(view.rowGeometry().top(2), height + lineHeight);

    // Undoing gives the row its single line back, and the row below moves up again.
    view.undo();
    EXPECT_EQ(view.rowGeometry().top(1), lineHeight);
    EXPECT_EQ(view.rowGeometry().top(2), 2 * lineHeight);
}

// An edit inside a wrapped row tells which of the row's lines now look different: every line whose
// text changed, from the first to the last of them, whether the row is laid out whole or in pieces.
TEST(DiffTextViewEditing, AnEditInsideAWrappedRowNamesTheLinesItChanged)
{
    QString longRow;
    for (int i = 0; longRow.size() < 5000; ++i)
        longRow += QStringLiteral("{\"id\":%1,\"name\":\"item %1\",\"ok\":true},").arg(i);
    const QString shortRow = longRow.left(700);
    struct Case {
        const char* name;
        const QString* row;
        double at; // where in the row, as a fraction of its length
        int removed;
        QString added;
    };
    const std::vector<Case> cases {
        { "typed inside a line", &longRow, 0.5, 0, QStringLiteral("x") },
        { "typed in a short row", &shortRow, 0.5, 0, QStringLiteral("x") },
        { "a space that moves a break", &longRow, 0.3, 0, QStringLiteral(" ") },
        { "deleted", &longRow, 0.7, 1, {} },
        { "a long word adds lines", &longRow, 0.4, 0, QString(300, u'w') },
        { "a long cut takes lines away", &longRow, 0.4, 400, {} },
        { "at the start of the row", &shortRow, 0.0, 0, QStringLiteral("yy") },
    };
    auto lineTexts = [](const DiffTextView& view) {
        return lineTextsOf(view.buffer().rowText(0).toString(), view.renderer().layoutFor(0).lineStarts());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fixture = makeEditable(documentOf({ { *c.row }, { "next" } }));
        DiffTextView& view = *fixture->view;
        view.setWrapsLines(true);
        rendered(view);
        const QStringList before = lineTexts(view);
        ASSERT_GT(before.size(), 5);
        const std::int64_t at = std::int64_t(c.at * double(c.row->size()));
        view.applyEdit(at, at + c.removed, c.added);
        const auto [first, last] = differingLines(before, lineTexts(view));
        ASSERT_GE(first, 0);
        const auto changed = view.renderer().linesChangedByLastEdit();
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->first, first);
        EXPECT_EQ(changed->last, last);
    }

    // Right-to-left text is ordered across the whole row: no line is known to be the same.
    auto fixture = makeEditable(documentOf({ { QString(QStringLiteral("\u05E9\u05DC\u05D5\u05DD ")).repeated(150) } }));
    fixture->view->setWrapsLines(true);
    rendered(*fixture->view);
    fixture->view->applyEdit(10, 10, QStringLiteral("x"));
    EXPECT_FALSE(fixture->view->renderer().linesChangedByLastEdit());
}

// In a long wrapped row where one key moves every later line break (a word with no place to break
// but anywhere), the key lays out again only the lines down to the bottom of the view; the rest
// follow in slices after it, also when more keys come before they are done, above and below the
// view. Then the row breaks, measures and draws as a row laid out afresh.
TEST(DiffTextViewEditing, AKeyThatMovesEveryLaterBreakLaysOutTheViewFirstAndTheRestAfter)
{
    QString row;
    while (row.size() < 40000)
        row += QStringLiteral("abcdefghij0123456789");
    auto fixture = makeEditable(documentOf({ { row }, { "next" } }));
    DiffTextView& view = *fixture->view;
    view.setWrapsLines(true);
    rendered(view);
    // The same text in a new view, its row measured as the view lays it out ahead.
    auto afresh = [](const QString& text, int scrolledTo = 0) {
        auto fresh = makeEditable(documentOf({ { text }, { "next" } }));
        DiffTextView& other = *fresh->view;
        other.setWrapsLines(true);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return other.rowGeometry().top(1) == other.renderer().layoutFor(0).lineCount() * lineHeight; }, 10000));
        other.verticalScrollBar()->setValue(scrolledTo);
        return fresh;
    };
    auto expectAsAfresh = [&](const char* when) {
        auto fresh = afresh(view.buffer().rowText(0).toString(), view.verticalScrollBar()->value());
        EXPECT_EQ(view.renderer().layoutFor(0).lineStarts(), fresh->view->renderer().layoutFor(0).lineStarts()) << when;
        EXPECT_EQ(view.rowGeometry().top(1), fresh->view->rowGeometry().top(1)) << when;
        EXPECT_EQ(rendered(view), rendered(*fresh->view)) << when;
    };

    ASSERT_TRUE(QTest::qWaitFor([&] { return view.rowGeometry().top(1) > 100 * lineHeight; }, 10000));
    view.applyEdit(100, 100, QStringLiteral("x"));
    ASSERT_TRUE(view.renderer().hasLinesToLayOut());
    // What is in view is already the row's as laid out afresh.
    {
        auto fresh = afresh(view.buffer().rowText(0).toString());
        EXPECT_EQ(rendered(view), rendered(*fresh->view));
        const auto changed = view.renderer().linesChangedByLastEdit();
        ASSERT_TRUE(changed);
        EXPECT_LE(changed->first, 2);
    }
    // More keys before the rest is done: one below the view, in the lines left, and one above.
    view.applyEdit(30000, 30000, QStringLiteral("yz"));
    view.applyEdit(50, 51, QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.renderer().hasLinesToLayOut(); }, 10000));
    expectAsAfresh("after three keys");

    // Scrolled to the middle of the row, a key there lays out the view's lines at once too.
    view.verticalScrollBar()->setValue(int(view.rowGeometry().top(1) / 2));
    const std::int64_t middle = view.renderer().layoutFor(0).cursorAt(int(view.rowGeometry().top(1) / 2 / lineHeight) + 2, 0);
    view.applyEdit(middle, middle, QStringLiteral("w"));
    ASSERT_TRUE(view.renderer().hasLinesToLayOut());
    EXPECT_EQ(rendered(view), rendered(*afresh(view.buffer().rowText(0).toString(), view.verticalScrollBar()->value())->view));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.renderer().hasLinesToLayOut(); }, 10000));
    expectAsAfresh("after a key in the middle");
}

// Typing into a long unwrapped row widens the scrollable width with every key; the horizontal scroll
// bar takes the new range at once but repaints only when its handle moves or it reaches an end.
TEST(DiffTextViewEditing, TheScrollBarTakesAWiderRowWithoutARepaintUnlessItsHandleMoves)
{
    DiffTextView view;
    view.setLineHeight(lineHeight);
    view.setDocument(documentOf({ { QString(QStringLiteral("word, ")).repeated(500) }, { "next" } }));
    view.resize(400, 200);
    view.setEditable(true);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    view.setSelection(6, 6); // in view: typing does not scroll
    QTest::qWait(50);

    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } count;
    bar->installEventFilter(&count);
    const int widest = bar->maximum();
    const int value = bar->value();
    QTest::keyClicks(&view, QStringLiteral("xy"));
    QTest::qWait(50);
    EXPECT_GT(bar->maximum(), widest);
    EXPECT_EQ(bar->value(), value);
    EXPECT_EQ(count.paints, 0);

    // Scrolled to the end, the handle moves: the bar shows it.
    bar->setValue(bar->maximum());
    QTest::qWait(50);
    EXPECT_GT(count.paints, 0);
}

TEST(DiffTextViewEditing, RowPaddingStaysWithItsRow)
{
    auto fixture = makeEditable(documentOf({ { "a" }, { "padded" }, { "c" } }));
    DiffTextView& view = *fixture->view;
    view.setRowGeometry(RowGeometry::measured({ 0, 15, 40, 55 }, lineHeight));
    view.setRowPadding({ { 1, 10 } });
    view.setSelection(1, 1);
    press(view, Qt::Key_Return);
    EXPECT_EQ(view.rowGeometry(), RowGeometry::measured({ 0, 15, 30, 55, 70 }, lineHeight));
    // Typing into the padded row, now row 2, measures it with its padding.
    view.setSelection(view.charStartOffsets()[2], view.charStartOffsets()[2]);
    type(*fixture, "x");
    EXPECT_EQ(view.rowGeometry(), RowGeometry::measured({ 0, 15, 30, 55, 70 }, lineHeight));
}

TEST(DiffTextViewEditing, CaretBlinksWhileFocused)
{
    auto fixture = makeEditable(documentOf({ { "ab" } }));
    DiffTextView& view = *fixture->view;
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(40);
    QApplication::setActiveWindow(&view);
    view.setFocus();
    ASSERT_TRUE(waitUntil([&] { return view.hasFocus(); }, 500));
    bool sawHidden = false;
    waitUntil(
        [&] {
            sawHidden = sawHidden || !view.isCaretShown();
            return sawHidden && view.isCaretShown();
        },
        500);
    EXPECT_TRUE(sawHidden);
    EXPECT_TRUE(view.isCaretShown());
    view.setEditable(false);
    EXPECT_TRUE(view.isCaretShown()) << "read-only views keep a caret for keyboard selection";
    view.clearFocus();
    EXPECT_FALSE(view.isCaretShown());
    QApplication::setCursorFlashTime(flashTime);
}

TEST(DiffTextViewEditing, AccessibleAsEditableText)
{
    auto fixture = makeEditable(documentOf({ { "ab" } }));
    DiffTextView& view = *fixture->view;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Text"));
    EXPECT_FALSE(accessible->state().readOnly);
    view.setEditable(false);
    EXPECT_TRUE(accessible->state().readOnly);
    view.setAccessibleName(QStringLiteral("Left text"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Left text"));
}

namespace {

// A change of several ranges as its owner makes one undo step of it: undone by the ranges it wrote
// given back the text they replaced.
class RangesCommand : public QUndoCommand {
public:
    RangesCommand(DiffTextView& view, std::vector<TextReplacement> ranges)
        : view_(view)
        , ranges_(std::move(ranges))
    {
    }
    void redo() override
    {
        const TextBuffer& buffer = view_.buffer();
        const QString before = buffer.mid(0, buffer.length());
        const TextEdit edit = view_.applyEdits(ranges_);
        inverse_.clear();
        std::int64_t shift = 0;
        for (const TextEdit& part : edit.parts ? *edit.parts : std::vector<TextEdit> { edit }) {
            inverse_.push_back({ part.position, part.position + part.added, before.mid(part.position - shift, part.removed) });
            shift += part.changeInLength();
        }
    }
    void undo() override { view_.applyEdits(inverse_); }

private:
    DiffTextView& view_;
    std::vector<TextReplacement> ranges_;
    std::vector<TextReplacement> inverse_;
};

} // namespace

// Generated histories in a wrapped view: changes of several ranges (as one undo step of their
// owner's), typing and deleting, undo and redo, room made at a likely edit. After every step the
// text is the one the history wrote, every row stands as tall as its lines in a view opened afresh
// on that text (the tops kept through the edits are the ones a new layout makes), and the view
// draws what that view draws.
TEST(DiffTextViewEditing, GeneratedHistoriesOfSeveralRangesKeepTheRowsOfAFreshView)
{
    const std::uint32_t start = 1217; // the generator's start: a failing history replays
    std::mt19937 random(start);
    const auto below = [&](std::int64_t n) { return n <= 0 ? 0 : std::int64_t(random() % std::uint64_t(n)); };
    const QString pieces[] = { QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral(" word").repeated(30),
        QStringLiteral("ab\ncd"), QString::fromUtf8("\xF0\x9F\x98\x80 e\xCC\x81"), QString(), QStringLiteral("\n\n") };
    int compared = 0;
    for (int round = 0; round < 8; ++round) {
        // Every other round with rows long enough to be laid out in pieces.
        const bool inPieces = round % 2 == 1;
        std::vector<RowSample> samples;
        for (std::int64_t i = 0, count = 10 + below(40); i < count; ++i)
            samples.push_back({ inPieces && below(6) == 0 ? QStringLiteral(" word").repeated(450 + below(400))
                    : below(5) == 0        ? QStringLiteral(" long").repeated(20 + below(60))
                                           : QStringLiteral("row %1").arg(i) });
        auto fixture = makeEditable(documentOf(samples));
        DiffTextView& view = *fixture->view;
        view.takeDocument(std::make_shared<PaneDocument>(documentOf(samples)));
        view.setWrapsLines(true);
        view.setRowGeometry(RowGeometry::measured(laidOutOffsets(view), lineHeight));
        rendered(view);
        QUndoStack* stack = view.undoStack();
        // The text at each place in the undo history.
        std::map<int, QString> texts { { stack->index(), view.buffer().mid(0, view.buffer().length()) } };
        std::string history;
        for (int step = 0; step < 40; ++step) {
            const std::int64_t length = view.buffer().length();
            const std::int64_t at = below(length + 1);
            switch (below(9)) {
            case 0:
            case 1:
            case 2: {
                std::vector<TextReplacement> ranges;
                for (std::int64_t from = below(length / 3 + 1), i = 1 + below(5); i > 0 && from <= length; --i) {
                    const std::int64_t to = std::min(length, from + below(3) * below(30));
                    // Some ranges keep their length: a row they share with another range may then
                    // be laid out again in place.
                    ranges.push_back({ from, to, below(4) == 0 ? QString(int(to - from), u'y') : pieces[below(std::size(pieces))] });
                    from = to + below(3) * below(below(2) == 0 ? 40 : 400);
                }
                stack->push(new RangesCommand(view, std::move(ranges)));
                history += " ranges";
                break;
            }
            case 3:
            case 4:
                view.setSelection(at, std::min(length, at + below(2) * below(6)));
                view.insertText(pieces[below(std::size(pieces))]);
                fixture->clock += below(2) * (DiffTextView::typingPauseMilliseconds + 1);
                history += " typed@" + std::to_string(at);
                break;
            case 5:
                view.setSelection(at, std::min(length, at + 1 + below(8)));
                view.deleteSelection();
                history += " deleted@" + std::to_string(at);
                break;
            case 6:
                view.undo();
                history += " undo";
                break;
            case 7:
                view.redo();
                history += " redo";
                break;
            default:
                view.prepareEditAt(at);
                ASSERT_TRUE(waitUntil([&] { return !view.isPreparingEdit(); }));
                history += " room@" + std::to_string(at);
                break;
            }
            SCOPED_TRACE("generator's start " + std::to_string(start) + ", round " + std::to_string(round) + ":" + history);
            const QString text = view.buffer().mid(0, view.buffer().length());
            const auto known = texts.find(stack->index());
            if (history.ends_with("undo") || history.ends_with("redo")) {
                ASSERT_NE(known, texts.end());
                ASSERT_EQ(text, known->second) << "undo and redo give back the text of that step";
            }
            texts[stack->index()] = text;
            // Once the wrapped rows edited have been laid out in full.
            ASSERT_TRUE(waitUntil([&] { return !view.hasLinesToLayOut(); }));

            auto fresh = makeEditable(documentOfText(text, LineEnding::lf));
            fresh->view->setWrapsLines(true);
            const std::vector<double> offsets = laidOutOffsets(*fresh->view);
            ASSERT_EQ(view.buffer().rowCount() + 1, std::int64_t(offsets.size()));
            ASSERT_EQ(view.rowGeometry().rowCount(), view.buffer().rowCount());
            for (std::int64_t row = 0; row < std::int64_t(offsets.size()); ++row)
                ASSERT_EQ(view.rowGeometry().top(row), offsets[std::size_t(row)]) << "row " << row;
            // What the view shows is what the fresh view shows at the same place and selection,
            // where every row is laid out whole (a row laid out in pieces clips glyphs that reach
            // past a piece's lines, which a fresh layout's pieces may cut elsewhere).
            std::int64_t longest = 0;
            for (std::int64_t row = 0; row < view.buffer().rowCount(); ++row)
                longest = std::max(longest, view.buffer().rowLength(row));
            if (longest <= RowLayout::longestWholeRow) {
                DiffTextView& other = *fresh->view;
                other.setRowGeometry(RowGeometry::measured(offsets, lineHeight));
                other.setSelection(view.selectionAnchor(), view.selectionPosition());
                rendered(other);
                other.verticalScrollBar()->setValue(view.verticalScrollBar()->value());
                ASSERT_EQ(other.verticalScrollBar()->value(), view.verticalScrollBar()->value());
                ASSERT_TRUE(rendered(view) == rendered(other)) << "the view against one opened afresh";
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100) << "views compared on screen";
}
