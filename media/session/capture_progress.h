#pragma once
// What a running recording reports: plain numbers, for a status line or a clock.

#include <cstdint>

namespace media {

struct CaptureProgress {
    std::int64_t position = 0;        // of the running graph, 100 ns units
    std::uint64_t framesWritten = 0;  // video frames that reached the multiplexer
    std::uint64_t dropped = 0;        // frames the frame-rate keeping dropped ...
    std::uint64_t duplicated = 0;     // ... and repeated
    std::uint64_t bytesWritten = 0;   // handed to the file writer
};

}  // namespace media
