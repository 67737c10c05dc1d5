// The `tavlon` command: writes a job ticket for Tavlon, hands the job's paths to the running application
// (starting the one installed next to it when none runs) and, when asked to, waits for the answer.
#include "Launcher.h"

#include "Launch/LauncherCommandLine.h"
#include "Launch/SingleInstance.h"
#include "Jobs/JobsFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream errors(stderr);

    // Paths reach the application as text: a name whose bytes are not UTF-8 would be read with
    // replacement characters, which name another file or none. Refused, so that the launcher never
    // opens a file the caller did not mean.
    for (int i = 1; i < argc; ++i) {
        const QByteArray given(argv[i]);
        const QString text = QString::fromLocal8Bit(given);
        if (text.toLocal8Bit() != given) {
            errors << "tavlon: " << text << ": the name is not valid UTF-8; Tavlon cannot open it" << Qt::endl;
            return tavlon::exitUsage;
        }
    }

    const auto command = tavlon::parseLauncherArguments(app.arguments().mid(1), QDir::currentPath());
    if (!command) {
        errors << "tavlon: " << command.error().description() << "\n\n" << tavlon::launcherUsage();
        return tavlon::exitUsage;
    }
    switch (command->action) {
    case tavlon::LauncherCommand::Action::help:
        out << tavlon::launcherUsage();
        return tavlon::exitMerged;
    case tavlon::LauncherCommand::Action::version:
        out << "tavlon " << TAVLON_VERSION << "\n";
        return tavlon::exitMerged;
    case tavlon::LauncherCommand::Action::run:
        break;
    }

    const auto socketPath = tavlon::SingleInstance::defaultSocketPath();
    if (!socketPath) {
        errors << "tavlon: " << socketPath.error() << Qt::endl;
        return tavlon::exitFailed;
    }
    tavlon::LauncherEnvironment environment;
    environment.jobsDirectory = tavlon::defaultJobsFolder();
    environment.socketPath = *socketPath;
    // The real location of this executable, also when it is started through a link in a PATH folder.
    environment.applicationPath = QCoreApplication::applicationDirPath() + QStringLiteral("/Tavlon");
    return tavlon::runLaunch(command->request, environment, errors);
}
