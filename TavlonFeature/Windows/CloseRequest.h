#pragma once

#include <QtCore/QtGlobal>

class QKeyEvent;

namespace tavlon {

// Where a request to close a comparison window came from: the close shortcut (Ctrl+W) or
// anything else (the window manager's close button, a menu command, a programmatic close).
enum class CloseRequestSource { closeShortcut, windowControl };

// What a close request of a window does.
enum class CloseAction { closeFrontTab, closeWindow };

// The source of a close request made while handling this key event: the close shortcut only for
// a key press of W with Ctrl alone (Shift, Alt or Meta together with Ctrl make it a window
// close, the keypad flag is ignored); windowControl for anything else and for no event.
CloseRequestSource closeRequestSource(const QKeyEvent* event);

// The shortcut closes the front tab only when the window has an active tab that is not its only
// tab; everything else closes the whole window.
CloseAction closeAction(CloseRequestSource source, bool hasActiveTab, bool isLastTab);

} // namespace tavlon
