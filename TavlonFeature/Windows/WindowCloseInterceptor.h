#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

#include "Windows/CloseRequest.h"

class QAction;
class QSettings;

namespace tavlon {

// Stands between a comparison window and its closing. Every close request of the window (the
// window manager's close button, QWidget::close(), the close shortcut) is put to
// `onCloseRequest` with its source; the window closes only when that answers true. A request
// that arrives while one is being answered (for example from the window manager while a
// confirmation alert is open) is refused.
//
// The interceptor is a child of its window and lives as long as it. Installing it records the
// window in MainWindowRegistry as the main window and, when the main window changes, schedules
// the window layout diagnostics. It also adds the close shortcut (QKeySequence::Close, Ctrl+W)
// to the window.
//
// Main thread only.
class WindowCloseInterceptor : public QObject {
    Q_OBJECT
public:
    using CloseRequest = std::function<bool(CloseRequestSource)>;

    // `defaults` hold the diagnostics flag; UserDefaults::standard() unless given.
    WindowCloseInterceptor(QWidget& window, CloseRequest onCloseRequest, QSettings* defaults = nullptr);
    ~WindowCloseInterceptor() override;

    QWidget* window() const { return window_.data(); }
    void setOnCloseRequest(CloseRequest onCloseRequest) { onCloseRequest_ = std::move(onCloseRequest); }
    bool isHandlingClose() const { return isHandlingClose_; }
    // The window's close-shortcut action.
    QAction* closeShortcutAction() const { return closeShortcut_; }

    // Asks the window to close as a request of this source. Answers whether it closed.
    bool requestClose(CloseRequestSource source);
    // Closes the window without asking `onCloseRequest` (a window whose tabs have already gone
    // elsewhere). Answers whether it closed.
    bool closeWithoutAsking();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void install(QSettings* defaults);

    QPointer<QWidget> window_;
    CloseRequest onCloseRequest_;
    QAction* closeShortcut_ = nullptr;
    CloseRequestSource pendingSource_ = CloseRequestSource::windowControl;
    bool isHandlingClose_ = false;
    bool closesWithoutAsking_ = false;
};

} // namespace tavlon
