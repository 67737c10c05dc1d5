#include "Support/ProcessRunner.h"
#include "Support/ProcessStart.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

namespace tavlon {

namespace {

// The request's program, arguments, folder and environment, on a process not yet started.
void configure(QProcess& process, const ProcessRequest& request)
{
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.workingDirectory.isEmpty())
        process.setWorkingDirectory(request.workingDirectory);
    if (!request.environment.isEmpty() || !request.removedEnvironment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : request.removedEnvironment)
            environment.remove(name);
        for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
    }
}

} // namespace

std::unique_ptr<QProcess> startProcess(const ProcessRequest& request)
{
    auto process = std::make_unique<QProcess>();
    configure(*process, request);
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(-1))
        return nullptr;
    return process;
}

ProcessResult SystemProcessRunner::run(const ProcessRequest& request, const CancelFlag& cancel)
{
    ProcessResult result;
    QProcess process;
    configure(process, request);
    if (!request.standardInput)
        process.setStandardInputFile(QProcess::nullDevice());

    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        result.standardError = QStringLiteral("Could not start %1: %2").arg(request.program, process.errorString());
        return result;
    }
    if (request.standardInput) {
        process.write(*request.standardInput);
        process.closeWriteChannel();
    }

    // Read as we go so that a chatty child never blocks on a full pipe; poll for cancellation.
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    QByteArray errors;
    bool stopped = false;
    QString stopReason;
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(50);
        output += process.readAllStandardOutput();
        errors += process.readAllStandardError();
        if (cancel && cancel->load()) {
            stopped = true;
            stopReason = QStringLiteral("%1 was cancelled").arg(request.program);
        } else if (request.timeoutMilliseconds >= 0 && clock.elapsed() > request.timeoutMilliseconds) {
            stopped = true;
            stopReason = QStringLiteral("%1 timed out").arg(request.program);
        }
        if (stopped) {
            process.kill();
            process.waitForFinished(-1);
            break;
        }
    }
    output += process.readAllStandardOutput();
    errors += process.readAllStandardError();

    result.standardOutput = output;
    result.standardError = QString::fromUtf8(errors);
    if (stopped) {
        result.exitStatus = -1;
        result.standardError = stopReason;
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.exitStatus = -1;
        result.standardError += QStringLiteral("%1 crashed").arg(request.program);
    } else {
        result.exitStatus = process.exitCode();
    }
    return result;
}

ProcessRunner& SystemProcessRunner::shared()
{
    static SystemProcessRunner runner;
    return runner;
}

} // namespace tavlon
