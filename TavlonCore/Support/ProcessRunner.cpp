/*
 * Starts child processes with QProcess, either handing back a running one or running one to its
 * end and collecting its output. Both ways share configure, so program, arguments, folder and
 * environment are set alike. The run path feeds standard input, then loops in waits of up to 50
 * ms, draining both pipes and checking for cancellation, timeout and too much output. Any of the
 * three kills the child and discards its standard output, leaving the reason in standardError.
 */
#include "Support/ProcessRunner.h"
#include "Support/ProcessStart.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLocale>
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
    // With neither list given, the child simply inherits this process's environment; removals run
    // before insertions, so a name in both ends up with the new value.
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
    // -1 waits without a time limit; on failure the unique_ptr destroys the process object and the
    // caller gets null.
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
        // Closing signals end of input once the written bytes are through; a child that reads to
        // the end would otherwise keep waiting.
        process.closeWriteChannel();
    }

    // Read as we go so that a chatty child never blocks on a full pipe, taking no more than the
    // limits allow; poll for cancellation. Each wait ends as soon as standard output brings
    // something (a pipe's worth at most), so output never runs far past its limit unread.
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    QByteArray errors;
    bool outputClosed = false;
    // After standard output closes, waitForReadyRead returns at once, so the loop would spin while
    // the child lives on; this flag switches it to waiting for the exit.
    QObject::connect(&process, &QProcess::readChannelFinished, [&outputClosed] { outputClosed = true; });
    const auto drain = [&] {
        output += process.readAllStandardOutput();
        const QByteArray more = process.readAllStandardError();
        // Error text past the limit is still read, so the pipe keeps moving, but dropped; the
        // amount kept never exceeds processErrorLimit.
        errors += more.left(qMax<qint64>(0, processErrorLimit - errors.size()));
    };
    const auto overLimit = [&] { return request.outputLimit >= 0 && output.size() > request.outputLimit; };
    const auto overLimitReason = [&] {
        return QStringLiteral("%1 printed more than %2 and was stopped")
            .arg(request.program,
                QLocale::c().formattedDataSize(request.outputLimit, 0, QLocale::DataSizeTraditionalFormat));
    };
    bool stopped = false;
    QString stopReason;
    while (process.state() != QProcess::NotRunning) {
        if (outputClosed)
            process.waitForFinished(50);
        else
            process.waitForReadyRead(50);
        drain();
        // The order decides the reason given when several apply: cancellation, then timeout, then
        // output size.
        if (cancel && cancel->load()) {
            stopped = true;
            stopReason = QStringLiteral("%1 was cancelled").arg(request.program);
        } else if (request.timeoutMilliseconds >= 0 && clock.elapsed() > request.timeoutMilliseconds) {
            stopped = true;
            stopReason = QStringLiteral("%1 timed out").arg(request.program);
        } else if (overLimit()) {
            stopped = true;
            stopReason = overLimitReason();
        }
        if (stopped) {
            output.clear();
            process.kill();
            process.waitForFinished(-1);
            break;
        }
    }
    // The child may have ended before the loop ran at all, so what is left is read and the limit
    // tested once more.
    if (!stopped) {
        drain();
        if (overLimit()) {
            stopped = true;
            stopReason = overLimitReason();
        }
    }

    result.standardOutput = stopped ? QByteArray() : output;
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
