#include "TerminationSignals.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include "Sessions/BackgroundSave.h"
#include "Support/Log.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavlon {

namespace {

// How long a termination signal waits for the event loop to act on it. A start or a main thread
// stuck in the system (a read that never returns) never gets there: the signal then ends the
// process as it would have without a handler.
constexpr unsigned graceSeconds = 2;

volatile sig_atomic_t pendingSignal = 0;
// Deadlines still given once a save that a deadline found writing has ended: the main thread has
// to take its outcome and get back to the event loop (telling the window, answering a waiting
// launcher), which a busy machine can make take more than one grace.
constexpr sig_atomic_t deadlinesAfterASave = 2;
volatile sig_atomic_t deadlinesLeftAfterASave = 0;

void endWithPendingSignal(int)
{
    // A save the event loop waits for (a close, a quit) is never cut off: the file would keep its
    // old text and a temporary file of ours would stay beside it. The deadline moves on until it
    // ended.
    if (BackgroundSave::isWriting()) {
        deadlinesLeftAfterASave = deadlinesAfterASave;
        ::alarm(graceSeconds);
        return;
    }
    // After the save ended the event loop is given the grace again, more than once: the save may
    // have ended a moment before this deadline, and a process ended now would leave its launcher
    // without the answer that the merge was saved.
    if (deadlinesLeftAfterASave > 0) {
        deadlinesLeftAfterASave = deadlinesLeftAfterASave - 1;
        ::alarm(graceSeconds);
        return;
    }
    struct sigaction standard { };
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(pendingSignal, &standard, nullptr);
    ::raise(pendingSignal);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
    , notifier_(new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this))
{
    connect(notifier_, &QSocketNotifier::activated, this, [] {
        // Acted on in time: the ending in order goes on without a deadline.
        ::alarm(0);
        char received = 0;
        while (::read(pipe_[0], &received, 1) > 0) { }
        qCInfo(TAVLON_LOG("AppDelegate")).noquote()
            << QStringLiteral("Asked to terminate by signal %1").arg(int(received));
        requested_ = true;
        // Every save asked for is written, and its window hears how it ended, before the loop ends:
        // the system's request to end is no reason to lose what the user saved.
        BackgroundSave::finishAll();
        // Ends every running event loop; main checks wasRequested() before it enters its own.
        QCoreApplication::exit(0);
    });
}

bool TerminationSignals::install()
{
    if (pipe_[0] < 0 && ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action { };
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool installed = true;
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        installed = ::sigaction(signal, &action, nullptr) == 0 && installed;
    struct sigaction deadline { };
    deadline.sa_handler = &endWithPendingSignal;
    sigemptyset(&deadline.sa_mask);
    installed = ::sigaction(SIGALRM, &deadline, nullptr) == 0 && installed;
    return installed;
}

void TerminationSignals::watch(QObject* parent)
{
    if (pipe_[0] >= 0)
        new TerminationSignals(parent);
}

void TerminationSignals::handle(int signal)
{
    // Only what is safe in a signal handler: one write to the pipe the event loop watches, and a
    // deadline for acting on it.
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &byte, 1);
    pendingSignal = signal;
    ::alarm(graceSeconds);
}

} // namespace tavlon
