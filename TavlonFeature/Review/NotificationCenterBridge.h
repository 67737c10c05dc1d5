#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>

#include <functional>
#include <optional>

#include "Review/NotificationPresenting.h"

namespace tavlon {

// The application's presenter: the desktop's notification service (org.freedesktop.Notifications)
// on the D-Bus connection it is given. Authorised while the service's name is owned or can be
// activated on that bus, denied otherwise; unavailable without a connection. A desktop has no
// per-application prompt, so asking for permission only reads the state again.
//
// A posted notification offers its default action; when the user opens it, `onResponse` gets the
// notification's user info {"tavlon.session": the session's UUID text, "tavlon.path": the path or
// ""}. Signals are taken only from the service's owner and only for ids this bridge posted (any
// client of the bus can send signals). Main thread only.
class NotificationCenterBridge : public QObject, public NotificationPresenting {
    Q_OBJECT
public:
    static constexpr const char* sessionKey = "tavlon.session";
    static constexpr const char* pathKey = "tavlon.path";
    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";

    // Without a connected connection the bridge is unavailable.
    explicit NotificationCenterBridge(std::optional<QDBusConnection> connection, QObject* parent = nullptr);
    ~NotificationCenterBridge() override;

    // The application's bridge on the session bus, made on first use.
    static NotificationCenterBridge& shared();

    bool isAvailable() const { return connection_.has_value(); }
    NotificationAuthorization authorization() const override { return authorization_; }
    void refreshAuthorization(std::function<void()> done = {}) override;
    void requestAuthorization(std::function<void(bool granted)> done = {}) override;
    void post(const ReviewNotification& notification) override;

    // The user opened one of our notifications; set by the application to its delegate.
    std::function<void(const QVariantMap& userInfo)> onResponse;

    // The ids the service gave the notifications that are still shown.
    QList<uint> shownIDs() const { return shown_.keys(); }

    // The user info a notification carries.
    static QVariantMap userInfo(const ReviewNotification& notification);

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void setAuthorization(NotificationAuthorization authorization);

    std::optional<QDBusConnection> connection_;
    NotificationAuthorization authorization_ = NotificationAuthorization::notDetermined;
    QHash<uint, QVariantMap> shown_;
};

} // namespace tavlon
