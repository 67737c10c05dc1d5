/*
 * Asks the bus whether a notification service exists, sends it notifications, and matches the
 * signals that come back to what was sent. The method calls are asynchronous, and their replies
 * arrive through whenFinished. The id in a successful reply goes into shown_ with the
 * notification's user info, where a later action looks it up and a close removes it. Posting does
 * nothing until a refresh has found the service, so an authorization refresh or request has to
 * come first.
 */
#include "Review/NotificationCenterBridge.h"

#include <QtCore/QPointer>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtGui/QGuiApplication>

#include "Support/ApplicationIcon.h"
#include "Support/Log.h"

namespace tavlon {

namespace {

QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

QDBusMessage busCall(const char* method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), text(method));
}

// Calls `handle` with the finished call on the main thread.
void whenFinished(const QDBusPendingCall& call, QObject* context, std::function<void(const QDBusPendingCall&)> handle)
{
    // The context owns the watcher and also guards the connection, so if it is destroyed before
    // the reply, `handle` is never called.
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
        [handle = std::move(handle)](QDBusPendingCallWatcher* finished) {
            handle(*finished);
            // The watcher is still emitting its own signal here, so its deletion waits for the
            // event loop.
            finished->deleteLater();
        });
}

} // namespace

NotificationCenterBridge::NotificationCenterBridge(std::optional<QDBusConnection> connection, QObject* parent)
    : QObject(parent)
{
    if (!connection || !connection->isConnected()) {
        // connection_ stays empty on this path, and the other methods test that before they use
        // the bus.
        authorization_ = NotificationAuthorization::unavailable;
        return;
    }
    connection_ = connection;
    // Naming the service makes the bus library accept these signals only from the name's owner.
    const QString service = text(serviceName);
    const QString path = text(objectPath);
    // SLOT matches by text at run time: renaming a slot or changing its parameter types breaks the
    // connection without a compile error.
    connection_->connect(service, path, service, QStringLiteral("ActionInvoked"), this,
        SLOT(actionInvoked(uint, QString)));
    connection_->connect(service, path, service, QStringLiteral("NotificationClosed"), this,
        SLOT(notificationClosed(uint, uint)));
}

NotificationCenterBridge::~NotificationCenterBridge() = default;

NotificationCenterBridge& NotificationCenterBridge::shared()
{
    // The bridge is not deleted, so the reference stays valid until the process ends.
    static NotificationCenterBridge* bridge = [] {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        return new NotificationCenterBridge(bus.isConnected() ? std::optional(bus) : std::nullopt);
    }();
    return *bridge;
}

void NotificationCenterBridge::setAuthorization(NotificationAuthorization authorization)
{
    authorization_ = authorization;
}

void NotificationCenterBridge::refreshAuthorization(std::function<void()> done)
{
    if (!connection_) {
        if (done)
            done();
        return;
    }
    // Owned now, or started by the bus on the first call: either way a notification can be shown.
    QDBusMessage owned = busCall("NameHasOwner");
    owned << text(serviceName);
    QPointer<NotificationCenterBridge> weak(this);
    whenFinished(connection_->asyncCall(owned), this, [weak, done](const QDBusPendingCall& call) {
        if (!weak)
            return;
        const QDBusPendingReply<bool> reply(call);
        // An error reply and a plain "no owner" both fall through to the second question, whether
        // the bus could start the service.
        if (reply.isValid() && reply.value()) {
            weak->setAuthorization(NotificationAuthorization::authorized);
            if (done)
                done();
            return;
        }
        whenFinished(weak->connection_->asyncCall(busCall("ListActivatableNames")), weak,
            [weak, done](const QDBusPendingCall& listed) {
                const QDBusPendingReply<QStringList> names(listed);
                // A failed listing counts as not activatable, so the state becomes denied rather
                // than staying undetermined.
                const bool activatable = names.isValid() && names.value().contains(text(serviceName));
                weak->setAuthorization(
                    activatable ? NotificationAuthorization::authorized : NotificationAuthorization::denied);
                if (done)
                    done();
            });
    });
}

void NotificationCenterBridge::requestAuthorization(std::function<void(bool granted)> done)
{
    if (!connection_) {
        if (done)
            done(false);
        return;
    }
    QPointer<NotificationCenterBridge> weak(this);
    refreshAuthorization([weak, done] {
        // The answer is the state the refresh has just stored; it is false if the bridge is gone
        // by then.
        if (done)
            done(weak && weak->authorization_ == NotificationAuthorization::authorized);
    });
}

QVariantMap NotificationCenterBridge::userInfo(const ReviewNotification& notification)
{
    return { { text(sessionKey), notification.sessionID.toString(QUuid::WithoutBraces) },
        { text(pathKey), notification.path.value_or(QString()) } };
}

void NotificationCenterBridge::post(const ReviewNotification& notification)
{
    if (!connection_ || authorization_ != NotificationAuthorization::authorized)
        return;
    const QString service = text(serviceName);
    // Notify takes its arguments in a fixed order. The id 0 asks for a new notification instead of
    // replacing one, the actions alternate key and label, and -1 leaves the time on screen to the
    // server.
    QDBusMessage notify = QDBusMessage::createMethodCall(service, text(objectPath), service, QStringLiteral("Notify"));
    const QVariantMap hints { { QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName() } };
    // Servers that read markup in the body must see the text as text.
    notify << QStringLiteral("Tavlon") << uint(0) << text(applicationIconName) << notification.title
           << notification.body.toHtmlEscaped() << QStringList { QStringLiteral("default"), QStringLiteral("Open") }
           << hints << int(-1);
    // Built before the call because `notification` is a reference that may no longer be valid when
    // the reply arrives.
    const QVariantMap info = userInfo(notification);
    QPointer<NotificationCenterBridge> weak(this);
    whenFinished(connection_->asyncCall(notify), this, [weak, info](const QDBusPendingCall& call) {
        const QDBusPendingReply<uint> reply(call);
        if (!reply.isValid()) {
            qCWarning(TAVLON_LOG("Notifications")).noquote()
                << QStringLiteral("The notification could not be shown: %1").arg(reply.error().message());
            return;
        }
        // The service chooses the id, so the entry can be made only once the reply is here.
        if (weak)
            weak->shown_.insert(reply.value(), info);
    });
}

void NotificationCenterBridge::actionInvoked(uint id, const QString& action)
{
    const auto found = shown_.constFind(id);
    // The service also reports on other applications' notifications, whose ids are not in shown_.
    // "default" is the key that post sends with the label "Open".
    if (found == shown_.cend() || action != QLatin1String("default"))
        return;
    if (onResponse)
        onResponse(found.value());
}

void NotificationCenterBridge::notificationClosed(uint id, uint /*reason*/)
{
    // Removing an id that is not held does nothing, so closings of other applications'
    // notifications need no test.
    shown_.remove(id);
}

} // namespace tavlon
