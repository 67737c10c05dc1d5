/*
 * Turns key, mouse, drag and input method events on a text pane into caret moves, selections and
 * edit requests. The state is a pair of indexes into the buffer, anchor_ and position_, which
 * setSelection and placeCaret clamp before telling the host. Text is not changed here: edits go
 * out through host_.userEdit, which may refuse, and textDidChange carries the indexes over a
 * change. Points become indexes through the renderer, and vertical distances through the row
 * geometry. A mouse gesture spans several calls, from leftPress or doubleClick over mouseMove to
 * mouseRelease, linked by flags such as dragCandidate_ and isSelecting_.
 */
#include "Panes/DiffTextInputController.h"

#include "Panes/DiffTextRenderer.h"
#include "Panes/PaneTextEdit.h"
#include "Panes/TextBuffer.h"
#include "RowModel/RowGeometry.h"
#include "Support/TypedKeys.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QSet>
#include <QtGui/QClipboard>
#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <algorithm>

namespace tavlon {

namespace {

using Move = DiffTextInputController::Move;

// One standard key, the caret move it stands for, and whether the anchor stays put so that the
// selection grows.
struct Binding {
    QKeySequence::StandardKey key;
    Move move;
    bool extends;
};
// moveFor takes the first entry that matches, so order counts if a platform gives one chord to two
// entries. Line and block keys share a target: both go to the ends of the buffer row, even when
// wrapping shows that row as several lines.
const Binding bindings[] = {
    { QKeySequence::MoveToNextChar, Move::nextChar, false },
    { QKeySequence::MoveToPreviousChar, Move::previousChar, false },
    { QKeySequence::MoveToNextWord, Move::nextWord, false },
    { QKeySequence::MoveToPreviousWord, Move::previousWord, false },
    { QKeySequence::MoveToNextLine, Move::nextLine, false },
    { QKeySequence::MoveToPreviousLine, Move::previousLine, false },
    { QKeySequence::MoveToNextPage, Move::nextPage, false },
    { QKeySequence::MoveToPreviousPage, Move::previousPage, false },
    { QKeySequence::MoveToStartOfLine, Move::rowStart, false },
    { QKeySequence::MoveToEndOfLine, Move::rowEnd, false },
    { QKeySequence::MoveToStartOfBlock, Move::rowStart, false },
    { QKeySequence::MoveToEndOfBlock, Move::rowEnd, false },
    { QKeySequence::MoveToStartOfDocument, Move::documentStart, false },
    { QKeySequence::MoveToEndOfDocument, Move::documentEnd, false },
    { QKeySequence::SelectNextChar, Move::nextChar, true },
    { QKeySequence::SelectPreviousChar, Move::previousChar, true },
    { QKeySequence::SelectNextWord, Move::nextWord, true },
    { QKeySequence::SelectPreviousWord, Move::previousWord, true },
    { QKeySequence::SelectNextLine, Move::nextLine, true },
    { QKeySequence::SelectPreviousLine, Move::previousLine, true },
    { QKeySequence::SelectNextPage, Move::nextPage, true },
    { QKeySequence::SelectPreviousPage, Move::previousPage, true },
    { QKeySequence::SelectStartOfLine, Move::rowStart, true },
    { QKeySequence::SelectEndOfLine, Move::rowEnd, true },
    { QKeySequence::SelectStartOfBlock, Move::rowStart, true },
    { QKeySequence::SelectEndOfBlock, Move::rowEnd, true },
    { QKeySequence::SelectStartOfDocument, Move::documentStart, true },
    { QKeySequence::SelectEndOfDocument, Move::documentEnd, true },
};

// Looks texts up under the context tavlon::DiffTextView, so translations have to be filed under
// that name and not under this class.
QString tr(const char* text)
{
    return QCoreApplication::translate("tavlon::DiffTextView", text);
}

} // namespace

DiffTextInputController::DiffTextInputController(
    const TextBuffer& buffer, DiffTextRenderer& renderer, const RowGeometry& geometry, Host& host)
    : buffer_(buffer)
    , renderer_(renderer)
    , geometry_(geometry)
    , host_(host)
{
    // Each tick flips the caret and redraws just its rectangle, widened by 2 on the left and
    // right. The timer is the sender and a member, so the connection that captures this ends with
    // the controller.
    QObject::connect(&caretTimer_, &QTimer::timeout, [this] {
        caretShown_ = !caretShown_;
        host_.redraw(caretRect().adjusted(-2, 0, 2, 0));
    });
}

DiffTextInputController::~DiffTextInputController() = default;

void DiffTextInputController::setEditable(bool editable)
{
    editable_ = editable;
    // A half-composed text has to go now, because inputMethod ignores events once the view is
    // read-only and would not replace it any more.
    if (!editable)
        renderer_.setComposition({});
}

// --- caret and selection ---------------------------------------------------------------------------

void DiffTextInputController::setSelection(std::int64_t anchor, std::int64_t position)
{
    anchor_ = buffer_.clamped(anchor);
    position_ = buffer_.clamped(position);
    // A selection set from outside a vertical run ends that run; move() saves goalX_ around this
    // call for that reason.
    goalX_.reset();
    keepCompositionAtCaret();
    // The host is told last, when the indexes are clamped and the composition has been moved or
    // dropped.
    host_.selectionDidChange(true);
}

// Differs from setSelection in two ways: the remembered column goalX_ survives, and the host
// receives false. Used after pastes and drops.
void DiffTextInputController::placeCaret(std::int64_t anchor, std::int64_t position)
{
    anchor_ = buffer_.clamped(anchor);
    position_ = buffer_.clamped(position);
    keepCompositionAtCaret();
    host_.selectionDidChange(false);
}

void DiffTextInputController::selectAll()
{
    // Reaches to the buffer's full length, whereas caret moves stop at caretLimit().
    setSelection(0, buffer_.length());
    offerPrimarySelection();
}

// Takes a change as "at position, removed characters gave way to added ones" and shifts the
// selection and a running drag's range. It does not notify the host or touch goalX_.
void DiffTextInputController::textDidChange(std::int64_t position, std::int64_t removed, std::int64_t added)
{
    // The selection moves with the text around the change.
    auto map = [&](std::int64_t index) {
        // With position 10, removed 4 and added 1, index 10 stays, 12 lands on 11 and 20 becomes
        // 17. An insertion exactly at the caret leaves the caret in front of the new text, so
        // pastes and drops place it themselves afterwards.
        if (index <= position)
            return index;
        if (index >= position + removed)
            return index + added - removed;
        return position + added;
    };
    // Clamped again because the mapped index must fit the buffer as it is after the change.
    anchor_ = buffer_.clamped(map(anchor_));
    position_ = buffer_.clamped(map(position_));
    if (draggedRange_) {
        // Text dragged out moves with the text around it; a change inside it is a change of it.
        auto& [from, to] = *draggedRange_;
        // A removal counts as inside when it overlaps the range, an insertion when it falls
        // strictly between the ends. For a range 10 to 20, removing 18 to 22 gives the range up,
        // while inserting at 10 moves it along and inserting at 20 leaves it alone.
        const bool inside = removed > 0 ? position < to && position + removed > from : position > from && position < to;
        if (inside)
            draggedRange_.reset();
        else if (position + removed <= from) {
            from += added - removed;
            to += added - removed;
        }
    }
    keepCompositionAtCaret();
}

// Returns to an empty selection at index 0 and gives up a dragged range, so that a running drag no
// longer deletes anything here. The host is not notified.
void DiffTextInputController::reset()
{
    draggedRange_.reset();
    anchor_ = position_ = 0;
    goalX_.reset();
}

void DiffTextInputController::keepCompositionAtCaret()
{
    // The composition ends when the caret leaves its row, and moves with the caret inside it.
    DiffTextRenderer::Composition composition = renderer_.composition();
    // Without this early return a caret that has not moved would set the same composition again.
    if (!composition.isActive() || composition.caret == position_)
        return;
    if (composition.row != buffer_.rowAt(position_)) {
        renderer_.setComposition({});
        return;
    }
    // Only the caret index changes; row, text and the cursor within the composed text are kept.
    composition.caret = position_;
    renderer_.setComposition(std::move(composition));
}

// Collects the selection row by row instead of taking one slice, since rows without text of the
// file have to be left out. The result can therefore be shorter than the selected range, or empty
// although something is selected.
QString DiffTextInputController::selectedText() const
{
    const std::int64_t start = selectionStart();
    const std::int64_t end = selectionEnd();
    if (end <= start)
        return {};
    QString copied;
    // Asks for the row of the last selected character, not of end itself: a selection that ends at
    // the start of a row does not include that row.
    const std::int64_t lastRow = buffer_.rowAt(end - 1);
    for (std::int64_t r = buffer_.rowAt(start); r <= lastRow; ++r) {
        // Empty filler rows and the fold bands of side panes hold no text of the file (the owner's
        // hidden rows do); a filler row typed into holds a line of it, as the text read back does.
        const bool emptyFiller = buffer_.kindOf(r) == RowKind::filler && buffer_.rowLength(r) == 0;
        if (emptyFiller || (renderer_.folds().contains(r) && renderer_.hiddenRows().empty()))
            continue;
        const std::int64_t rowFirst = buffer_.rowStart(r);
        // The slice runs to the next row's start, not to rowEnd, so whatever separates the rows is
        // copied too. The last started row has no successor and runs to the end of the buffer.
        const std::int64_t rowLast = r + 1 < buffer_.startedRowCount() ? buffer_.rowStart(r + 1) : buffer_.length();
        const std::int64_t a = std::max(start, rowFirst);
        const std::int64_t b = std::min(end, rowLast);
        if (b > a)
            copied += buffer_.view(a, b);
    }
    return copied;
}

// Puts the selection where a middle click can paste it, on systems with such a clipboard. An empty
// text is not offered, as it would wipe out what another selection had put there.
void DiffTextInputController::offerPrimarySelection() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || anchor_ == position_)
        return;
    const QString text = selectedText();
    if (!text.isEmpty())
        clipboard->setText(text, QClipboard::Selection);
}

// For characters the result is the empty range at index, for words what the buffer finds there,
// for rows the whole row up to the start of the next.
std::pair<std::int64_t, std::int64_t> DiffTextInputController::unitAround(std::int64_t index, SelectionUnit unit) const
{
    const std::int64_t r = buffer_.rowAt(index);
    std::int64_t a = index;
    std::int64_t b = index;
    if (unit == SelectionUnit::row) {
        a = buffer_.rowStart(r);
        b = r + 1 < buffer_.startedRowCount() ? buffer_.rowStart(r + 1) : buffer_.length();
    } else if (unit == SelectionUnit::word) {
        std::tie(a, b) = buffer_.wordAround(index);
    }
    return { a, b };
}

// Remembers the unit first clicked, which extendByUnit keeps selected while the pointer moves on.
void DiffTextInputController::selectAround(std::int64_t index, SelectionUnit unit)
{
    const auto [a, b] = unitAround(index, unit);
    selectionUnit_ = unit;
    unitAnchorStart_ = a;
    unitAnchorEnd_ = b;
    setSelection(a, b);
}

void DiffTextInputController::extendByUnit(std::int64_t index)
{
    if (selectionUnit_ == SelectionUnit::character) {
        setSelection(anchor_, index);
        return;
    }
    // Whole words or rows: the unit under the pointer joined with the one first clicked.
    const auto [a, b] = unitAround(index, selectionUnit_);
    // With the word 10 to 15 clicked first, a pointer on the word 3 to 7 gives anchor 15 and
    // position 3; on 18 to 22 it gives anchor 10 and position 22. Swapping the anchor end keeps
    // the first word selected in both directions.
    if (a < unitAnchorStart_)
        setSelection(unitAnchorEnd_, a);
    else
        setSelection(unitAnchorStart_, std::max(b, unitAnchorEnd_));
}

QRectF DiffTextInputController::caretRect() const
{
    return renderer_.caretRect(position_);
}

// Shows the caret at once and starts a fresh blink phase, or hides it and stops the timer when the
// view lacks the focus.
void DiffTextInputController::restartCaretBlink()
{
    // Read-only views show the caret too while focused: the keys move it and Shift selects from it.
    const bool wanted = host_.isFocused();
    caretShown_ = wanted;
    caretTimer_.stop();
    const int flash = QApplication::cursorFlashTime();
    // cursorFlashTime covers a full on and off cycle, so 1000 means a flip every 500 milliseconds.
    // At zero or less the timer stays off and the caret stays visible.
    if (wanted && flash > 0)
        caretTimer_.start(flash / 2);
}

// --- keys ---------------------------------------------------------------------------------------------

bool DiffTextInputController::isBoundToStandardKey(const QKeyEvent* event)
{
    // Matching a key against a standard key asks the platform theme for that key's bindings, a
    // list built anew each time; typing would ask for some forty of them per keystroke. The keys of
    // every one-chord binding are read once instead: a key outside them matches no standard key.
    static const QSet<int> bound = [] {
        QSet<int> keys;
        for (int standard = QKeySequence::UnknownKey + 1; standard <= QKeySequence::Cancel; ++standard)
            for (const QKeySequence& sequence : QKeySequence::keyBindings(QKeySequence::StandardKey(standard)))
                if (sequence.count() == 1)
                    keys.insert(sequence[0].toCombined());
        return keys;
    }();
    // As QKeyEvent::matches compares them: the keypad and group switch modifiers make no difference.
    const int combined
        = (event->modifiers() | event->key()) & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    return bound.contains(combined);
}

// Returns the move and whether it extends the selection, or nothing. The set lookup first spares
// ordinary typing the walk through the table, where each entry would ask for the platform's
// bindings.
std::optional<std::pair<Move, bool>> DiffTextInputController::moveFor(const QKeyEvent* event)
{
    if (!isBoundToStandardKey(event))
        return std::nullopt;
    for (const Binding& candidate : bindings)
        if (event->matches(candidate.key))
            return std::pair { candidate.move, candidate.extends };
    return std::nullopt;
}

// Only answers whether the view wants the key; nothing is carried out. keyPress has no branch of
// its own for copy, cut, paste, undo, redo or select all.
bool DiffTextInputController::claimsShortcut(QKeyEvent* key) const
{
    // Caret moves, selecting and copying belong to the focused text, read-only or not.
    const bool bound = isBoundToStandardKey(key);
    if (bound && (moveFor(key) || key == QKeySequence::Copy || key == QKeySequence::SelectAll))
        return true;
    // An editable view's own editing keys and typed text win over window shortcuts while it has
    // the focus; Alt with a letter is left to the menu bar's mnemonics and the window's shortcuts.
    return editable_
        && ((bound
                && (key == QKeySequence::Undo || key == QKeySequence::Redo || key == QKeySequence::Cut
                    || key == QKeySequence::Copy || key == QKeySequence::Paste || key == QKeySequence::SelectAll
                    || key == QKeySequence::DeleteStartOfWord || key == QKeySequence::DeleteEndOfWord))
            || (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                && TypedKeys::isTypable(key->text())));
}

// Works in pixels, not rows, so that rows of other heights and wrapped rows are crossed by the
// distance asked for. The first move of a run stores the caret's x in goalX_, and later ones aim
// at it even after passing shorter lines.
std::int64_t DiffTextInputController::verticalMove(std::int64_t index, double dy)
{
    const QRectF caret = renderer_.caretRect(index);
    if (!goalX_)
        goalX_ = caret.left();
    const double y = caret.center().y() + dy;
    const double inset = renderer_.textInset().y();
    // Above the first row the caret goes to the start of the text. With a top inset of 4 and a
    // caret centred at 14, moving up 20 gives -6 and thus index 0.
    if (y < inset)
        return 0;
    // The top of the row after the last one is the bottom of the text; beyond it the caret goes to
    // its last allowed place.
    if (y >= geometry_.top(buffer_.rowCount()) + inset)
        return buffer_.caretLimit();
    return renderer_.characterIndex(QPointF(*goalX_, y));
}

void DiffTextInputController::move(Move move, bool extends)
{
    const std::int64_t start = selectionStart();
    const std::int64_t end = selectionEnd();
    // A plain move away from a selection drops it. With 5 to 9 selected, the next-character key
    // puts the caret at 9 and the previous-character key at 5; word and page moves start from
    // position_ instead.
    const bool collapses = !extends && start != end;
    std::int64_t target = position_;
    const bool vertical
        = move == Move::nextLine || move == Move::previousLine || move == Move::nextPage || move == Move::previousPage;
    // A sideways move gives up the remembered column, so the next vertical move takes a new one.
    if (!vertical)
        goalX_.reset();
    const double lineHeight = renderer_.lineHeight();
    // A page is the visible height, but at least one line, so paging still moves in a very low
    // view.
    const double page = std::max(lineHeight, host_.visibleRect().height());
    switch (move) {
    case Move::nextChar:
        target = collapses ? end : buffer_.nextGrapheme(position_);
        break;
    case Move::previousChar:
        target = collapses ? start : buffer_.previousGrapheme(position_);
        break;
    case Move::nextWord:
        target = buffer_.nextWordStart(position_);
        break;
    case Move::previousWord:
        target = buffer_.previousWordStart(position_);
        break;
    case Move::nextLine:
        target = verticalMove(collapses ? end : position_, lineHeight);
        break;
    case Move::previousLine:
        target = verticalMove(collapses ? start : position_, -lineHeight);
        break;
    case Move::nextPage:
        target = verticalMove(position_, page);
        // Scrolls by the same distance as the caret moved, so the caret keeps its place on the
        // screen where the text allows it.
        host_.scrollVertically(int(page));
        break;
    case Move::previousPage:
        target = verticalMove(position_, -page);
        host_.scrollVertically(-int(page));
        break;
    case Move::rowStart:
        target = buffer_.rowStart(buffer_.rowAt(position_));
        break;
    case Move::rowEnd:
        target = buffer_.rowEnd(buffer_.rowAt(position_));
        break;
    case Move::documentStart:
        target = 0;
        break;
    case Move::documentEnd:
        target = buffer_.caretLimit();
        break;
    }
    target = std::clamp<std::int64_t>(target, 0, buffer_.caretLimit());
    // A run of vertical moves keeps to the column it started from.
    const std::optional<double> keptGoal = goalX_;
    setSelection(extends ? anchor_ : target, target);
    // setSelection has just cleared the column, so it is put back here.
    goalX_ = keptGoal;
    host_.ensureVisible(caretRect());
    if (extends)
        offerPrimarySelection();
}

// Returns true when the key was used up, even if the edit was refused or there was nothing to
// delete, and false when the caller may pass it on. Moves come before the editable_ check.
bool DiffTextInputController::keyPress(QKeyEvent* event)
{
    // Read-only views move the caret and extend the selection too; only editing needs editable_.
    if (const auto found = moveFor(event)) {
        move(found->first, found->second);
        return true;
    }
    if (!editable_)
        return false;
    const std::int64_t start = selectionStart();
    const std::int64_t end = selectionEnd();
    const bool bound = isBoundToStandardKey(event);
    const bool wordDeletion
        = bound && (event == QKeySequence::DeleteStartOfWord || event == QKeySequence::DeleteEndOfWord);
    if (wordDeletion || event->key() == Qt::Key_Backspace || (bound && event == QKeySequence::Delete)) {
        std::int64_t from = start;
        std::int64_t to = end;
        // With a selection, each deletion key removes just that selection; the reach of the key
        // matters only for a bare caret.
        if (from == to) {
            // The word keys are tested before plain Backspace because a chord such as
            // Ctrl+Backspace also carries Key_Backspace and would otherwise delete one character.
            if (event == QKeySequence::DeleteStartOfWord)
                from = buffer_.previousWordStart(position_);
            else if (event == QKeySequence::DeleteEndOfWord)
                to = std::min(buffer_.nextWordStart(position_), buffer_.caretLimit());
            else if (event->key() == Qt::Key_Backspace)
                from = buffer_.previousGrapheme(position_);
            else
                to = std::min(buffer_.nextGrapheme(position_), buffer_.caretLimit());
        }
        // At the start or end of the text the range is empty and no edit is requested.
        if (from < to)
            host_.userEdit(from, to, QString(), TextEditOrigin::deletion, tr("Delete"));
        return true;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        host_.userEdit(start, end, QStringLiteral("\n"), TextEditOrigin::typing, tr("Typing"));
        return true;
    }
    // Shift does not matter in this test, while Ctrl+Tab and Alt+Tab are left for switching tabs
    // or windows.
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        host_.userEdit(start, end, QStringLiteral("\t"), TextEditOrigin::typing, tr("Typing"));
        return true;
    }
    // Alt with a letter that no menu or shortcut took types nothing; AltGr text types.
    if (!TypedKeys::typesText(event))
        return false;
    host_.userEdit(start, end, event->text(), TextEditOrigin::typing, tr("Typing"));
    return true;
}

// --- mouse ---------------------------------------------------------------------------------------------

std::int64_t DiffTextInputController::caretIndexAt(QPointF documentPoint) const
{
    return std::min(renderer_.characterIndex(documentPoint), buffer_.caretLimit());
}

// Called when a click is over or has become a double click, so that one press reports its row at
// most once.
void DiffTextInputController::forgetPress()
{
    pressReportsRow_ = false;
    pressedRow_.reset();
}

// Returns false when there is nothing to paste. Otherwise the click counts as used, whether or not
// the host accepts the edit.
bool DiffTextInputController::pastePrimarySelection(QPointF documentPoint)
{
    // Middle-click pastes the primary selection at the click, where the system has one.
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text
        = clipboard->supportsSelection() ? normalizedLineBreaks(clipboard->text(QClipboard::Selection)) : QString();
    if (text.isEmpty())
        return false;
    const std::int64_t index = caretIndexAt(documentPoint);
    placeCaret(index, index);
    // Pasting 3 characters at index 5 leaves the caret at 8; after a refusal it stays at the
    // click.
    if (host_.userEdit(index, index, text, TextEditOrigin::paste, tr("Paste")))
        placeCaret(index + text.size(), index + text.size());
    return true;
}

// Decides what a press begins: a possible drag, a row selection by triple click, an extension with
// Shift, or a new character selection. Only the last two go on to report the row on release.
void DiffTextInputController::leftPress(const QMouseEvent* event, QPointF documentPoint)
{
    const int dragDistance = QApplication::startDragDistance();
    // Qt has no event for a triple click, so it is recognised as a press soon after a double click
    // and close to it.
    const bool isTripleClick = lastDoubleClick_.isValid()
        && lastDoubleClick_.elapsed() < QApplication::doubleClickInterval()
        && (event->position() - lastDoubleClickPoint_).manhattanLength() < dragDistance;
    // Used up by this press, so a fourth quick press starts over instead of counting as another
    // triple click.
    lastDoubleClick_.invalidate();
    const std::int64_t index = renderer_.characterIndex(documentPoint);
    const std::int64_t start = selectionStart();
    const std::int64_t end = selectionEnd();
    if (!isTripleClick && !(event->modifiers() & Qt::ShiftModifier) && start < end && index >= start && index < end) {
        // A press inside the selection may start dragging it; a release without a drag places the caret.
        dragCandidate_ = true;
        dragStartPoint_ = event->position();
        return;
    }
    isSelecting_ = true;
    if (isTripleClick) {
        selectAround(index, SelectionUnit::row);
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        setSelection(anchor_, index);
    } else {
        selectionUnit_ = SelectionUnit::character;
        setSelection(index, index);
    }
    pressReportsRow_ = true;
    // Without a line height or rows no row can be found, and pressedRow_ is left unset. The row is
    // kept from the press, since scrolling may put another row under the pointer by the release.
    if (renderer_.lineHeight() > 0 && buffer_.rowCount() != 0)
        pressedRow_ = geometry_.rowAtY(documentPoint.y() - renderer_.textInset().y());
}

bool DiffTextInputController::mouseMove(const QMouseEvent* event)
{
    if (dragCandidate_ && (event->buttons() & Qt::LeftButton)) {
        if ((event->position() - dragStartPoint_).manhattanLength()
            >= QApplication::startDragDistance()) {
            // Cleared before the drag starts, because startDrag returns only when the drag has
            // ended.
            dragCandidate_ = false;
            startDrag();
        }
        // Below the drag distance the move is swallowed, so a slightly shaky click does not alter
        // the selection.
        return true;
    }
    if (!isSelecting_ || !(event->buttons() & Qt::LeftButton))
        return false;
    // Dragging past the top or bottom edge scrolls the text along.
    const double y = event->position().y();
    const double step = int(std::max(1.0, renderer_.lineHeight()));
    if (y < 0)
        host_.scrollVertically(-step);
    else if (y > host_.visibleRect().height())
        host_.scrollVertically(step);
    // Converted after the scrolling above, so the point is read against the new scroll offset.
    extendByUnit(renderer_.characterIndex(host_.toDocument(event->position())));
    return true;
}

void DiffTextInputController::mouseRelease(const QMouseEvent* event)
{
    // Offered once at the end of the gesture, not on each mouse move.
    if (isSelecting_)
        offerPrimarySelection();
    isSelecting_ = false;
    if (dragCandidate_) {
        dragCandidate_ = false;
        // No drag came of the press, so it was a click after all: the selection gives way to a
        // caret at the point pressed, not the point released.
        const std::int64_t index = renderer_.characterIndex(host_.toDocument(dragStartPoint_));
        setSelection(index, index);
        return;
    }
    if (event->button() == Qt::LeftButton && pressReportsRow_ && pressedRow_) {
        const std::int64_t clicked = *pressedRow_;
        // The rows may have changed between press and release, so the remembered row is checked
        // against the present count.
        if (clicked >= 0 && clicked < buffer_.rowCount())
            host_.rowClicked(clicked);
    }
    forgetPress();
}

void DiffTextInputController::doubleClick(const QMouseEvent* event, QPointF documentPoint)
{
    forgetPress();
    if (event->button() != Qt::LeftButton)
        return;
    isSelecting_ = true;
    selectAround(renderer_.characterIndex(documentPoint), SelectionUnit::word);
    offerPrimarySelection();
    // Starts the clock and keeps the place that leftPress compares the next press with.
    lastDoubleClick_.start();
    lastDoubleClickPoint_ = event->position();
}

// --- drag and drop ------------------------------------------------------------------------------------

void DiffTextInputController::startDrag()
{
    const std::int64_t start = selectionStart();
    const std::int64_t end = selectionEnd();
    const QString text = selectedText();
    // A selection that covers nothing but empty filler rows or fold bands has no text to drag.
    if (text.isEmpty())
        return;
    auto* drag = new QDrag(host_.dragSource());
    auto* data = new QMimeData;
    data->setText(text);
    drag->setMimeData(data);
    // drop() sets this flag while the drag below is still running, if the text lands in this same
    // view.
    droppedIntoSelf_ = false;
    // Kept as a member so that textDidChange can shift it, or give it up, while the drag runs.
    draggedRange_.emplace(start, end);
    // Inside an editable view the text moves unless Ctrl is held; elsewhere it is copied.
    const bool editable = editable_;
    const Qt::DropActions actions = editable ? Qt::CopyAction | Qt::MoveAction : Qt::CopyAction;
    const Qt::DropAction proposed = editable ? Qt::MoveAction : Qt::CopyAction;
    const Qt::DropAction action = runDrag ? runDrag(*drag, actions, proposed) : drag->exec(actions, proposed);
    if (runDrag)
        delete drag; // QDrag::exec lets Qt delete it; a replaced run leaves that to us
    // A move to another place takes the text away here, where it is now; a move inside this view
    // did both already. Text changed or replaced while the drag ran stays: the target holds a copy.
    const std::optional<std::pair<std::int64_t, std::int64_t>> dragged = std::exchange(draggedRange_, std::nullopt);
    // Reads editable_ afresh rather than the copy taken before the drag, since the view may have
    // become read-only in the meantime.
    if (action == Qt::MoveAction && !droppedIntoSelf_ && editable_ && dragged)
        host_.userEdit(dragged->first, dragged->second, QString(), TextEditOrigin::drop, tr("Drag"));
    droppedIntoSelf_ = false;
}

void DiffTextInputController::dragEnter(QDragEnterEvent* event)
{
    if (!editable_ || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void DiffTextInputController::dragMove(QDragMoveEvent* event)
{
    if (!editable_ || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const std::int64_t index = caretIndexAt(host_.toDocument(event->position()));
    // Both ends are allowed: only places strictly inside the selection are turned down. An index
    // of 10 or 14 is fine for a selection of 10 to 14, but 12 is not.
    if (event->source() == host_.dragSource() && index > selectionStart() && index < selectionEnd()) {
        // Text is never dropped into itself.
        dropIndex_.reset();
        event->ignore();
    } else {
        dropIndex_ = index;
        event->acceptProposedAction();
    }
    // The whole view is redrawn because the drop mark has to vanish from its old place as well as
    // appear at the new one.
    host_.redrawAll();
}

void DiffTextInputController::dragLeave()
{
    dropIndex_.reset();
    host_.redrawAll();
}

// Handles three cases: a move within this view, which removes and inserts as one group; a copy
// within it; and text from elsewhere. On success the inserted text ends up selected and the view
// takes the focus.
void DiffTextInputController::drop(QDropEvent* event)
{
    dropIndex_.reset();
    if (!editable_ || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const QString text = normalizedLineBreaks(event->mimeData()->text());
    std::int64_t index = caretIndexAt(host_.toDocument(event->position()));
    const std::int64_t start = selectionStart();
    const std::int64_t end = selectionEnd();
    const bool fromHere = event->source() == host_.dragSource();
    if (fromHere && index > start && index < end) {
        event->ignore();
        return;
    }
    if (fromHere && event->dropAction() == Qt::MoveAction) {
        // One undo step takes the text away and puts it at the drop point; when the guard refuses
        // either half, nothing moves.
        host_.beginEditGroup(tr("Drag"));
        const bool removed = host_.userEdit(start, end, QString(), TextEditOrigin::drop, tr("Drag"));
        // Removing text in front of the drop point pulls that point back. With 10 to 14 selected
        // and a drop at 20, the text goes in at 16; a drop at or before 10 needs no correction.
        if (removed && index >= end)
            index -= end - start;
        const bool inserted = removed && host_.userEdit(index, index, text, TextEditOrigin::drop, tr("Drag"));
        host_.endEditGroup(inserted);
        // Set even when the insertion was refused, so that startDrag does not delete the text a
        // second time.
        droppedIntoSelf_ = true;
        if (!inserted) {
            event->ignore();
            return;
        }
        placeCaret(index, index + text.size());
    } else if (host_.userEdit(index, index, text, TextEditOrigin::drop, tr("Drop"))) {
        placeCaret(index, index + text.size());
    } else {
        // Refused: the source must not take its text away either.
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    host_.takeFocus();
}

// --- input methods ----------------------------------------------------------------------------------

void DiffTextInputController::inputMethod(QInputMethodEvent* event)
{
    if (!editable_) {
        event->ignore();
        return;
    }
    // The composition is dropped before the commit so that layouts see the plain text.
    renderer_.setComposition({});
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        std::int64_t from = selectionStart();
        std::int64_t to = selectionEnd();
        // The replacement counts from the caret and takes precedence over the selection. With the
        // caret at 12, a start of -3 and a length of 3, characters 9 to 12 are replaced; an empty
        // commit text then just deletes them.
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            from = buffer_.clamped(position_ + event->replacementStart());
            to = buffer_.clamped(from + event->replacementLength());
        }
        host_.userEdit(from, to, event->commitString(), TextEditOrigin::inputMethod, tr("Typing"));
    }
    DiffTextRenderer::Composition composition;
    composition.text = event->preeditString();
    // The cursor sits at the end of the composed text unless the input method names a place, which
    // is clamped to the text's length.
    composition.cursor = int(composition.text.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes())
        if (attribute.type == QInputMethodEvent::Cursor)
            composition.cursor = std::clamp(attribute.start, 0, int(composition.text.size()));
    // An empty preedit text means nothing is being composed, and the old composition is already
    // gone. Row and caret are read here, after the commit, because that edit may have moved the
    // caret.
    if (!composition.text.isEmpty()) {
        composition.row = buffer_.rowAt(position_);
        composition.caret = position_;
        renderer_.setComposition(std::move(composition));
    }
    restartCaretBlink();
    host_.redrawAll();
    event->accept();
}

} // namespace tavlon
