/*
 * Alternates between two states: connected, with a notifier on the watch socket, and away, with
 * the retry timer running. readWatch moves to away when the socket ends; the timer moves back once
 * connectWatch succeeds, then opens a second connection for onBack. Both need the Qt event loop of
 * the watch's thread.
 */
#include "devices/pipewire_daemon_watch.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace media {
namespace {

// A connected, non-blocking socket to the daemon, or -1.
int connectTo(const std::string& path) {
    sockaddr_un address{};
    // The path must leave room for its terminating null: with Linux's 108-byte sun_path, 107
    // characters fit and 108 are refused.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The connections handed to GStreamer: kept open, and reachable, until the process ends.
void keepForGStreamer(int fd) {
    static std::mutex mutex;
    static auto* kept = new std::vector<int>;
    std::lock_guard lock(mutex);
    kept->push_back(fd);
}

}  // namespace

std::string PipeWireDaemonWatch::socketPath() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    std::string name = remote && *remote ? remote : "pipewire-0";
    if (name.front() == '/') return name;
    const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!dir || !*dir) dir = std::getenv("XDG_RUNTIME_DIR");
    // An empty path makes connectTo fail, so the watch keeps retrying.
    if (!dir || !*dir) return "";
    return std::string(dir) + "/" + name;
}

PipeWireDaemonWatch::PipeWireDaemonWatch() {
    retry_.setInterval(kRetryMs);
    QObject::connect(&retry_, &QTimer::timeout, this, [this] {
        connectWatch();
        if (!present()) return;
        retry_.stop();
        const int fd = connectTo(socketPath());
        if (fd < 0) return;  // gone again at once: the watch sees that next
        keepForGStreamer(fd);
        if (onBack) onBack(fd);
    });
    // A daemon found here does not trigger onBack, which only the timer calls.
    connectWatch();
    if (!present()) retry_.start();
}

PipeWireDaemonWatch::~PipeWireDaemonWatch() {
    // The notifier goes before the descriptor it monitors is closed.
    notifier_.reset();
    if (watch_ >= 0) close(watch_);
}

void PipeWireDaemonWatch::connectWatch() {
    watch_ = connectTo(socketPath());
    if (watch_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(watch_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readWatch(); });
}

void PipeWireDaemonWatch::readWatch() {
    char buffer[256];
    const ssize_t n = recv(watch_, buffer, sizeof buffer, MSG_DONTWAIT);
    // Received bytes are discarded; zero means the daemon closed the connection, and other errors
    // count as its end too.
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return;  // not the end
    // This runs inside the notifier's own signal: it goes once that has returned.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
    close(watch_);
    // Cleared before onGone, so that present() is already false in the handler.
    watch_ = -1;
    retry_.start();
    if (onGone) onGone();
}

}  // namespace media
