#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>
#include <optional>

#include "Integrations/CompareToolsList.h"
#include "Integrations/IntegrationError.h"

namespace tavlon {

class ProcessRunner;

// The result of one child process run by the installer.
struct ProcessOutcome {
    int status = -1; // the exit status; -1 when the process did not start (or crashed)
    QString output; // standard output as UTF-8, trimmed; empty when it was not valid UTF-8

    bool operator==(const ProcessOutcome&) const = default;
};

// Installs, removes and inspects every outside integration: the `tavlon` launcher link on the
// command path, git's and jj's diff and merge tool configuration, and Tower's compare tool.
//
// A plain value: copies are independent and it holds no open files or processes. Every
// operation is synchronous and may block on child processes or file writes, so callers run it
// off the main thread. Status operations never change anything on disk; installs stop at the
// first failing step and leave earlier steps in place; uninstalls ignore failures to remove.
class IntegrationInstaller {
public:
    // The state of one integration.
    struct State {
        enum class Kind { installed, notInstalled, outdated, unavailable };

        Kind kind = Kind::notInstalled;
        QString text; // `outdated`: the detail; `unavailable`: the reason; otherwise empty

        static State installed() { return { Kind::installed, {} }; }
        static State notInstalled() { return { Kind::notInstalled, {} }; }
        static State outdated(const QString& detail) { return { Kind::outdated, detail }; }
        static State unavailable(const QString& reason) { return { Kind::unavailable, reason }; }

        bool operator==(const State&) const = default;
    };

    using Result = std::expected<void, IntegrationError>;

    // `bundleDirectory` is the root of the install tree: the application and its `tavlon`
    // launcher sit side by side in its "bin" folder.
    explicit IntegrationInstaller(const QString& bundleDirectory);

    // --- Fields (the application sets only the bundle; the rest are for tests and other layouts)

    QString bundleDirectory;
    // Replaces the Tower support folders, in this order, whether or not they exist.
    std::optional<QStringList> towerDirectoriesOverride;
    // Replaces the search for jj: used only when an executable file is there.
    std::optional<QString> jjBinaryOverride;
    // A jj configuration file: every jj run is given it as JJ_CONFIG.
    std::optional<QString> jjConfigOverride;
    // The user's home folder (default: the real one).
    QString homeDirectory;
    // The system-wide command folder that is preferred for the link when writable.
    QString systemBinDirectory = QStringLiteral("/usr/local/bin");
    // The folder holding Tower's support folders (default: the generic data location).
    std::optional<QString> applicationSupportDirectory;
    // Where an installed Tower application is looked for.
    QString towerApplicationPath = QStringLiteral("/Applications/Tower.app");
    // Variables that replace the application's own: read for PATH and SHELL, and given to every child.
    QMap<QString, QString> environment;
    // How long one git or jj run may take before it counts as failed.
    static constexpr int toolTimeoutMilliseconds = 30000;
    // Runs git and jj; never null.
    ProcessRunner* runner;

    // --- Locations, computed on every use

    QString launcherPath() const;
    QString systemLinkPath() const;
    QString userBinDirectory() const;
    QString userLinkPath() const;
    QStringList candidateLinkPaths() const;
    QString preferredLinkPath() const;

    // --- Shared helpers

    ProcessOutcome runGit(const QStringList& arguments) const;
    ProcessOutcome runJJ(const QStringList& arguments) const;
    // True when the item itself (not what it points to) is a symbolic link; any error gives false.
    static bool isSymbolicLink(const QString& path);

    // --- The launcher link

    State cliStatus() const;
    Result installCLI() const;
    void uninstallCLI() const;
    // Shell text that makes the link by hand, every path quoted for the shell.
    QString cliInstallCommand() const;
    // Adds "~/.local/bin" to PATH in the shell's start-up file unless it is already there.
    void ensureUserBinOnPath() const;

    // --- git

    static const QString gitDiffToolCommand;
    static const QString earlierGitDiffToolCommand;
    static const QString gitMergeToolCommand;

    std::optional<QString> gitConfigValue(const QString& key) const;
    Result setGitConfig(const QString& key, const QString& value) const;
    State gitStatus() const;
    Result installGit() const;
    void uninstallGit() const;
    QString gitConfigCommands() const;

    // --- jj

    static const QString jjDiffArguments;
    static const QString jjMergeArguments;

    std::optional<QString> jjExecutable() const;
    Result setJJConfig(const QString& key, const QString& value) const;
    State jjStatus() const;
    Result installJJ() const;
    void uninstallJJ() const;
    QString jjConfigCommands() const;

    // --- Tower

    static CompareToolEntry towerToolEntry();
    QString towerLaunchScript() const;
    QStringList towerSupportDirectories() const;
    bool isTowerAvailable() const;
    State towerStatus() const;
    Result installTower() const;
    Result uninstallTower() const;

private:
    QString environmentValue(const QString& name) const;
    ProcessOutcome runTool(const QString& name, const QString& program, const QStringList& arguments,
        const QMap<QString, QString>& childEnvironment) const;
    std::optional<QString> resolvedLinkTarget(const QString& linkPath) const;
};

} // namespace tavlon
