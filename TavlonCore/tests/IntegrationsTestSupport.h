#pragma once

// Shared by the integration installer's tests: an installer whose every location lies in a
// temporary folder, so no test reads or writes the real home folder, /usr/local/bin or git's
// and jj's real configuration.

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <ostream>

#include "Integrations/IntegrationInstaller.h"
#include "TestSupport.h"

namespace tavlon {

inline void PrintTo(const IntegrationInstaller::State& state, std::ostream* out)
{
    static const char* const names[] = { "installed", "notInstalled", "outdated", "unavailable" };
    *out << names[int(state.kind)];
    if (!state.text.isEmpty())
        *out << "(\"" << state.text.toStdString() << "\")";
}

inline void PrintTo(const IntegrationError& error, std::ostream* out)
{
    *out << error.description().toStdString();
}

} // namespace tavlon

namespace tavlon::testing {

struct InstallerSandbox {
    TempFolder folder;
    QString home = folder.filePath(QStringLiteral("home"));
    QString bundle = folder.filePath(QStringLiteral("bundle"));
    QString systemBin = folder.filePath(QStringLiteral("usr-local-bin"));
    IntegrationInstaller installer { bundle };

    InstallerSandbox()
    {
        QDir().mkpath(home);
        installer.homeDirectory = home;
        installer.systemBinDirectory = systemBin; // missing unless a test makes it
        installer.applicationSupportDirectory = folder.filePath(QStringLiteral("data"));
        installer.towerApplicationPath = folder.filePath(QStringLiteral("Applications/Tower.app"));
        installer.environment = {
            { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") },
            { QStringLiteral("SHELL"), QStringLiteral("/bin/zsh") },
            { QStringLiteral("GIT_CONFIG_GLOBAL"), folder.filePath(QStringLiteral("gitconfig")) },
            { QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1") },
        };
    }

    // Puts an executable launcher into the bundle and gives its path.
    QString makeLauncher() const
    {
        const QString path = folder.write(QStringLiteral("bundle/bin/tavlon"), "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        return path;
    }

    QString homeFile(const QString& name) const { return QDir(home).filePath(name); }

    QByteArray readHomeFile(const QString& name) const
    {
        QFile file(homeFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Runs a program with an argument list and, optionally, extra environment; gives its exit code and output.
struct RunResult {
    int exitCode = -1;
    QString output;
};

inline RunResult runProgram(
    const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment = {})
{
    QProcess process;
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());
    process.setProcessEnvironment(processEnvironment);
    process.start(program, arguments);
    process.waitForFinished(-1);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()) };
}

} // namespace tavlon::testing
