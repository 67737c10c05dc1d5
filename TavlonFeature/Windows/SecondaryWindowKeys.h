#pragma once

class QWidget;

namespace tavlon {

// Every window of the application that is not a comparison window closes with the desktop's
// Close key (QKeySequence::Close, and Ctrl+W where the key theme binds it to nothing else) as it
// closes with Escape: Settings, What's New, About, the galleries, the welcome sheet, file panels
// and message boxes alike. The key closes the window as its close button does: a dialog is
// rejected, a message box answers its cancel button (and stays when it has none).
//
// One filter on the application gives each such window the key when it is first shown, whatever
// made the window (a window of another module, a message box of Qt's own functions). A
// comparison window keeps its own use of the key (it closes the front tab), and so does any
// window that binds the key itself. Pop-ups and tool tips are no windows for it.
//
// Main thread only.
namespace SecondaryWindowKeys {

// Installs the filter on the application object; calling it again changes nothing.
void install();
// What the filter does to a window as it is shown; for windows shown before install().
void equip(QWidget* window);

} // namespace SecondaryWindowKeys

} // namespace tavlon
