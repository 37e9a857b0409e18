#include "graph/video_window.h"

#include "graph/preview_jpeg_decoder.h"
#include "gst/callback_data.h"
#include "gst/elements.h"
#include "gst/pad_probe.h"
#include "gst/pads.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasesink.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace media {

bool previewConvertsWhileScaling(int frameHeight, int areaHeight) {
    // Measured with bench_preview_chain on 640x480 to 3840x2160 pictures for a 265-row area:
    // one pass costs less from 2.26 times the area's height (800x600, 1280x720 and up), up to
    // 2.17 times (640x480, 960x540, 1024x576) scaling first and converting after costs less.
    return areaHeight > 0 && frameHeight * 4 >= areaHeight * 9;
}

// State shared with the renderer's streaming thread; it outlives the component while a
// renderer still holds it.
struct TVideoWindow::Shared {
    std::mutex mutex;
    SamplePtr latest;
    // The X sink drawing into the area's window, held by the component (windowSink_); it keeps
    // the newest frame itself, which it lets go when it stops, before it closes its X connection
    // (a frame still held then would outlive the memory it shares with the X server).
    GstElement* windowSink = nullptr;
    bool cleared = true;  // no frame since the last clearFrame()
    std::function<void(bool)> notify;
    std::atomic<std::uint64_t>* delivered = nullptr;
    std::atomic<bool> alive{true};
};

namespace {

// Whether the X sink is installed (gstreamer1.0-x); looked for once per process.
bool xSinkInstalled() {
    static const bool installed = GstPtr<GstElementFactory>::adopt(gst_element_factory_find("ximagesink")).get() != nullptr;
    return installed;
}

}  // namespace

// Counts a frame the renderer has just made, keeps it as the newest (the X sink keeps its own:
// null here) and tells the window. Streaming thread. The notification only queues work, so it is
// called under the lock rather than copied out of it at every frame.
void TVideoWindow::keepFrame(Shared& shared, SamplePtr sample) {
    const bool drawnIntoWindow = !sample;
    std::lock_guard lock(shared.mutex);
    if (!shared.alive) return;
    if (sample) shared.latest = std::move(sample);
    shared.cleared = false;
    if (shared.delivered) shared.delivered->fetch_add(1);
    if (shared.notify) shared.notify(drawnIntoWindow);  // queues work on the window's thread, if any
}

TVideoWindow::TVideoWindow(std::string name) : TGraphComponent(std::move(name)), shared_(std::make_shared<Shared>()) {
    shared_->delivered = &delivered_;
}

TVideoWindow::~TVideoWindow() {
    std::lock_guard lock(shared_->mutex);
    shared_->alive = false;
    shared_->windowSink = nullptr;
    shared_->notify = nullptr;
    shared_->delivered = nullptr;
}

void TVideoWindow::setTargetSize(std::function<std::pair<int, int>()> size) { targetSize_ = std::move(size); }

void TVideoWindow::setWindowHandle(std::function<std::uintptr_t()> handle) { windowHandle_ = std::move(handle); }

void TVideoWindow::expose() {
    if (windowSink_) gst_video_overlay_expose(GST_VIDEO_OVERLAY(windowSink_.get()));
}

void TVideoWindow::setFrameNotify(std::function<void(bool)> notify) {
    std::lock_guard lock(shared_->mutex);
    shared_->notify = std::move(notify);
}

SamplePtr TVideoWindow::latestFrame() const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->cleared) return {};
    if (shared_->windowSink) return SamplePtr::adopt(gst_base_sink_get_last_sample(GST_BASE_SINK(shared_->windowSink)));
    return shared_->latest;
}

void TVideoWindow::clearFrame() {
    std::lock_guard lock(shared_->mutex);
    shared_->latest.reset();
    shared_->cleared = true;
}

void TVideoWindow::notifyRun() { running_ = true; }

void TVideoWindow::notifyStop() {
    running_ = false;
    if (!instance()) clearFrame();
}

FilterPtr TVideoWindow::makeFilter() {
    clearFrame();
    using SharedRef = CallbackData<std::shared_ptr<Shared>>;
    ElementPtr bin = ElementPtr::sink(gst_bin_new(nullptr));
    int width = 0, height = 0;
    if (targetSize_) {
        std::tie(width, height) = targetSize_();
        width = std::max(2, width), height = std::max(2, height);
    }
    // A JPEG camera's frames of at least about twice the area's size are decoded here, at a
    // fraction of their size (the file takes them as they come); raw frames, and smaller JPEG
    // ones the graph builder decodes in front, pass through it.
    ElementPtr decode = makePreviewJpegDecoder(width, height);
    // The picture is scaled (bilinear) and converted to BGRx; the first element's negotiated
    // format decides whether in one pass or scaled in the camera's format first (see below).
    ElementPtr scale = makeElement("videoconvertscale");
    ElementPtr between = makeElement("capsfilter");
    ElementPtr convert = makeElement("videoconvert");
    ElementPtr caps = makeElement("capsfilter");
    // Given the area's X window, the X sink draws into it from the streaming thread, as a
    // player's video sink does; otherwise an app sink hands the frames to the window's thread.
    const std::uintptr_t window = windowHandle_ && xSinkInstalled() ? windowHandle_() : 0;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->windowSink = nullptr;
    }
    windowSink_.reset();
    ElementPtr sink = makeElement(window ? "ximagesink" : "appsink");
    if (!decode || !scale || !between || !convert || !caps || !sink) return nullptr;
    // The picture fills the area, as a window's renderer stretches it. Without an area to fill
    // the stream keeps its size.
    g_object_set(scale.get(), "add-borders", FALSE, nullptr);
    // A camera's colour is sampled at half its width (or less); filtering it up to every pixel
    // before the picture shrinks to the area costs a third of the renderer's work and changes
    // nothing but a pixel's blend at a sharp colour edge: the scaler filters the colour anyway
    // as it shrinks it, so neither element resamples it on its own.
    gst_util_set_object_arg(G_OBJECT(scale.get()), "chroma-mode", "none");
    gst_util_set_object_arg(G_OBJECT(convert.get()), "chroma-mode", "none");
    // The X sink takes the X server's own format (BGRx at 24 bits), which the converter makes.
    CapsPtr want = CapsPtr::adopt(gst_caps_new_simple("video/x-raw", "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    if (!window) gst_caps_set_simple(want.get(), "format", G_TYPE_STRING, "BGRx", nullptr);
    if (width > 0) gst_caps_set_simple(want.get(), "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
    g_object_set(caps.get(), "caps", want.get(), nullptr);
    // Frames are shown as they come, never held back to the clock (the camera's rate is the
    // preview's), and the newest is the one that counts.
    g_object_set(sink.get(), "sync", FALSE, "qos", FALSE, nullptr);
    if (window) {
        // The window's events are Qt's: the area asks for a redraw itself (expose()). The
        // picture's pixels are square whatever size in millimetres the X server claims. The
        // sink keeps the newest frame (latestFrame()).
        g_object_set(sink.get(), "handle-events", FALSE, "pixel-aspect-ratio", "1/1", "enable-last-sample", TRUE, nullptr);
    } else {
        g_object_set(sink.get(), "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
    }
    if (!addChain(GST_BIN(bin.get()), {decode, scale, between, convert, caps, sink})) return nullptr;
    // Set as each format arrives, before the scaler sees it: BGRx between the two makes the
    // scaler convert too (the converter then passes the frames on); any raw format lets it only
    // scale, in the camera's format, and the converter converts the smaller picture.
    GstElement* middle = between.get();  // lives in the bin as long as the probe's pad
    addPadProbe(staticPad(decode.get(), "src").get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                [middle, height](GstPad*, GstPadProbeInfo* info) {
                    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
                    GstCaps* format = nullptr;
                    gst_event_parse_caps(event, &format);
                    const GstStructure* s = gst_caps_get_structure(format, 0);
                    int frameHeight = 0;
                    gst_structure_get_int(s, "height", &frameHeight);
                    const char* name = gst_structure_get_string(s, "format");
                    const bool onePass = name && std::strcmp(name, "BGRx") != 0 && previewConvertsWhileScaling(frameHeight, height);
                    CapsPtr middleCaps = CapsPtr::adopt(gst_caps_from_string(onePass ? "video/x-raw,format=BGRx" : "video/x-raw"));
                    g_object_set(middle, "caps", middleCaps.get(), nullptr);
                    return GST_PAD_PROBE_OK;
                });
    // That choice concerns the scaler's output only, which it settles itself. The request to
    // negotiate again that the new caps send upstream stops at the scaler: past it, it would
    // make the camera negotiate again, and a PipeWire camera then reconnects its stream while
    // it runs (which libpipewire does not survive when the camera goes away afterwards).
    addPadProbe(staticPad(scale.get(), "sink").get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, [](GstPad*, GstPadProbeInfo* info) {
        return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    });

    if (window) {
        // Each frame the sink gets is counted as the app sink's would be. The window is given as
        // the first format arrives, just before the sink would ask for one, so no X connection
        // is opened for a renderer that never runs.
        GstElement* overlay = sink.get();  // lives as long as its pad, which holds the probe
        std::shared_ptr<Shared> shared = shared_;
        addPadProbe(staticPad(sink.get(), "sink").get(),
                    GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                    [shared, overlay, window](GstPad*, GstPadProbeInfo* info) {
                        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
                            keepFrame(*shared, SamplePtr{});
                        else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_CAPS)
                            gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(overlay), window);
                        return GST_PAD_PROBE_OK;
                    });
        {
            std::lock_guard lock(shared_->mutex);
            shared_->windowSink = sink.get();
        }
        windowSink_ = sink;
    } else {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* appsink, gpointer user) -> GstFlowReturn {
            if (SamplePtr sample = SamplePtr::adopt(gst_app_sink_pull_sample(appsink)))
                keepFrame(*SharedRef::of(user), std::move(sample));
            return GST_FLOW_OK;
        };
        // The sink's reference keeps the shared state while the renderer lives, past this component.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, SharedRef::make(shared_), SharedRef::destroy);
    }

    auto filter = std::make_shared<IBaseFilter>(bin, FilterRole::Renderer, "video renderer");
    PadPtr in = staticPad(decode.get(), "sink");
    filter->addPin(std::make_shared<IPin>(filter.get(), PINDIR_INPUT, "Input", GUID_NULL, ghostPad(bin.get(), "sink", in.get())));
    return filter;
}

}  // namespace media
