#pragma once

#include <QtCore/QString>
#include <QtGui/QIcon>

class QWidget;

namespace tavlon {

// The icon for a symbol name of the interface ("folder", "terminal", …): the matching icon of
// the desktop's theme, else a standard icon of the widget's style. Unknown names give an empty
// icon.
QIcon symbolIcon(const QString& symbolName, const QWidget* widget = nullptr);

} // namespace tavlon
