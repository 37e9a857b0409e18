#pragma once
// Watches the file writer of a recording from its streaming thread without blocking it: counts
// the buffers and bytes that reach the file (so a finish can tell a slow writer from a stuck
// one) and, when end of stream reaches the writer (the multiplexer has written its index and
// headers), posts a "file complete" message on the graph's bus, which the window's thread
// receives queued, and calls the watch's own completion callback.

#include "gst/pad_probe.h"
#include "gst/pads.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace media {

class FileWriterWatch {
public:
    // `bus` may be null: no notice is posted. `onComplete`, when given, is called once, on the
    // streaming thread that carries the end of stream; it must hand its work on, never block.
    FileWriterWatch(GstElement* writer, GstBus* bus, std::function<void()> onComplete = {});
    ~FileWriterWatch();
    FileWriterWatch(const FileWriterWatch&) = delete;
    FileWriterWatch& operator=(const FileWriterWatch&) = delete;

    GstElement* writer() const { return writer_.get(); }
    // Buffers that reached the writer since the watch began.
    std::uint64_t buffers() const { return state_->buffers.load(); }
    std::uint64_t bytes() const { return state_->bytes.load(); }
    // Whether end of stream has reached the writer.
    bool complete() const { return state_->complete.load(); }

    // Whether a bus message is this watch's "file complete" notice.
    static bool isCompleteNotice(GstMessage* msg);

private:
    struct State {
        std::atomic<std::uint64_t> buffers{0};
        std::atomic<std::uint64_t> bytes{0};
        std::atomic<bool> complete{false};
        BusPtr bus;
        std::function<void()> onComplete;
    };
    ElementPtr writer_;
    std::shared_ptr<State> state_;
    PadProbe probe_;  // removed first, before the state and the writer go
};

}  // namespace media
