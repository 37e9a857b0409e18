#include "graph/video_window.h"

#include "gst/callback_data.h"
#include "gst/elements.h"
#include "gst/pads.h"

#include <gst/app/gstappsink.h>

#include <algorithm>

namespace media {

// State shared with the renderer's streaming thread; it outlives the component while a
// renderer still holds it.
struct TVideoWindow::Shared {
    std::mutex mutex;
    SamplePtr latest;
    std::function<void()> notify;
    std::atomic<std::uint64_t>* delivered = nullptr;
    std::atomic<bool> alive{true};
};

TVideoWindow::TVideoWindow(std::string name) : TGraphComponent(std::move(name)), shared_(std::make_shared<Shared>()) {
    shared_->delivered = &delivered_;
}

TVideoWindow::~TVideoWindow() {
    std::lock_guard lock(shared_->mutex);
    shared_->alive = false;
    shared_->notify = nullptr;
    shared_->delivered = nullptr;
}

void TVideoWindow::setTargetSize(std::function<std::pair<int, int>()> size) { targetSize_ = std::move(size); }

void TVideoWindow::setFrameNotify(std::function<void()> notify) {
    std::lock_guard lock(shared_->mutex);
    shared_->notify = std::move(notify);
}

SamplePtr TVideoWindow::latestFrame() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->latest;
}

void TVideoWindow::clearFrame() {
    std::lock_guard lock(shared_->mutex);
    shared_->latest.reset();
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
    ElementPtr scale = makeElement("videoscale");
    ElementPtr convert = makeElement("videoconvert");
    ElementPtr caps = makeElement("capsfilter");
    ElementPtr sink = makeElement("appsink");
    if (!scale || !convert || !caps || !sink) return nullptr;
    // The picture fills the area, as a window's renderer stretches it; scaling first makes the
    // conversion work on the smaller picture. Without an area to fill the stream keeps its size.
    g_object_set(scale.get(), "add-borders", FALSE, nullptr);
    CapsPtr want = CapsPtr::adopt(
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    if (targetSize_) {
        auto [width, height] = targetSize_();
        gst_caps_set_simple(want.get(), "width", G_TYPE_INT, std::max(2, width), "height", G_TYPE_INT, std::max(2, height), nullptr);
    }
    g_object_set(caps.get(), "caps", want.get(), nullptr);
    g_object_set(sink.get(), "sync", FALSE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE, "qos", FALSE, nullptr);
    if (!addChain(GST_BIN(bin.get()), {scale, convert, caps, sink})) return nullptr;

    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer user) -> GstFlowReturn {
        Shared* shared = SharedRef::of(user).get();
        SamplePtr sample = SamplePtr::adopt(gst_app_sink_pull_sample(appsink));
        if (!sample) return GST_FLOW_OK;
        std::function<void()> notify;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->alive) return GST_FLOW_OK;
            shared->latest = std::move(sample);
            if (shared->delivered) shared->delivered->fetch_add(1);
            notify = shared->notify;
        }
        if (notify) notify();  // queues a repaint on the window's thread
        return GST_FLOW_OK;
    };
    // The sink's reference keeps the shared state while the renderer lives, past this component.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, SharedRef::make(shared_), SharedRef::destroy);

    auto filter = std::make_shared<IBaseFilter>(bin, FilterRole::Renderer, "video renderer");
    PadPtr in = staticPad(scale.get(), "sink");
    filter->addPin(std::make_shared<IPin>(filter.get(), PINDIR_INPUT, "Input", GUID_NULL, ghostPad(bin.get(), "sink", in.get())));
    return filter;
}

}  // namespace media
