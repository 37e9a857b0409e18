#pragma once
// Ends a recording at a length measured on the picture's own stamps rather than on a wall
// clock: a start that takes a while or a loaded machine then changes nothing in what the file
// holds. Every stream into the multiplexer is watched on its way in; from the first picture on,
// whatever is stamped at or past the length is dropped, so the file holds exactly that much
// picture (and sound up to the same moment), however late the finish that follows comes: each
// stream ends with end of stream where it reaches the length, and the multiplexer then
// completes the file by itself.

#include "gst/pad_probe.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace media {

class DurationLimit {
public:
    // `onReached` is called once, on the streaming thread of the first picture stamped at or
    // past the length: it must hand its work on (queued), never block.
    DurationLimit(GstElement* multiplexer, std::chrono::nanoseconds length, std::function<void()> onReached);
    ~DurationLimit();
    DurationLimit(const DurationLimit&) = delete;
    DurationLimit& operator=(const DurationLimit&) = delete;

    // Whether the picture has reached the length.
    bool reached() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::vector<PadProbe> probes_;  // removed first, before the state goes
};

}  // namespace media
