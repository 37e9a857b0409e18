#pragma once
// Which encoders the compressor categories list: the candidates from GStreamer's registry and
// the one test recording per candidate that decides whether it runs here.

#include "devices/media_kind.h"
#include "gst/ptr.h"

#include <string>
#include <vector>

namespace media {

using EncoderKind = MediaKind;

struct EncoderInfo {
    std::string factory;   // "jpegenc"
    std::string longName;  // "JPEG image encoder"
    EncoderKind kind;
};

struct EncoderProbeResult {
    std::vector<EncoderInfo> video, audio;  // the runnable ones, in list order
    size_t tested = 0;                      // candidates test-recorded by this probe
    size_t fromCache = 0;                   // candidates whose kept verdict was still valid
};

// Decides which candidates run: a candidate whose verdict is kept in the file at `cachePath`
// under an unchanged key takes it from there, every other one is test-recorded now (in worker
// threads), and the file is brought up to date. An empty path tests everything and keeps
// nothing. Deciding here, before the lists are filled, keeps them right on the first start
// after a plugin changed, at the price of that one start's time.
EncoderProbeResult probeEncoders(const std::string& cachePath);

// Starts probeEncoders() with the user's cache file in a worker thread, once per process;
// later calls do nothing. Starting early lets it overlap the window's other start-up work.
void startEncoderProbe();
// Waits until a started test has ended (at exit, before GStreamer is shut down).
void waitForEncoderProbe();
// The encoders of a kind that passed the test, by rank (highest first) and then long name.
// Waits for the test to finish (it starts it when nobody did).
const std::vector<EncoderInfo>& runnableEncoders(EncoderKind kind);

// Sets the recording defaults of encoders that need them to keep up with live capture.
void applyRecordingDefaults(GstElement* encoder);

// A bin holding `encoder`, with the ghost pads "sink" and "src" on the encoder's pads. No
// encoder listed here needs a parser after it: the test recording shows that avimux takes each
// one's own output, and a codec that needed one would fail it. Null when the encoder lacks a pad.
ElementPtr makeEncoderBin(const ElementPtr& encoder);

}  // namespace media
