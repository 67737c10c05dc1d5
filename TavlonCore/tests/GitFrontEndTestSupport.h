#pragma once

// Helpers for the tests of the git front ends that run real git.

#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>

#include "Support/ProcessRunner.h"

namespace tavlon::testing {

// Runs every request for real and remembers the argument lists, so a test can tell which git
// commands a front end started and in what form.
class RecordingRunner final : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest& request, const CancelFlag& cancel = nullptr) override
    {
        requests.append(request);
        return SystemProcessRunner::shared().run(request, cancel);
    }

    // The arguments after "git" and "-C <folder>" of each run, in order.
    QList<QStringList> gitArguments() const
    {
        QList<QStringList> result;
        for (const ProcessRequest& request : requests) {
            QStringList arguments = request.arguments.mid(1);
            if (arguments.size() >= 2 && arguments.first() == QStringLiteral("-C"))
                arguments = arguments.mid(2);
            result.append(arguments);
        }
        return result;
    }

    QList<ProcessRequest> requests;
};

// Answers every request with one exit status and no output, without starting anything.
class FixedStatusRunner final : public ProcessRunner {
public:
    explicit FixedStatusRunner(QList<int> statuses)
        : statuses_(std::move(statuses))
    {
    }
    ProcessResult run(const ProcessRequest&, const CancelFlag& = nullptr) override
    {
        ProcessResult result;
        result.exitStatus = statuses_.isEmpty() ? 0 : statuses_.takeFirst();
        return result;
    }

private:
    QList<int> statuses_;
};

// What a git run gave: its exit code and both outputs.
struct GitOutcome {
    int status = -1;
    QByteArray output;
    QByteArray error;
};

// git in `folder` with the fixture's isolation from the user's configuration, where a non-zero
// exit is an answer rather than a failure; `inputFile`, when given, is its standard input.
inline GitOutcome runGitCapturing(const QString& folder, const QStringList& arguments, const QString& inputFile = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    process.setProcessEnvironment(environment);
    if (!inputFile.isEmpty())
        process.setStandardInputFile(inputFile);
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(-1);
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

// The same where only the exit code matters (a merge that stops on a conflict).
inline int runGitAllowingFailure(const QString& folder, const QStringList& arguments)
{
    return runGitCapturing(folder, arguments).status;
}

} // namespace tavlon::testing
