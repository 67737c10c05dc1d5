#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>

class QKeySequence;
class QWidget;

namespace tavlon {

// The symbols, colours and key texts of every comparison window's chrome (badges, header rows,
// the view-mode control, the bottom bars). Main thread.

// An icon for a symbol name of the chrome ("arrow.left.arrow.right", "paragraphsign", …) drawn
// in one colour, so that an "on" state can use the accent colour; `edge` is the icon's size in
// pixels. Unknown names give the desktop icon of symbolIcon, else an empty icon.
QIcon chromeSymbol(const QString& symbol, const QColor& color, int edge = 16);

// A key sequence as menus and tooltips show it ("Ctrl+S").
QString shortcutText(const QKeySequence& sequence);

// The colours the chrome draws with: the theme's accent and secondary text, and a shade of the
// text background, resolved for the widget's appearance.
QColor chromeAccent(const QWidget* widget);
QColor chromeSecondaryText(const QWidget* widget);
QColor chromeShadedBackground(const QWidget* widget);

} // namespace tavlon
