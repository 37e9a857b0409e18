#pragma once
// A recording without the window: the capture graph the window's Start builds (the chosen
// formats and input line on the sources, the AVI multiplexer and the file writer, the video
// and sound streams through their optional compressors), run, watched and finished. Nothing
// shows the picture, so no preview stream is built.
//
// Unlike the window, every step's status is checked: a stream that cannot reach the file is
// an error, never a recording that only looks like one.
//
// Finishing is driven by events: end of stream goes into every recording branch, and the file
// writer's own end of stream (seen by its FileWriterWatch on a streaming thread and handed to
// this thread queued) means the multiplexer has written its index. A writer that makes no progress
// for kStallMs meanwhile ends the finish with an error instead of a wait without end.

#include "com/media_type.h"
#include "graph/file_writer_watch.h"
#include "graph/lists.h"
#include "graph/tfilter_graph.h"
#include "gst/pad_probe.h"
#include "output/duration_limit.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace media {

struct RecordingPlan {
    Moniker videoDevice;
    std::optional<AM_MEDIA_TYPE> videoFormat;  // none: the device's current format
    Moniker audioDevice;                       // empty: no audio source
    std::optional<AM_MEDIA_TYPE> audioFormat;  // none: the device's current format
    int inputLine = -1;                        // among the audio source's input pins; -1: none
    bool sound = true;
    FilterPtr videoCompressor;  // null: the picture goes to the file as the device gives it
    std::string videoCompressorName;
    FilterPtr audioCompressor;
    std::string audioCompressorName;
    std::string outputFile;  // UTF-8; an existing file is replaced
};

struct RecordingStats {
    std::int64_t position = 0;        // of the running graph, 100 ns units
    std::uint64_t framesWritten = 0;  // video frames that reached the multiplexer
    std::uint64_t dropped = 0;        // frames the frame-rate keeping dropped ...
    std::uint64_t duplicated = 0;     // ... and repeated
    std::uint64_t bytesWritten = 0;   // handed to the file writer
};

class RecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RecordingGraph : public QObject {
public:
    RecordingGraph();
    ~RecordingGraph() override;

    // Builds the capture graph and runs it. Raises RecordingError, or the graph layer's
    // errors, with a text saying what failed.
    void start(const RecordingPlan& plan);
    bool running() const;
    RecordingStats stats() const;

    // Errors the running graph reports from its streaming threads, on this thread.
    std::function<void(const GraphEvent&)> onFault;
    // The file was completed without a finish being asked for (every stream ended).
    std::function<void()> onEnded;
    // Set before start: the recording holds this much picture (measured on its stamps) and
    // nothing after it; onLengthReached is called on this thread when the picture gets there.
    std::optional<std::chrono::nanoseconds> length;
    std::function<void()> onLengthReached;

    // Finishes the file and stops the graph. `done` is called once, on this thread: with an
    // empty text when the file is complete, else with why it is not.
    void finish(std::function<void(const std::string& error)> done);
    bool finishing() const { return finishing_; }

    static constexpr int kStallMs = FilterGraphManager::kStallMs - 1000;

    struct Counters;  // shared with the pad probes

private:
    void watchFile(GstElement* mux, GstElement* writer);
    std::uint64_t writtenBytes() const { return writerWatch_ ? writerWatch_->bytes() : 0; }
    void fileCompleted();  // queued from the writer's probe
    void checkProgress();
    void endFinish(const std::string& error);

    TFilterGraph graph_{"FilterGraph"};
    TFilter video_{"VideoSourceFilter"};
    TFilter audio_{"AudioSourceFilter"};
    TFilterList compressors_;
    std::vector<ElementPtr> frameRateKeepers_;
    std::shared_ptr<Counters> counters_;
    std::vector<PadProbe> probes_;  // on the multiplexer's video inputs
    std::unique_ptr<FileWriterWatch> writerWatch_;
    std::unique_ptr<DurationLimit> lengthLimit_;
    bool finishing_ = false;
    std::function<void(const std::string&)> done_;
    QTimer watchdog_;
    QElapsedTimer sinceProgress_;
    std::uint64_t lastBytes_ = 0;
    bool completionSeen_ = false;
    mutable std::int64_t lastPosition_ = 0;
};

}  // namespace media
