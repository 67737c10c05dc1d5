/*
 * Describes what the Edit menu can do with the focused widget by finding its kind and filling a
 * TextEditing with flags and actions. The flags are a snapshot of the selection, undo history and
 * clipboard at the time of the call, so they must be asked for again after any of these change.
 * The actions stay bound to the widget they were made for, even if the focus moves on.
 */
#include "App/FocusedTextEditing.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QUndoStack>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include "Panes/DiffTextView.h"

namespace tavlon {

namespace {

const QMimeData* clipboardData()
{
    return QGuiApplication::clipboard()->mimeData();
}

// Runs `action` on the widget while it still exists.
template <class Widget, class Action> MenuAction on(Widget* widget, Action action)
{
    // QPointer becomes null when the widget is destroyed, so an action kept by a menu then does
    // nothing.
    return [target = QPointer<Widget>(widget), action] {
        if (target)
            action(*target);
    };
}

TextEditing ofTextView(DiffTextView* view)
{
    const bool editable = view->isEditable();
    // Anchor and position are the two ends of the selection and coincide when there is only a
    // caret.
    const bool hasSelection = view->selectionAnchor() != view->selectionPosition();
    const QMimeData* data = clipboardData();
    // An image can be pasted even into a read-only pane, as long as the view has a handler for it;
    // pasting text needs an editable pane.
    const bool takesImage = view->onPasteImage && data && data->hasImage();
    TextEditing text;
    // The pane's history is hidden while it is read-only, so Undo cannot change text the user may
    // not edit.
    text.canUndo = editable && view->undoStack()->canUndo();
    text.canRedo = editable && view->undoStack()->canRedo();
    text.canCut = editable && hasSelection;
    text.canCopy = hasSelection;
    text.canPaste = takesImage || (editable && data && data->hasText());
    text.canDelete = editable && hasSelection;
    text.canSelectAll = view->textLength() > 0;
    // Set only for panes; the line and text editors below leave it at its default.
    text.isPane = true;
    text.undo = on(view, [](DiffTextView& v) { v.undo(); });
    text.redo = on(view, [](DiffTextView& v) { v.redo(); });
    text.cut = on(view, [](DiffTextView& v) { v.cut(); });
    text.copy = on(view, [](DiffTextView& v) { v.copy(); });
    text.paste = on(view, [](DiffTextView& v) { v.paste(); });
    text.deleteSelection = on(view, [](DiffTextView& v) { v.deleteSelection(); });
    // Selects from 0 to the length at the time the action runs, not when the menu state was built.
    text.selectAll = on(view, [](DiffTextView& v) { v.setSelection(0, v.textLength()); });
    return text;
}

TextEditing ofLineEdit(QLineEdit* line)
{
    const bool editable = !line->isReadOnly();
    // A password field gives nothing away.
    const bool shown = line->echoMode() == QLineEdit::Normal;
    const QMimeData* data = clipboardData();
    TextEditing text;
    text.canUndo = line->isUndoAvailable();
    text.canRedo = line->isRedoAvailable();
    text.canCut = editable && shown && line->hasSelectedText();
    text.canCopy = shown && line->hasSelectedText();
    text.canPaste = editable && data && data->hasText();
    // Delete does not depend on the echo mode, since it puts nothing on the clipboard.
    text.canDelete = editable && line->hasSelectedText();
    text.canSelectAll = !line->text().isEmpty();
    text.undo = on(line, [](QLineEdit& l) { l.undo(); });
    text.redo = on(line, [](QLineEdit& l) { l.redo(); });
    text.cut = on(line, [](QLineEdit& l) { l.cut(); });
    text.copy = on(line, [](QLineEdit& l) { l.copy(); });
    text.paste = on(line, [](QLineEdit& l) { l.paste(); });
    text.deleteSelection = on(line, [](QLineEdit& l) { l.del(); });
    text.selectAll = on(line, [](QLineEdit& l) { l.selectAll(); });
    return text;
}

// QTextEdit and QPlainTextEdit offer the same slots.
template <class Edit> TextEditing ofTextEdit(Edit* edit)
{
    const bool editable = !edit->isReadOnly();
    const bool hasSelection = edit->textCursor().hasSelection();
    TextEditing text;
    text.canUndo = editable && edit->document()->isUndoAvailable();
    text.canRedo = editable && edit->document()->isRedoAvailable();
    text.canCut = editable && hasSelection;
    text.canCopy = hasSelection;
    // The widget itself decides which clipboard contents it accepts, so no clipboard test is
    // needed here.
    text.canPaste = editable && edit->canPaste();
    text.canDelete = editable && hasSelection;
    text.canSelectAll = !edit->document()->isEmpty();
    text.undo = on(edit, [](Edit& e) { e.undo(); });
    text.redo = on(edit, [](Edit& e) { e.redo(); });
    text.cut = on(edit, [](Edit& e) { e.cut(); });
    text.copy = on(edit, [](Edit& e) { e.copy(); });
    text.paste = on(edit, [](Edit& e) { e.paste(); });
    // textCursor() returns a copy, but removing the selection through it edits the shared
    // document, and the clipboard is left alone.
    text.deleteSelection = on(edit, [](Edit& e) { e.textCursor().removeSelectedText(); });
    text.selectAll = on(edit, [](Edit& e) { e.selectAll(); });
    return text;
}

} // namespace

std::optional<TextEditing> focusedTextEditing(QWidget* focus)
{
    if (!focus)
        return std::nullopt;
    // The focus may sit on the viewport of a text view rather than on the view.
    QWidget* widget = focus;
    // The parent counts only if this widget is its viewport; other children of a scroll area, such
    // as a field placed in it, keep their own identity. A null parent simply fails the cast.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(focus->parentWidget()); area && area->viewport() == focus)
        widget = area;
    // The kinds are tried in turn, and the matching helper reads the widget's state at once.
    if (auto* view = qobject_cast<DiffTextView*>(widget))
        return ofTextView(view);
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return ofLineEdit(line);
    if (auto* edit = qobject_cast<QTextEdit*>(widget))
        return ofTextEdit(edit);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        return ofTextEdit(edit);
    // Any other widget gets no text editing at all, rather than one with everything disabled.
    return std::nullopt;
}

} // namespace tavlon
