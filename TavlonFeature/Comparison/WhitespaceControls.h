#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "DiffOptions.h"

class QMenu;
class QToolButton;

namespace tavlon {

class DiffSettings;

// The whitespace group of a bottom bar: a menu that picks how whitespace is compared and a
// button that shows or hides whitespace characters (the "invisibles" setting).
class WhitespaceControls : public QWidget {
    Q_OBJECT
public:
    WhitespaceControls(DiffOptions::Whitespace whitespace, DiffSettings& settings, QWidget* parent = nullptr);
    DiffOptions::Whitespace whitespace() const { return whitespace_; }
    void setWhitespace(DiffOptions::Whitespace whitespace);

    QToolButton* whitespaceMenuButton() const { return menuButton_; }
    QMenu* whitespaceMenu() const { return menu_; }
    QToolButton* showWhitespaceButton() const { return showButton_; }

signals:
    // A row of the menu was chosen; the caller reacts (the control only shows the new value).
    void whitespaceChosen(tavlon::DiffOptions::Whitespace whitespace);

private:
    void refresh();

    DiffOptions::Whitespace whitespace_;
    DiffSettings& settings_;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QToolButton* showButton_ = nullptr;
    // The colours the buttons' icons were drawn in (see `refresh`).
    QColor menuIconColor_;
    QColor showIconColor_;
};

} // namespace tavlon
