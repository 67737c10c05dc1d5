#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <expected>
#include <optional>
#include <utility>

#include "Git/GitDiffScope.h"
#include "Git/PullRequestContext.h"
#include "Jobs/JobTicket.h"

namespace tavlon {

// What is wrong with a `tavlon` command line. The launcher prints the description and the usage.
struct LauncherCommandLineError {
    QString message;

    QString description() const { return message; }
    bool operator==(const LauncherCommandLineError&) const = default;
};

// One job asked for on the `tavlon` command line, with every path made absolute.
struct LaunchRequest {
    JobTicket::Mode mode = JobTicket::Mode::diff;
    // The paths of the job with their roles, in command-line order. For a patch job this is empty: the
    // launcher first copies the patch into a file of its own, which becomes the left path.
    QList<std::pair<QString, JobTicket::Role>> paths;
    bool wait = false;
    // Patch jobs: the file to read, or "-" for standard input.
    std::optional<QString> patchSource;
    std::optional<QString> labelLeft;
    std::optional<QString> labelRight;
    std::optional<QString> labelTitle;
    std::optional<GitDiffScope> reviewScope;
    bool background = false;
    std::optional<PullRequestContext> pullRequest;
    bool watch = false;

    // The ticket for this request. `patchCopy` is the launcher's copy of the patch (patch jobs only).
    JobTicket ticket(const QUuid& id, const QDateTime& createdAt, const std::optional<QString>& patchCopy = {}) const;

    bool operator==(const LaunchRequest&) const = default;
};

struct LauncherCommand {
    enum class Action { run, help, version };
    Action action = Action::run;
    LaunchRequest request; // run only
    bool operator==(const LauncherCommand&) const = default;
};

// Reads the launcher's arguments (without the program name). Relative paths are taken against
// `workingDirectory` and cleaned of "." and ".." steps without resolving symbolic links, the same form the
// job intake compares. Input paths must exist; the output of a merge need not.
std::expected<LauncherCommand, LauncherCommandLineError> parseLauncherArguments(
    const QStringList& arguments, const QString& workingDirectory);

// `path` made absolute against `workingDirectory`, with "." and ".." steps and repeated "/" removed.
QString absoluteLaunchPath(const QString& path, const QString& workingDirectory);

// The text of `tavlon --help`.
QString launcherUsage();

} // namespace tavlon
