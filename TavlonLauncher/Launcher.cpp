#include "Launcher.h"

#include "Jobs/JobTicket.h"
#include "Launch/SingleInstance.h"
#include "Support/AtomicFile.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <cstdio>
#include <optional>

namespace tavlon {

namespace {

// Variables with which git pins its own repository for the tools it runs. The application outlives this
// one job and works on many repositories, so it must not inherit them.
const QStringList repositoryPinningVariables = {
    QStringLiteral("GIT_DIR"),
    QStringLiteral("GIT_WORK_TREE"),
    QStringLiteral("GIT_INDEX_FILE"),
    QStringLiteral("GIT_PREFIX"),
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

std::expected<void, QString> ensureJobsDirectory(const QString& path)
{
    if (QFileInfo(path).isDir())
        return {};
    // Tickets name the files a user compares: the folder is private to the user.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
        && !QFileInfo(path).isDir())
        return std::unexpected(QStringLiteral("Could not create the jobs folder %1").arg(path));
    return {};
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

std::optional<qint64> startApplication(const QString& applicationPath, const QList<QUrl>& urls, QString& error)
{
    if (!QFileInfo(applicationPath).isExecutable()) {
        error = QStringLiteral("Tavlon was not found at %1").arg(applicationPath);
        return std::nullopt;
    }
    QStringList arguments { QStringLiteral("--") };
    for (const QUrl& url : urls)
        arguments.append(url.toLocalFile());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : repositoryPinningVariables)
        environment.remove(name);

    QProcess process;
    process.setProgram(applicationPath);
    process.setArguments(arguments);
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

    if (auto made = ensureJobsDirectory(environment.jobsDirectory); !made)
        return fail(made.error());
    const QDir jobs(environment.jobsDirectory);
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
        if (auto written = writeFileAtomically(*patchCopy, *bytes); !written)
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
    // Complete on disk before any path is handed over: "<ID>.json.tmp", then renamed.
    if (auto written = writeFileAtomically(ticketPath, ticket.encode()); !written) {
        discardJob();
        return fail(written.error());
    }

    QList<QUrl> urls;
    for (const auto& entry : request.paths)
        urls.append(QUrl::fromLocalFile(entry.first));
    if (patchCopy)
        urls.append(QUrl::fromLocalFile(*patchCopy));

    auto handedOff = SingleInstance::handOff(environment.socketPath, urls);
    if (!handedOff) {
        discardJob();
        return fail(handedOff.error());
    }
    std::optional<qint64> startedPid;
    if (*handedOff == SingleInstance::HandOff::noInstance) {
        QString error;
        startedPid = startApplication(environment.applicationPath, urls, error);
        if (!startedPid) {
            discardJob();
            return fail(error);
        }
    }
    if (!ticket.wait)
        return exitMerged;

    QElapsedTimer sinceStart;
    sinceStart.start();
    auto applicationIsAlive = [&] {
        if (SingleInstance::probe(environment.socketPath) == SingleInstance::Probe::running)
            return true;
        // A process just started may not listen yet; it counts while it runs, for a while.
        return startedPid && sinceStart.elapsed() < environment.startupAllowance.count()
            && processIsRunning(*startedPid);
    };
    // The result appears only complete (written under a temporary name, then renamed).
    auto takeResult = [&]() -> std::optional<int> {
        QFile file(resultPath);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        file.close();
        QFile::remove(resultPath);
        const auto result = JobResult::decode(bytes);
        if (!result)
            return fail(QStringLiteral("Tavlon's answer could not be read: %1").arg(result.error().description()));
        return result->status == JobResult::Status::merged ? int(exitMerged) : int(exitAborted);
    };

    QElapsedTimer sinceProbe;
    sinceProbe.start();
    for (;;) {
        if (auto exit = takeResult())
            return *exit;
        if (sinceProbe.elapsed() >= environment.livenessInterval.count()) {
            if (!applicationIsAlive()) {
                // It may have answered just before it ended.
                if (auto exit = takeResult())
                    return *exit;
                discardJob();
                return fail(QStringLiteral("Tavlon quit without answering the job"));
            }
            sinceProbe.restart();
        }
        QThread::msleep(environment.resultPollInterval.count());
    }
}

} // namespace tavlon
