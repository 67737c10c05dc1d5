#include "Launcher.h"

#include "Jobs/JobTicket.h"
#include "Jobs/JobsFolder.h"
#include "Launch/SingleInstance.h"
#include "Support/AtomicFile.h"
#include "Support/PrivateFiles.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QThread>

#include <cstdio>
#include <optional>

namespace tavlon {

namespace {

// What git sets for the tools it runs (the repository it works in, its own configuration given on the
// command line, the diff driver's counters) pins the application to this one job; the application
// outlives the job and works on many repositories. Every "GIT_" variable is taken out except these,
// which say who the user is and how git should reach remotes and its configuration.
const QStringList keptGitVariables = {
    QStringLiteral("GIT_AUTHOR_NAME"),
    QStringLiteral("GIT_AUTHOR_EMAIL"),
    QStringLiteral("GIT_COMMITTER_NAME"),
    QStringLiteral("GIT_COMMITTER_EMAIL"),
    QStringLiteral("GIT_CONFIG_GLOBAL"),
    QStringLiteral("GIT_CONFIG_SYSTEM"),
    QStringLiteral("GIT_CONFIG_NOSYSTEM"),
    QStringLiteral("GIT_SSH"),
    QStringLiteral("GIT_SSH_COMMAND"),
    QStringLiteral("GIT_ASKPASS"),
};

// Whether a process with this id exists and is not a zombie waiting to be reaped.
bool processIsRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // "pid (name) S ...": the state follows the last ")", since the name may hold anything.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

std::expected<QByteArray, QString> readPatch(const QString& source)
{
    const bool fromStandardInput = source == QLatin1String("-");
    const QString name = fromStandardInput ? QStringLiteral("standard input") : source;
    QFile file;
    bool opened = false;
    if (fromStandardInput) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(source);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        return std::unexpected(QStringLiteral("Could not read %1: %2").arg(name, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(QStringLiteral("Could not read %1: %2").arg(name, file.errorString()));
    return bytes;
}

} // namespace

QProcessEnvironment applicationEnvironment(const QProcessEnvironment& inherited)
{
    QProcessEnvironment environment = inherited;
    for (const QString& name : inherited.keys()) {
        if (name.startsWith(QLatin1String("GIT_")) && !keptGitVariables.contains(name))
            environment.remove(name);
    }
    return environment;
}

namespace {

// Starts the application with no files: the job is handed to it over its socket once it listens, as
// to an application that was already running, so that it can refuse the job.
std::optional<qint64> startApplication(const QString& applicationPath, QString& error)
{
    if (!QFileInfo(applicationPath).isExecutable()) {
        error = QStringLiteral("Tavlon was not found at %1").arg(applicationPath);
        return std::nullopt;
    }
    QProcess process;
    process.setProgram(applicationPath);
    process.setArguments({});
    QProcessEnvironment environment = applicationEnvironment(QProcessEnvironment::systemEnvironment());
    environment.insert(QString::fromLatin1(SingleInstance::startedForJobVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::homePath());
    // The application outlives the launcher: it must not hold the pipes of whoever started the launcher
    // (git waits for them to close).
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        error = QStringLiteral("Could not start %1: %2").arg(applicationPath, process.errorString());
        return std::nullopt;
    }
    return pid;
}

} // namespace

int runLaunch(const LaunchRequest& request, const LauncherEnvironment& environment, QTextStream& errors)
{
    auto fail = [&](const QString& message) {
        errors << "tavlon: " << message << Qt::endl;
        return int(exitFailed);
    };

    const auto jobsFolder = ensureJobsFolder(environment.jobsDirectory);
    if (!jobsFolder)
        return fail(jobsFolder.error());
    const QDir jobs(*jobsFolder);
    const QUuid id = QUuid::createUuid();

    // A patch is copied into a file of the launcher's own, because the application deletes the patch
    // file once it has read it. The ".tmp" name lets the application's clean-up remove it should the
    // job never run.
    std::optional<QString> patchCopy;
    if (request.patchSource) {
        auto bytes = readPatch(*request.patchSource);
        if (!bytes)
            return fail(bytes.error());
        patchCopy = jobs.filePath(JobTicket::idString(id) + QStringLiteral(".patch.tmp"));
        if (auto written = writeNewPrivateFile(*patchCopy, *bytes); !written)
            return fail(written.error());
    }

    const JobTicket ticket = request.ticket(id, QDateTime::currentDateTimeUtc(), patchCopy);
    const QString ticketPath = jobs.filePath(JobTicket::ticketFileName(id));
    const QString resultPath = jobs.filePath(JobTicket::resultFileName(id));
    auto discardJob = [&] {
        QFile::remove(ticketPath);
        if (patchCopy)
            QFile::remove(*patchCopy);
    };
    // Complete on disk before any path is handed over: written under a temporary name, then renamed.
    if (auto written = writeFileAtomically(ticketPath, ticket.encode()); !written) {
        discardJob();
        return fail(written.error());
    }

    QList<QUrl> urls;
    for (const auto& entry : request.paths)
        urls.append(QUrl::fromLocalFile(entry.first));
    if (patchCopy)
        urls.append(QUrl::fromLocalFile(*patchCopy));
    const SingleInstance::JobReference job { JobTicket::idString(id), *jobsFolder };

    // The job goes to a running application; when none runs, one is started and gets the job once it
    // listens. A start that ends, or does not listen within the allowance, has failed.
    QString refusal;
    // The process that took the job: the one listening, or the one started for it.
    qint64 applicationPid = 0;
    auto handedOff = SingleInstance::handOff(environment.socketPath, urls, 10'000, job, &refusal, &applicationPid);
    std::optional<qint64> startedPid;
    if (handedOff && *handedOff == SingleInstance::HandOff::noInstance) {
        QString error;
        startedPid = startApplication(environment.applicationPath, error);
        if (!startedPid) {
            discardJob();
            return fail(error);
        }
        QElapsedTimer sinceStart;
        sinceStart.start();
        for (;;) {
            handedOff = SingleInstance::handOff(environment.socketPath, urls, 10'000, job, &refusal, &applicationPid);
            if (!handedOff || *handedOff != SingleInstance::HandOff::noInstance)
                break;
            if (sinceStart.elapsed() >= environment.startupAllowance.count() || !processIsRunning(*startedPid)) {
                discardJob();
                return fail(QStringLiteral("Tavlon was started but did not take the job"));
            }
            QThread::msleep(environment.resultPollInterval.count());
        }
    }
    if (!handedOff) {
        discardJob();
        return fail(handedOff.error());
    }
    if (*handedOff == SingleInstance::HandOff::refused) {
        discardJob();
        return fail(refusal);
    }
    if (!ticket.wait)
        return exitMerged;
    if (applicationPid <= 0 && startedPid)
        applicationPid = *startedPid;

    // The result appears only complete (written under a temporary name, then renamed).
    auto takeResult = [&]() -> std::optional<int> {
        if (!QFileInfo(resultPath).isFile())
            return std::nullopt;
        const auto bytes = readRegularFile(resultPath, JobTicket::maximumFileSize);
        QFile::remove(resultPath);
        // The job is over once it is answered: the ticket goes now, not whenever the application gets
        // round to it, so a caller that looks at the jobs folder after we exit finds nothing left.
        discardJob();
        if (!bytes)
            return fail(QStringLiteral("Tavlon's answer could not be read: %1").arg(bytes.error()));
        const auto result = JobResult::decode(*bytes);
        if (!result)
            return fail(QStringLiteral("Tavlon's answer could not be read: %1").arg(result.error().description()));
        return result->status == JobResult::Status::merged ? int(exitMerged) : int(exitAborted);
    };

    QElapsedTimer sinceProbe;
    sinceProbe.start();
    // Set once the application stopped taking connections while its process went on: it is ending, and
    // answers its jobs on the way out (a save it waits for may come first), after it may have let a
    // probe go unanswered.
    std::optional<QElapsedTimer> endingSince;
    const auto quitWithoutAnswer = [&] {
        if (auto exit = takeResult())
            return *exit;
        discardJob();
        return fail(QStringLiteral("Tavlon quit without answering the job"));
    };
    for (;;) {
        if (auto exit = takeResult())
            return *exit;
        if (endingSince
            && (!processIsRunning(applicationPid) || endingSince->elapsed() >= environment.endingAllowance.count()))
            return quitWithoutAnswer();
        if (sinceProbe.elapsed() >= environment.livenessInterval.count()) {
            sinceProbe.restart();
            // The application writes the result before it removes the ticket: a ticket gone without a
            // result means the answer could not be written.
            if (!QFileInfo::exists(ticketPath)) {
                if (auto exit = takeResult())
                    return *exit;
                discardJob();
                return fail(QStringLiteral("Tavlon could not deliver its answer to this job"));
            }
            // An ending application takes no connections any more: its process is watched instead.
            if (endingSince)
                continue;
            // Whether the application still knows the job; one too busy to answer counts as alive.
            qint64 listener = 0;
            const auto known = SingleInstance::handOff(environment.socketPath, {}, 2'000, job, &refusal, &listener);
            // Another process listens where the one that took the job did. The new one never had the
            // job, yet finds its ticket and calls it known for as long as the file stays, so its word
            // does not count: the job is with the process that took it. That one was killed (the wait
            // ends), or it stopped listening as it ends and a new instance was started meanwhile (it
            // may answer still, as an ending application does).
            if (listener > 0 && applicationPid > 0 && listener != applicationPid) {
                if (!processIsRunning(applicationPid))
                    return quitWithoutAnswer();
                endingSince.emplace();
                endingSince->start();
                continue;
            }
            if (listener > 0)
                applicationPid = listener;
            if (known && *known != SingleInstance::HandOff::delivered) {
                // It may have answered just before.
                if (auto exit = takeResult())
                    return *exit;
                if (*known == SingleInstance::HandOff::refused) {
                    discardJob();
                    return fail(refusal);
                }
                // Gone from its socket, but its process goes on: it is ending and may answer still.
                if (applicationPid > 0 && processIsRunning(applicationPid)) {
                    endingSince.emplace();
                    endingSince->start();
                } else {
                    return quitWithoutAnswer();
                }
            }
        }
        QThread::msleep(environment.resultPollInterval.count());
    }
}

} // namespace tavlon
