/*
 * Turns a key event into the source of a close request, and that source plus the window's tab
 * state into an action; neither step keeps state.
 */
#include "Windows/CloseRequest.h"

#include <QtGui/QKeyEvent>

namespace tavlon {

CloseRequestSource closeRequestSource(const QKeyEvent* event)
{
    // A release of Ctrl+W is not a key press, so it counts as windowControl too.
    if (!event || event->type() != QEvent::KeyPress)
        return CloseRequestSource::windowControl;
    constexpr Qt::KeyboardModifiers relevant
        = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if ((event->modifiers() & relevant) != Qt::ControlModifier)
        return CloseRequestSource::windowControl;
    return event->key() == Qt::Key_W ? CloseRequestSource::closeShortcut : CloseRequestSource::windowControl;
}

CloseAction closeAction(CloseRequestSource source, bool hasActiveTab, bool isLastTab)
{
    if (source == CloseRequestSource::closeShortcut && hasActiveTab && !isLastTab)
        return CloseAction::closeFrontTab;
    return CloseAction::closeWindow;
}

} // namespace tavlon
