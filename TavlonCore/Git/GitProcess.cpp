#include "Git/GitProcess.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <mutex>

namespace tavlon {

const QStringList GitProcess::repositoryPinningVariables = {
    QStringLiteral("GIT_DIR"),
    QStringLiteral("GIT_WORK_TREE"),
    QStringLiteral("GIT_INDEX_FILE"),
    QStringLiteral("GIT_OBJECT_DIRECTORY"),
    QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"),
    QStringLiteral("GIT_COMMON_DIR"),
    QStringLiteral("GIT_NAMESPACE"),
    QStringLiteral("GIT_CEILING_DIRECTORIES"),
};

GitProcess::GitProcess(QString workingDirectory, ProcessRunner& runner, QString envTool)
    : workingDirectory_(std::move(workingDirectory))
    , runner_(&runner)
    , envTool_(std::move(envTool))
{
}

ProcessRequest GitProcess::request(const QStringList& arguments, const GitRunOptions& options) const
{
    ProcessRequest request;
    request.program = envTool_;
    request.arguments = {QStringLiteral("git")};
    if (!options.withoutDirectory)
        request.arguments << QStringLiteral("-C") << workingDirectory_;
    request.arguments += arguments;

    // The checks run "--version" in the folder too. When the folder is gone, a process started there
    // could not launch and a missing folder would read as a missing git; start it where we are
    // instead, so the repository check is the one that fails.
    if (!options.withoutDirectory || QFileInfo(workingDirectory_).isDir())
        request.workingDirectory = workingDirectory_;

    // The folder names the repository: an inherited variable must not point git at another one.
    request.removedEnvironment = repositoryPinningVariables;
    request.environment.insert(QStringLiteral("GIT_PAGER"), QStringLiteral("cat"));
    request.environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    request.environment.insert(QStringLiteral("GIT_LITERAL_PATHSPECS"), QStringLiteral("1"));
    if (!options.allowsOptionalLocks)
        request.environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    request.standardInput = options.input;
    return request;
}

GitProcess::Result GitProcess::run(const QStringList& arguments, const GitRunOptions& options) const
{
    ProcessResult outcome = runner_->run(request(arguments, options));
    Result result;
    result.status = outcome.exitStatus;
    result.standardError = std::move(outcome.standardError);
    result.standardOutput = std::move(outcome.standardOutput);
    return result;
}

bool GitProcess::gitRuns() const
{
    // Every front-end call starts with this check, so a review asked it several times for each file
    // it showed. A git that ran once runs for the rest of the application's life: the answer is kept
    // for the real runner, per program and search path (another PATH may find another git, or none).
    // A failed check is never kept, so a git installed meanwhile is found.
    if (runner_ != &SystemProcessRunner::shared())
        return run({QStringLiteral("--version")}, {.withoutDirectory = true}).succeeded();
    static std::mutex mutex;
    static QSet<QString> found;
    const QString key = envTool_ + QChar(u'\0') + qEnvironmentVariable("PATH");
    // Held while git runs: callers that ask at the same moment wait for the one answer.
    std::lock_guard lock(mutex);
    if (found.contains(key))
        return true;
    if (!run({QStringLiteral("--version")}, {.withoutDirectory = true}).succeeded())
        return false;
    found.insert(key);
    return true;
}

std::expected<void, GitPreflightFailure> GitProcess::preflight() const
{
    if (!gitRuns())
        return std::unexpected(GitPreflightFailure::gitUnavailable);
    if (!run({QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree")}).succeeded())
        return std::unexpected(GitPreflightFailure::notARepository);
    return {};
}

QString GitProcess::commandText(const QStringList& arguments)
{
    return QStringLiteral("git ") + arguments.join(QLatin1Char(' '));
}

} // namespace tavlon
