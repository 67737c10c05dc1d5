#pragma once

#include "Panes/TextEditOrigin.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QDrag;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QObject;

namespace tavlon {

class DiffTextRenderer;
struct RowGeometry;
class TextBuffer;

// The caret and selection of a row text view and what the user does to them: keys (caret moves by
// grapheme cluster, word, row, page and document, with Shift extending the selection; typing,
// Return, Tab, Backspace and Delete), the mouse (click, Shift-click, double-click for a word,
// triple-click for a row, dragging a selection by its unit, middle-click pasting the primary
// selection), dragging text out and dropping text in, input methods (the composition shown by the
// renderer at the caret) and the blinking caret.
//
// It reads the text through the buffer and the places of characters through the renderer; what
// needs the widget (scrolling, focus, the drag's source, the one path that changes the text, undo
// groups) it asks of its `Host`. Without a widget the caret moves and the selection work all the
// same. Main thread.
class DiffTextInputController {
public:
    // What the controller needs of the view it serves.
    class Host {
    public:
        virtual ~Host() = default;
        // The caret or selection moved (`breaksTyping`: not by typing, so the next keystroke
        // starts a new undo step).
        virtual void selectionDidChange(bool breaksTyping) = 0;
        // Changes the text as the user would (edit guard, undo step); answers whether it did.
        virtual bool userEdit(
            std::int64_t from, std::int64_t to, const QString& text, TextEditOrigin origin, const QString& name)
            = 0;
        // Makes the edits up to `endEditGroup` one undo step; `keep` false takes them back.
        virtual void beginEditGroup(const QString& name) = 0;
        virtual void endEditGroup(bool keep) = 0;
        // The part of the document in view, and a viewport point in document coordinates.
        virtual QRectF visibleRect() const = 0;
        virtual QPointF toDocument(QPointF viewportPoint) const = 0;
        virtual void scrollVertically(double dy) = 0;
        virtual void ensureVisible(const QRectF& documentRect) = 0;
        // Redraws a part of the document (the caret) or all of the view.
        virtual void redraw(const QRectF& documentRect) = 0;
        virtual void redrawAll() = 0;
        virtual bool isFocused() const = 0;
        virtual void takeFocus() = 0;
        // A plain left click reported the row under it.
        virtual void rowClicked(std::int64_t row) = 0;
        // The object drags start from (the view), to tell a drop of its own text.
        virtual QObject* dragSource() = 0;
    };

    enum class SelectionUnit { character, word, row };
    enum class Move {
        nextChar,
        previousChar,
        nextWord,
        previousWord,
        nextLine,
        previousLine,
        nextPage,
        previousPage,
        rowStart,
        rowEnd,
        documentStart,
        documentEnd
    };

    DiffTextInputController(const TextBuffer& buffer, DiffTextRenderer& renderer, const RowGeometry& geometry, Host& host);
    ~DiffTextInputController();

    // Editable views take typing, deletions, pastes, drops and input methods; read-only views only
    // move the caret and select. Turning editing off ends a composition.
    void setEditable(bool editable);
    bool isEditable() const { return editable_; }

    // --- caret and selection ----------------------------------------------------------------------

    std::int64_t anchor() const { return anchor_; }
    std::int64_t position() const { return position_; }
    std::int64_t selectionStart() const { return std::min(anchor_, position_); }
    std::int64_t selectionEnd() const { return std::max(anchor_, position_); }
    bool hasSelection() const { return anchor_ != position_; }
    // Moves the caret as the user does (clamped into the text): the next keystroke starts a new
    // undo step, and a vertical move forgets its column.
    void setSelection(std::int64_t anchor, std::int64_t position);
    // Moves the caret as a change of the text does (typing goes on in the same step).
    void placeCaret(std::int64_t anchor, std::int64_t position);
    void selectAll();
    // The caret and selection follow a change of the text, silently.
    void textDidChange(std::int64_t position, std::int64_t removed, std::int64_t added);
    // A new document: the caret goes to the start.
    void reset();
    // The selected text as copied: empty filler rows and fold bands are left out (a filler row
    // typed into is a line of the file).
    QString selectedText() const;
    // Offers the selection as the X11/Wayland primary selection (middle-click paste elsewhere).
    void offerPrimarySelection() const;
    // Selects the word or row around a character (as a double- or triple-click does).
    void selectAround(std::int64_t index, SelectionUnit unit);
    // Extends a selection made by unit to the unit at `index`, keeping the unit first selected.
    void extendByUnit(std::int64_t index);

    // --- keys ---------------------------------------------------------------------------------------

    // The caret move a key asks for (and whether it extends the selection), if any.
    static std::optional<std::pair<Move, bool>> moveFor(const QKeyEvent* event);
    // Whether a key (with its modifiers) is bound to any of the platform's standard keys; one that
    // is not (a typed letter) matches none of them, so none has to be asked for.
    static bool isBoundToStandardKey(const QKeyEvent* event);
    // Whether the focused view takes a key before window shortcuts do: its caret, selection and
    // editing keys and plain typed text, never a key with Alt (the menu bar's mnemonics and the
    // window's shortcuts).
    bool claimsShortcut(QKeyEvent* event) const;
    // Moves the caret (`extends`: the anchor stays) and scrolls it into view.
    void move(Move move, bool extends);
    // Caret moves, then (when editable) typing (TypedKeys::typesText: Alt with a letter types
    // nothing, AltGr text types), Return, Tab and deletions; answers whether the key was taken.
    bool keyPress(QKeyEvent* event);

    // --- mouse ---------------------------------------------------------------------------------------

    // A left press at a document point: places the caret, extends with Shift, selects the row on
    // a triple click, or arms dragging the selection when pressed inside it.
    void leftPress(const QMouseEvent* event, QPointF documentPoint);
    // Answers whether the move dragged or selected (otherwise it is a hover).
    bool mouseMove(const QMouseEvent* event);
    void mouseRelease(const QMouseEvent* event);
    void doubleClick(const QMouseEvent* event, QPointF documentPoint);
    // Pastes the primary selection at a document point; answers whether there was text.
    bool pastePrimarySelection(QPointF documentPoint);
    // A press that did something else (a fold, another button) reports no row.
    void forgetPress();

    // --- drag and drop ----------------------------------------------------------------------------

    void dragEnter(QDragEnterEvent* event);
    void dragMove(QDragMoveEvent* event);
    void dragLeave();
    void drop(QDropEvent* event);
    // Where dragged text would land, while it is over the view.
    std::optional<std::int64_t> dropIndex() const { return dropIndex_; }
    // Runs a drag of text out of the view until it is dropped or given up, answering what the
    // target did (`QDrag::exec` unless replaced). The text may change while it runs: the event
    // loop goes on (a reload, a comparison made again, a drop into another pane).
    std::function<Qt::DropAction(QDrag& drag, Qt::DropActions actions, Qt::DropAction proposed)> runDrag;

    // --- input methods and the caret ------------------------------------------------------------

    void inputMethod(QInputMethodEvent* event);
    QRectF caretRect() const;
    bool isCaretShown() const { return caretShown_; }
    // Shows the caret and starts it blinking while the view has the focus; hides it otherwise.
    void restartCaretBlink();

private:
    std::pair<std::int64_t, std::int64_t> unitAround(std::int64_t index, SelectionUnit unit) const;
    std::int64_t verticalMove(std::int64_t index, double dy);
    void startDrag();
    void keepCompositionAtCaret();
    std::int64_t caretIndexAt(QPointF documentPoint) const;

    const TextBuffer& buffer_;
    DiffTextRenderer& renderer_;
    const RowGeometry& geometry_;
    Host& host_;

    bool editable_ = false;
    std::int64_t anchor_ = 0;
    std::int64_t position_ = 0;
    // The x a run of vertical moves keeps to.
    std::optional<double> goalX_;
    bool isSelecting_ = false;
    bool pressReportsRow_ = false;
    std::optional<std::int64_t> pressedRow_;
    SelectionUnit selectionUnit_ = SelectionUnit::character;
    std::int64_t unitAnchorStart_ = 0;
    std::int64_t unitAnchorEnd_ = 0;
    QElapsedTimer lastDoubleClick_;
    QPointF lastDoubleClickPoint_;
    bool dragCandidate_ = false;
    QPointF dragStartPoint_;
    std::optional<std::int64_t> dropIndex_;
    bool droppedIntoSelf_ = false;
    // The text being dragged out, followed through edits while the drag runs; gone when an edit
    // changed it or the document was replaced, and then a move leaves the text where it is.
    std::optional<std::pair<std::int64_t, std::int64_t>> draggedRange_;
    QTimer caretTimer_;
    bool caretShown_ = false;
};

} // namespace tavlon
