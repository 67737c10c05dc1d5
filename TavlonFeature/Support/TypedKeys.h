#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QKeyEvent;

namespace tavlon {

// Which key presses type their text into an editable text, one rule for every editable text of
// the application (the panes, the merge result, the review's composer and summary, the find and
// filter fields).
//
// Alt with a letter is the menu bar's mnemonic (Alt+F opens File) or a window shortcut, never
// text: it types nothing, and an unbound one does nothing. Text a keyboard layout makes with
// AltGr (ISO Level 3: "@", "€", "{" on many layouts) still types: X11 reports it without Alt (at
// most with the group switch modifier), and a few setups (remote desktops, Windows-style layouts)
// report AltGr as Ctrl and Alt held together. Ctrl or Meta with a key is a command.
namespace TypedKeys {

// Printable text worth inserting: no control characters (Return and Tab are keys of their own).
bool isTypable(const QString& text);

// Whether the held modifiers leave the key's text to type: none of Ctrl, Alt and Meta, or Ctrl
// and Alt together without Meta (AltGr as some setups report it).
bool modifiersType(const QKeyEvent* key);

// Whether the press types its text: typable text with modifiers that type.
bool typesText(const QKeyEvent* key);

// Whether the press is Alt with typable text (not AltGr): a mnemonic or a shortcut, never text.
bool isAltText(const QKeyEvent* key);

} // namespace TypedKeys

// Keeps Qt's own editable texts (line edits, text edits) to the rule above: they would type the
// letter of an Alt key that no menu or shortcut took. Installed once on the application by the
// menus; ends with its parent.
class AltKeysTypeNothing : public QObject {
public:
    explicit AltKeysTypeNothing(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tavlon
