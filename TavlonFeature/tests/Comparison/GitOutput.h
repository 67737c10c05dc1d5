#pragma once

// The output of a git command run in a folder for tests that compare with git: no system or
// user configuration, the C locale, an empty result when git cannot be run or does not finish.

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tavlon::testing {

inline QByteArray gitOutput(const QStringList& arguments, const QString& folder)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    git.setProcessEnvironment(environment);
    git.start(QStringLiteral("git"), arguments);
    if (!git.waitForFinished(20000) || git.exitStatus() != QProcess::NormalExit)
        return {};
    return git.readAllStandardOutput();
}

} // namespace tavlon::testing
