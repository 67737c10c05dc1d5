/*
 * Puts a link to the bundled launcher into a command folder, reports on that link and takes it
 * away again, and runs child tools for the integrations. Installing picks the folder, creates it,
 * replaces an earlier link and, for the folder in the user's home, goes on to the shell's start-up
 * file. Status and removal look at both possible places instead, since the preferred one can
 * change with the folder's permissions. Link targets are compared with the launcher's path as
 * text, so both sides are made absolute and cleaned first. The environment overrides decide which
 * PATH and SHELL are seen and are passed on to git.
 */
#include "Integrations/IntegrationInstaller.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "Integrations/ShellQuoting.h"
#include "Integrations/UserConfigFiles.h"
#include "Support/Log.h"
#include "Support/PrivateFiles.h"
#include "Support/ProcessRunner.h"

namespace tavlon {

namespace {

// Goes through the byte encoding Qt uses for file names, so that std::filesystem and the QFileInfo
// checks mean the same file.
std::filesystem::path fileSystemPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString fromFileSystemPath(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString systemMessage(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message());
}

// Standard output as the installer reads it: UTF-8 (anything else gives empty text), trimmed.
QString decodedOutput(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // The decoder remembers a bad sequence anywhere in the bytes, so this check has to follow the
    // decoding.
    if (decoder.hasError())
        return {};
    return text.trimmed();
}

// Far above any shell start-up file.
constexpr qint64 maximumStartupFile = 16 * 1024 * 1024;

// The block appended to a shell start-up file (96 characters).
const QByteArray pathBlock = QByteArrayLiteral("\n# Added by Tavlon so the `tavlon` command is on your PATH\n"
                                               "export PATH=\"$HOME/.local/bin:$PATH\"\n");

} // namespace

// The home folder is read once, here: a HOME entry put into `environment` later does not move it.
// Copies of an installer share the same runner pointer.
IntegrationInstaller::IntegrationInstaller(const QString& bundleDirectory)
    : bundleDirectory(bundleDirectory)
    , homeDirectory(QDir::homePath())
    , runner(&SystemProcessRunner::shared())
{
}

// ----- Locations

QString IntegrationInstaller::launcherPath() const
{
    // A relative bundle folder is resolved against the current directory. The cleaned form matters
    // because status and removal compare it as text: "/opt/tavlon/" gives
    // "/opt/tavlon/bin/tavlon", without a doubled slash.
    return QDir::cleanPath(QDir(bundleDirectory).absoluteFilePath(QStringLiteral("bin/tavlon")));
}

QString IntegrationInstaller::systemLinkPath() const
{
    return QDir::cleanPath(systemBinDirectory + QStringLiteral("/tavlon"));
}

QString IntegrationInstaller::userBinDirectory() const
{
    return QDir::cleanPath(homeDirectory + QStringLiteral("/.local/bin"));
}

QString IntegrationInstaller::userLinkPath() const
{
    return userBinDirectory() + QStringLiteral("/tavlon");
}

QStringList IntegrationInstaller::candidateLinkPaths() const
{
    // The order counts: cliStatus reports the first problem it meets, so one at the system path
    // hides one at the user path.
    return { systemLinkPath(), userLinkPath() };
}

QString IntegrationInstaller::preferredLinkPath() const
{
    const QFileInfo system(systemBinDirectory);
    // Asks the system about this process's own rights. Where /usr/local/bin is missing or closed
    // to the user, the link goes to ~/.local/bin/tavlon.
    const bool writable = ::access(QFile::encodeName(systemBinDirectory).constData(), W_OK) == 0;
    return system.exists() && system.isDir() && writable ? systemLinkPath() : userLinkPath();
}

// ----- Shared helpers

QString IntegrationInstaller::environmentValue(const QString& name) const
{
    // Looks for the entry rather than its value, so an override set to an empty text still hides
    // the application's own variable.
    const auto found = environment.constFind(name);
    return found != environment.cend() ? found.value() : qEnvironmentVariable(name.toUtf8().constData());
}

ProcessOutcome IntegrationInstaller::runTool(const QString& name, const QString& program, const QStringList& arguments,
    const QMap<QString, QString>& childEnvironment) const
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.environment = childEnvironment;
    // A hung tool fails its step instead of holding its integration's later jobs for good.
    request.timeoutMilliseconds = toolTimeoutMilliseconds;
    const ProcessResult result = runner->run(request);
    // On -1 the runner's error text goes to the log and any output is dropped. Other exit codes
    // are handed on with their output for the caller to judge.
    if (result.exitStatus == -1) {
        qCCritical(TAVLON_LOG("Integration")).noquote()
            << QStringLiteral("Could not run %1: %2").arg(name, result.standardError);
        return { -1, {} };
    }
    return { result.exitStatus, decodedOutput(result.standardOutput) };
}

ProcessOutcome IntegrationInstaller::runGit(const QStringList& arguments) const
{
    // Through env so that git is found on the PATH the child is given.
    return runTool(QStringLiteral("git"), QStringLiteral("/usr/bin/env"),
        QStringList { QStringLiteral("git") } + arguments, environment);
}

bool IntegrationInstaller::isSymbolicLink(const QString& path)
{
    std::error_code error;
    // Does not follow the link, so a link whose target is gone still counts as one;
    // QFileInfo::exists would deny it.
    const auto status = std::filesystem::symlink_status(fileSystemPath(path), error);
    return !error && std::filesystem::is_symlink(status);
}

std::optional<QString> IntegrationInstaller::resolvedLinkTarget(const QString& linkPath) const
{
    std::error_code error;
    const auto destination = std::filesystem::read_symlink(fileSystemPath(linkPath), error);
    if (error)
        return std::nullopt;
    QString target = fromFileSystemPath(destination);
    // A relative target counts from the link's folder, not the current directory:
    // "../app/bin/tavlon" read from /home/u/.local/bin/tavlon becomes
    // /home/u/.local/app/bin/tavlon. One link is followed, not a chain.
    if (!target.startsWith(QLatin1Char('/')))
        target = QFileInfo(linkPath).absolutePath() + QLatin1Char('/') + target;
    return QDir::cleanPath(target);
}

// ----- The launcher link

IntegrationInstaller::State IntegrationInstaller::cliStatus() const
{
    const QString launcher = launcherPath();
    QString problem;
    for (const QString& path : candidateLinkPaths()) {
        const std::optional<QString> target = isSymbolicLink(path) ? resolvedLinkTarget(path) : std::nullopt;
        if (target) {
            // One right link is enough: a system link to another program followed by a user link
            // to this launcher gives installed, and the problem noted for the first is dropped.
            if (*target == launcher)
                return State::installed();
            if (problem.isEmpty())
                problem = QStringLiteral("‘tavlon’ at %1 points at %2").arg(path, *target);
        } else if (QFileInfo::exists(path) && problem.isEmpty()) {
            problem = QStringLiteral("A non-symlink file is at %1").arg(path);
        }
    }
    return problem.isEmpty() ? State::notInstalled() : State::outdated(problem);
}

IntegrationInstaller::Result IntegrationInstaller::installCLI() const
{
    const QString launcher = launcherPath();
    // Checked before anything is changed, so a missing launcher leaves an existing link alone.
    if (!QFileInfo::exists(launcher))
        return std::unexpected(IntegrationError::cliLauncherMissing(launcher));

    const QString link = preferredLinkPath();
    const QString folder = QFileInfo(link).absolutePath();
    std::error_code error;
    std::filesystem::create_directories(fileSystemPath(folder), error);
    if (error) {
        return std::unexpected(IntegrationError::fileSystem(
            QStringLiteral("The folder %1 could not be created: %2.").arg(folder, systemMessage(error))));
    }

    // The link test comes first because a dangling link does not "exist" for QFileInfo and would
    // then block create_symlink. A link is replaced whatever it points to; a real file or folder
    // is kept and stops the install.
    if (isSymbolicLink(link))
        std::filesystem::remove(fileSystemPath(link), error); // a failure shows when linking below
    else if (QFileInfo::exists(link))
        return std::unexpected(IntegrationError::cliPathOccupied(link));

    error.clear();
    std::filesystem::create_symlink(fileSystemPath(launcher), fileSystemPath(link), error);
    if (error) {
        return std::unexpected(IntegrationError::fileSystem(
            QStringLiteral("The link %1 could not be created: %2.").arg(link, systemMessage(error))));
    }

    // The link is already in place here, so trouble with the start-up file is logged and the
    // install still succeeds.
    if (QDir::cleanPath(folder) == userBinDirectory())
        ensureUserBinOnPath();
    qCInfo(TAVLON_LOG("Integration")).noquote() << QStringLiteral("Installed CLI symlink %1 -> %2").arg(link, launcher);
    return {};
}

void IntegrationInstaller::uninstallCLI() const
{
    const QString launcher = launcherPath();
    for (const QString& path : candidateLinkPaths()) {
        // Leaves links to other programs alone; a link that cannot be read has no target, which
        // also differs from the launcher. The removal below takes the link itself, not the
        // launcher.
        if (!isSymbolicLink(path) || resolvedLinkTarget(path) != launcher)
            continue;
        std::error_code ignored;
        std::filesystem::remove(fileSystemPath(path), ignored);
    }
}

QString IntegrationInstaller::cliInstallCommand() const
{
    const QString link = preferredLinkPath();
    // The three texts are filled in by one call, so a "%2" inside a path is not taken for a gap.
    return QStringLiteral("mkdir -p %1 && ln -sf %2 %3")
        .arg(shellQuoted(QFileInfo(link).absolutePath()), shellQuoted(launcherPath()), shellQuoted(link));
}

void IntegrationInstaller::ensureUserBinOnPath() const
{
    const QString folder = userBinDirectory();
    const QStringList pathParts = environmentValue(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pathParts.contains(folder))
        return;

    // On Linux a bash login shell reads ~/.bash_profile instead of ~/.profile once it exists, so
    // creating one would hide the user's ~/.profile: bash's line goes into ~/.bashrc.
    const bool bash = environmentValue(QStringLiteral("SHELL")).contains(QStringLiteral("bash"));
    // All three are searched though one is written, as the folder may have been added in another.
    // A mention of ".local/bin" anywhere counts, and the block holds it too, so a second install
    // adds nothing.
    const QStringList startupFiles = bash
        ? QStringList { QStringLiteral(".bash_profile"), QStringLiteral(".bashrc"), QStringLiteral(".profile") }
        : QStringList { QStringLiteral(".zshrc"), QStringLiteral(".zprofile"), QStringLiteral(".zshenv") };
    const QDir home(homeDirectory);
    // Start-up files are outside input: read only as regular files of a bounded size, opened
    // without blocking (a FIFO in a start-up file's place would hold the install for good).
    for (const QString& name : startupFiles) {
        const auto bytes = readRegularFile(home.filePath(name), maximumStartupFile);
        if (bytes && bytes->contains(".local/bin"))
            return;
    }

    const QString target = home.filePath(bash ? QStringLiteral(".bashrc") : QStringLiteral(".zshrc"));
    const QFileInfo targetInfo(target);
    QByteArray text;
    if (targetInfo.exists()) {
        // Bytes, not decoded text: whatever its encoding, the file's content is kept as it was.
        const auto bytes = readRegularFile(target, maximumStartupFile);
        // Going on with empty text would replace the user's whole file with just the block. A
        // missing file, in contrast, rightly starts empty.
        if (!bytes) {
            qCWarning(TAVLON_LOG("Integration")).noquote()
                << QStringLiteral("Could not read %1 (%2); PATH left unchanged").arg(target, bytes.error());
            return;
        }
        text = *bytes;
    }
    // Ends an unfinished last line; the block's own leading newline then leaves a blank line
    // before it.
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    text += pathBlock;

    // A start-up file kept as a link (dotfile managers do this) is changed where it lives, and keeps
    // its mode and owner.
    if (const auto written = writeUserConfigFile(target, text); !written) {
        qCWarning(TAVLON_LOG("Integration")).noquote()
            << QStringLiteral("%1; PATH left unchanged").arg(written.error());
        return;
    }
    qCInfo(TAVLON_LOG("Integration")).noquote() << QStringLiteral("Added ~/.local/bin to PATH in %1").arg(target);
}

} // namespace tavlon
