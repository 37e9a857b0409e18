#pragma once
// The script that describes the product's test devices: their names, formats, pins, input
// lines, tuner and faults. The text format is described in docs/test-devices.md.

#include "com/guid.h"
#include "devices/capture_source_filter.h"

#include <string>
#include <vector>

namespace media {

// What the graph really runs and what a script may ask for (docs/test-devices.md); anything
// outside is a mistake in the script. videotestsrc aborts on pictures two pixels high or wide,
// a recording branch holds two seconds of frames, so the data rate is bounded too, and the AVI
// multiplexer takes PCM up to 96 kHz and fails to order four or more channels.
namespace test_script_limits {
inline constexpr int kMinFrameSize = 16, kMaxFrameSize = 4096;
inline constexpr int kMinFps = 1, kMaxFps = 120;
inline constexpr int kMaxFpsTerm = 1000000;  // numerator and denominator of a rate
inline constexpr double kMaxVideoBytesPerSecond = 256.0 * 1024 * 1024;
inline constexpr int kMinAudioRate = 8000, kMaxAudioRate = 96000;
inline constexpr int kMaxAudioChannels = 2;
inline constexpr double kMinToneHz = 1, kMaxToneHz = 20000;
inline constexpr double kMaxDriftPpm = 10000;
inline constexpr long kMinTvChannel = 1, kMaxTvChannel = 999;
inline constexpr double kMaxFailAfterSeconds = 86400;
inline constexpr int kMaxVanishAfter = 1000000;
inline constexpr size_t kMaxNameBytes = 1024;
inline constexpr size_t kMaxLineBytes = 4096;
inline constexpr size_t kMaxDevices = 32, kMaxFormats = 64, kMaxInputLines = 32, kMaxStations = 256, kMaxCompressors = 32;
inline constexpr size_t kMaxScriptBytes = 1024 * 1024;
}  // namespace test_script_limits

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
    double quietAfter = -1;     // seconds of streaming before the source delivers nothing more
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

// Parses a script; false with a message naming the line on a mistake ("řádek 3: ...").
bool parseTestScript(const std::string& text, TestScript* out, std::string* error);

// Reads a script file: only a regular file of at most kMaxScriptBytes, opened without waiting
// (a FIFO or a device never holds up start-up); false with the reason otherwise.
bool readTestScriptFile(const std::string& path, std::string* text, std::string* error);

// The text of the built-in demo set (the word "demo").
const std::string& demoTestScriptText();

}  // namespace media
