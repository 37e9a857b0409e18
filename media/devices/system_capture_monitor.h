#pragma once
// The machine's device monitor, started once and then only read.
//
// A started monitor lists what its providers have already seen (a copy of their lists, taken
// in microseconds) instead of asking every provider again. Asking again is what GStreamer's
// PipeWire provider cannot do safely: a second probe while a PipeWire stream plays in the
// process never returns. Starting can hang too when a provider's daemon does not answer, so
// it runs on a worker thread that the window's thread waits for only within a bound; a
// provider that misses it costs an error text and an empty list, never a frozen window.

#include "gst/ptr.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace media {

class StartedDeviceMonitor {
public:
    // Adds the capture classes and starts the monitor on a worker thread. GStreamer's device
    // providers are one per process: a second monitor shares the first one's providers.
    StartedDeviceMonitor();
    ~StartedDeviceMonitor();
    StartedDeviceMonitor(const StartedDeviceMonitor&) = delete;
    StartedDeviceMonitor& operator=(const StartedDeviceMonitor&) = delete;

    // The devices the started providers hold now. The first call waits for the start up to
    // `boundMs`; later calls do not wait again. Empty, with `error` set, while the start has
    // not finished or when it failed.
    std::vector<GstPtr<GstDevice>> devices(int boundMs, std::string* error);

    // Until the returned handle goes, the device's removal by its provider posts an error
    // from `source` (the element made for it), which reaches the graph's bus like any
    // streaming error. Sources whose device went away do not always say so themselves.
    // `gone` is set first. `text` is the error's message.
    // `servedByDaemon`: the device is the PipeWire daemon's (a PipeWire node, or a source of
    // pipewire-pulse), so the daemon's end removes it too.
    std::shared_ptr<void> reportRemoval(GstDevice* device, GstElement* source, const std::string& text,
                                        std::shared_ptr<std::atomic<bool>> gone, bool servedByDaemon);

    // The PipeWire daemon ended: every source of its devices reports its removal, and its
    // devices are not listed until it is back.
    void daemonGone();
    // A daemon answers again (or for the first time): a PipeWire provider of its own, started
    // on a worker thread and connected through `fd`, lists its devices from then on.
    void daemonBack(int fd);
    // Whether the daemon's newest run has been read (its provider started); true when no run
    // started after the monitor.
    bool daemonRead() const;

    static constexpr int kStartBoundMs = 5000;

    struct Watchers;  // the providers' threads reach it through the monitor's bus

private:
    struct State;
    struct DaemonRun;
    static bool servedByDaemon(GstDevice* device);
    std::shared_ptr<State> state_;
    bool waited_ = false;
    bool daemonChanged_ = false;  // the daemon has ended or started since the monitor started
    bool daemonAway_ = false;
    std::shared_ptr<DaemonRun> run_;  // the daemon's newest run, once one started after the monitor
};

}  // namespace media
