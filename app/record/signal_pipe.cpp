/*
 * Carries signals from the handler to a callback in the event loop: the handler writes a byte, the
 * notifier wakes drain(), and drain() calls the callback. The descriptors are shared by the whole
 * process, since a handler receives no object, so only one SignalPipe may exist at a time.
 */
#include "signal_pipe.h"

#include <QSocketNotifier>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace record {
namespace {

int pipeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onSignal(int signal) {
    // write() may change errno under the code the signal interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    ssize_t n = write(pipeFds[1], &byte, 1);  // a full pipe drops it: one byte is pending anyway
    (void)n;
    errno = saved;
}

}  // namespace

SignalPipe::SignalPipe(std::function<void(int)> onSignal_in) : onSignal_(std::move(onSignal_in)) {
    // O_NONBLOCK lets drain() stop at an empty pipe and keeps the handler from waiting on a full
    // one.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals) sigaction(s, &sa, nullptr);
}

SignalPipe::~SignalPipe() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    // Default actions return before the descriptors close, so no later signal writes to a closed
    // pipe.
    for (int s : kSignals) sigaction(s, &sa, nullptr);
    if (notifier_) notifier_->setEnabled(false);
    for (int& fd : pipeFds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void SignalPipe::drain() {
    unsigned char byte = 0;
    while (read(pipeFds[0], &byte, 1) == 1)
        if (onSignal_) onSignal_(byte);
}

}  // namespace record
