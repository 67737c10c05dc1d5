#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

class QFrame;
class QLabel;
class QToolButton;
class QWidget;

namespace tavlon {

// Building blocks shared by the chrome's widgets.

// Sets a widget's object name (its accessibility identifier) and accessible name, each if given.
void setChromeAccessibility(QWidget* widget, const QString& identifier, const QString& label = {});

// A tooltip that shows `text` exactly as it is. Tooltips take text that looks like markup as rich
// text (which can also load images from disk): outside text (names, subjects, paths) goes through
// this, escaped into a paragraph of its own.
QString plainTextToolTip(const QString& text);

// The interface font at a size in pixels (the sizes of the chrome are given in pixels).
QFont chromeFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// A fixed-size label showing a chrome symbol.
QLabel* chromeSymbolLabel(const QString& symbol, const QColor& color, int edge, QWidget* parent);

// A one-pixel line between stacked parts (horizontal) or side by side parts (vertical).
QFrame* chromeDivider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);

// An icon-only, auto-raised tool button with the arrow cursor.
QToolButton* chromePlainButton(QWidget* parent);

} // namespace tavlon
