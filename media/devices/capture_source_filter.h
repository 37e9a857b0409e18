#pragma once
// The source filter of a capture device, shared by the system devices and the test devices.
//
// Its bin holds the device's own elements followed by a capsfilter that fixes the format the
// device produces. The output pin "Capture" is a ghost pad of that capsfilter's output; an
// optional "Preview" pin carries the same stream through a tee. An audio device adds one input
// pin per input line, without a pad, each with its IAMAudioInputMixer.

#include "devices/device_provider.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {

enum class CaptureMedia { Video, Audio };

// The pins of a capture filter, in enumeration order.
enum class CapturePinKind { Capture, Preview, InputLines };

struct CaptureInputLine {
    std::string name;
    std::shared_ptr<IAMAudioInputMixer> mixer;  // null: the pin offers no mixer
};

struct CaptureSourceConfig {
    std::string kind;  // for diagnostics: "v4l2src /dev/video0", "test camera" ...
    CaptureMedia media = CaptureMedia::Video;
    // A GstBin holding the device's elements; `output` is the unlinked source pad of the last
    // of them, which feeds the capsfilter.
    ElementPtr bin;
    PadPtr output;
    // What the device can produce; the pins offer the formats made from it.
    CapsPtr caps;
    // Formats of the preview pin when they differ from the capture pin's (test scripts).
    CapsPtr previewCaps;
    // Called with the chosen format's caps while the filter is stopped, before the capsfilter
    // takes them, so the device's elements can follow (for instance insert an encoder).
    // False refuses the format.
    std::function<bool(GstCaps*)> prepareFormat;
    std::vector<CapturePinKind> pinOrder{CapturePinKind::Capture, CapturePinKind::InputLines};
    std::vector<CaptureInputLine> inputLines;
    std::shared_ptr<IAMTVTuner> tuner;
    // The device's source stamps no times on its buffers (or only some): each buffer is then
    // stamped with the pipeline clock's running time as it leaves the source, a sound buffer
    // with the time its first sample was captured (devices/arrival_stamps.h).
    bool stampOnArrival = false;
    // Whatever must live as long as the filter (a watch on the device's removal).
    std::shared_ptr<void> companion;
    // Set (from any thread) once the device has gone away; the filter then never streams
    // again and reports `goneText` whenever a graph runs it.
    std::shared_ptr<std::atomic<bool>> gone;
    std::string goneText;
};

class CaptureSourceFilter : public IBaseFilter {
public:
    // Builds the filter and sets its bin to READY, which opens the device. Null when the bin
    // cannot be built or the device cannot be opened (missing or busy).
    static FilterPtr create(CaptureSourceConfig config);
    ~CaptureSourceFilter() override;

    void onRun() override;
    std::string lostText() const override { return gone_ && gone_->load() ? goneText_ : std::string(); }

    struct FormatState;  // shared with the pins' IAMStreamConfig

private:
    CaptureSourceFilter(ElementPtr bin, const std::string& kind);
    bool build(CaptureSourceConfig& config);

    ElementPtr capsfilter_;
    std::shared_ptr<FormatState> format_;
    std::shared_ptr<void> companion_;
    GstElement* source_ = nullptr;  // the device's element, inside the bin
    std::shared_ptr<std::atomic<bool>> gone_;
    std::string goneText_;
};

// The formats a capture pin offers for `caps`.
std::vector<AM_MEDIA_TYPE> captureMediaTypes(CaptureMedia media, GstCaps* caps);

}  // namespace media
