#pragma once

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "Windows/ComparisonWindow.h"

namespace tavlon {

class ComparisonWindows;
class SessionStore;

// One comparison window of the registry: its id (the value its window is opened with), its own
// session store and, while it is shown, the window. Made and wired only by ComparisonWindows.
class ComparisonWorkspace : public std::enable_shared_from_this<ComparisonWorkspace> {
public:
    const QUuid& id() const { return id_; }
    // The window's tabs, sessions, recents and history.
    SessionStore& store() const { return *store_; }
    // The window that shows the workspace; null until one is bound and after it closes.
    ComparisonWindow* window() const { return window_.data(); }

    // Run once with the window when a window presented without raising has appeared; the
    // application shell sets it to send the new window back and return the focus.
    std::function<void(ComparisonWindow&)> onPresentedWithoutFocus;
    // Absent: no presentation is pending. Present: a window was asked for and has not appeared
    // yet; the value says whether it is to come up raised.
    std::optional<bool> presentationRaises;
    // Where the window's top-left corner goes when it appears (screen coordinates), once.
    std::optional<QPointF> pendingTopLeft;

    ComparisonWorkspace(const ComparisonWorkspace&) = delete;
    ComparisonWorkspace& operator=(const ComparisonWorkspace&) = delete;
    ~ComparisonWorkspace();

private:
    friend class ComparisonWindows;
    // Stores are deleted later, so that nothing still running inside a store's call finds it gone.
    struct DeleteLater {
        void operator()(SessionStore* store) const;
    };

    ComparisonWorkspace(const QUuid& id, SessionStore& store, std::unique_ptr<SessionStore, DeleteLater> owned);

    QUuid id_;
    std::unique_ptr<SessionStore, DeleteLater> ownedStore_; // null for a store owned elsewhere
    SessionStore* store_;
    QPointer<ComparisonWindow> window_;
};

} // namespace tavlon
