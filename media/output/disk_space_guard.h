#pragma once
// Ends a recording before its disk is full, so that the file is always complete and indexed. A
// disk that fills to the last byte leaves the multiplexer no room for the index it writes at
// the end, nor the graph's queues room for the data they still hold: such a file has no length
// and no index. The guard looks at the free space beside the file four times a second and
// reports once when what is left no longer holds what is still on its way to the file (up to
// kInFlightSeconds of data at the recording's rate) plus the index and a margin; the caller then
// finishes the recording as at Stop.
//
// The rate is the larger of the one expected from the formats (uncompressed streams; 0 where a
// compressor decides) and the one the file is seen to grow at.

#include "com/media_type.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace media {

// The bytes a second an uncompressed stream of this format gives; 0 for a compressed one.
std::uint64_t uncompressedBytesPerSecond(const AM_MEDIA_TYPE& format);

struct DiskRoom {
    std::uint64_t free = 0;    // bytes the recording may still use on the file's disk
    std::uint64_t needed = 0;  // what must stay free
    bool enough() const { return free >= needed; }
};

class DiskSpaceGuard : public QObject {
public:
    // What the queues may hold on the way to the file.
    static constexpr double kInFlightSeconds = 2.0;
    // A start needs room for at least this much recording beyond that.
    static constexpr double kLeastRecordingSeconds = 3.0;

    DiskSpaceGuard(std::string file, std::uint64_t expectedBytesPerSecond);

    // The room a recording at the expected rate needs to start (an old file at the path counts
    // as free, since the recording replaces it); none where the file's disk cannot be asked (a
    // device or a pipe: then there is nothing to guard).
    std::optional<DiskRoom> roomToStart() const;
    // Watches the running recording; `onNearlyFull` is called once, on this thread.
    void start(std::function<void(const DiskRoom&)> onNearlyFull);
    void stop();

private:
    void check();
    std::optional<std::uint64_t> freeBytes() const;
    std::uint64_t reserve(double seconds) const;

    std::string file_;
    std::string folder_;
    std::uint64_t expectedRate_;
    std::uint64_t seenRate_ = 0;
    struct Sample {
        qint64 ms;
        std::uint64_t size;
    };
    std::deque<Sample> samples_;  // the file's size over the last second or so
    QElapsedTimer running_;
    QTimer timer_;
    std::function<void(const DiskRoom&)> onNearlyFull_;
};

}  // namespace media
