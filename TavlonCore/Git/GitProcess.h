#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>
#include <optional>

#include "Support/ProcessRunner.h"

namespace tavlon {

// How one git command is run.
struct GitRunOptions {
    // Leaves "-C <folder>" out of the launch line; only the "--version" check uses it.
    bool withoutDirectory = false;
    // Bytes for git's standard input, written while git's output is read, then the pipe is closed.
    // Absent: git gets no pipe and reads end of file from the null device. Present but empty: a pipe
    // that is at end of file at once.
    std::optional<QByteArray> input;
    // False (the default) sets "GIT_OPTIONAL_LOCKS" to "0", so a reading command never takes the
    // index lock behind the user's back. Only commands that write the index or working tree
    // ("add", "restore", "apply --cached") pass true; an inherited value then reaches git unchanged.
    bool allowsOptionalLocks = false;
};

// Why the two checks that precede every front-end command failed.
enum class GitPreflightFailure {
    gitUnavailable,  // "git --version" did not succeed: no git on the search path, or it cannot run
    notARepository,  // "rev-parse --is-inside-work-tree" failed in the folder (or the folder is gone)
};

// Runs the `git` executable for the git front ends (blame, logs, scans, status, tracked files, the
// writer, the repository watcher). It knows no git command: callers build the arguments, read the
// exit status and parse the output.
//
// Launch line: "/usr/bin/env git -C <workingDirectory> <arguments…>" ("-C <folder>" left out with
// `withoutDirectory`), started in `workingDirectory`, so "git" is found on the inherited search path.
// Environment: the application's own less `repositoryPinningVariables`, with "GIT_PAGER=cat", "GIT_TERMINAL_PROMPT=0" and
// "GIT_LITERAL_PATHSPECS=1" always set, and "GIT_OPTIONAL_LOCKS=0" unless the options allow locks.
//
// Rules for the front ends built on it:
// - Call `preflight()` first and map its failure to the front end's own `gitUnavailable` /
//   `notARepository` (see `gitPreflightError` in "Git/GitErrors.h"); then run the command, and map
//   a non-zero status to `gitFailed` with `commandText(arguments)` and the untrimmed standard error.
// - Request paths in git's NUL-separated form ("-z") and decode with `QString::fromUtf8`, which
//   puts U+FFFD in place of ill-formed bytes; never unquote or trim a path.
// - Paths are always literal ("GIT_LITERAL_PATHSPECS=1"): a file named "x*" never matches "xa".
//   Still put "--" before paths.
// - A revision or ref that comes from outside (a ticket, a recent comparison, user input) goes
//   after "--end-of-options", so that a ref such as "--output=/tmp/x" can never become an option.
//   git 2.39's "blame" refuses "--end-of-options": resolve such a revision first with
//   "rev-parse --verify --end-of-options <rev>^{commit}" and pass the resulting hash.
//
// Threads: `run` and `preflight` block until git has exited; call them from background work, never
// from the main thread. A GitProcess holds no state of its own and may be used from any thread.
class GitProcess {
public:
    struct Result {
        QByteArray standardOutput;  // byte for byte as git wrote it
        QString standardError;      // UTF-8 with U+FFFD for ill-formed bytes; the launch error when git could not start
        int status = -1;            // git's exit status; -1 when the process could not start or crashed

        bool succeeded() const { return status == 0; }
        bool operator==(const Result&) const = default;
    };

    static constexpr const char* defaultEnvTool = "/usr/bin/env";
    // Variables that pin git to a repository, index or object store other than the folder's. They are
    // taken out of every child's environment: the application may have been started by git, or from a
    // shell that set them, and must never read or change a repository it was not asked about.
    static const QStringList repositoryPinningVariables;

    // `workingDirectory`: the folder git runs in and names after "-C". `runner` stands in for the
    // real process runner in tests; `envTool` is the program started, "/usr/bin/env" outside tests.
    explicit GitProcess(QString workingDirectory, ProcessRunner& runner = SystemProcessRunner::shared(),
                        QString envTool = QString::fromLatin1(defaultEnvTool));

    const QString& workingDirectory() const { return workingDirectory_; }
    const QString& envTool() const { return envTool_; }

    // Runs git once and returns what it wrote and its exit status. Never fails otherwise: a git
    // that cannot start gives status -1 with the reason in `standardError`. No time limit.
    Result run(const QStringList& arguments, const GitRunOptions& options = {}) const;

    // The checks before every front-end command: "--version" without "-C", then
    // "rev-parse --is-inside-work-tree" in the folder. Only exit statuses count. With the real
    // process runner, a "--version" that succeeded is asked once per application run (per program
    // and PATH); a failure is asked again. The folder is checked every time.
    std::expected<void, GitPreflightFailure> preflight() const;
    // Whether "git --version" succeeds, answered as `preflight` does.
    bool gitRuns() const;

    // The launch request `run` hands to the process runner.
    ProcessRequest request(const QStringList& arguments, const GitRunOptions& options = {}) const;

    // "git " followed by the arguments joined by single blanks, as failures name a command.
    static QString commandText(const QStringList& arguments);

private:
    QString workingDirectory_;
    ProcessRunner* runner_;
    QString envTool_;
};

} // namespace tavlon
