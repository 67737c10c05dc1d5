#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointF>

namespace tavlon {

// The part of a comparison window that the window registry (ComparisonWindows) drives. The
// real window is a QMainWindow that owns one of these as a child object, so the registry
// holds it weakly (QPointer) and forgets it when the window is destroyed; tests use fake
// windows.
//
// The window reports to the registry itself: ComparisonWindows::windowDidAttach once it shows
// its workspace, windowDidBecomeKey whenever it becomes the active window, and windowDidClose
// when it closes.
class ComparisonWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Shown on screen, even when other windows cover it.
    virtual bool isVisible() const = 0;
    // The application's active (key) window.
    virtual bool isKeyWindow() const = 0;
    // Restores the window when it is minimised.
    virtual void deminiaturize() = 0;
    // Brings the window to the front and makes it the active window.
    virtual void makeKeyAndOrderFront() = 0;
    // Closes the window without asking the close confirmations.
    virtual void close() = 0;
    // Moves the window so that its top-left corner lies at the point (screen coordinates).
    virtual void setFrameTopLeftPoint(const QPointF& point) = 0;
};

} // namespace tavlon
