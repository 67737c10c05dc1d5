#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QUuid>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

#include "Sessions/SessionStore.h"
#include "Windows/TabStripModel.h"

namespace tavlon {

class ComparisonWindows;

// Every tab strip on screen, by the identity of its window's session store: the strip's view,
// the store and its tabs' extents. Tab drags find their drop targets in other windows here.
// Entries die with their view or store and are swept at the next registration.
//
// It also keeps the order of the registered strips' windows, front first, from their
// activations: the most recently activated window counts as the frontmost.
//
// Main thread only.
class TabStripRegistry : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QPointer<QWidget> view;
        QPointer<SessionStore> store;
        QList<TabBounds> tabs; // sorted by minX, in the strip's row (which starts at its left edge)
    };
    struct Target {
        SessionStore* store = nullptr;
        qsizetype index = 0;
        bool operator==(const Target&) const = default;
    };

    static TabStripRegistry& shared();

    // (Re)points the store's entry at the view, keeping its tab extents; drops dead entries.
    void registerStrip(QWidget* view, SessionStore* store);
    // Replaces the tab extents of the store's entry; does nothing without an entry.
    void setTabs(const SessionStore* store, const QList<TabBounds>& tabs);
    const Entry* entry(const SessionStore* store) const;

    // The strip's rectangle on screen; none without a live view in a visible window.
    std::optional<QRectF> screenFrame(const SessionStore* store) const;
    // The frontmost strip other than the source's whose band holds the point, and the insertion
    // index there.
    std::optional<Target> dropTarget(const SessionStore* excluding, const QPointF& point) const;

    // Moves the window to the front of the window order (done on every activation of a
    // registered strip's window).
    void bringToFront(QWidget* window);
    // The position in the window order; the largest value for a window not in it.
    qint64 windowOrder(const QWidget* window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHash<const SessionStore*, Entry> entries_;
    QList<QPointer<QWidget>> order_;
};

// The floating preview of a torn-off tab: its icon and title on a rounded plate, following the
// pointer and letting every click through.
class TabDragPreview : public QWidget {
    Q_OBJECT
public:
    TabDragPreview(const QString& title, const QString& icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString icon_;
};

// The one tab drag in progress, application-wide: the dragged tab and its store, the window
// that follows the pointer when the tab is its window's only one, whether the tab is torn out
// of its strip, the preview and the strip the tab would be dropped into. Tab strips call it on
// every movement of a drag and at its end. Positions are global (screen) coordinates.
//
// Main thread only. Observers hear dropTargetChanged() when the drop target really changes.
class TabDrag : public QObject {
    Q_OBJECT
public:
    using DropTarget = TabStripRegistry::Target;

    static TabDrag& shared();

    const std::optional<DropTarget>& dropTarget() const { return dropTarget_; }
    void setDropTarget(const std::optional<DropTarget>& target);
    const std::optional<QUuid>& tabID() const { return tabID_; }
    SessionStore* source() const { return source_.data(); }
    QWidget* movingWindow() const { return movingWindow_.data(); }
    QPointF windowOffset() const { return windowOffset_; }
    bool isTorn() const { return isTorn_; }
    TabDragPreview* preview() const { return preview_.data(); }

    // Starts a drag of the tab (resetting any earlier one). The only tab of a window that the
    // registry shows arms the window move.
    void begin(const QUuid& tabID, SessionStore& source, const QPointF& point, ComparisonWindows& windows);
    // One pointer movement of a drag of the tab. Answers true when the pointer is inside the
    // source strip's band, where the strip reorders its tabs; false when the drag moved the
    // window or tore the tab off.
    bool move(const QUuid& tabID, const QString& title, const QString& icon, SessionStore& source, const QPointF& point,
        ComparisonWindows& windows);
    // Shows the preview with its top-left corner 24 points left of and 12 points above the
    // point; the first title and icon stay for the whole drag.
    void showPreview(const QString& title, const QString& icon, const QPointF& point);
    // The drop: into the strip under the point (found afresh), else, for a torn tab that did not
    // move its window, a new window whose top-left corner lies 80 points left of and 44 points
    // above the point. Always ends with reset().
    void end(const QPointF& point);
    void reset();

signals:
    void dropTargetChanged();

private:
    std::optional<DropTarget> dropTarget_;
    std::optional<QUuid> tabID_;
    QPointer<SessionStore> source_;
    QPointer<ComparisonWindows> windows_;
    QPointer<QWidget> movingWindow_;
    QPointF windowOffset_;
    bool isTorn_ = false;
    QPointer<TabDragPreview> preview_;
};

} // namespace tavlon
