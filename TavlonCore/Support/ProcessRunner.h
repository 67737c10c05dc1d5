#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "Support/BackgroundTask.h"

namespace tavlon {

// One child process: a program and its argument list, never a shell command line.
struct ProcessRequest {
    QString program;
    QStringList arguments;
    QString workingDirectory;                 // empty: the current one
    std::optional<QByteArray> standardInput;  // written, then the pipe is closed
    QMap<QString, QString> environment;       // added to (or replacing in) the inherited environment
    QStringList removedEnvironment;           // taken out of the inherited environment
    int timeoutMilliseconds = -1;             // -1: no limit
    // The most bytes of standard output taken: a child that prints more is ended, and the result
    // says so instead of holding its output. -1: no limit.
    qint64 outputLimit = -1;
};

// How much of a child's standard error a result keeps (1 MiB); the rest is read and dropped.
inline constexpr qint64 processErrorLimit = 1024 * 1024;

struct ProcessResult {
    // The exit code; -1 when the program could not start, crashed, timed out, printed more than
    // its output limit or was cancelled, with the reason in standardError.
    int exitStatus = -1;
    QByteArray standardOutput;  // exactly the bytes the program wrote
    QString standardError;      // decoded as UTF-8; its first processErrorLimit bytes

    bool succeeded() const { return exitStatus == 0; }
    bool operator==(const ProcessResult&) const = default;
};

// Runs child processes. Blocking: call it from a background task, never the main thread.
// An interface so that tests can put a fake in place of a program where a real one won't do.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual ProcessResult run(const ProcessRequest& request, const CancelFlag& cancel = nullptr) = 0;
};

// The real runner over QProcess.
class SystemProcessRunner final : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest& request, const CancelFlag& cancel = nullptr) override;

    // A process-wide instance, for callers that take no runner of their own.
    static ProcessRunner& shared();
};

} // namespace tavlon
