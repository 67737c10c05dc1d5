#pragma once

#include <QtCore/QObject>

class QSocketNotifier;

namespace tavlon {

// Ends the application in order when the system asks it to: SIGTERM (logout, shutdown, `kill`),
// SIGINT (Ctrl+C in its terminal) and SIGHUP (its terminal closed) quit the event loop instead of
// killing the process, so that everything done on the way out still runs, above all answering the
// launchers that wait for a comparison.
class TerminationSignals : public QObject {
public:
    // Installs the handlers for the application's lifetime; false when that failed (the signals
    // then end the process as before).
    static bool install(QObject* parent);

private:
    explicit TerminationSignals(QObject* parent);
    static void handle(int signal);

    static inline int pipe_[2] = { -1, -1 };
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tavlon
