// The bridge against a private D-Bus daemon of the test's own, with a fake notification service
// on a second connection to it: nothing reaches the desktop's session bus.
#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusVirtualObject>

#include "Review/NotificationCenterBridge.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::waitUntil;

namespace {

// A bus daemon with no service files (nothing can be activated) that ends with the test.
class PrivateBus {
public:
    // On each early return address_ stays empty, and isRunning() reads that as "no bus", so a
    // machine without the daemon skips tests instead of failing them.
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // unix:dir makes the daemon pick a socket name of its own inside the temporary folder, so
        // the full address is known only once the daemon prints it. The policy lets any client own
        // any name, which startService() needs to claim the notification name.
        const QString config = folder_.write(QStringLiteral("bus.conf"),
            QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                .arg(folder_.path())
                .toUtf8());
        // --nofork keeps the daemon as the direct child of process_, so the kill in the destructor
        // reaches it.
        process_.start(daemon, { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                   QStringLiteral("--print-address") });
        if (!process_.waitForStarted(10000))
            return;
        // If no line arrives in time, readLine() gives nothing and the bus counts as not running.
        waitUntil([this] { return process_.canReadLine(); }, 10000);
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // QtDBus keeps connections in a process-wide table by name. Without this, the next test to
        // connect as "notification-client" would be handed the old connection to a dead daemon.
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool isRunning() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name)
    {
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    tavlon::testing::TempFolder folder_;
    QProcess process_;
    QString address_;
    QStringList names_;
};

// What the desktop's notification service answers, recording every notification it is asked to show.
class FakeNotificationService : public QDBusVirtualObject {
public:
    // The fields stand in the order of the Notify arguments, because handleMessage() fills them by
    // position.
    struct Call {
        QString app;
        uint replacesID = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Call> calls;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false makes QtDBus answer the caller with an error. The size check also keeps
        // the indexes a[0] to a[7] below in range.
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8)
            return false;
        const QVariantList a = message.arguments();
        // The hints arrive as a still packed QDBusArgument, so qdbus_cast has to unpack them,
        // while the strings, numbers and string list convert directly.
        calls.append({ a[0].toString(), a[1].toUInt(), a[2].toString(), a[3].toString(), a[4].toString(),
            a[5].toStringList(), qdbus_cast<QVariantMap>(a[6]), a[7].toInt() });
        // The size is taken after the append, so the first notification gets ID 101 and the second
        // 102, numbers the tests rely on. The cast to uint gives the reply the unsigned D-Bus
        // type.
        connection.send(message.createReply(QVariant::fromValue(uint(100 + calls.size()))));
        return true;
    }
};

// Sends one of the service's signals from `connection`.
void sendSignal(QDBusConnection connection, const char* name, const QVariantList& arguments)
{
    // The signal names no destination, so it is broadcast, and the bus itself fills in the sender.
    // Which connection is passed therefore decides who the signal appears to come from.
    QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(name));
    message.setArguments(arguments);
    connection.send(message);
}

struct Fixture {
    PrivateBus bus;
    // bus must stay declared above the two connections, whose initialisers use it. Without a
    // daemon they become unconnected placeholders, so the fixture can still be built and the test
    // can skip.
    QDBusConnection client = bus.isRunning() ? bus.connect("notification-client") : QDBusConnection(QString());
    QDBusConnection service = bus.isRunning() ? bus.connect("notification-service") : QDBusConnection(QString());
    FakeNotificationService fake;

    bool startService()
    {
        // The object is registered before the name, so a client that sees the name appear already
        // finds something to answer its calls.
        return service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake)
            && service.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
};

NotificationAuthorization refreshed(NotificationCenterBridge& bridge)
{
    bool done = false;
    bridge.refreshAuthorization([&] { done = true; });
    // The answer comes asynchronously, so the state is read only after the callback has run or the
    // wait has given up.
    EXPECT_TRUE(waitUntil([&] { return done; }, 10000));
    return bridge.authorization();
}

ReviewNotification notification(std::optional<QString> path)
{
    // The ampersand and tags in the body are there to show whether the bridge escapes markup, and
    // the fixed UUID lets a test compare the session it gets back.
    return { "widgets", "2 files changed & <b>more</b>", QUuid::fromString(QStringLiteral("{0b9c59b4-59e5-4c7e-9b31-7c5d1d1a0a01}")),
        std::move(path) };
}

} // namespace

TEST(NotificationCenterBridge, WithoutAConnectionItIsUnavailableAndPostsNothing)
{
    NotificationCenterBridge bridge(std::nullopt);
    EXPECT_FALSE(bridge.isAvailable());
    EXPECT_EQ(bridge.authorization(), NotificationAuthorization::unavailable);
    // Starts as true so that only a callback with false can pass. It is checked without waiting,
    // so the answer must come before requestAuthorization() returns.
    bool granted = true;
    bridge.requestAuthorization([&](bool answer) { granted = answer; });
    EXPECT_FALSE(granted);
    bridge.post(notification(std::nullopt));
    EXPECT_TRUE(bridge.shownIDs().isEmpty());
}

TEST(NotificationCenterBridge, AuthorisedOnlyWhileTheServiceIsThere)
{
    Fixture f;
    if (!f.bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not installed";
    NotificationCenterBridge bridge(f.client);
    // Before the first refresh the bridge reports notDetermined; a refresh that finds no service
    // on the bus turns this into denied.
    EXPECT_EQ(bridge.authorization(), NotificationAuthorization::notDetermined);
    EXPECT_EQ(refreshed(bridge), NotificationAuthorization::denied);
    bridge.post(notification(std::nullopt)); // not allowed: nothing is sent
    ASSERT_TRUE(f.startService());
    EXPECT_EQ(refreshed(bridge), NotificationAuthorization::authorized);
    // Checked once the service is up, to show that the post made while denied was not sent on
    // later.
    EXPECT_TRUE(f.fake.calls.isEmpty());
}

TEST(NotificationCenterBridge, PostsAndAnswersItsOwnNotificationsOnly)
{
    Fixture f;
    if (!f.bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(f.startService());
    NotificationCenterBridge bridge(f.client);
    ASSERT_EQ(refreshed(bridge), NotificationAuthorization::authorized);
    QList<QVariantMap> responses;
    bridge.onResponse = [&](const QVariantMap& info) { responses.append(info); };

    bridge.post(notification(std::nullopt));
    bridge.post(notification(QStringLiteral("src/a.c")));
    // An ID is known only after the service has replied, so two shown IDs mean both Notify calls
    // have been recorded.
    ASSERT_TRUE(waitUntil([&] { return bridge.shownIDs().size() == 2; }, 10000));
    ASSERT_EQ(f.fake.calls.size(), 2);
    const FakeNotificationService::Call& first = f.fake.calls.at(0);
    EXPECT_EQ(first.app, "Tavlon");
    EXPECT_EQ(first.replacesID, 0u);
    EXPECT_EQ(first.summary, "widgets");
    EXPECT_EQ(first.body, "2 files changed &amp; &lt;b&gt;more&lt;/b&gt;");
    EXPECT_EQ(first.actions, (QStringList { "default", "Open" }));
    EXPECT_TRUE(first.hints.contains("desktop-entry"));
    EXPECT_EQ(first.timeout, -1);
    // Zero here too: the second notification stands beside the first instead of replacing it.
    EXPECT_EQ(f.fake.calls.at(1).replacesID, 0u);

    // A signal from another client of the bus, and one for an id we never posted: ignored.
    QDBusConnection stranger = f.bus.connect("notification-stranger");
    // 101 is a genuine ID, so the sender is the only reason to ignore this signal. The 999 below
    // is the reverse case: the right sender with an unknown ID.
    sendSignal(stranger, "ActionInvoked", { uint(101), QStringLiteral("default") });
    // A round trip from the stranger: the daemon has passed its signal on before it answers, so
    // the client reads it before anything the service sends next.
    stranger.interface()->isServiceRegistered(QStringLiteral("org.example.nothing"));
    sendSignal(f.service, "ActionInvoked", { uint(999), QStringLiteral("default") });
    // Ours, from the service's owner.
    sendSignal(f.service, "ActionInvoked", { uint(101), QStringLiteral("default") });
    ASSERT_TRUE(waitUntil([&] { return !responses.isEmpty(); }, 10000));
    sendSignal(f.service, "ActionInvoked", { uint(102), QStringLiteral("default") });
    // Waits for two or more, then asserts exactly two, so a surplus response is not hidden by the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return responses.size() >= 2; }, 10000));
    ASSERT_EQ(responses.size(), 2);
    EXPECT_EQ(responses.at(0).value("tavlon.session").toString(), "0b9c59b4-59e5-4c7e-9b31-7c5d1d1a0a01");
    EXPECT_EQ(responses.at(0).value("tavlon.path").toString(), "");
    // This also catches the stranger's signal: had it been accepted, the second response would be
    // the service's 101, whose path is empty, and not 102.
    EXPECT_EQ(responses.at(1).value("tavlon.path").toString(), "src/a.c");

    // A closed notification is forgotten.
    sendSignal(f.service, "NotificationClosed", { uint(101), uint(2) });
    // The signal is handled asynchronously, hence the wait. 102 must remain, so closing one
    // notification leaves the other known.
    EXPECT_TRUE(waitUntil([&] { return bridge.shownIDs() == QList<uint> { 102 }; }, 10000));
}
