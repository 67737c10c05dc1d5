/*
 * Moves one editor widget between hosts by reparenting it. Shows, resizes and events of the
 * watched top-level window all lead to adoptEditorIfNeeded, which decides whether to take it.
 * Editor and window are held by QPointer, so either may be destroyed before the host.
 */
#include "Panes/RetainedEditorHost.h"

#include <QtCore/QEvent>

namespace tavlon {

RetainedEditorHost::RetainedEditorHost(QWidget* editor, QWidget* parent)
    : QWidget(parent)
    , editor_(editor)
{
    watchWindow();
}

RetainedEditorHost::~RetainedEditorHost()
{
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    // The editor belongs to whoever keeps it, not to this host.
    if (editor_ && editor_->parentWidget() == this) {
        // Another host may have taken the editor, hence the parent check. Unparenting has to
        // happen here, as QWidget's destructor deletes the children that remain.
        editor_->hide();
        editor_->setParent(nullptr);
    }
}

void RetainedEditorHost::adoptEditorIfNeeded()
{
    if (!editor_)
        return;
    if (editor_->parentWidget() == this) {
        editor_->setGeometry(rect());
        return;
    }
    // A hidden host leaves an editor that shows in another host where it is.
    if (!isVisible() && editor_->parentWidget() && editor_->isVisible())
        return;
    // In Qt setParent hides the widget, so it must be shown again afterwards.
    editor_->setParent(this);
    editor_->setGeometry(rect());
    editor_->show();
}

void RetainedEditorHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    adoptEditorIfNeeded();
}

void RetainedEditorHost::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    adoptEditorIfNeeded();
}

bool RetainedEditorHost::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        watchWindow();
    return QWidget::event(event);
}

void RetainedEditorHost::watchWindow()
{
    QWidget* top = window();
    if (top == watchedWindow_)
        return;
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    // A host that is itself the top level watches nothing.
    watchedWindow_ = top != this ? top : nullptr;
    if (watchedWindow_)
        watchedWindow_->installEventFilter(this);
}

bool RetainedEditorHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_
        && (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show
            || event->type() == QEvent::WindowStateChange))
        adoptEditorIfNeeded();
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlon
