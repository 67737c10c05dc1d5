/*
 * Finds the gh executable and supplies the environment for running it unattended. locateGh() tries
 * a preferred path, then a list of search paths, and only then a probe callback, which may have to
 * start a shell. cachedShellProbe() can serve as that callback: it runs probeLoginShell() through
 * a process-wide ProbeCache, and parseProbeOutput() picks the path out of what the shell printed.
 */
#include "Review/GhLocator.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/ProcessRunner.h"

namespace tavlon::GhLocator {

namespace {

QString usersShell()
{
    const QByteArray variable = qgetenv("SHELL");
    if (!variable.isEmpty())
        return QFile::decodeName(variable);
    // The entry points to storage that later password lookups may overwrite, so the shell's path
    // is copied into a QString at once.
    if (const struct passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return QFile::decodeName(entry->pw_shell);
    return QStringLiteral("/bin/sh");
}

bool isSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

} // namespace

QStringList defaultSearchPaths()
{
    // The user's PATH first, as a shell would find gh; only absolute folders, so that the folder the
    // application happens to run in never supplies a gh.
    QStringList paths;
    // An empty part of PATH stands for the current folder, so it is skipped like other relative
    // ones. For "/usr/bin/:.:/usr/bin" the loop adds "/usr/bin/gh" twice, as cleanPath() drops the
    // trailing slash.
    for (const QString& folder : QFile::decodeName(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (folder.startsWith(QLatin1Char('/')))
            paths.append(QDir::cleanPath(folder) + QStringLiteral("/gh"));
    }
    paths += { QStringLiteral("/opt/homebrew/bin/gh"), QStringLiteral("/usr/local/bin/gh"), QStringLiteral("/opt/local/bin/gh"),
        QStringLiteral("/usr/bin/gh"), QStringLiteral("/home/linuxbrew/.linuxbrew/bin/gh") };
    // Keeps the first of equal paths, so the order of PATH wins over the fixed folders.
    paths.removeDuplicates();
    return paths;
}

QString installGuidance() { return QStringLiteral("Install the GitHub CLI (apt install gh), then run gh auth login."); }

QMap<QString, QString> nonInteractiveEnvironment()
{
    return { { QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0") },
        { QStringLiteral("GH_PROMPT_DISABLED"), QStringLiteral("1") } };
}

bool isExecutableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // access() alone would accept a folder too, where the execute bit means it may be searched;
    // hence the test for a regular file.
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(native.constData(), X_OK) == 0;
}

std::optional<QString> locateGh(const std::optional<QString>& preferred, const QStringList& searchPaths,
    const std::function<std::optional<QString>()>& shellProbe)
{
    // Only absolute paths: a relative one would name a gh in whatever folder the application runs
    // in (a repository, say), which is never the user's gh.
    const auto isGh = [](const QString& path) { return path.startsWith(QLatin1Char('/')) && isExecutableFile(path); };
    // A preferred path that fails the test is no error: the search simply goes on.
    if (preferred && isGh(*preferred))
        return preferred;
    for (const QString& path : searchPaths) {
        if (isGh(path))
            return path;
    }
    if (shellProbe) {
        if (const std::optional<QString> probed = shellProbe(); probed && isGh(*probed))
            return probed;
    }
    return std::nullopt;
}

std::optional<QString> parseProbeOutput(const QByteArray& output)
{
    const QStringList pieces = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Read from the end, because a login profile may print text of its own before the answer.
    // "Welcome\n/usr/bin/gh \n" yields "/usr/bin/gh" if that file is executable. An alias
    // definition does not start with a slash and is passed over.
    for (auto piece = pieces.crbegin(); piece != pieces.crend(); ++piece) {
        qsizetype start = 0;
        qsizetype end = piece->size();
        while (start < end && isSpaceOrTab(piece->at(start)))
            ++start;
        while (end > start && isSpaceOrTab(piece->at(end - 1)))
            --end;
        const QString trimmed = piece->mid(start, end - start);
        if (trimmed.startsWith(QLatin1Char('/')) && isExecutableFile(trimmed))
            return trimmed;
    }
    return std::nullopt;
}

std::optional<QString> probeLoginShell(ProcessRunner& runner, int timeoutMilliseconds, const std::optional<QString>& shell)
{
    const QString program = shell.value_or(usersShell());
    if (!isExecutableFile(program))
        return std::nullopt;
    // The -l option makes the shell read its login profile, which may add folders to the PATH this
    // process inherited.
    ProcessRequest request;
    request.program = program;
    // A fixed command: nothing from outside reaches the shell.
    request.arguments = { QStringLiteral("-lc"), QStringLiteral("command -v gh") };
    request.standardInput = QByteArray();
    request.environment = nonInteractiveEnvironment();
    request.timeoutMilliseconds = timeoutMilliseconds;
    request.outputLimit = probeOutputLimit;
    const ProcessResult result = runner.run(request);
    // "command -v" exits with a non-zero status when it finds no gh, so that case ends here too.
    if (result.exitStatus != 0)
        return std::nullopt;
    return parseProbeOutput(result.standardOutput);
}

std::optional<QString> ProbeCache::answer(const std::function<std::optional<QString>()>& probe)
{
    // The lock is held while the probe runs, so a probe must not call answer() on the same cache:
    // the mutex is not recursive. resolved_ is kept apart from path_ because an empty path is a
    // valid answer that must not cause a second run.
    const std::lock_guard guard(lock_);
    if (!resolved_) {
        path_ = probe ? probe() : std::nullopt;
        resolved_ = true;
    }
    return path_;
}

std::optional<QString> cachedShellProbe()
{
    // A failed probe is remembered as well, so a gh that only the shell can find is not noticed
    // until the application restarts.
    static ProbeCache cache;
    return cache.answer([] { return probeLoginShell(SystemProcessRunner::shared()); });
}

} // namespace tavlon::GhLocator
