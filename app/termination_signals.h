#pragma once
// SIGTERM, SIGINT and SIGHUP (log-off, shutdown, Ctrl+C, a closed terminal) handed to the
// event loop, for the window and vizora-record alike: the signal handler only writes the
// signal's number into a pipe (all a handler may safely do), and a socket notifier on the
// pipe's other end reports it on this thread, where the recording is finished into a complete
// file.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace app {

// Catches the signals from now on: one that comes before anything can answer it waits in the
// pipe. Call once, as early as the program wants them caught.
void catchTerminationSignals();

// While it lives, hands every signal caught (also those caught before it was made) to
// `onSignal` on this thread; the signals take their default action again once it is gone.
class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals() override;

private:
    void drain();
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace app
