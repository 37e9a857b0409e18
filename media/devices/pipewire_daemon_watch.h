#pragma once
// Whether the session's PipeWire daemon runs, told as it changes.
//
// A daemon that ends (its service restarted after an upgrade, a crash) is not reported by
// GStreamer's PipeWire elements: the streams just stop, the device provider keeps listing
// what is gone, and every later element connects through the same dead connection. The watch
// holds a connection of its own to the daemon's socket, on which it never speaks: the socket's
// end is the daemon's end, seen at once. While the daemon is away the watch tries its socket
// every kRetryMs and reports when a daemon answers again (or for the first time).
//
// Each run of the daemon that the watch has seen start gets a connection of its own, handed
// to GStreamer's PipeWire provider and sources as their "fd": they then talk to that run of the
// daemon, never to a connection that an earlier run left dead. Those connections stay open
// until the process ends, so that no later connection can reuse a number GStreamer still
// knows.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace media {

class PipeWireDaemonWatch : public QObject {
public:
    static constexpr int kRetryMs = 500;

    PipeWireDaemonWatch();
    ~PipeWireDaemonWatch() override;

    // The daemon's socket as libpipewire finds it (PIPEWIRE_RUNTIME_DIR or XDG_RUNTIME_DIR,
    // PIPEWIRE_REMOTE or "pipewire-0").
    static std::string socketPath();

    bool present() const { return watch_ >= 0; }
    // Called on this thread when the daemon ends, and when it answers again.
    std::function<void()> onGone;
    // `fd` is a new connection to the daemon for GStreamer's PipeWire elements.
    std::function<void(int fd)> onBack;

private:
    void connectWatch();
    void readWatch();

    int watch_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retry_;
};

}  // namespace media
