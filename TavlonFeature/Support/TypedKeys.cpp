/*
 * Sorts key presses by text and held modifiers, and uses that to stop Alt letters from being typed
 * into Qt's text widgets.
 */
#include "Support/TypedKeys.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include <algorithm>

namespace tavlon {

namespace TypedKeys {

bool isTypable(const QString& text)
{
    // std::all_of is true for an empty range, so a key without text must be refused first.
    if (text.isEmpty())
        return false;
    // A character beyond U+FFFF arrives as two surrogates, which are not printable one by one;
    // format characters such as the zero-width joiner occur inside emoji.
    return std::all_of(text.begin(), text.end(),
        [](QChar c) { return c.isPrint() || c.isSurrogate() || c.category() == QChar::Other_Format; });
}

bool modifiersType(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers held = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return held == Qt::NoModifier || held == (Qt::ControlModifier | Qt::AltModifier);
}

bool typesText(const QKeyEvent* key)
{
    return modifiersType(key) && isTypable(key->text());
}

bool isAltText(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers held = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return held == Qt::AltModifier && isTypable(key->text());
}

} // namespace TypedKeys

AltKeysTypeNothing::AltKeysTypeNothing(QObject* parent)
    : QObject(parent)
{
    // A filter on the application sees events before their receivers do.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

bool AltKeysTypeNothing::eventFilter(QObject* watched, QEvent* event)
{
    // The menus and shortcuts had the key first (Qt offers it to them before the focused widget):
    // what reaches a text here is an Alt key nothing took.
    if (event->type() != QEvent::KeyPress || !TypedKeys::isAltText(static_cast<QKeyEvent*>(event)))
        return false;
    // Returning true swallows the press; a read-only field inserts nothing, so its press passes
    // on.
    if (const auto* line = qobject_cast<const QLineEdit*>(watched))
        return !line->isReadOnly();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(watched))
        return !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QTextEdit*>(watched))
        return !edit->isReadOnly();
    return false;
}

} // namespace tavlon
