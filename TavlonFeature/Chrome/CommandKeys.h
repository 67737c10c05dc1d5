#pragma once

#include <QtGui/QKeySequence>

#include "RowModel/DiffPane.h"

namespace tavlon {

// The keys of the menu commands that a comparison's own controls name in their tooltips
// ("Save Left (Ctrl+S)"): the menus bind these same keys. On Linux the desktop keeps Ctrl+Alt with
// an arrow (workspaces) and every Super combination, so no key here uses either.
namespace CommandKeys {

QKeySequence save(); // Ctrl+S
QKeySequence undo(); // the desktop's undo key
QKeySequence swapSides(); // Ctrl+Alt+Shift+S: Ctrl+Shift+S and Ctrl+Alt+S save
QKeySequence applyChange(DiffPane toward); // Alt+Left, Alt+Right
QKeySequence nextChange(); // Ctrl+Down
QKeySequence previousChange(); // Ctrl+Up

} // namespace CommandKeys

} // namespace tavlon
