#pragma once

#include <QtCore/QObject>

class QSocketNotifier;

namespace tavlon {

// Ends the application in order when the system asks it to: SIGTERM (logout, shutdown, `kill`),
// SIGINT (Ctrl+C in its terminal) and SIGHUP (its terminal closed) end the event loop instead of
// killing the process, so that everything done on the way out still runs, above all answering the
// launchers that wait for a comparison.
//
// The handlers are installed first thing in main, before the application object exists: a signal
// that arrives while the application starts is kept in a pipe and acted on once the event loop runs.
// A signal the event loop has not acted on within two seconds (a start or a main thread stuck in a
// read that never returns) ends the process as the signal does by default.
// The loop is ended outright (no window is asked whether it may close: the system does not wait
// for an answer), once every save the user asked for is written; the deadline waits for a save
// that is being written.
class TerminationSignals : public QObject {
public:
    // Installs the handlers for the process's lifetime; false when that failed (the signals then
    // end the process as before).
    static bool install();
    // Starts acting on the signals, once the application object exists.
    static void watch(QObject* parent);
    // Whether a termination signal has been acted on.
    static bool wasRequested() { return requested_; }

private:
    explicit TerminationSignals(QObject* parent);
    static void handle(int signal);

    static inline int pipe_[2] = { -1, -1 };
    static inline bool requested_ = false;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tavlon
