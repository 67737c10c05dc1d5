/*
 * Filters the window's close events and lets one through only when the callback agrees.
 * requestClose() notes the source and calls close(), which delivers the event to eventFilter()
 * before it returns; the filter takes the noted source and asks the callback. A close that nobody
 * announced counts as a window control.
 */
#include "Windows/WindowCloseInterceptor.h"

#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeySequence>
#include <QtWidgets/QWidget>

#include "Windows/MainWindowRegistry.h"
#include "Windows/WindowLayoutDiagnostics.h"

namespace tavlon {

WindowCloseInterceptor::WindowCloseInterceptor(QWidget& window, CloseRequest onCloseRequest, QSettings* defaults)
    : QObject(&window)
    , window_(&window)
    , onCloseRequest_(std::move(onCloseRequest))
{
    closeShortcut_ = new QAction(QStringLiteral("Close"), this);
    closeShortcut_->setShortcuts(QKeySequence::Close);
    closeShortcut_->setShortcutContext(Qt::WindowShortcut);
    connect(closeShortcut_, &QAction::triggered, this, [this] { requestClose(CloseRequestSource::closeShortcut); });
    window.addAction(closeShortcut_);
    install(defaults);
}

WindowCloseInterceptor::~WindowCloseInterceptor()
{
    if (window_)
        window_->removeEventFilter(this);
}

void WindowCloseInterceptor::install(QSettings* defaults)
{
    MainWindowRegistry& registry = MainWindowRegistry::shared();
    // Compared before setMain() below, which would make the two equal and the dump would never be
    // scheduled.
    if (registry.main() != window_.data())
        WindowLayoutDiagnostics::scheduleDump(window_.data(), defaults);
    registry.setMain(window_.data());
    window_->installEventFilter(this);
}

bool WindowCloseInterceptor::requestClose(CloseRequestSource source)
{
    if (!window_)
        return false;
    // Restored afterwards, so a nested request that was refused before its source was taken leaves
    // no trace.
    const CloseRequestSource previous = pendingSource_;
    pendingSource_ = source;
    const bool closed = window_->close();
    pendingSource_ = previous;
    return closed;
}

bool WindowCloseInterceptor::closeWithoutAsking()
{
    if (!window_)
        return false;
    closesWithoutAsking_ = true;
    const bool closed = window_->close();
    closesWithoutAsking_ = false;
    return closed;
}

bool WindowCloseInterceptor::eventFilter(QObject* watched, QEvent* event)
{
    // This test comes before the one for a request in progress, so closeWithoutAsking() also gets
    // through while the callback is still answering.
    if (watched != window_.data() || event->type() != QEvent::Close || closesWithoutAsking_)
        return QObject::eventFilter(watched, event);

    if (isHandlingClose_) {
        event->ignore();
        return true;
    }
    // The source belongs to this request only: a close that arrives while it is answered (from
    // an alert's event loop) is refused above, and anything later is a window control again.
    const CloseRequestSource source = pendingSource_;
    pendingSource_ = CloseRequestSource::windowControl;
    isHandlingClose_ = true;
    const QPointer<WindowCloseInterceptor> self(this);
    // Without a callback the window may close.
    const bool mayClose = !onCloseRequest_ || onCloseRequest_(source);
    if (!self) // destroyed with its window while the request was answered
        return true;
    isHandlingClose_ = false;
    if (!mayClose) {
        event->ignore();
        return true;
    }
    event->accept();
    // The event goes on to the window, whose own closeEvent() still runs.
    return false;
}

} // namespace tavlon
