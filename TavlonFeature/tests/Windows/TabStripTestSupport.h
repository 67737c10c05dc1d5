#pragma once

// Windows holding a real tab strip, offscreen, for the strip's interaction tests, and helpers
// that send mouse events the way a user's pointer would.

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

#include "Windows/ComparisonWindows.h"
#include "Windows/TabStrip.h"
#include "Windows/TabTearOff.h"
#include "WindowsTestSupport.h"

namespace tavlon::testing {

// The registry's view of a StripWindow.
class StripWindowBinding : public ComparisonWindow {
public:
    StripWindowBinding(QWidget& window, ComparisonWindows& registry, ComparisonWorkspace& workspace)
        : ComparisonWindow(&window)
        , window_(window)
        , registry_(registry)
        , workspace_(workspace)
    {
    }
    bool isVisible() const override { return window_.isVisible(); }
    bool isKeyWindow() const override { return window_.isActiveWindow(); }
    void deminiaturize() override { }
    void makeKeyAndOrderFront() override
    {
        window_.show();
        window_.raise();
    }
    void close() override
    {
        window_.hide();
        registry_.windowDidClose(workspace_, this);
    }
    void setFrameTopLeftPoint(const QPointF& point) override { window_.move(point.toPoint()); }

private:
    QWidget& window_;
    ComparisonWindows& registry_;
    ComparisonWorkspace& workspace_;
};

// A top-level window whose only content is the tab strip of a workspace.
class StripWindow : public QWidget {
public:
    StripWindow(ComparisonWindows& registry, ComparisonWorkspace& workspace, QSettings& defaults, QPoint position)
        : strip(new TabStrip(workspace.store(), registry, this))
        , binding(new StripWindowBinding(*this, registry, workspace))
    {
        strip->setDefaults(&defaults);
        strip->onClose = [this](const QUuid& id) { closed.append(id); };
        strip->onCloseMany = [this](const QList<QUuid>& ids) { closedMany.append(ids); };
        strip->onNewTab = [this] { ++newTabs; };
        setGeometry(QRect(position, QSize(800, 120)));
        strip->setGeometry(0, 0, 800, TabStrip::stripHeight);
    }

    TabStrip* strip;
    StripWindowBinding* binding;
    QList<QUuid> closed;
    QList<QList<QUuid>> closedMany;
    int newTabs = 0;
};

// Sends one mouse event to the widget with the pointer at a global position.
inline void sendMouse(
    QWidget* widget, QEvent::Type type, const QPointF& global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF local = widget->mapFromGlobal(global);
    const QPointF inWindow = widget->window()->mapFromGlobal(global);
    QMouseEvent event(type, local, inWindow, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Press at the start, moves along the way (in steps), release at the end: a drag as the pointer
// does it, every event going to the pressed widget.
inline void dragAlong(QWidget* widget, const QList<QPointF>& points)
{
    sendMouse(widget, QEvent::MouseButtonPress, points.first(), Qt::LeftButton, Qt::LeftButton);
    for (qsizetype i = 1; i < points.size(); ++i)
        sendMouse(widget, QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, points.last(), Qt::LeftButton, Qt::NoButton);
}

inline void click(QWidget* widget, const QPointF& global, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonPress, global, button, button);
    sendMouse(widget, QEvent::MouseButtonRelease, global, button, Qt::NoButton);
}

inline void doubleClick(QWidget* widget, const QPointF& global)
{
    click(widget, global);
    sendMouse(widget, QEvent::MouseButtonDblClick, global, Qt::LeftButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton);
}

// A registry whose windows are StripWindows: presenting a workspace without a window opens one.
class StripWindowsFixture {
public:
    StripWindowsFixture()
    {
        registry.setPresentAction([this](const QUuid& id, bool) {
            openWindow(*registry.workspace(id), QPoint(100 + 40 * int(windows.size()), 500));
        });
    }
    ~StripWindowsFixture()
    {
        TabDrag::shared().reset();
        windows.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    StripWindow& openWindow(ComparisonWorkspace& workspace, QPoint position)
    {
        windows.push_back(std::make_unique<StripWindow>(registry, workspace, *fixture.defaults, position));
        StripWindow& window = *windows.back();
        window.show();
        registry.windowDidAttach(workspace, *window.binding);
        QCoreApplication::sendPostedEvents();
        return window;
    }
    StripWindow* windowOf(const SessionStore& store) const
    {
        for (const auto& window : windows) {
            if (&window->strip->store() == &store)
                return window.get();
        }
        return nullptr;
    }
    static QList<QUuid> tabIDs(const SessionStore& store)
    {
        QList<QUuid> ids;
        for (const SessionTab& tab : store.tabs())
            ids.append(tab.id);
        return ids;
    }
    // The global position of a point of a tab's cell.
    static QPointF onTab(const TabStrip& strip, const QUuid& tabID, double x = 60)
    {
        return QPointF(strip.cell(tabID)->mapToGlobal(QPoint(int(x), 15)));
    }

    WindowsFixture fixture;
    std::unique_ptr<SessionStore> firstStore = fixture.makeStore();
    ComparisonWindows registry { *firstStore, fixture.settings };
    std::vector<std::unique_ptr<StripWindow>> windows;
};

} // namespace tavlon::testing
