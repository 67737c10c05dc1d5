#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <expected>
#include <functional>
#include <optional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace tavlon {

// Keeps Tavlon to one running process per user. The running application listens on a local socket in
// a folder private to the user; a second start of the application, and the `tavlon` launcher, hand the
// files and links they were given to it there instead of opening a window of their own.
//
// The exchange: the sender connects, writes one message (a 4-byte big-endian length, then a JSON object
// {"urls": [fully encoded URL strings], "job"?: {"id", "jobsFolder"}}) and waits for the two bytes
// "ok", or "no" followed by the reason its job was refused (then nothing was taken). The `tavlon`
// launcher names its job so that the application can tell it when it cannot serve it (its jobs are in
// another folder, the ticket is unknown, the job's kind is not available); a message with a job and no
// URLs only asks whether the job is still known. A connection that closes without a message is a
// liveness probe and is dropped silently. Both ends check that the peer runs as the same user. At most
// 1000 URLs of one message are taken.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary, // this process now listens and receives the URLs of later starts
        secondary, // another process was running and has taken the URLs
    };

    enum class HandOff {
        delivered, // a running instance has taken the URLs
        noInstance, // nothing listens on the socket (no socket, or one left by a process that died)
        refused, // a running instance refused the message's job, and took nothing
    };

    // Set by the `tavlon` launcher on the application it starts for a job (which it then hands over
    // the socket): that start was asked to open something, as a start with files is.
    static constexpr const char* startedForJobVariable = "TAVLON_STARTED_FOR_JOB";

    // The ticket a launcher's message is about: its id ("<ID>" of "<ID>.json") and the jobs folder the
    // launcher wrote it to.
    struct JobReference {
        QString id;
        QString jobsFolder;
        bool operator==(const JobReference&) const = default;
    };
    // Asked about the job of every message that names one: the reason to refuse it, or nothing.
    using HandOffCheck = std::function<std::optional<QString>(const JobReference&)>;

    enum class Probe {
        running, // the socket accepts connections (or is too busy to answer at once)
        notRunning, // no socket, or nothing listens on it
    };

    // The socket: "dev.hollowmere.tavlon/instance.socket" in $XDG_RUNTIME_DIR when that is a folder of
    // this user closed to others, else in ApplicationFolders' private temporary folder. The folder is
    // created with mode 0700.
    static std::expected<QString, QString> defaultSocketPath();

    // Hands `urls` (with the job they belong to, if any) to the instance listening on `socketPath`.
    // Fails when one listens but does not take them within `timeoutMilliseconds`, or runs as another
    // user. A refusal puts its reason in `refusal`. Once connected, `listener` gets the id of the process
    // that listens (it stays valid for a peer that then hangs up without answering).
    static std::expected<HandOff, QString> handOff(const QString& socketPath, const QList<QUrl>& urls,
        int timeoutMilliseconds = 10'000, const std::optional<JobReference>& job = std::nullopt,
        QString* refusal = nullptr, qint64* listener = nullptr);

    // Whether an instance listens on `socketPath`, without sending anything.
    static Probe probe(const QString& socketPath, int timeoutMilliseconds = 2'000);

    // The files and links among an application's arguments (without the program name): absolute paths
    // and URLs with a scheme as given, other paths made absolute against `workingDirectory`. "-name
    // value" pairs are launch settings and are skipped; every argument after "--" is a path or URL.
    static QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& workingDirectory);

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Hands `urls` to a running instance (secondary), or, when none runs, starts listening (primary); the
    // caller then handles `urls` itself. A lock file beside the socket makes processes that start at the
    // same moment agree on one primary. Needs the application object.
    std::expected<Role, QString> claim(const QList<QUrl>& urls, int timeoutMilliseconds = 10'000);

    bool isListening() const;
    void setHandOffCheck(HandOffCheck check) { handOffCheck_ = std::move(check); }
    const QString& socketPath() const { return socketPath_; }

signals:
    // URLs handed over by a later start, in the order they were given.
    void urlsReceived(const QList<QUrl>& urls);

private:
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QString socketPath_;
    QLocalServer* server_ = nullptr;
    HandOffCheck handOffCheck_;
};

} // namespace tavlon
