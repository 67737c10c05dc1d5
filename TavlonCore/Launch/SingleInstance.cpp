#include "Launch/SingleInstance.h"

#include "Launch/LauncherCommandLine.h"
#include "Support/ApplicationFolders.h"
#include "Support/Log.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLockFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavlon {

namespace {

const char* const logName = "SingleInstance";

// A message larger than this is not a list of opened files; the connection is dropped.
constexpr quint32 maximumMessageSize = 16 * 1024 * 1024;
// How long the running instance gives a sender to deliver its message.
constexpr int receiveTimeoutMilliseconds = 30'000;

const QByteArray acknowledgement = QByteArrayLiteral("ok");
// Answered instead of the acknowledgement when the job of a message is refused; the reason follows.
const QByteArray refusalMark = QByteArrayLiteral("no");

bool isPrivateFolderOfUser(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 0077) == 0;
}

// The credentials of the process at the other end of a connected local socket.
std::optional<ucred> peerCredentials(qintptr descriptor)
{
    struct ucred credentials { };
    socklen_t length = sizeof credentials;
    if (descriptor < 0
        || ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials;
}

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsSameUser(qintptr descriptor)
{
    const std::optional<ucred> credentials = peerCredentials(descriptor);
    return credentials && credentials->uid == ::getuid();
}

// More URLs than any start of the application hands over; the rest of a larger message is dropped.
constexpr qsizetype maximumURLsPerMessage = 1000;
// A refusal is one line of text for the user.
constexpr qsizetype maximumRefusalSize = 4096;

const QString urlsKey = QStringLiteral("urls");
const QString jobKey = QStringLiteral("job");
const QString jobIDKey = QStringLiteral("id");
const QString jobsFolderKey = QStringLiteral("jobsFolder");

QByteArray encodeMessage(const QList<QUrl>& urls, const std::optional<SingleInstance::JobReference>& job)
{
    QJsonArray list;
    for (const QUrl& url : urls)
        list.append(QString::fromLatin1(url.toEncoded()));
    QJsonObject object { { urlsKey, list } };
    if (job)
        object.insert(jobKey, QJsonObject { { jobIDKey, job->id }, { jobsFolderKey, job->jobsFolder } });
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray message(4, '\0');
    qToBigEndian(quint32(body.size()), message.data());
    return message + body;
}

struct Message {
    QList<QUrl> urls;
    std::optional<SingleInstance::JobReference> job;
};

Message decodeMessageBody(const QByteArray& body)
{
    Message message;
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonArray list = object.value(urlsKey).toArray();
    for (const QJsonValue& value : list) {
        if (message.urls.size() == maximumURLsPerMessage) {
            qCWarning(TAVLON_LOG(logName)) << "Dropped" << list.size() - maximumURLsPerMessage
                                           << "URL(s) of a message beyond the first" << maximumURLsPerMessage;
            break;
        }
        const QUrl url = QUrl::fromEncoded(value.toString().toUtf8(), QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            message.urls.append(url);
    }
    if (const QJsonObject job = object.value(jobKey).toObject(); !job.isEmpty())
        message.job = SingleInstance::JobReference { job.value(jobIDKey).toString(), job.value(jobsFolderKey).toString() };
    return message;
}

bool meansNobodyListens(QLocalSocket::LocalSocketError error)
{
    return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
}

} // namespace

std::expected<QString, QString> SingleInstance::defaultSocketPath()
{
    QString folder;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime folder that is named but missing is made as Qt makes it (mode 0700) when the
    // application starts: the launcher and the instance it starts must pick the same socket, or
    // the launcher waits on a folder the instance never listens in.
    if (!runtime.isEmpty() && QFileInfo(runtime).isAbsolute() && !QFileInfo::exists(runtime)
        && QDir().mkpath(runtime))
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!runtime.isEmpty() && QFileInfo(runtime).isAbsolute() && isPrivateFolderOfUser(runtime)) {
        folder = runtime + QStringLiteral("/dev.hollowmere.tavlon");
    } else {
        auto temporary = ApplicationFolders::privateTemporaryDirectory();
        if (!temporary)
            return std::unexpected(temporary.error());
        folder = *temporary;
    }
    if (auto made = ApplicationFolders::ensurePrivateFolder(folder); !made)
        return std::unexpected(made.error());
    const QString path = folder + QStringLiteral("/instance.socket");
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return std::unexpected(QStringLiteral("The socket path %1 is too long").arg(path));
    return path;
}

std::expected<SingleInstance::HandOff, QString> SingleInstance::handOff(const QString& socketPath,
    const QList<QUrl>& urls, int timeoutMilliseconds, const std::optional<JobReference>& job, QString* refusal,
    qint64* listener)
{
    QDeadlineTimer deadline(timeoutMilliseconds);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMilliseconds)) {
        if (meansNobodyListens(socket.error()))
            return HandOff::noInstance;
        return std::unexpected(QStringLiteral("Could not reach the running Tavlon: %1").arg(socket.errorString()));
    }
    const std::optional<ucred> peer = peerCredentials(socket.socketDescriptor());
    if (!peer || peer->uid != ::getuid())
        return std::unexpected(QStringLiteral("The process listening on %1 is not run by this user").arg(socketPath));
    if (listener)
        *listener = peer->pid;

    // An instance that closes the connection before it acknowledges has gone away (it was quitting
    // or was killed) and took nothing: the caller may start a new one, as when nobody listens.
    const auto wentAway = [&socket] { return socket.error() == QLocalSocket::PeerClosedError; };
    socket.write(encodeMessage(urls, job));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            if (wentAway())
                return HandOff::noInstance;
            return std::unexpected(
                QStringLiteral("The running Tavlon did not take the files: %1").arg(socket.errorString()));
        }
    }
    QByteArray answer;
    while (answer.size() < acknowledgement.size()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            if (wentAway())
                return HandOff::noInstance;
            return std::unexpected(QStringLiteral("The running Tavlon did not answer"));
        }
        answer += socket.read(acknowledgement.size() - answer.size());
    }
    if (answer == refusalMark) {
        // The reason follows, up to the end of the connection.
        QByteArray reason;
        while (reason.size() < maximumRefusalSize) {
            reason += socket.read(maximumRefusalSize - reason.size());
            if (socket.state() != QLocalSocket::ConnectedState || !socket.waitForReadyRead(int(deadline.remainingTime())))
                break;
        }
        reason += socket.read(maximumRefusalSize - reason.size());
        if (refusal)
            *refusal = QString::fromUtf8(reason).trimmed();
        return HandOff::refused;
    }
    if (answer != acknowledgement)
        return std::unexpected(QStringLiteral("The running Tavlon gave an unexpected answer"));
    socket.disconnectFromServer();
    return HandOff::delivered;
}

SingleInstance::Probe SingleInstance::probe(const QString& socketPath, int timeoutMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(timeoutMilliseconds)) {
        socket.abort();
        return Probe::running;
    }
    // Anything but "nobody listens" (a full backlog, a timeout) means a process is there but busy.
    return meansNobodyListens(socket.error()) ? Probe::notRunning : Probe::running;
}

QList<QUrl> SingleInstance::urlsFromArguments(const QStringList& arguments, const QString& workingDirectory)
{
    static const QRegularExpression urlPattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    QList<QUrl> urls;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
            ++i; // the value of a "-name value" launch setting
            continue;
        }
        if (argument.isEmpty())
            continue;
        if (argument.startsWith(QLatin1Char('/'))) {
            // Cleaned as a relative path is, and as the launcher writes the paths of its tickets:
            // "/a/../b" is /b, never a ".." that the system would resolve through a link.
            urls.append(QUrl::fromLocalFile(absoluteLaunchPath(argument, workingDirectory)));
        } else if (urlPattern.match(argument).hasMatch()) {
            // A URL keeps its scheme and host in lower case whatever was written; Tavlon's own
            // links count only as written, so "TAVLON://compare?..." must not turn into one.
            const qsizetype schemeEnd = argument.indexOf(QLatin1String("://"));
            const QStringView scheme = QStringView(argument).left(schemeEnd);
            if (scheme.compare(QLatin1String("tavlon"), Qt::CaseInsensitive) == 0) {
                const QStringView rest = QStringView(argument).mid(schemeEnd + 3);
                const QStringView host = rest.left(rest.indexOf(QRegularExpression(QStringLiteral("[/?#]"))));
                if (scheme != QLatin1String("tavlon") || host.toString() != host.toString().toLower()) {
                    qCWarning(TAVLON_LOG(logName)).noquote()
                        << QStringLiteral("Refused %1: a Tavlon link is written in lower case").arg(argument);
                    continue;
                }
            }
            const QUrl url(argument, QUrl::StrictMode);
            if (url.isValid())
                urls.append(url);
            else
                qCWarning(TAVLON_LOG(logName)).noquote()
                    << QStringLiteral("Refused %1: not a valid URL (%2)").arg(argument, url.errorString());
        } else {
            urls.append(QUrl::fromLocalFile(absoluteLaunchPath(argument, workingDirectory)));
        }
    }
    return urls;
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , socketPath_(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close(); // removes the socket file
}

std::expected<SingleInstance::Role, QString> SingleInstance::claim(const QList<QUrl>& urls, int timeoutMilliseconds)
{
    if (server_)
        return Role::primary;
    // Held from the first connection attempt until this process listens, so that of several processes
    // starting together exactly one listens and the others hand over to it.
    QLockFile lock(QFileInfo(socketPath_).absolutePath() + QStringLiteral("/instance.lock"));
    if (!lock.tryLock(timeoutMilliseconds))
        return std::unexpected(QStringLiteral("Another start of Tavlon holds %1").arg(lock.fileName()));

    auto handedOff = handOff(socketPath_, urls, timeoutMilliseconds);
    if (!handedOff)
        return std::unexpected(handedOff.error());
    if (*handedOff == HandOff::delivered)
        return Role::secondary;
    if (*handedOff == HandOff::refused)
        return std::unexpected(QStringLiteral("The running Tavlon refused the files"));

    // An instance that hung up on us may still be listening (it is quitting, or hung): its socket is
    // never taken from it.
    if (probe(socketPath_, timeoutMilliseconds) == Probe::running)
        return std::unexpected(QStringLiteral("Another Tavlon is running but does not take files"));
    // What is left at the path belongs to a process that died: nobody answered on it.
    QLocalServer::removeServer(socketPath_);
    auto* server = new QLocalServer(this);
    if (!server->listen(socketPath_)) {
        const QString message = QStringLiteral("Could not listen on %1: %2").arg(socketPath_, server->errorString());
        delete server;
        return std::unexpected(message);
    }
    // The folder is already closed to others; the socket itself is too.
    QFile::setPermissions(socketPath_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    qCInfo(TAVLON_LOG(logName)).noquote() << "Listening on" << socketPath_;
    return Role::primary;
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            qCWarning(TAVLON_LOG(logName)) << "Refused a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A sender that never finishes its message does not keep the connection forever.
        QTimer::singleShot(receiveTimeoutMilliseconds, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    if (socket->property("tavlon.done").toBool())
        return;
    if (socket->bytesAvailable() < 4)
        return;
    const QByteArray header = socket->peek(4);
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    if (length > maximumMessageSize) {
        qCWarning(TAVLON_LOG(logName)) << "Dropped a message of" << length << "bytes";
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + length))
        return;
    socket->skip(4);
    const Message message = decodeMessageBody(socket->read(length));
    socket->setProperty("tavlon.done", true);
    if (message.job && handOffCheck_) {
        if (const std::optional<QString> refusal = handOffCheck_(*message.job)) {
            qCInfo(TAVLON_LOG(logName)).noquote() << "Refused job" << message.job->id << "of another start:" << *refusal;
            socket->write(refusalMark + refusal->toUtf8().left(maximumRefusalSize));
            socket->flush();
            socket->disconnectFromServer();
            return;
        }
    }
    socket->write(acknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    // A job without files asks only whether its ticket is known; it is not a start without files.
    if (message.job && message.urls.isEmpty())
        return;
    qCInfo(TAVLON_LOG(logName)) << "Received" << message.urls.size() << "URL(s) from another start";
    emit urlsReceived(message.urls);
}

} // namespace tavlon
