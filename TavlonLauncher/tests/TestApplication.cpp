// A stand-in for the Tavlon application in the launcher's integration tests. It claims the single
// instance like the application, passes the files it is given to a real job intake and answers every
// matched ticket as TAVLON_TEST_APPLICATION_ANSWER says ("merged", "aborted", "blocked": merged with a
// folder put in the way of the result first, "ending": merged as an application that is ending answers,
// after it stopped listening, "ending-silent": the same ending without an answer, anything else: never).
// Each event is appended as one JSON line to the file TAVLON_TEST_APPLICATION_LOG.
#include "Jobs/JobIntake.h"
#include "Launch/SingleInstance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>

#include <chrono>
#include <memory>

namespace {

void record(QJsonObject event)
{
    event.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    QFile log(qEnvironmentVariable("TAVLON_TEST_APPLICATION_LOG"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n'); // one write: lines never mix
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

    const QString answer = qEnvironmentVariable("TAVLON_TEST_APPLICATION_ANSWER");
    tavlon::JobIntake intake(std::chrono::milliseconds(200));
    intake.setJobHandler([&](const tavlon::JobTicket& ticket, const QList<QUrl>& urls) {
        QJsonArray roles;
        for (auto it = ticket.roles.cbegin(); it != ticket.roles.cend(); ++it)
            roles.append(it.key());
        record({ { QStringLiteral("event"), QStringLiteral("job") },
            { QStringLiteral("id"), tavlon::JobTicket::idString(ticket.id) }, { QStringLiteral("roles"), roles },
            { QStringLiteral("files"), localFiles(urls) } });
        std::optional<tavlon::JobResult::Status> status;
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
        const auto ticket = intake.ticketNamedByLauncher(job.id, job.jobsFolder);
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
    QTimer::singleShot(std::chrono::seconds(20), &app, &QCoreApplication::quit);
    return app.exec();
}
