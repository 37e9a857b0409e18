#pragma once
// What entered a recording, counted where it happened rather than estimated from how long the
// recording ran (a loaded machine's camera delivers fewer frames than its rate times the time).
//
// While a RecordingInputs lives, every sink pad made in this process counts the buffers that
// reach it and notes where, in running time, the last of them ends. After Start, locate() takes
// each stream of the AVI multiplexer made meanwhile and walks upstream from the multiplexer's
// input to the pad where the stream entered the recording: the first one behind the tee that
// shares the device's output with the preview (or behind the device, where there is no tee).
// A buffer that reaches a pad after its end of stream is refused before it is counted.

#include "avi_probe.h"

#include <gst/gst.h>

#include <memory>
#include <string>

namespace testsupport {

class RecordingInputs {
public:
    RecordingInputs();
    ~RecordingInputs();
    RecordingInputs(const RecordingInputs&) = delete;
    RecordingInputs& operator=(const RecordingInputs&) = delete;

    struct Tally {
        long buffers = 0;                       // frames, or blocks of sound
        GstClockTime end = GST_CLOCK_TIME_NONE;  // running time where the last one ends
        gint64 endOfStreamUs = 0;               // monotonic time its end of stream came; 0: not yet
    };
    struct Stream {
        Tally entered;      // at the recording's input
        Tally multiplexed;  // at the multiplexer's input
        // Frames the way between repeated and dropped to keep the nominal frame rate (the
        // counts of its videorate): multiplexed = entered + repeated - dropped.
        long repeated = 0, dropped = 0;
    };

    // Finds the multiplexer's "video" and "audio" streams; empty when found, else why not.
    std::string locate();
    // The counts so far of a stream that locate() found ("video" or "audio"); zero otherwise.
    Stream stream(const std::string& kind) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Sound and picture in sync within `frames` frames at the file's end: each stream's length in
// the file against the running time at which its last frame or block of sound ended as it
// entered the recording. Stop ends both streams at one moment, but what each source had
// delivered by then is the machine's affair: a loaded one hands over the camera's last frame a
// little later than the sound, and the file rightly holds that frame fewer. What the file
// holds of each stream must match what entered of it, and the two streams must take their end
// of stream together (within a frame). A file without sound passes.
void expectInSync(const ProbedFile& f, const RecordingInputs& inputs, int frames = 1);

}  // namespace testsupport
