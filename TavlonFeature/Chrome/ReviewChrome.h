#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include "Git/GitChangeStatus.h"
#include "Syntax/DiffPalette.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace tavlon {

// The small pieces every part of the review window draws with. Main thread.
namespace ReviewChrome {

// The one-letter badge of a status and its colour ("A" green, "M" blue, "D" red, "R" accent …).
QString statusLetter(GitChangeStatus status);
DynamicColor statusColor(GitChangeStatus status);
// "added", "modified", …, "type changed", "untracked": the words of summaries and help texts.
QString statusWord(GitChangeStatus status);

// A one-pixel horizontal line.
QFrame* divider(QWidget* parent);
void setTextColor(QWidget* widget, const QColor& color);
// A colour of the theme-following palette as the widget's appearance draws it.
QColor resolved(const DynamicColor& color, const QWidget* widget);

// A page that says what is being read: an indeterminate bar `spinnerWidth` wide above the text,
// centred.
QWidget* loadingPage(QWidget* parent, const QString& text, int spinnerWidth);

// The shaded bar under a sidebar's list: the filter symbol and a frameless field that takes the
// rest of the row; the owner adds what follows the field to `row`.
struct FilterBar {
    QWidget* bar = nullptr;
    QHBoxLayout* row = nullptr;
    QLineEdit* field = nullptr;
};
FilterBar filterBar(QWidget* parent, const QString& fieldName, const QString& placeholder);

} // namespace ReviewChrome

} // namespace tavlon
