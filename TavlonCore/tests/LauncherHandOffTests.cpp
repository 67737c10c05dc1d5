/*
 * Checks how a start of the program finds a running instance through a local socket and gives it
 * URLs, and where that socket lives. A SingleInstance that claims the path becomes primary and
 * serves in the test's own thread; the hand-offs to it block, so they run in a second thread while
 * waitUntil keeps the events going. Where an instance must be dead, quitting or mute, raw POSIX
 * sockets play its part. Other tests cover the job check that can refuse a hand-off, limits on
 * messages, and the folder chosen from the environment.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtNetwork/QLocalSocket>

#include <cstring>
#include <future>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Launch/SingleInstance.h"
#include "Support/ApplicationFolders.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;

namespace {

// Hands `urls` over from another thread while this one runs the listening instance's event loop.
std::expected<SingleInstance::HandOff, QString> handOffWhileServing(const QString& socketPath, const QList<QUrl>& urls)
{
    // launch::async forces a real thread; a deferred task would not start until get, and the wait
    // below would not see it become ready. The hand-off is given 3000 ms and the wait 4000, so the
    // hand-off can run into its own limit first.
    auto pending = std::async(std::launch::async, [&] { return SingleInstance::handOff(socketPath, urls, 3000); });
    waitUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 4000);
    return pending.get();
}

// A socket file whose process is gone: bound, then closed without removing it.
void leaveDeadSocket(const QString& path)
{
    // Binding creates the file and closing the descriptor leaves it there. There was no listen
    // call, and no process holds the socket any more, so connecting to it is refused.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The structure was zeroed, so the copied bytes are followed by a zero as long as the path is
    // shorter than sun_path; tests have to keep the path that short.
    std::memcpy(address.sun_path, native.constData(), native.size());
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(descriptor);
}

mode_t modeOf(const QString& path)
{
    // lstat looks at the path itself and does not follow a link. Should it fail, the zeroed
    // structure gives mode 0, which matches none of the modes the tests expect.
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// Sets a variable until the end of the scope and then puts the earlier state back. The old value
// is read in the initialiser list, before the body overwrites it, and wasSet_ tells a variable
// that was empty from one that did not exist.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name)
        , wasSet_(qEnvironmentVariableIsSet(name))
        , previous_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment() { wasSet_ ? qputenv(name_, previous_) : qunsetenv(name_); }

private:
    // The pointer is kept and not the text, so the name must outlive the object; string literals
    // do.
    const char* name_;
    bool wasSet_;
    QByteArray previous_;
};

TEST(LauncherHandOff, RunningInstanceReceivesHandedOverURLsUnchanged)
{
    TempFolder folder;
    const QString socketPath = folder.filePath(QStringLiteral("instance.socket"));
    SingleInstance instance(socketPath);
    ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
    EXPECT_TRUE(instance.isListening());
    EXPECT_EQ(modeOf(socketPath), 0600u);

    QList<QList<QUrl>> received;
    QObject::connect(&instance, &SingleInstance::urlsReceived, [&](const QList<QUrl>& urls) { received.append(urls); });
    // The paths hold quotes, a literal "%41" and letters outside ASCII, and the link an encoded
    // query, so a step that encodes or decodes once too often would show up as a difference.
    const QList<QUrl> urls = {
        QUrl::fromLocalFile(QStringLiteral("/a b/quote\"and'apostrophe")),
        QUrl::fromLocalFile(QStringLiteral("/x/%41&b=c")),
        QUrl::fromLocalFile(QStringLiteral("/x/Grüße ñ 日本")),
        QUrl(QStringLiteral("tavlon://compare?a=%2Fx%20y&b=/z")),
    };
    EXPECT_EQ(handOffWhileServing(socketPath, urls), SingleInstance::HandOff::delivered);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first(), urls);
    EXPECT_EQ(received.first().at(1).toLocalFile(), QStringLiteral("/x/%41&b=c"));

    // A liveness probe sends nothing and delivers nothing.
    EXPECT_EQ(SingleInstance::probe(socketPath), SingleInstance::Probe::running);
    // The probe returns before this thread has run its events, so the instance has to be given its
    // turn here; without it the unchanged count would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 1);

    // A second process claiming the same socket hands over instead of listening.
    auto second = std::async(std::launch::async, [&] {
        SingleInstance other(socketPath);
        return other.claim({ QUrl::fromLocalFile(QStringLiteral("/second")) }, 3000);
    });
    waitUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 4000);
    EXPECT_EQ(second.get(), SingleInstance::Role::secondary);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.last(), QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/second")) });
}

TEST(LauncherHandOff, SocketLeftByADeadProcessMeansNoInstanceAndIsReplaced)
{
    TempFolder folder;
    const QString socketPath = folder.filePath(QStringLiteral("instance.socket"));
    EXPECT_EQ(SingleInstance::probe(socketPath), SingleInstance::Probe::notRunning);
    EXPECT_EQ(SingleInstance::handOff(socketPath, {}), SingleInstance::HandOff::noInstance);

    // So far there was no file at all; now there is one that nobody listens on. Both must look the
    // same to a caller.
    leaveDeadSocket(socketPath);
    ASSERT_TRUE(QFileInfo::exists(socketPath));
    EXPECT_EQ(SingleInstance::probe(socketPath), SingleInstance::Probe::notRunning);
    EXPECT_EQ(SingleInstance::handOff(socketPath, {}), SingleInstance::HandOff::noInstance);

    {
        // claim has to get the dead file out of the way, since bind fails on a path that exists.
        // The inner block ends the instance before the last check.
        SingleInstance instance(socketPath);
        ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
        EXPECT_EQ(SingleInstance::probe(socketPath), SingleInstance::Probe::running);
    }
    // An instance that ends normally takes its socket with it.
    EXPECT_FALSE(QFileInfo::exists(socketPath));
}

TEST(LauncherHandOff, AnInstanceThatHangsUpWithoutAnsweringCountsAsGone)
{
    // A quitting (or killed) instance may still accept the connection and then close it: nothing
    // was taken, so the launcher may start a new instance instead of failing.
    TempFolder folder;
    const QString socketPath = folder.filePath(QStringLiteral("instance.socket"));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, native.constData(), native.size());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the thread and the hand-off, so the connection goes through. A
    // refused connection would give noInstance as well and hide what is tested here.
    ASSERT_EQ(::listen(listening, 1), 0);
    std::thread hangUp([listening] {
        const int connection = ::accept(listening, nullptr, nullptr);
        ::close(connection);
    });
    EXPECT_EQ(SingleInstance::handOff(socketPath, { QUrl::fromLocalFile(QStringLiteral("/a")) }, 3000),
        SingleInstance::HandOff::noInstance);
    hangUp.join();
    ::close(listening);
}

TEST(LauncherHandOff, ASecondStartNeverTakesTheSocketOfAnInstanceThatStillListens)
{
    // An instance that is quitting (or hangs) accepts connections and answers none: a second start
    // must report that and end, not listen in its place as a second full instance.
    TempFolder folder;
    const QString socketPath = folder.filePath(QStringLiteral("instance.socket"));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, native.constData(), native.size());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The thread below takes one connection and drops it. Later ones stay in the queue, for which
    // 4 leaves room, so the probe at the end still reaches a listener.
    ASSERT_EQ(::listen(listening, 4), 0);
    std::thread hangUp([listening] { ::close(::accept(listening, nullptr, nullptr)); });

    SingleInstance second(socketPath);
    // The hand-off by itself counts as noInstance, as the test above shows, but that must not be
    // enough for claim to take the socket: it returns an error and neither role.
    const auto role = second.claim({ QUrl::fromLocalFile(QStringLiteral("/a")) }, 3000);
    hangUp.join();
    ASSERT_FALSE(role.has_value());
    EXPECT_EQ(role.error(), QStringLiteral("Another Tavlon is running but does not take files"));
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(QFileInfo::exists(socketPath));
    EXPECT_EQ(SingleInstance::probe(socketPath), SingleInstance::Probe::running);
    ::close(listening);
}

TEST(LauncherHandOff, AJobIsRefusedWithAReasonOrOnlyAskedAbout)
{
    TempFolder folder;
    const QString socketPath = folder.filePath(QStringLiteral("instance.socket"));
    SingleInstance instance(socketPath);
    ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
    QList<SingleInstance::JobReference> asked;
    // The check returns nothing to let a hand-off through, or a text that goes back to the sender
    // as the reason. It records each job it is asked about, so the test can count the questions.
    instance.setHandOffCheck([&asked](const SingleInstance::JobReference& job) -> std::optional<QString> {
        asked.append(job);
        if (job.id == QLatin1String("refused"))
            return QStringLiteral("Not here: ask elsewhere.");
        return std::nullopt;
    });
    QList<QList<QUrl>> received;
    QObject::connect(&instance, &SingleInstance::urlsReceived, [&](const QList<QUrl>& urls) { received.append(urls); });
    const auto send = [&](const QList<QUrl>& urls, const QString& id, QString* refusal) {
        // The thread works on copies, but the copied pointer still leads to the caller's string.
        // That string is read after get has returned, when the thread is done with it.
        auto pending = std::async(std::launch::async, [=] {
            return SingleInstance::handOff(socketPath, urls, 3000, SingleInstance::JobReference { id, "/jobs" }, refusal);
        });
        waitUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
        return pending.get();
    };

    QString refusal;
    EXPECT_EQ(send({ QUrl::fromLocalFile(QStringLiteral("/a")) }, QStringLiteral("refused"), &refusal),
        SingleInstance::HandOff::refused);
    EXPECT_EQ(refusal, QStringLiteral("Not here: ask elsewhere."));
    // Without URLs the message is a question about the job: delivered then means that the check
    // did not object.
    EXPECT_EQ(send({}, QStringLiteral("known"), &refusal), SingleInstance::HandOff::delivered);
    EXPECT_TRUE(received.isEmpty()); // neither the refused files nor the question reach the application
    EXPECT_EQ(send({ QUrl::fromLocalFile(QStringLiteral("/b")) }, QStringLiteral("known"), &refusal),
        SingleInstance::HandOff::delivered);
    EXPECT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.first(), QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/b")) });
    // One question for the refused job, one for the empty message and one for /b: the check is
    // asked once per hand-off.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.first(), (SingleInstance::JobReference { QStringLiteral("refused"), QStringLiteral("/jobs") }));

    // However many URLs one message carries, only the first thousand are taken.
    QList<QUrl> many;
    for (int i = 0; i < 20'000; ++i)
        many.append(QUrl::fromLocalFile(QStringLiteral("/many/%1").arg(i)));
    EXPECT_EQ(send(many, QStringLiteral("known"), &refusal), SingleInstance::HandOff::delivered);
    EXPECT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.last().size(), 1000);
}

TEST(LauncherHandOff, RunningInstanceDropsAnOversizedMessage)
{
    TempFolder folder;
    const QString socketPath = folder.filePath(QStringLiteral("instance.socket"));
    SingleInstance instance(socketPath);
    ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
    int deliveries = 0;
    QObject::connect(&instance, &SingleInstance::urlsReceived, [&] { ++deliveries; });

    QLocalSocket socket;
    socket.connectToServer(socketPath);
    ASSERT_TRUE(socket.waitForConnected(1000));
    // The bytes are written straight to the socket, so that the test sets the start of the message
    // itself. The length is given as 6: four 0xff bytes, then the two braces.
    socket.write(QByteArray("\xff\xff\xff\xff{}", 6));
    socket.flush();
    // Both ends live in this thread, so the wait has to run the events for the instance to read
    // and hang up and for the client to notice it. The count is checked after that.
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10000));
    EXPECT_EQ(deliveries, 0);
}

TEST(LauncherHandOff, SocketLivesInAPrivateFolderOfTheUser)
{
    TempFolder folder;
    const QString runtime = folder.filePath(QStringLiteral("run"));
    const QString shared = folder.filePath(QStringLiteral("shared"));
    const QString temporary = folder.filePath(QStringLiteral("tmp"));
    QDir().mkdir(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkdir(shared);
    // Others are given read and enter rights explicitly, since what mkdir grants depends on the
    // umask.
    QFile::setPermissions(shared, QFile::permissions(shared) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QDir().mkdir(temporary);
    // The fallback goes by TMPDIR, so it is pointed into the test folder. Being declared after the
    // folder, it is restored before the folder goes away.
    const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(temporary));

    {
        const ScopedEnvironment xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const auto path = SingleInstance::defaultSocketPath();
        ASSERT_TRUE(path.has_value()) << path.error().toStdString();
        EXPECT_EQ(*path, runtime + QStringLiteral("/dev.hollowmere.tavlon/instance.socket"));
        EXPECT_EQ(modeOf(QFileInfo(*path).absolutePath()), 0700u);
    }
    {
        // A runtime folder that is named but missing is made, private, as the application's start
        // makes it: the launcher that starts the application looks for its socket there too.
        const QString missing = folder.filePath(QStringLiteral("missing/run"));
        // Two levels are missing here, so the parent has to be made as well.
        const ScopedEnvironment xdg("XDG_RUNTIME_DIR", QFile::encodeName(missing));
        const auto path = SingleInstance::defaultSocketPath();
        ASSERT_TRUE(path.has_value()) << path.error().toStdString();
        EXPECT_EQ(*path, missing + QStringLiteral("/dev.hollowmere.tavlon/instance.socket"));
        EXPECT_EQ(modeOf(missing), 0700u);
    }
    {
        // A runtime folder others can enter is not used.
        const ScopedEnvironment xdg("XDG_RUNTIME_DIR", QFile::encodeName(shared));
        const auto path = SingleInstance::defaultSocketPath();
        ASSERT_TRUE(path.has_value()) << path.error().toStdString();
        // The socket sits directly in the private temporary folder here, without the subfolder
        // that is added under a runtime folder.
        EXPECT_EQ(*path, *ApplicationFolders::privateTemporaryDirectory() + QStringLiteral("/instance.socket"));
        EXPECT_TRUE(path->startsWith(temporary));
        EXPECT_EQ(modeOf(QFileInfo(*path).absolutePath()), 0700u);
    }
}

} // namespace
