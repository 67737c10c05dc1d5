// A stand-in for the Tavlon application in the launcher's integration tests. It claims the single
// instance like the application, passes the files it is given to a real job intake and answers every
// matched ticket as TAVLON_TEST_APPLICATION_ANSWER says ("merged", "aborted", "blocked": merged with a
// folder put in the way of the result first, "ending": merged as an application that is ending answers,
// after it stopped listening, "ending-silent": the same ending without an answer, "scripted": a merge is
// saved as LOCAL followed by REMOTE and answered merged, unless LOCAL holds the line "#abort", when the
// output is left alone and the merge answered aborted, every other job answered merged, "vanish": ends
// at once, before it listens, anything else: never). Each event is appended as one JSON line to the file
// TAVLON_TEST_APPLICATION_LOG; a job's event carries what each of its paths held when it came.
// It quits by itself after TAVLON_TEST_APPLICATION_LIFETIME seconds (20 when not set).
#include "Jobs/JobIntake.h"
#include "Launch/SingleInstance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>

#include <chrono>
#include <memory>

#include <cerrno>
#include <sys/stat.h>

namespace {

void record(QJsonObject event)
{
    event.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    QFile log(qEnvironmentVariable("TAVLON_TEST_APPLICATION_LOG"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n'); // one write: lines never mix
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a job's path held: a file's bytes, or every file under a folder (links followed, as a
// comparison reads them) by its path relative to the folder; base64, since the bytes may be anything.
QJsonObject contentsOf(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        QJsonObject tree;
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            tree.insert(QDir(path).relativeFilePath(file), QString::fromLatin1(bytesOf(file).toBase64()));
        }
        return { { QStringLiteral("tree"), tree } };
    }
    if (!info.exists())
        return { { QStringLiteral("missing"), true } };
    return { { QStringLiteral("bytes"), QString::fromLatin1(bytesOf(path).toBase64()) } };
}

// As the application refuses at the hand-off an existing path that is neither a regular file nor a
// folder (a device, a FIFO: a read would block or never end).
bool isOpenableItem(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

QJsonArray localFiles(const QList<QUrl>& urls)
{
    QJsonArray files;
    for (const QUrl& url : urls)
        files.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString answer = qEnvironmentVariable("TAVLON_TEST_APPLICATION_ANSWER");
    if (answer == QLatin1String("vanish")) {
        record({ { QStringLiteral("event"), QStringLiteral("vanished") } });
        return 3;
    }
    const QList<QUrl> opened = tavlon::SingleInstance::urlsFromArguments(app.arguments().mid(1), QDir::currentPath());

    const auto socketPath = tavlon::SingleInstance::defaultSocketPath();
    if (!socketPath) {
        record({ { QStringLiteral("event"), QStringLiteral("error") },
            { QStringLiteral("message"), socketPath.error() } });
        return 3;
    }
    auto instance = std::make_unique<tavlon::SingleInstance>(*socketPath);
    const auto role = instance->claim(opened);
    if (!role) {
        record({ { QStringLiteral("event"), QStringLiteral("error") }, { QStringLiteral("message"), role.error() } });
        return 3;
    }
    if (*role == tavlon::SingleInstance::Role::secondary) {
        record({ { QStringLiteral("event"), QStringLiteral("handedOff") },
            { QStringLiteral("files"), localFiles(opened) } });
        return 0;
    }
    record({ { QStringLiteral("event"), QStringLiteral("primary") }, { QStringLiteral("files"), localFiles(opened) },
        { QStringLiteral("inheritsGitRepository"),
            qEnvironmentVariableIsSet("GIT_DIR") || qEnvironmentVariableIsSet("GIT_WORK_TREE") },
        { QStringLiteral("inheritsGitTooling"),
            qEnvironmentVariableIsSet("GIT_CONFIG_PARAMETERS") || qEnvironmentVariableIsSet("GIT_EXTERNAL_DIFF")
                || qEnvironmentVariableIsSet("GIT_PREFIX") || qEnvironmentVariableIsSet("GIT_DIFF_PATH_TOTAL") },
        { QStringLiteral("keepsGitIdentity"), qEnvironmentVariableIsSet("GIT_AUTHOR_NAME") },
        { QStringLiteral("startedForJob"), qEnvironmentVariableIsSet(tavlon::SingleInstance::startedForJobVariable) } });

    tavlon::JobIntake intake(std::chrono::milliseconds(200));
    intake.setJobHandler([&](const tavlon::JobTicket& ticket, const QList<QUrl>& urls) {
        QJsonArray roles;
        QJsonObject held;
        for (auto it = ticket.roles.cbegin(); it != ticket.roles.cend(); ++it) {
            roles.append(it.key());
            QJsonObject contents = contentsOf(it.key());
            contents.insert(QStringLiteral("path"), it.key());
            held.insert(tavlon::JobTicket::toString(it.value()), contents);
        }
        record({ { QStringLiteral("event"), QStringLiteral("job") },
            { QStringLiteral("id"), tavlon::JobTicket::idString(ticket.id) }, { QStringLiteral("roles"), roles },
            { QStringLiteral("files"), localFiles(urls) }, { QStringLiteral("held"), held },
            { QStringLiteral("mode"), tavlon::JobTicket::toString(ticket.mode) } });
        std::optional<tavlon::JobResult::Status> status;
        if (answer == QLatin1String("scripted")) {
            if (ticket.mode != tavlon::JobTicket::Mode::merge)
                return std::optional(tavlon::JobResult::Status::merged);
            const QByteArray local = bytesOf(*ticket.path(tavlon::JobTicket::Role::local));
            if (local.startsWith("#abort\n") || local.contains("\n#abort\n"))
                return std::optional(tavlon::JobResult::Status::aborted);
            QFile output(*ticket.path(tavlon::JobTicket::Role::output));
            if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return std::optional(tavlon::JobResult::Status::aborted);
            output.write(local + bytesOf(*ticket.path(tavlon::JobTicket::Role::remote)));
            output.close();
            return std::optional(tavlon::JobResult::Status::merged);
        }
        if (answer == QLatin1String("blocked")) {
            // Something in the way of the result: the answer cannot be written.
            QDir().mkpath(QDir(intake.jobsDirectory()).filePath(tavlon::JobTicket::resultFileName(ticket.id)));
            status = tavlon::JobResult::Status::merged;
        } else if (answer == QLatin1String("merged"))
            status = tavlon::JobResult::Status::merged;
        else if (answer == QLatin1String("aborted"))
            status = tavlon::JobResult::Status::aborted;
        else if (answer.startsWith(QLatin1String("ending"))) {
            // As the application ends: it stops listening first, and its process goes on for a while
            // (a save it waits for, its background work) before it answers, or ends without answering.
            QTimer::singleShot(0, &app, [&instance] {
                instance.reset();
                record({ { QStringLiteral("event"), QStringLiteral("stoppedListening") } });
            });
            const bool answers = answer == QLatin1String("ending");
            QTimer::singleShot(std::chrono::seconds(3), &app, [&intake, &app, ticket, answers] {
                if (answers)
                    intake.writeResult(ticket, tavlon::JobResult::Status::merged);
                app.quit();
            });
        }
        return status;
    });
    intake.setUnmatchedHandler([](const QList<QUrl>& urls) {
        record({ { QStringLiteral("event"), QStringLiteral("unmatched") },
            { QStringLiteral("files"), localFiles(urls) } });
    });
    // As the application does: a job it cannot find in its own jobs folder is refused.
    instance->setHandOffCheck([&intake](const tavlon::SingleInstance::JobReference& job) -> std::optional<QString> {
        auto ticket = intake.ticketNamedByLauncher(job.id, job.jobsFolder);
        if (ticket) {
            std::optional<QString> refusal;
            for (auto role = ticket->roles.cbegin(); role != ticket->roles.cend(); ++role) {
                if (!isOpenableItem(role.key()))
                    refusal = QStringLiteral("%1 is not a regular file or folder.").arg(role.key());
            }
            if (refusal)
                ticket = std::unexpected(*refusal);
        }
        if (ticket)
            return std::nullopt;
        record({ { QStringLiteral("event"), QStringLiteral("refused") }, { QStringLiteral("id"), job.id },
            { QStringLiteral("message"), ticket.error() } });
        return ticket.error();
    });
    QObject::connect(instance.get(), &tavlon::SingleInstance::urlsReceived, &intake, [&intake](const QList<QUrl>& urls) {
        record(
            { { QStringLiteral("event"), QStringLiteral("received") }, { QStringLiteral("files"), localFiles(urls) } });
        intake.parkURLs(urls);
    });
    intake.parkURLs(opened);
    intake.activate();

    // Never outlive a test run, whatever happens to the test.
    bool hasLifetime = false;
    const int lifetime = qEnvironmentVariableIntValue("TAVLON_TEST_APPLICATION_LIFETIME", &hasLifetime);
    QTimer::singleShot(std::chrono::seconds(hasLifetime ? lifetime : 20), &app, &QCoreApplication::quit);
    return app.exec();
}
