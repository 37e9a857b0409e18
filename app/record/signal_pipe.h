#pragma once
// SIGINT, SIGTERM and SIGHUP handed to the event loop: the handler only writes the signal's
// number into a pipe (all a signal handler may safely do), and a socket notifier on the
// pipe's other end reports it on this thread.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace record {

class SignalPipe : public QObject {
public:
    explicit SignalPipe(std::function<void(int signal)> onSignal);
    ~SignalPipe() override;

private:
    void drain();
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace record
