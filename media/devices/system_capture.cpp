// The machine's capture devices, from GStreamer's device monitor (V4L2, PipeWire, PulseAudio,
// ALSA, libcamera, whatever is installed), each listed once and in the same order at every
// reading. A reading is taken once per enumeration; a bind finds its device in the last
// reading of its category.

#include "devices/capture_source_filter.h"
#include "devices/device_provider.h"
#include "devices/pipewire_daemon_watch.h"
#include "devices/system_capture_monitor.h"
#include "devices/system_capture_pulse.h"
#include "tuner/v4l2_tuner.h"

#include <QElapsedTimer>
#include <QTimer>

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace media {
namespace {

using DevicePtr = GstPtr<GstDevice>;
constexpr char kPrefix[] = "sys:";

struct SystemDevice {
    GUID category;
    std::string api;         // "v4l2", "pulse", "pipewire", "alsa" ...
    std::string id;          // stable within the api: a device node, a source name ...
    std::string name;        // gst_device_get_display_name
    std::string v4l2Path;    // the device node behind a camera, whichever api presents it
    std::string pulseName;   // the source's name on the sound server
    std::string serial;      // PipeWire's object.serial: the same node seen by two providers
    bool monitor = false;    // a sink's monitor: listed after the real inputs
    DevicePtr device;

    std::string moniker() const {
        return std::string(kPrefix) + (category == CLSID_VideoInputDeviceCategory ? "video:" : "audio:") + api + ":" + id;
    }
};

std::string stringProp(const GstStructure* s, const char* field) {
    const char* v = s ? gst_structure_get_string(s, field) : nullptr;
    return v ? v : "";
}

// A V4L2 node that captures video; metadata and output nodes are not cameras.
bool isVideoCaptureNode(const GstStructure* props) {
    guint caps = 0;
    if (!props || !gst_structure_get_uint(props, "v4l2.device.device_caps", &caps)) return true;
    return caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE);
}

// The provider a device comes from, by its type: PipeWire passes the node's own "device.api"
// through (a camera node says "v4l2"), so the property alone does not tell.
std::string apiOf(GstDevice* dev, const GstStructure* props) {
    const std::string type = G_OBJECT_TYPE_NAME(dev);
    if (type == "GstPipeWireDevice") return "pipewire";
    if (type == "GstPulseDevice") return "pulse";
    if (type == "GstV4l2Device") return "v4l2";
    if (type == "GstAlsaDevice") return "alsa";
    if (type == "GstLibcameraDevice") return "libcamera";
    return stringProp(props, "device.api");
}

std::optional<SystemDevice> describe(DevicePtr device) {
    SystemDevice d;
    GstDevice* dev = device.get();
    if (gst_device_has_classes(dev, "Video/Source"))
        d.category = CLSID_VideoInputDeviceCategory;
    else if (gst_device_has_classes(dev, "Audio/Source"))
        d.category = CLSID_AudioInputDeviceCategory;
    else
        return std::nullopt;
    CapsPtr caps = CapsPtr::adopt(gst_device_get_caps(dev));
    if (!caps || gst_caps_is_empty(caps.get())) return std::nullopt;

    StructurePtr props(gst_device_get_properties(dev));
    GCharPtr display(gst_device_get_display_name(dev));
    d.name = display ? display.get() : "";
    d.api = apiOf(dev, props.get());
    d.serial = stringProp(props.get(), "object.serial");
    if (d.api == "v4l2") {
        if (!isVideoCaptureNode(props.get())) return std::nullopt;
        d.v4l2Path = stringProp(props.get(), "device.path");
        d.id = d.v4l2Path;
    } else if (d.api == "pipewire") {
        d.v4l2Path = stringProp(props.get(), "api.v4l2.path");
        // A device node's path ("v4l2:/dev/video0"); a node a program serves has none, and
        // programs often share a node name, so its description is part of its identity.
        d.id = stringProp(props.get(), "object.path");
        if (d.id.empty()) d.id = stringProp(props.get(), "node.name") + ":" + d.name;
    } else if (d.api == "alsa") {
        d.id = stringProp(props.get(), "alsa.card") + "," + stringProp(props.get(), "alsa.device");
        if (d.id == ",") d.id.clear();
    }
    // PulseAudio's devices carry the source's name as an object property.
    if (GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(dev), "internal-name");
        param && G_PARAM_SPEC_VALUE_TYPE(param) == G_TYPE_STRING) {
        gchar* internal = nullptr;
        g_object_get(dev, "internal-name", &internal, nullptr);
        GCharPtr owned(internal);
        if (owned && *owned) {
            d.pulseName = owned.get();
            if (d.api.empty()) d.api = "pulse";
            if (d.id.empty()) d.id = d.pulseName;
        }
    }
    if (d.api.empty()) d.api = "gst";
    if (d.id.empty()) d.id = d.name;
    d.monitor = stringProp(props.get(), "device.class") == "monitor" || d.id.ends_with(".monitor");
    d.device = std::move(device);
    return d;
}

// Every capture device now, each physical device once, sorted by a key that does not change
// between readings: category, real inputs before monitors, then api and identity.
std::vector<SystemDevice> describeAll(std::vector<DevicePtr> devices) {
    std::vector<SystemDevice> all;
    for (auto& device : devices)
        if (auto d = describe(std::move(device))) all.push_back(std::move(*d));

    // A camera that V4L2 lists directly is not listed again through PipeWire; sound cards that
    // a sound server presents are not listed again through ALSA. A sound source that both
    // PipeWire and pipewire-pulse present (the same object serial) is listed once: as the
    // PulseAudio source when it has input lines (ports, read and set through the sound
    // server), else as the PipeWire node, whose stream keeps real time where pulsesrc gets
    // its sound late and in bursts.
    std::set<std::string> v4l2Nodes, pipewireSerials, keepPulse;
    bool soundServer = false;
    for (const auto& d : all) {
        if (d.api == "v4l2") v4l2Nodes.insert(d.v4l2Path);
        if (d.api == "pulse" || d.api == "pipewire") soundServer = soundServer || d.category == CLSID_AudioInputDeviceCategory;
        if (d.api == "pipewire" && d.category == CLSID_AudioInputDeviceCategory && !d.serial.empty()) pipewireSerials.insert(d.serial);
    }
    for (const auto& d : all)
        if (d.api == "pulse" && pipewireSerials.count(d.serial) && !d.pulseName.empty()) {
            auto info = pulse::querySource(d.pulseName);
            if (info && !info->ports.empty()) keepPulse.insert(d.serial);
        }
    std::erase_if(all, [&](const SystemDevice& d) {
        if (d.api != "v4l2" && !d.v4l2Path.empty() && v4l2Nodes.count(d.v4l2Path)) return true;
        if (d.api == "pulse" && pipewireSerials.count(d.serial)) return !keepPulse.count(d.serial);
        if (d.api == "pipewire" && d.category == CLSID_AudioInputDeviceCategory) return keepPulse.count(d.serial) > 0;
        return d.api == "alsa" && soundServer;
    });

    std::stable_sort(all.begin(), all.end(), [](const SystemDevice& a, const SystemDevice& b) {
        return std::tie(a.category, a.monitor, a.api, a.id, a.name) < std::tie(b.category, b.monitor, b.api, b.id, b.name);
    });
    // Two devices that still share an identity are told apart by their place.
    std::map<std::string, int> seen;
    for (auto& d : all)
        if (int n = seen[d.moniker()]++; n > 0) {
            d.id += '#';
            d.id += std::to_string(n + 1);
        }
    return all;
}

// Puts the server's own sample format of the source first, so it is the native format.
CapsPtr withNativeFirst(GstCaps* caps, const pulse::SourceInfo& info) {
    if (info.sampleFormat.empty() || info.rate <= 0 || info.channels <= 0) return CapsPtr::ref(caps);
    CapsPtr native = CapsPtr::adopt(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, info.sampleFormat.c_str(), "layout",
                                                        G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, info.rate, "channels",
                                                        G_TYPE_INT, info.channels, nullptr));
    if (!gst_caps_can_intersect(native.get(), caps)) return CapsPtr::ref(caps);
    return CapsPtr::adopt(gst_caps_merge(native.release(), gst_caps_copy(caps)));
}

class SystemCaptureProvider : public DeviceProvider {
public:
    SystemCaptureProvider() {
        // The daemon's end is a removal of all its devices; its return lists them again, once
        // its provider has read them (within the monitor's start bound).
        daemon_.onGone = [this] {
            monitor_.daemonGone();
            if (changed_) changed_();
        };
        daemon_.onBack = [this](int fd) {
            monitor_.daemonBack(fd);
            readSince_.start();
            read_.start();
        };
        read_.setInterval(50);
        QObject::connect(&read_, &QTimer::timeout, &read_, [this] {
            if (!monitor_.daemonRead() && readSince_.elapsed() < StartedDeviceMonitor::kStartBoundMs) return;
            read_.stop();
            if (changed_) changed_();
        });
    }

    void setChangeHandler(std::function<void()> handler) override { changed_ = std::move(handler); }

    std::vector<DeviceEntry> enumerate(const GUID& category) override {
        std::vector<DeviceEntry> out;
        if (category != CLSID_VideoInputDeviceCategory && category != CLSID_AudioInputDeviceCategory) return out;
        auto& last = readingOf(category);
        last.clear();
        for (auto& d : describeAll(monitor_.devices(StartedDeviceMonitor::kStartBoundMs, &error_)))
            if (d.category == category) last.push_back(std::move(d));
        for (const auto& d : last) out.push_back({d.name, monikerFromString(d.moniker())});
        return out;
    }

    FilterPtr bind(const Moniker& moniker) override {
        const std::string wanted = monikerToString(moniker);
        const GUID category = wanted.starts_with(std::string(kPrefix) + "video:") ? CLSID_VideoInputDeviceCategory : CLSID_AudioInputDeviceCategory;
        for (const auto& d : readingOf(category))
            if (d.moniker() == wanted) return stillPresent(d) ? bindDevice(d) : nullptr;
        return nullptr;
    }

    bool owns(const Moniker& moniker) const override { return monikerToString(moniker).starts_with(kPrefix); }
    const std::string& readingError() const override { return error_; }

private:
    std::vector<SystemDevice>& readingOf(const GUID& category) {
        return category == CLSID_VideoInputDeviceCategory ? video_ : audio_;
    }

    // A device that its provider dropped since the reading (unplugged, its program ended)
    // fails to bind. The started providers' lists are copies in memory: no provider is asked.
    bool stillPresent(const SystemDevice& d) {
        std::string error;
        for (const auto& now : monitor_.devices(0, &error))
            if (now == d.device) return true;
        return false;
    }

    FilterPtr bindDevice(const SystemDevice& d) {
        ElementPtr source = ElementPtr::sink(gst_device_create_element(d.device.get(), nullptr));
        if (!source) return nullptr;
        // PipeWire's clock is not offered to the graph (a bin takes the flag from its children
        // as they are added): its time jumps from zero to the system's uptime once the stream
        // runs, after the graph took its base time from it, so every running time, the stamps
        // and the recording clock, would start at the uptime. Nor is the clock of a pulsesrc
        // served by pipewire-pulse (its sources carry PipeWire's object serial): as the
        // graph's clock it stands still and the whole recording stalls.
        if (d.api == "pipewire" || (d.api == "pulse" && !d.serial.empty())) GST_OBJECT_FLAG_UNSET(source.get(), GST_ELEMENT_FLAG_PROVIDE_CLOCK);
        if (d.api == "pipewire") {
            // Its buffers come from a pool of a few (8 for sound, 16 for pictures) that PipeWire
            // shares with the serving program; the graph's queues and the multiplexer's
            // interleaving hold more than that, and a source whose pool is held stops. Copies
            // leave the pool at once.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(source.get()), "always-copy"))
                g_object_set(source.get(), "always-copy", TRUE, nullptr);
        }
        CaptureSourceConfig config;
        config.kind = std::string(G_OBJECT_TYPE_NAME(source.get())) + " " + d.api + ":" + d.id;
        config.media = d.category == CLSID_VideoInputDeviceCategory ? CaptureMedia::Video : CaptureMedia::Audio;
        config.bin = ElementPtr::sink(gst_bin_new(nullptr));
        gst_bin_add(GST_BIN(config.bin.get()), source.get());
        config.output = staticPad(source.get(), "src");
        config.caps = CapsPtr::adopt(gst_device_get_caps(d.device.get()));
        if (!config.output) return nullptr;
        // pipewiresrc stamps only the first buffer it delivers; without times on the others
        // the recording would count frames by arrival, not by time.
        config.stampOnArrival = d.api == "pipewire";

        if (config.media == CaptureMedia::Audio && !d.pulseName.empty()) {
            if (auto info = pulse::querySource(d.pulseName)) {
                config.caps = withNativeFirst(config.caps.get(), *info);
                for (const auto& port : info->ports)
                    config.inputLines.push_back({port.description, pulse::portMixer(d.pulseName, port.name)});
            }
        }
        if (!d.v4l2Path.empty()) config.tuner = makeV4l2Tuner(d.v4l2Path);
        config.gone = std::make_shared<std::atomic<bool>>(false);
        config.goneText = "Zařízení „" + d.name + "“ bylo odpojeno nebo vypnuto.";
        const bool servedByDaemon = d.api == "pipewire" || (d.api == "pulse" && !d.serial.empty());
        config.companion = monitor_.reportRemoval(d.device.get(), source.get(), config.goneText, config.gone, servedByDaemon);
        return CaptureSourceFilter::create(std::move(config));
    }

    StartedDeviceMonitor monitor_;
    PipeWireDaemonWatch daemon_;
    std::function<void()> changed_;
    QTimer read_;  // waits for a returned daemon's devices to be read
    QElapsedTimer readSince_;
    std::vector<SystemDevice> video_, audio_;  // the last reading of each category
    std::string error_;
};

}  // namespace

std::unique_ptr<DeviceProvider> makeSystemCaptureProvider() { return std::make_unique<SystemCaptureProvider>(); }

}  // namespace media
