#include "DiffTextViewTestSupport.h"
#include "PaneTestSupport.h"

#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string_view>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

namespace tavlon {
namespace {

using testing::documentOf;
using testing::RowSample;
using testing::ShownPane;

void press(DiffTextView& view, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&view, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(&view, &up);
}

void placeCaret(DiffTextView& view, std::int64_t index)
{
    view.setSelection(index, index);
}

// Rows: "first", a filler, three rows of a folded run (fold 7 on the middle one), "last".
PaneDocument foldedDocument()
{
    PaneDocument document = documentOf({ { QStringLiteral("first") }, { QString(), RowKind::filler },
        { QString(), RowKind::filler }, { QString(), RowKind::filler }, { QString(), RowKind::filler },
        { QStringLiteral("last"), RowKind::added } });
    document.folds = { FoldRow { 3, { 2, 5 }, { 2, 12 }, 10, 7 } };
    return document;
}

struct EditablePane : ShownPane {
    std::vector<std::int64_t> foldsEdited;
    int edits = 0;

    explicit EditablePane(const PaneDocument& document)
    {
        pane->load(document, false, false);
        pane->setEditable(true);
        pane->onFoldEdited = [this](std::int64_t id) { foldsEdited.push_back(id); };
        pane->onEdited = [this] { ++edits; };
    }
    DiffTextView& view() { return *pane->textView(); }
};

TEST(DiffPaneEditingTests, ReturnCarriesTheLineIndentation)
{
    struct Case {
        const char* name;
        QString line;
        std::int64_t caret;
        QString expected;
    };
    const std::vector<Case> cases {
        { "four spaces", QStringLiteral("    code"), 8, QStringLiteral("    code\n    \n") },
        { "a tab and two spaces", QStringLiteral("\t  code"), 7, QStringLiteral("\t  code\n\t  \n") },
        { "at the start of the line", QStringLiteral("    code"), 0, QStringLiteral("\n    code\n") },
        { "inside the indentation", QStringLiteral("    code"), 2, QStringLiteral("  \n    code\n") },
        { "no indentation", QStringLiteral("code"), 4, QStringLiteral("code\n\n") },
    };
    for (const Case& c : cases) {
        EditablePane shown(documentOf({ { c.line } }));
        placeCaret(shown.view(), c.caret);
        press(shown.view(), Qt::Key_Return, QStringLiteral("\r"));
        EXPECT_EQ(shown.view().text(), c.expected) << c.name;
    }

    // A line break typed over a selection replaces it plainly.
    EditablePane shown(documentOf({ { QStringLiteral("    code") } }));
    shown.view().setSelection(5, 8);
    press(shown.view(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(shown.view().text(), QStringLiteral("    c\n\n"));
}

TEST(DiffPaneEditingTests, EditsTouchingAFoldedRunAreRefusedOnEveryInputPathAndOpenTheFold)
{
    const PaneDocument document = foldedDocument();
    // The first gap row's line feed: typing there would write into the folded run.
    const std::int64_t gapStart = document.charStartOffsets[2];
    struct Case {
        const char* name;
        std::function<void(EditablePane&)> act;
    };
    const std::vector<Case> cases {
        { "a typed key",
            [&](EditablePane& shown) {
                placeCaret(shown.view(), gapStart);
                press(shown.view(), Qt::Key_X, QStringLiteral("x"));
            } },
        { "Return",
            [&](EditablePane& shown) {
                placeCaret(shown.view(), gapStart);
                press(shown.view(), Qt::Key_Return, QStringLiteral("\r"));
            } },
        { "Delete before the band",
            [&](EditablePane& shown) {
                placeCaret(shown.view(), gapStart);
                press(shown.view(), Qt::Key_Delete);
            } },
        { "an input method's commit",
            [&](EditablePane& shown) {
                placeCaret(shown.view(), gapStart);
                QInputMethodEvent event(QString(), {});
                event.setCommitString(QStringLiteral("\u00E9"));
                QCoreApplication::sendEvent(&shown.view(), &event);
            } },
        { "paste",
            [&](EditablePane& shown) {
                QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
                placeCaret(shown.view(), gapStart);
                shown.view().paste();
            } },
        { "cut across the band",
            [&](EditablePane& shown) {
                shown.view().setSelection(2, document.charStartOffsets[5] + 2);
                shown.view().cut();
            } },
        { "a drop",
            [&](EditablePane& shown) {
                DiffTextView& view = shown.view();
                QMimeData data;
                data.setText(QStringLiteral("dropped"));
                const QPointF point(view.textInsetWidth() + 1, shown.pane->lineHeight() * 2.5);
                QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
                QCoreApplication::sendEvent(view.viewport(), &enter);
                QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, {});
                QCoreApplication::sendEvent(view.viewport(), &drop);
            } },
    };
    for (const Case& c : cases) {
        EditablePane shown(document);
        c.act(shown);
        EXPECT_EQ(shown.view().text(), document.text) << c.name;
        EXPECT_EQ(shown.foldsEdited, std::vector<std::int64_t> { 7 }) << c.name;
        EXPECT_EQ(shown.view().undoStack()->count(), 0) << c.name;
        EXPECT_FALSE(shown.pane->isDirty()) << c.name;
    }

    // Typing next to the band, in the plain filler row above it and at the very end, is fine.
    EditablePane shown(document);
    placeCaret(shown.view(), document.charStartOffsets[1]);
    press(shown.view(), Qt::Key_Y, QStringLiteral("y"));
    placeCaret(shown.view(), shown.view().text().size() - 1);
    press(shown.view(), Qt::Key_Z, QStringLiteral("z"));
    EXPECT_TRUE(shown.foldsEdited.empty());
    EXPECT_EQ(shown.view().text(), QStringLiteral("first\ny\n\n\n\nlastz\n"));
}

TEST(DiffPaneEditingTests, EditedLinesPutFoldedLinesBackAndSkipFillers)
{
    EditablePane shown(foldedDocument());
    shown.pane->foldTextProvider
        = [](const FoldRow& fold) { return QStringList { QStringLiteral("hidden of %1").arg(fold.id) }; };
    placeCaret(shown.view(), 0);
    press(shown.view(), Qt::Key_A, QStringLiteral(">"));
    // A new line above the band moves every row after it; the fold moves along.
    placeCaret(shown.view(), 6);
    press(shown.view(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(shown.pane->editedLines(),
        (QStringList { QStringLiteral(">first"), QString(), QStringLiteral("hidden of 7"), QStringLiteral("last") }));

    // A file ending in an empty line reads back with it.
    ShownPane plain;
    plain.pane->load(documentOf({ { QStringLiteral("x") }, { QString() } }), false, false);
    EXPECT_EQ(plain.pane->editedLines(), (QStringList { QStringLiteral("x"), QString() }));
}

// What is copied is what is read back: text typed into a filler row is a line of the file and is
// copied with it; a filler row left empty is not copied.
TEST(DiffPaneEditingTests, CopyTakesTextTypedIntoAFillerRow)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, QString>> keys; // typed at the start of the filler row (index 2)
        QString copied;
    };
    const Case cases[] = {
        { "typed into the filler", { { Qt::Key_X, QStringLiteral("x") } }, QStringLiteral("a\nx\nb\n") },
        { "a line break, then typed",
            { { Qt::Key_X, QStringLiteral("x") }, { Qt::Key_Left, QString() }, { Qt::Key_Return, QStringLiteral("\r") } },
            QStringLiteral("a\n\nx\nb\n") },
        { "typed and taken away again", { { Qt::Key_X, QStringLiteral("x") }, { Qt::Key_Backspace, QString() } },
            QStringLiteral("a\nb\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditablePane shown(documentOf({ { QStringLiteral("a") }, { QString(), RowKind::filler }, { QStringLiteral("b") } }));
        placeCaret(shown.view(), 2);
        for (const auto& [key, text] : c.keys)
            press(shown.view(), key, text);
        press(shown.view(), Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier);
        press(shown.view(), Qt::Key_C, QStringLiteral("c"), Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), shown.pane->editedLines().join(u'\n') + u'\n');
    }
}

// Undo gives back the filler rows an edit took away with the text: the lines read back (what is
// saved and compared) are the file's again, not the file's with an empty line where the filler was.
TEST(DiffPaneEditingTests, UndoGivesBackTheFillerRowsAnEditRemoved)
{
    struct Case {
        const char* name;
        std::int64_t anchor;
        std::int64_t position;
        std::vector<std::pair<int, QString>> keys;
    };
    // "a\n" + filler "\n" + "b\n": the filler row's line feed is at 2.
    const Case cases[] = {
        { "everything typed over", 0, 6, { { Qt::Key_X, QStringLiteral("x") } } },
        { "a run of Backspaces over the filler", 4, 4,
            { { Qt::Key_Backspace, QString() }, { Qt::Key_Backspace, QString() }, { Qt::Key_Backspace, QString() } } },
        { "a run of Deletes over the filler", 1, 1, { { Qt::Key_Delete, QString() }, { Qt::Key_Delete, QString() } } },
        { "a selection cut", 1, 4, { { Qt::Key_X, QStringLiteral("x") } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PaneDocument read
            = documentOf({ { QStringLiteral("a") }, { QString(), RowKind::filler }, { QStringLiteral("b") } });
        EditablePane shown(read);
        shown.view().setSelection(c.anchor, c.position);
        for (const auto& [key, text] : c.keys)
            press(shown.view(), key, text, std::string_view(c.name) == "a selection cut" ? Qt::ControlModifier : Qt::NoModifier);
        ASSERT_NE(shown.view().text(), read.text);
        shown.view().undo();
        EXPECT_EQ(shown.view().text(), read.text);
        EXPECT_TRUE(shown.view().rows().at(1).isFiller());
        EXPECT_EQ(shown.pane->editedLines(), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
        EXPECT_TRUE(shown.pane->isAtSavePoint());
        // Redone and undone again, the same.
        shown.view().redo();
        shown.view().undo();
        EXPECT_EQ(shown.pane->editedLines(), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    }
}

TEST(DiffPaneEditingTests, FirstEditMakesThePaneDirtyAndItsDecorationsStale)
{
    EditablePane shown(documentOf({ { QStringLiteral("one") }, { QStringLiteral("two"), RowKind::changed } }));
    EXPECT_FALSE(shown.pane->isDirty());
    placeCaret(shown.view(), 3);
    press(shown.view(), Qt::Key_S, QStringLiteral("s"));
    EXPECT_TRUE(shown.pane->isDirty());
    EXPECT_TRUE(shown.view().decorationsAreStale());
    EXPECT_TRUE(shown.pane->ruler()->decorationsAreStale());
    EXPECT_EQ(shown.edits, 1);

    // A document rebuilt from the edits keeps the dirty flag and the history, with fresh decorations.
    shown.pane->load(
        documentOf({ { QStringLiteral("ones") }, { QStringLiteral("two"), RowKind::changed } }), false, true);
    EXPECT_TRUE(shown.pane->isDirty());
    EXPECT_FALSE(shown.view().decorationsAreStale());
    EXPECT_EQ(shown.view().undoStack()->count(), 1);

    // Switching editing off keeps the text but forgets the edits.
    shown.pane->setEditable(false);
    EXPECT_FALSE(shown.pane->isDirty());
    EXPECT_EQ(shown.view().undoStack()->count(), 0);
    EXPECT_EQ(shown.view().text(), QStringLiteral("ones\ntwo\n"));
    EXPECT_FALSE(shown.view().isEditable());

    shown.pane->setEditable(true);
    placeCaret(shown.view(), 0);
    press(shown.view(), Qt::Key_S, QStringLiteral("s"));
    shown.pane->load(documentOf({ { QStringLiteral("fresh") } }), false, false);
    EXPECT_FALSE(shown.pane->isDirty()) << "a fresh load is clean";
    EXPECT_EQ(shown.view().undoStack()->count(), 0);
}

TEST(DiffPaneEditingTests, RevertIsOneUndoableStepAndIsRefusedWhileAFoldIsShown)
{
    EditablePane shown(documentOf(
        { { QStringLiteral("alpha") }, { QString(), RowKind::filler }, { QStringLiteral("beta"), RowKind::added } }));
    placeCaret(shown.view(), 5);
    press(shown.view(), Qt::Key_Exclam, QStringLiteral("!"));
    const QString edited = shown.view().text();
    shown.pane->revertEdits();
    EXPECT_EQ(shown.view().text(), QStringLiteral("alpha\n\nbeta\n"));
    EXPECT_EQ(shown.pane->editedLines(), (QStringList { QStringLiteral("alpha"), QStringLiteral("beta") }));
    EXPECT_FALSE(shown.pane->isDirty());
    EXPECT_FALSE(shown.view().decorationsAreStale());

    const int editsBefore = shown.edits;
    shown.view().undo();
    EXPECT_EQ(shown.view().text(), edited);
    EXPECT_EQ(shown.pane->editedLines(), (QStringList { QStringLiteral("alpha!"), QStringLiteral("beta") }));
    EXPECT_TRUE(shown.pane->isDirty());
    EXPECT_EQ(shown.edits, editsBefore + 1);
    shown.view().redo();
    EXPECT_EQ(shown.view().text(), QStringLiteral("alpha\n\nbeta\n"));

    EditablePane folded(foldedDocument());
    placeCaret(folded.view(), 0);
    press(folded.view(), Qt::Key_A, QStringLiteral("a"));
    folded.pane->revertEdits();
    EXPECT_EQ(folded.view().text(), QStringLiteral("afirst\n\n\n\n\nlast\n")) << "the fold guard refuses the revert";
    EXPECT_EQ(folded.foldsEdited, std::vector<std::int64_t> { 7 });
}

// The decorations (inline emphasis, carets, tints) belong to the document loaded last. A revert
// undone, compared again with the edits back in, then redone, shows the text of an older load:
// it waits for its own compare rather than wearing the emphasis of the edited text's.
TEST(DiffPaneEditingTests, RedoingARevertAfterACompareLeavesItsDecorationsStale)
{
    const PaneDocument read = documentOf({ { QStringLiteral("one") }, { QStringLiteral("old"), RowKind::changed } });
    EditablePane shown(read);
    placeCaret(shown.view(), 7);
    press(shown.view(), Qt::Key_S, QStringLiteral("s"));
    ASSERT_TRUE(shown.pane->revertEdits());
    EXPECT_FALSE(shown.view().decorationsAreStale()) << "the loaded document's own decorations";
    shown.view().undo();
    EXPECT_TRUE(shown.view().decorationsAreStale());
    // Compared again with the edit in: the same rows, so the history keeps the revert to redo.
    shown.pane->load(
        documentOf({ { QStringLiteral("one") }, { QStringLiteral("olds"), RowKind::changed } }), false, true);
    EXPECT_FALSE(shown.view().decorationsAreStale());
    ASSERT_TRUE(shown.view().undoStack()->canRedo());
    shown.view().redo();
    EXPECT_EQ(shown.view().text(), read.text);
    EXPECT_TRUE(shown.view().decorationsAreStale()) << "the decorations are those of the edited text";
    EXPECT_TRUE(shown.pane->ruler()->decorationsAreStale());
    // Undone again, the text is the loaded document once more.
    shown.view().undo();
    EXPECT_EQ(shown.view().text(), QStringLiteral("one\nolds\n"));
}

// The save point is the text as its file was read: edits undone back to it, or typed away, are
// no edits; after a load that kept the edits, undoing every step (the realignment too) gets there,
// and the owner marks a load of a side without edits as the new save point.
TEST(DiffPaneEditingTests, EditsUndoneOrTypedAwayAreBackAtTheSavePoint)
{
    const PaneDocument read = documentOf({ { QStringLiteral("one") }, { QStringLiteral("two"), RowKind::changed } });
    EditablePane shown(read);
    EXPECT_TRUE(shown.pane->isAtSavePoint());
    placeCaret(shown.view(), 3);
    press(shown.view(), Qt::Key_S, QStringLiteral("s"));
    EXPECT_FALSE(shown.pane->isAtSavePoint());
    shown.view().undo();
    EXPECT_TRUE(shown.pane->isAtSavePoint());
    press(shown.view(), Qt::Key_X, QStringLiteral("x"));
    press(shown.view(), Qt::Key_Backspace);
    EXPECT_EQ(shown.view().text(), read.text);
    EXPECT_TRUE(shown.pane->isAtSavePoint()) << "typed away";

    // Compared again with the edit in: the filler moved, and only undoing it all gets back.
    press(shown.view(), Qt::Key_S, QStringLiteral("s"));
    shown.pane->load(documentOf({ { QStringLiteral("ones") }, { QString(), RowKind::filler },
                         { QStringLiteral("two"), RowKind::changed } }),
        false, true);
    EXPECT_FALSE(shown.pane->isAtSavePoint());
    EXPECT_FALSE(shown.pane->revertEdits()) << "the panes are aligned to the edited text";
    while (shown.view().undoStack()->canUndo())
        shown.view().undo();
    EXPECT_EQ(shown.view().text(), read.text);
    EXPECT_TRUE(shown.pane->isAtSavePoint());

    // A load that keeps the history, of a side without edits: marked, it is the save point.
    shown.pane->load(documentOf({ { QString(), RowKind::filler }, { QStringLiteral("one") },
                         { QStringLiteral("two"), RowKind::changed } }),
        false, true);
    EXPECT_FALSE(shown.pane->isAtSavePoint());
    shown.pane->markSavePoint();
    EXPECT_TRUE(shown.pane->isAtSavePoint());
    press(shown.view(), Qt::Key_Y, QStringLiteral("y"));
    EXPECT_TRUE(shown.pane->revertEdits());
    EXPECT_TRUE(shown.pane->isAtSavePoint());
    // Redoing the revert after undoing it is an edit the owner hears of.
    const int edits = shown.edits;
    shown.view().undo();
    shown.view().redo();
    EXPECT_EQ(shown.edits, edits + 2);
    EXPECT_TRUE(shown.pane->isAtSavePoint());
}

// The same characters in other lines are not the save point: an empty line where the file has an
// empty filler row is a line the file does not have. Typed (a line break before the filler, the one
// after it taken away), or brought by a compare that applied a change, the pane is not back at the
// text it read, and an undo to that state is not either.
TEST(DiffPaneEditingTests, AnEmptyLineWhereAFillerRowWasIsNoSavePoint)
{
    const PaneDocument read = documentOf({ { QStringLiteral("a") }, { QString() }, { QString(), RowKind::filler } });
    ASSERT_EQ(read.text, QStringLiteral("a\n\n\n"));
    {
        SCOPED_TRACE("typed");
        EditablePane shown(read);
        placeCaret(shown.view(), 2);
        press(shown.view(), Qt::Key_Return, QStringLiteral("\n"));
        placeCaret(shown.view(), shown.view().textLength());
        press(shown.view(), Qt::Key_Backspace);
        ASSERT_EQ(shown.view().text(), read.text);
        EXPECT_EQ(shown.pane->editedLines(), QStringList({ "a", "", "" }));
        EXPECT_FALSE(shown.pane->isAtSavePoint());
    }
    {
        SCOPED_TRACE("compared with a change applied");
        EditablePane shown(read);
        placeCaret(shown.view(), 1);
        press(shown.view(), Qt::Key_B, QStringLiteral("b"));
        press(shown.view(), Qt::Key_Backspace);
        ASSERT_TRUE(shown.pane->isAtSavePoint());
        // The side's text as compared again after an empty line was applied to it: the same
        // characters, three lines.
        shown.pane->load(documentOf({ { QStringLiteral("a") }, { QString() }, { QString(), RowKind::added } }), false, true);
        ASSERT_EQ(shown.view().text(), read.text);
        EXPECT_EQ(shown.pane->editedLines(), QStringList({ "a", "", "" }));
        EXPECT_FALSE(shown.pane->isAtSavePoint());
        // Undone to the lines as read, and redone.
        const int edits = shown.edits;
        shown.view().undo();
        EXPECT_EQ(shown.pane->editedLines(), QStringList({ "a", "" }));
        EXPECT_TRUE(shown.pane->isAtSavePoint());
        EXPECT_EQ(shown.edits, edits + 1);
        shown.view().redo();
        EXPECT_EQ(shown.pane->editedLines(), QStringList({ "a", "", "" }));
        EXPECT_FALSE(shown.pane->isAtSavePoint());
        EXPECT_EQ(shown.edits, edits + 2);
    }
}

TEST(DiffPaneEditingTests, EachPaneHasItsOwnUndoHistory)
{
    EditablePane left(documentOf({ { QStringLiteral("left") } }));
    EditablePane right(documentOf({ { QStringLiteral("right") } }));
    placeCaret(left.view(), 4);
    press(left.view(), Qt::Key_L, QStringLiteral("L"));
    placeCaret(right.view(), 5);
    press(right.view(), Qt::Key_R, QStringLiteral("R"));
    ASSERT_NE(left.pane->undoStack(), right.pane->undoStack());
    left.view().undo();
    EXPECT_EQ(left.view().text(), QStringLiteral("left\n"));
    EXPECT_EQ(right.view().text(), QStringLiteral("rightR\n"));
}

TEST(DiffPaneEditingTests, ABurstOfEditsResizesAndRecoloursOnceAfterTheLast)
{
    struct CountingHighlighter : PaneHighlighting {
        int* recolours;
        explicit CountingHighlighter(int* count)
            : recolours(count)
        {
        }
        void setLineHeight(double) override { }
        void setRowGeometry(const RowGeometry&) override { }
        void update(const QString&, const std::optional<SyntaxLanguage>&) override { }
        void applyVisibleRows() override { }
        void textDidChange() override { ++*recolours; }
    };
    int recolours = 0;
    EditablePane shown(documentOf({ { QStringLiteral("text") } }));
    shown.pane->setHighlighter(std::make_unique<CountingHighlighter>(&recolours));
    placeCaret(shown.view(), 4);
    press(shown.view(), Qt::Key_1, QStringLiteral("1"));
    press(shown.view(), Qt::Key_Return, QStringLiteral("\r"));
    press(shown.view(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(shown.pane->isResizePending());
    EXPECT_TRUE(shown.pane->isRehighlightPending());
    EXPECT_EQ(recolours, 0);
    EXPECT_TRUE(tavlon::testing::waitUntil([&] { return !shown.pane->isResizePending(); }, 2000));
    EXPECT_EQ(recolours, 1);
    // Three lines now: the document is at least three lines high.
    EXPECT_GE(shown.view().verticalScrollBar()->maximum() + shown.view().viewport()->height(),
        int(3 * shown.pane->lineHeight()));
}

TEST(DiffPaneEditingTests, UndoAfterAReloadThatMovedFillersNeverCorruptsTheText)
{
    EditablePane shown(documentOf({ { QStringLiteral("one") }, { QStringLiteral("two") } }));
    placeCaret(shown.view(), 7);
    press(shown.view(), Qt::Key_X, QStringLiteral("X"));
    ASSERT_EQ(shown.view().text(), QStringLiteral("one\ntwoX\n"));

    // Compared again, the edited text gets a filler row above it.
    shown.pane->load(documentOf({ { QString(), RowKind::filler }, { QStringLiteral("one") },
                         { QStringLiteral("twoX"), RowKind::changed } }),
        false, true);
    EXPECT_EQ(shown.view().selectionPosition(), 9) << "the caret stays behind the X";
    const int edits = shown.edits;
    shown.view().undo();
    EXPECT_EQ(shown.view().text(), QStringLiteral("one\ntwoX\n")) << "first the alignment goes back";
    shown.view().undo();
    EXPECT_EQ(shown.view().text(), QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(shown.edits, edits + 1) << "only undoing the typing is an edit";

    // A reload with the same text adds no step.
    press(shown.view(), Qt::Key_Y, QStringLiteral("Y"));
    const int steps = shown.view().undoStack()->count();
    shown.pane->load(
        documentOf({ { QStringLiteral("one") }, { QStringLiteral("twoY"), RowKind::changed } }), false, true);
    EXPECT_EQ(shown.view().undoStack()->count(), steps);
}

} // namespace
} // namespace tavlon
