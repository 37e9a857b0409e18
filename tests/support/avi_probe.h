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
};

struct ProbedFile {
    bool ok = false;  // ffprobe read it as an AVI
    std::string error;
    std::vector<ProbedStream> streams;
    bool hasIndex = false;  // an idx1 or OpenDML index was written
    const ProbedStream* stream(const std::string& type) const;
};

ProbedFile probeAvi(const std::string& path);

}  // namespace testsupport
