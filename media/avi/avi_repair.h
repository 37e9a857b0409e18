#pragma once
// Makes a recording whose writer was cut off (a crash, a kill, a power cut, the display going
// away) whole again, in place: every data chunk that reached the disk whole stays where it
// is; the indexes are written after the last of them, where only the part of a chunk that
// never reached the disk whole was; then the sizes and lengths in the later parts' headers,
// and last the file's own header, in one write. An interruption at any point leaves a file
// that a repair takes up again from its start, since no step relies on what a later one
// writes. A finished recording is left byte for byte as it is.

#include <cstdint>
#include <functional>
#include <string>

namespace media::avi {

struct RepairReport {
    bool wasFinished = false;  // nothing was written
    std::uint64_t videoFrames = 0;
    std::uint64_t soundChunks = 0;
    std::uint64_t soundBytes = 0;
    double seconds = 0;         // the picture's length
    int parts = 0;              // RIFF parts (more than one past 1 GB)
    std::uint64_t droppedBytes = 0;  // at the end, no whole chunk: one cut short, or zeros
};

// The points a repair passes, in order, each after its write reached the disk.
enum class RepairStep { IndexWritten, PartsWritten, HeaderWritten };

// Repairs the recording at `path`; raises AviError with a text for the user when the file is
// not an AVI recording, is taken by another program, or cannot be read or written.
// `afterStep` (optional) hears each step as it is done.
RepairReport repairRecording(const std::string& path, const std::function<void(RepairStep)>& afterStep = {});

// Whether the file at `path` is an AVI recording its writer finished. False for a cut-off
// recording; raises AviError for a file that is no AVI recording or cannot be read.
bool isFinishedRecording(const std::string& path);

}  // namespace media::avi
