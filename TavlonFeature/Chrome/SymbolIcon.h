#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QIcon>

class QWidget;

namespace tavlon {

// The icon for a symbol name of the interface ("folder", "terminal", …): the matching icon of
// the desktop's theme, else a standard icon of the widget's style. An unknown name gives an empty
// icon and a warning naming it.
QIcon symbolIcon(const QString& symbolName, const QWidget* widget = nullptr);

// Every symbol name symbolIcon knows.
QStringList knownSymbols();

} // namespace tavlon
