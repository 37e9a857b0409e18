#pragma once
// Reads back what a recording wrote, with ffprobe (a test tool, never linked).

#include <string>
#include <vector>

namespace testsupport {

struct ProbedStream {
    std::string type;   // "video" or "audio"
    std::string codec;  // ffprobe's codec name: rawvideo, mjpeg, h264, pcm_s16le, mp3 ...
    std::string pixelFormat;
    int width = 0, height = 0;
    double frameRate = 0;  // nominal
    long frames = 0;       // counted
    double duration = 0;   // seconds
    int sampleRate = 0, channels = 0;
    long bitRate = 0;  // bits a second, as the stream's header gives it; 0 when it gives none
};

struct ProbedFile {
    bool ok = false;  // ffprobe read it as an AVI
    std::string error;
    std::vector<ProbedStream> streams;
    bool hasIndex = false;  // an idx1 or OpenDML index was written
    const ProbedStream* stream(const std::string& type) const;
};

ProbedFile probeAvi(const std::string& path);

// The stretches of digital silence (every channel exactly zero for a millisecond or more) in a
// recording's PCM sound, as the sound-rate keeping fills in for samples that never came. A
// tone is never zero for so long.
struct SoundSilence {
    bool ok = false;         // the sound could be read
    double leadingMs = 0;    // before the first sound
    double silentMs = 0;     // all the stretches after the first sound
    double longestMs = 0;    // the longest of them ...
    double longestAtMs = 0;  // ... and where it begins
};
SoundSilence silenceIn(const std::string& path, const ProbedStream& sound);

// Expects the frames of about `seconds` of recording at 30 frames a second: a loaded machine
// starts and stops a little late, but never loses half of it or adds a quarter.
void expectFramesOfAbout(long frames, double seconds);

}  // namespace testsupport
