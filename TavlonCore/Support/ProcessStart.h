#pragma once

#include <memory>

#include "Support/ProcessRunner.h"

class QProcess;

namespace tavlon {

// Starts a child that keeps running while the caller talks to it through its pipes: the request's
// program, arguments, folder and environment as `SystemProcessRunner::run` uses them, standard input
// open (`standardInput` is ignored), no time limit. The process belongs to the calling thread; null
// when it could not start.
std::unique_ptr<QProcess> startProcess(const ProcessRequest& request);

} // namespace tavlon
