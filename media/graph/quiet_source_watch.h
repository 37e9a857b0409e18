#pragma once
// Watches the sources of a running recording for one that goes quiet: a camera or microphone
// that stays connected but delivers nothing (its program stopped, a driver that hangs, a
// PipeWire node whose producer froze). GStreamer reports no error for that; the recording
// would go on with its clock running while nothing, or only the other stream, reaches the
// file. Each source's capture pin counts its buffers on the streaming thread; a timer on the
// owner's thread looks at the counts and calls `onQuiet` once, for the first source that
// delivered nothing for kQuietMs (from the start or since its last buffer).

#include "graph/filter.h"
#include "gst/pad_probe.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {

class QuietSourceWatch : public QObject {
public:
    static constexpr int kQuietMs = 3000;
    static constexpr int kCheckMs = 250;

    QuietSourceWatch();
    ~QuietSourceWatch() override;

    // Watches the capture output of `source` under the name users know it by (null: nothing).
    void watch(const FilterPtr& source, const std::string& name);
    // Starts the clock of every watched source; `onQuiet` gets the name of the first one that
    // went quiet, on this thread, once.
    void start(std::function<void(const std::string& name)> onQuiet);
    void stop();

    // Whether the source watched `i`-th (from 0) has delivered anything since start().
    bool delivered(size_t i) const;

private:
    struct Source {
        std::string name;
        std::shared_ptr<std::atomic<std::int64_t>> lastUs;  // monotonic time of its last buffer
        std::shared_ptr<std::atomic<std::uint64_t>> buffers;
        PadProbe probe;
    };
    void check();

    std::vector<Source> sources_;
    std::function<void(const std::string&)> onQuiet_;
    QTimer timer_;
};

}  // namespace media
