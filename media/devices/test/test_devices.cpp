// The product's own test devices: live GStreamer test sources whose names, formats, pins, input
// lines, tuner and faults come from a script (docs/test-devices.md).

#include "devices/capture_source_filter.h"
#include "devices/device_provider.h"
#include "devices/test/test_devices_script.h"
#include "tuner/test_tuner.h"
#include "gst/pad_probe.h"
#include "gst/pads.h"

#include <cmath>
#include <map>

namespace media {
namespace {

constexpr char kPrefix[] = "test:";

const char* kindName(TestDeviceKind k) {
    switch (k) {
    case TestDeviceKind::Camera: return "camera";
    case TestDeviceKind::Microphone: return "microphone";
    case TestDeviceKind::TvCard: return "tvcard";
    }
    return "?";
}

// The input lines of one device; shared by all its filter instances in the process, as a
// sound server's active port is.
struct LineState {
    std::vector<TestLine> lines;
};

// Switches one input line of a device. It keeps no state of its own, just the shared lines and an
// index, so mixers made for different filters of the same device see each other's changes. The
// index stays in range because the provider's constructor fills the lines once and nothing resizes
// them later.
class TestInputMixer : public IAMAudioInputMixer {
public:
    TestInputMixer(std::shared_ptr<LineState> state, size_t index) : state_(std::move(state)), index_(index) {}
    HRESULT get_Enable(bool* enabled) override {
        if (!enabled) return E_POINTER;
        *enabled = state_->lines[index_].enabled;
        return S_OK;
    }
    // Enabling a line makes it the only enabled one, like selecting a sound server's port.
    HRESULT put_Enable(bool enable) override {
        // Of three lines {on, off, off}, enabling index 1 gives {off, on, off}. Disabling touches
        // this line alone, so a device can end up with no line enabled.
        if (enable)
            for (size_t i = 0; i < state_->lines.size(); ++i) state_->lines[i].enabled = i == index_;
        else
            state_->lines[index_].enabled = false;
        return S_OK;
    }

private:
    std::shared_ptr<LineState> state_;
    size_t index_;
};

struct TestDevice {
    TestDeviceScript script;
    std::shared_ptr<LineState> lines = std::make_shared<LineState>();
    std::shared_ptr<TestTuner> tuner;
};

// Gives GStreamer's name for the raw layout behind a script's format word. RGB24 and RGB32 lie in
// memory with blue first, hence BGR and BGRx. Names not listed are returned as they are, as a
// pointer into the argument, so the result must be used while that string still lives.
const char* rawFormatOf(const std::string& fourcc) {
    if (fourcc == "Y800") return "GRAY8";
    if (fourcc == "RGB24") return "BGR";
    if (fourcc == "RGB32") return "BGRx";
    if (fourcc == "MJPG") return "I420";  // what the encoder inside the device takes
    return fourcc.c_str();
}

// With `real` set, describes what the source has to produce; without it, what the device
// announces. For "MJPG 640x480 30 real 25" the announced structure is image/jpeg at 30/1 and the
// real one video/x-raw I420 at 25/1, because the encoder sits between the two. The caller owns the
// result.
GstStructure* videoStructure(const TestVideoFormat& f, bool real) {
    int num = real ? f.realNum : f.fpsNum, den = real ? f.realDen : f.fpsDen;
    GstStructure* s = f.fourcc == "MJPG" && !real ? gst_structure_new_empty("image/jpeg")
                                                  : gst_structure_new("video/x-raw", "format", G_TYPE_STRING, rawFormatOf(f.fourcc), nullptr);
    gst_structure_set(s, "width", G_TYPE_INT, f.width, "height", G_TYPE_INT, f.height, "framerate", GST_TYPE_FRACTION, num, den,
                      nullptr);
    return s;
}

CapsPtr videoCaps(const std::vector<TestVideoFormat>& formats) {
    GstCaps* caps = gst_caps_new_empty();
    for (const auto& f : formats) gst_caps_append_structure(caps, videoStructure(f, false));
    return CapsPtr::adopt(caps);
}

const char* audioFormatOf(int bits) {
    switch (bits) {
    case 8: return "U8";
    case 24: return "S24LE";
    case 32: return "S32LE";
    default: return "S16LE";
    }
}

CapsPtr audioCaps(const std::vector<TestAudioFormat>& formats) {
    GstCaps* caps = gst_caps_new_empty();
    for (const auto& f : formats)
        gst_caps_append_structure(caps, gst_structure_new("audio/x-raw", "format", G_TYPE_STRING, audioFormatOf(f.bits), "layout",
                                                          G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, f.rate, "channels",
                                                          G_TYPE_INT, f.channels, nullptr));
    return CapsPtr::adopt(caps);
}

// A source that fails while streaming: once its buffers span `seconds`, it posts an error on
// the bus, as a device that stops answering does, and delivers nothing more. A source that goes
// quiet does the same without the error, as a device whose driver or program hangs.
struct FailAfter {
    // Stream time in nanoseconds, measured between timestamps and not by the wall clock; 0 fails
    // at the first timestamped buffer.
    GstClockTime after;
    bool postError = true;
    GstClockTime first = GST_CLOCK_TIME_NONE;
    // Latched: nothing resets it, so after the fault a restarted stream of the same source stays
    // silent.
    bool failed = false;
};

GstPadProbeReturn failAfterProbe(GstPad* pad, GstPadProbeInfo* info, FailAfter* state) {
    if (state->failed) return GST_PAD_PROBE_DROP;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstClockTime pts = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(pts)) return GST_PAD_PROBE_OK;
    // A restarted stream starts its timestamps again: its streaming time starts over too.
    if (!GST_CLOCK_TIME_IS_VALID(state->first) || pts < state->first) state->first = pts;
    // For a limit of 2 s and a first timestamp of 0.5 s, buffers just under 2.5 s still pass; the
    // one at 2.5 s sets the fault off and is itself dropped.
    if (pts - state->first < state->after) return GST_PAD_PROBE_OK;
    state->failed = true;
    if (!state->postError) return GST_PAD_PROBE_DROP;
    GstElement* source = GST_ELEMENT(GST_PAD_PARENT(pad));
    // The message takes ownership of both g_strdup copies. It is posted once, since later buffers
    // leave through the `failed` test at the top.
    gst_element_message_full(source, GST_MESSAGE_ERROR, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                             g_strdup("The test device stopped delivering data."),
                             g_strdup("scripted fault: fail-after"), __FILE__, GST_FUNCTION, __LINE__);
    return GST_PAD_PROBE_DROP;
}

void addFailAfter(GstElement* source, double seconds, bool postError = true) {
    // The state lives in the callback, which the pad keeps as long as it lives.
    auto state = std::make_shared<FailAfter>(FailAfter{GstClockTime(seconds * GST_SECOND), postError});
    addPadProbe(staticPad(source, "src").get(), GST_PAD_PROBE_TYPE_BUFFER,
                [state](GstPad* pad, GstPadProbeInfo* info) { return failAfterProbe(pad, info, state.get()); });
}

// The scripted faults of a streaming source.
void addStreamingFaults(GstElement* source, const TestDeviceScript& s) {
    // A negative time means the fault was not asked for; 0 is a real setting. Both faults may be
    // set, and each then gets a probe and a state of its own on the source's pad, ahead of the
    // encoder and the caps change.
    if (s.failAfter >= 0) addFailAfter(source, s.failAfter);
    if (s.quietAfter >= 0) addFailAfter(source, s.quietAfter, false);
}

// The camera's chain: videotestsrc ! capsfilter (what is really produced) [! jpegenc] !
// capssetter (the caps announced: a device may run at a rate other than it says).
class VideoChain {
public:
    // Creates the elements and links just the source to the first capsfilter. The rest of the path
    // depends on whether raw video or JPEG is chosen, so config.prepareFormat links it, and it has
    // to run before data can reach config.output. Returns false when an element is missing or does
    // not link, and bind() then gives no filter.
    static bool build(const TestDevice& device, CaptureSourceConfig& config) {
        const auto& s = device.script;
        GstBin* bin = GST_BIN(config.bin.get());
        ElementPtr src = makeElement("videotestsrc", "source");
        ElementPtr produce = makeElement("capsfilter", "produce");
        ElementPtr announce = makeElement("capssetter", "announce");
        if (!src || !produce || !announce) return false;
        g_object_set(src.get(), "is-live", TRUE, nullptr);
        gst_util_set_object_arg(G_OBJECT(src.get()), "pattern", s.pattern.c_str());
        if (s.pattern == "smpte") g_object_set(src.get(), "horizontal-speed", 2, nullptr);
        // With join on and replace off, the given fields are merged into the incoming caps and the
        // rest is kept, so width, height and format pass through while the frame rate is
        // overwritten.
        g_object_set(announce.get(), "join", TRUE, "replace", FALSE, nullptr);
        gst_bin_add_many(bin, src.get(), produce.get(), announce.get(), nullptr);
        if (!gst_element_link(src.get(), produce.get())) return false;

        bool needsEncoder = false;
        for (const auto* list : {&s.videoFormats, &s.previewVideoFormats})
            for (const auto& f : *list) needsEncoder = needsEncoder || f.fourcc == "MJPG";
        ElementPtr encoder;
        if (needsEncoder) {
            encoder = makeElement("jpegenc", "encoder");
            if (!encoder) return false;
            gst_bin_add(bin, encoder.get());
        }
        if (device.tuner) device.tuner->attachSource(src.get());
        addStreamingFaults(src.get(), s);

        // The capture and preview lists are joined so that a format offered on either pin can be
        // prepared. The closure below copies this list but holds the elements as bare pointers: it
        // may run only while the bin that owns them is alive.
        auto formats = s.videoFormats;
        formats.insert(formats.end(), s.previewVideoFormats.begin(), s.previewVideoFormats.end());
        GstElement* p = produce.get();
        GstElement* e = encoder.get();
        GstElement* a = announce.get();
        config.prepareFormat = [formats, p, e, a](GstCaps* caps) -> bool {
            const GstStructure* st = gst_caps_get_structure(caps, 0);
            bool jpeg = gst_structure_has_name(st, "image/jpeg");
            const char* raw = gst_structure_get_string(st, "format");
            int w = 0, h = 0, n = 0, d = 1;
            gst_structure_get_int(st, "width", &w);
            gst_structure_get_int(st, "height", &h);
            gst_structure_get_fraction(st, "framerate", &n, &d);
            const TestVideoFormat* chosen = nullptr;
            // MJPG also maps to I420 in rawFormatOf, so the caps name has to separate the two: raw
            // I420 640x480 must not match an MJPG 640x480 entry.
            for (const auto& f : formats)
                if (f.width == w && f.height == h && (jpeg ? f.fourcc == "MJPG" : f.fourcc != "MJPG" && raw && std::string(rawFormatOf(f.fourcc)) == raw))
                    chosen = &f;
            if (!chosen || (jpeg && !e)) return false;
            // With "YUY2 640x480 30 real 25" the capsfilter makes the source run at 25 frames a
            // second, while the announced caps below still say 30/1.
            CapsPtr produced = CapsPtr::adopt(gst_caps_new_full(videoStructure(*chosen, true), nullptr));
            g_object_set(p, "caps", produced.get(), nullptr);
            CapsPtr announced = CapsPtr::adopt(gst_caps_new_simple(gst_structure_get_name(st), "framerate", GST_TYPE_FRACTION, n, d, nullptr));
            g_object_set(a, "caps", announced.get(), nullptr);
            // A pad has one peer at a time, and an earlier call may have linked the other path, so
            // both possible paths are undone before the chosen one is linked.
            gst_element_unlink(p, a);
            if (e) {
                gst_element_unlink(p, e);
                gst_element_unlink(e, a);
            }
            return jpeg ? gst_element_link(p, e) && gst_element_link(e, a) : gst_element_link(p, a);
        };
        config.output = staticPad(a, "src");
        config.caps = videoCaps(s.videoFormats);
        if (!s.previewVideoFormats.empty()) config.previewCaps = videoCaps(s.previewVideoFormats);
        return true;
    }
};

// The microphone's chain: audiotestsrc, and with a clock drift a capsfilter (the rate really
// produced) and a capssetter (the rate announced), so the samples come faster or slower than
// their caps say, as a sound card's crystal runs off the system clock.
bool buildAudioChain(const TestDevice& device, CaptureSourceConfig& config) {
    const auto& s = device.script;
    GstBin* bin = GST_BIN(config.bin.get());
    ElementPtr src = makeElement("audiotestsrc", "source");
    if (!src) return false;
    g_object_set(src.get(), "is-live", TRUE, "freq", s.toneHz, "volume", 0.3, nullptr);
    gst_bin_add(bin, src.get());
    addStreamingFaults(src.get(), s);
    config.output = staticPad(src.get(), "src");
    // Without drift the source's own pad is the output and no prepareFormat is set. With drift
    // there is a single path, so it is linked here once and prepareFormat just changes caps.
    if (s.driftPpm != 0) {
        ElementPtr produce = makeElement("capsfilter", "produce");
        ElementPtr announce = makeElement("capssetter", "announce");
        if (!produce || !announce) return false;
        gst_bin_add_many(bin, produce.get(), announce.get(), nullptr);
        if (!gst_element_link_many(src.get(), produce.get(), announce.get(), nullptr)) return false;
        GstElement* p = produce.get();
        GstElement* a = announce.get();
        const double factor = 1.0 + s.driftPpm / 1e6;
        config.prepareFormat = [p, a, factor](GstCaps* caps) -> bool {
            CapsPtr produced = CapsPtr::adopt(gst_caps_copy(caps));
            int rate = 0;
            gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate);
            // The rate is rounded to whole hertz: 100 ppm at 48000 gives 48004.8, so 48005 samples
            // are made per second and announced as 48000. A small drift can vanish at a low rate:
            // 50 ppm at 8000 gives 8000.4, which stays 8000.
            gst_caps_set_simple(produced.get(), "rate", G_TYPE_INT, int(std::lround(rate * factor)), nullptr);
            g_object_set(p, "caps", produced.get(), nullptr);
            CapsPtr announced = CapsPtr::adopt(gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, rate, nullptr));
            g_object_set(a, "caps", announced.get(), nullptr);
            return true;
        };
        config.output = staticPad(a, "src");
    }
    config.caps = audioCaps(s.audioFormats);
    if (!s.previewAudioFormats.empty()) config.previewCaps = audioCaps(s.previewAudioFormats);
    return true;
}

// Lists the scripted devices by category and builds a capture filter when one is bound. The
// devices are made once, in the constructor, and a moniker carries an index into that list, so the
// list must not be reordered. A count of readings per category decides when a device has vanished.
class TestDeviceProvider : public DeviceProvider {
public:
    explicit TestDeviceProvider(TestScript script) : compressors_(std::move(script.compressors)) {
        replaceVideo_ = script.replaceVideoCompressors;
        replaceAudio_ = script.replaceAudioCompressors;
        for (auto& s : script.devices) {
            auto d = std::make_shared<TestDevice>();
            d->script = std::move(s);
            d->lines->lines = d->script.lines;
            if (d->script.hasTuner())
                d->tuner = std::make_shared<TestTuner>(d->script.stations, d->script.channel, d->script.pattern);
            devices_.push_back(std::move(d));
        }
    }

    std::vector<DeviceEntry> enumerate(const GUID& category) override {
        std::vector<DeviceEntry> out;
        if (category == CLSID_VideoCompressorCategory || category == CLSID_AudioCompressorCategory) {
            // These monikers lack the "test:" prefix, so owns() is false for them and bind() here
            // returns null.
            const char* prefix = category == CLSID_VideoCompressorCategory ? "enc:video:" : "enc:audio:";
            for (const auto& c : compressors_)
                if (c.category == category) out.push_back({c.name, monikerFromString(prefix + c.factory)});
            return out;
        }
        if (category != CLSID_VideoInputDeviceCategory && category != CLSID_AudioInputDeviceCategory) return out;
        // Counted per category, and not for the categories that returned above. With vanish-after
        // 2 a device is listed at readings 1 and 2 and is missing from the third on.
        const int reading = ++readings_[category];
        for (size_t i = 0; i < devices_.size(); ++i) {
            const auto& s = devices_[i]->script;
            if (categoryOf(s) != category || vanishedAt(s, reading)) continue;
            // The index counts all scripted devices, skipped ones included, so a device keeps its
            // moniker when another one vanishes.
            out.push_back({s.name, monikerFromString(kPrefix + std::string(kindName(s.kind)) + ":" + std::to_string(i))});
        }
        return out;
    }

    FilterPtr bind(const Moniker& moniker) override {
        auto device = deviceOf(monikerToString(moniker));
        if (!device) return nullptr;
        const auto& s = device->script;
        // Looks at the count without raising it: binding is not a reading. Before the first
        // enumeration the count is 0, so even a device with vanish-after 0 can still be bound
        // then.
        if (s.refuseBind || vanishedAt(s, readings_[categoryOf(s)])) return nullptr;

        CaptureSourceConfig config;
        config.kind = std::string("test ") + kindName(s.kind) + " \"" + s.name + "\"";
        config.media = s.isVideo() ? CaptureMedia::Video : CaptureMedia::Audio;
        config.bin = ElementPtr::sink(gst_bin_new(nullptr));
        config.pinOrder = s.pins;
        // A bind makes new mixers over the same LineState, which is what shares the enabled line
        // between filters. With no-mixer a line keeps its name but has a null mixer.
        for (size_t i = 0; i < s.lines.size(); ++i)
            config.inputLines.push_back({s.lines[i].name, s.noMixer ? nullptr : std::make_shared<TestInputMixer>(device->lines, i)});
        config.tuner = device->tuner;
        bool built = s.isVideo() ? VideoChain::build(*device, config) : buildAudioChain(*device, config);
        if (!built) return nullptr;
        return CaptureSourceFilter::create(std::move(config));
    }

    bool owns(const Moniker& moniker) const override { return monikerToString(moniker).starts_with(kPrefix); }

    bool replacesCategory(const GUID& category) const override {
        return (category == CLSID_VideoCompressorCategory && replaceVideo_) ||
               (category == CLSID_AudioCompressorCategory && replaceAudio_);
    }

private:
    static GUID categoryOf(const TestDeviceScript& s) {
        return s.isVideo() ? CLSID_VideoInputDeviceCategory : CLSID_AudioInputDeviceCategory;
    }
    static bool vanishedAt(const TestDeviceScript& s, int reading) { return s.vanishAfter >= 0 && reading > s.vanishAfter; }

    // "test:<kind>:<index>"
    std::shared_ptr<TestDevice> deviceOf(const std::string& m) const {
        if (!m.starts_with(kPrefix)) return nullptr;
        auto colon = m.rfind(':');
        // For "test:camera:0" the prefix length is 5 (sizeof also counts the terminating zero) and
        // the last colon is at 11, so the kind is the 6 characters "camera" and the index text is
        // "0".
        std::string kind = m.substr(sizeof kPrefix - 1, colon - (sizeof kPrefix - 1));
        size_t index = 0;
        try {
            index = std::stoul(m.substr(colon + 1));
        } catch (...) {
            return nullptr;
        }
        // The kind has to agree with the device at that index, so a string made under another
        // script is refused when the index now belongs to a device of another kind. Text without
        // an index, such as "test:", ends in the catch above.
        if (index >= devices_.size() || kind != kindName(devices_[index]->script.kind)) return nullptr;
        return devices_[index];
    }

    std::vector<std::shared_ptr<TestDevice>> devices_;
    std::vector<TestCompressorScript> compressors_;
    bool replaceVideo_ = false, replaceAudio_ = false;
    std::map<GUID, int> readings_;
};

}  // namespace

std::unique_ptr<DeviceProvider> makeTestDeviceProvider(const std::string& scriptOrDemo, std::string* error) {
    std::string text;
    // The word is tested before any file is looked for, so a file of that name needs a path such
    // as ./demo. Both sources go through the same parser, and `error` may be null.
    if (scriptOrDemo == "demo") {
        text = demoTestScriptText();
    } else {
        std::string why;
        if (!readTestScriptFile(scriptOrDemo, &text, &why)) {
            if (error) *error = scriptOrDemo + ": " + why;
            return nullptr;
        }
    }
    TestScript script;
    std::string why;
    if (!parseTestScript(text, &script, &why)) {
        if (error) *error = scriptOrDemo + ": " + why;
        return nullptr;
    }
    return std::make_unique<TestDeviceProvider>(std::move(script));
}

}  // namespace media
