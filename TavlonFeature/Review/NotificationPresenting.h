#pragma once

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace tavlon {

// Whether the desktop shows this application's notifications.
enum class NotificationAuthorization {
    notDetermined, // not read yet
    authorized,
    denied,
    unavailable, // the process cannot reach a notification service at all
};

// One notification about a watched review.
struct ReviewNotification {
    QString title;
    QString body;
    QUuid sessionID;               // the review's session
    std::optional<QString> path;   // the repository-relative path to select when it is opened

    bool operator==(const ReviewNotification&) const = default;
};

// What a repository change is about, as the notification switches tell them apart.
enum class RepositoryChangeKind { files, commit, operation };

// The door to the desktop's notifications: what the review notifier posts through and what the
// notifications pane reads. The asynchronous operations call their `done` on the main thread,
// possibly before they return. Main thread only.
class NotificationPresenting {
public:
    virtual ~NotificationPresenting() = default;
    // The last known state; reading it never asks the desktop.
    virtual NotificationAuthorization authorization() const = 0;
    // Reads the current state into `authorization()`.
    virtual void refreshAuthorization(std::function<void()> done = {}) = 0;
    // Asks for permission where the desktop has a prompt, then refreshes; answers whether it is
    // granted.
    virtual void requestAuthorization(std::function<void(bool granted)> done = {}) = 0;
    // Shows the notification now when allowed; otherwise does nothing.
    virtual void post(const ReviewNotification& notification) = 0;
};

} // namespace tavlon
