#pragma once
// A bound on the graph's start. A source whose device does not answer while its stream is set
// up holds the graph's state change on the calling thread, the window's: pipewiresrc waits 30 s
// for a PipeWire node whose program or daemon is stopped. While a StateChangeBound lives, a
// watchdog thread waits for it to go; past `boundMs` it unlocks every source in the pipeline,
// as a flush or a stop does (which ends pipewiresrc's wait for its stream), so the state change
// returns, failing, within the bound.

#include "gst/ptr.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace media {

class StateChangeBound {
public:
    StateChangeBound(GstElement* pipeline, int boundMs);
    ~StateChangeBound();  // ends the watchdog (the state change has returned)
    StateChangeBound(const StateChangeBound&) = delete;
    StateChangeBound& operator=(const StateChangeBound&) = delete;

    // Whether the bound passed and the sources were told to stop waiting.
    bool expired() const { return expired_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::atomic<bool> expired_{false};
    ElementPtr pipeline_;
    std::thread watchdog_;
};

}  // namespace media
