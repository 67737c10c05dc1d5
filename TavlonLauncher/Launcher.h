#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QTextStream>

#include <chrono>

#include "Launch/LauncherCommandLine.h"

namespace tavlon {

// Exit statuses of the `tavlon` command.
enum LauncherExit : int {
    exitMerged = 0, // the job ended normally, or was handed over without waiting
    exitAborted = 1, // the application answered "aborted"
    exitFailed = 2, // the job could not be handed over, or the application went away without answering
    exitUsage = 64, // a wrong command line
};

struct LauncherEnvironment {
    QString jobsDirectory;
    QString socketPath;
    QString applicationPath; // started when no instance is running
    std::chrono::milliseconds resultPollInterval { 100 };
    std::chrono::milliseconds livenessInterval { 1000 };
    // How long a just started application counts as alive through its process alone, before its socket
    // must answer.
    std::chrono::milliseconds startupAllowance { 30'000 };
    // How long an application that stopped taking connections while its process goes on (it is ending)
    // is waited for to write its answer.
    std::chrono::milliseconds endingAllowance { 30'000 };
};

// Writes the ticket of `request`, hands its paths to the running application or starts one, and with
// `wait` waits for the answer. Messages go to `errors`; returns the exit status.
int runLaunch(const LaunchRequest& request, const LauncherEnvironment& environment, QTextStream& errors);

// The environment the application is started with: the launcher's own without the variables git sets
// for the tools it runs.
QProcessEnvironment applicationEnvironment(const QProcessEnvironment& inherited);

} // namespace tavlon
