#pragma once
// The script that describes the product's test devices: their names, formats, pins, input
// lines, tuner and faults. The text format is described in docs/test-devices.md.

#include "com/guid.h"
#include "devices/capture_source_filter.h"

#include <string>
#include <vector>

namespace media {

enum class TestDeviceKind { Camera, Microphone, TvCard };

struct TestVideoFormat {
    std::string fourcc;              // YUY2, I420, MJPG ...
    int width = 0, height = 0;
    int fpsNum = 30, fpsDen = 1;     // the rate the caps announce
    int realNum = 30, realDen = 1;   // the rate frames are really produced at
};

struct TestAudioFormat {
    int rate = 48000, bits = 16, channels = 2;
};

struct TestLine {
    std::string name;
    bool enabled = false;
};

struct TestDeviceScript {
    TestDeviceKind kind = TestDeviceKind::Camera;
    std::string name;
    std::vector<TestVideoFormat> videoFormats, previewVideoFormats;
    std::vector<TestAudioFormat> audioFormats, previewAudioFormats;
    std::vector<CapturePinKind> pins;  // empty with pinsGiven: no pins at all
    bool pinsGiven = false;
    std::vector<TestLine> lines;
    bool noMixer = false;       // input pins offer no IAMAudioInputMixer
    bool refuseBind = false;    // binding fails, as for a device held by another program
    int vanishAfter = -1;       // listed only in the first N readings of its category
    double failAfter = -1;      // seconds of streaming before the source posts an error
    std::string pattern;        // videotestsrc pattern (a TV card's station picture)
    double toneHz = 440;
    double driftPpm = 0;        // a microphone's clock error: samples come this much faster
    std::vector<long> stations;  // a tuner's channels with a station
    long channel = -1;           // the tuner's channel at start (-1: the first station)
    bool hasTuner() const { return kind == TestDeviceKind::TvCard || !stations.empty(); }
    bool isVideo() const { return kind != TestDeviceKind::Microphone; }
};

struct TestCompressorScript {
    GUID category;
    std::string name;
    std::string factory;  // the GStreamer encoder it stands for
};

struct TestScript {
    std::vector<TestDeviceScript> devices;
    std::vector<TestCompressorScript> compressors;
    bool replaceVideoCompressors = false;
    bool replaceAudioCompressors = false;
};

// Parses a script; false with a message naming the line on a mistake.
bool parseTestScript(const std::string& text, TestScript* out, std::string* error);

// The text of the built-in demo set (the word "demo").
const std::string& demoTestScriptText();

}  // namespace media
