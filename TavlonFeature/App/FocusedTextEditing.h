#pragma once

#include <optional>

#include "Chrome/MenuState.h"

class QWidget;

namespace tavlon {

// What the Edit menu's Undo, Redo, Cut, Copy, Paste, Delete and Select All can do with the
// widget that has the keyboard focus: a pane's text view (its own undo history; the editing
// items only while it is editable) or a line of text such as a tab's name being edited. None
// for anything else, so that the items are disabled and the keys stay with that widget. The
// actions hold the widget weakly and do what its own keys do. Main thread.
std::optional<TextEditing> focusedTextEditing(QWidget* focus);

} // namespace tavlon
