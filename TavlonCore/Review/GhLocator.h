#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace tavlon {

class ProcessRunner;

// Finds `gh`, the GitHub command-line tool, for the review submitter and the conversation loader.
namespace GhLocator {

// Where gh is looked for, in order: "gh" in every absolute folder of PATH, then the usual install
// folders (/opt/homebrew/bin, /usr/local/bin, /opt/local/bin, /usr/bin, Linuxbrew's bin).
QStringList defaultSearchPaths();
// Shown when gh is found nowhere.
QString installGuidance();
// How long the login shell may take to answer, and how long a gh run may take before it is
// stopped (a gh waiting on the network or a keyring prompt must not hold a review panel forever).
inline constexpr int probeTimeoutMilliseconds = 5000;
inline constexpr int runTimeoutMilliseconds = 120000;
// The most output a gh run may print (64 MiB: a conversation of thousands of comments is a few
// MB), and the most the login shell's answer may be: gh printing more is stopped, with an error.
inline constexpr qint64 outputLimit = 64 * 1024 * 1024;
inline constexpr qint64 probeOutputLimit = 1024 * 1024;

// The environment every gh run gets on top of ours: gh and git never wait for a person.
QMap<QString, QString> nonInteractiveEnvironment();

// A regular file (links followed) that this user may execute.
bool isExecutableFile(const QString& path);

// The preferred path when it is an executable file, else the first executable search path, else
// what the shell probe answers when that is an executable file; nothing otherwise. Relative paths
// are never taken.
std::optional<QString> locateGh(const std::optional<QString>& preferred, const QStringList& searchPaths,
    const std::function<std::optional<QString>()>& shellProbe);

// Runs the user's login shell once with "-lc" "command -v gh": the shell named by SHELL, else the
// user's shell from the password database, else /bin/sh. Nothing on a missing shell, a failed
// start, a non-zero exit or a time-out (the shell is then stopped).
std::optional<QString> probeLoginShell(
    ProcessRunner& runner, int timeoutMilliseconds = probeTimeoutMilliseconds, const std::optional<QString>& shell = {});

// The last line of the shell's output that, trimmed of spaces and tabs, is an absolute path to an
// executable file.
std::optional<QString> parseProbeOutput(const QByteArray& output);

// Remembers one probe answer (absent included) for the life of the object; the first caller runs
// the probe while holding the lock, so callers at the same time share one run.
class ProbeCache {
public:
    std::optional<QString> answer(const std::function<std::optional<QString>()>& probe);

private:
    std::mutex lock_;
    bool resolved_ = false;
    std::optional<QString> path_;
};

// The process-wide probe: the login shell asked at most once per process.
std::optional<QString> cachedShellProbe();

} // namespace GhLocator

} // namespace tavlon
