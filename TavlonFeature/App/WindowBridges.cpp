#include "App/WindowBridges.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include "App/SettingsWindow.h"
#include "Windows/ComparisonWindows.h"

namespace tavlon {

void WindowOpenerBridge::install(ComparisonWindows& registry, WindowFactory factory)
{
    registry.setPresentAction([&registry, factory = std::move(factory)](const QUuid& workspaceID, bool raise) {
        present(registry, factory, workspaceID, raise);
    });
}

void WindowOpenerBridge::present(
    ComparisonWindows& registry, const WindowFactory& factory, const QUuid& workspaceID, bool raise)
{
    if (!raise) {
        // The registry runs this once the new window has appeared.
        const QPointer<QWidget> previouslyActive = QApplication::activeWindow();
        registry.workspace(workspaceID)->onPresentedWithoutFocus = [previouslyActive](ComparisonWindow& window) {
            if (auto* widget = qobject_cast<QWidget*>(window.parent()))
                widget->lower();
            // Another application cannot be brought back from here; our own window can.
            if (previouslyActive && previouslyActive->isVisible()) {
                previouslyActive->raise();
                previouslyActive->activateWindow();
            }
        };
    }
    if (factory)
        factory(workspaceID, raise);
}

void SettingsOpenerBridge::install(SettingsNavigator& navigator, WindowFactory factory)
{
    navigator.openAction = [factory = std::move(factory), window = QPointer<SettingsWindow>()]() mutable {
        if (!window && factory)
            window = factory();
        if (window)
            window->present();
    };
}

AboutPresenter::AboutPresenter(Factory factory)
    : factory_(std::move(factory))
{
}

AboutPresenter::~AboutPresenter() = default;

void AboutPresenter::show()
{
    const bool first = !window_;
    if (first && factory_)
        window_ = factory_();
    if (!window_)
        return;
    if (first) {
        window_->adjustSize();
        // Sized to its content, centred on the screen when first shown.
        window_->setFixedSize(window_->sizeHint().expandedTo(window_->minimumSizeHint()));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace tavlon
