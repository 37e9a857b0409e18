#include "graph/video_window.h"

#include <gst/app/gstappsink.h>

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

SamplePtr TVideoWindow::takeFrame() {
    std::lock_guard lock(shared_->mutex);
    return shared_->latest;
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
    ElementPtr bin = ElementPtr::sink(gst_bin_new(nullptr));
    ElementPtr scale = makeElement("videoscale");
    ElementPtr convert = makeElement("videoconvert");
    ElementPtr caps = makeElement("capsfilter");
    ElementPtr sink = makeElement("appsink");
    if (!scale || !convert || !caps || !sink) return nullptr;
    auto [width, height] = targetSize_ ? targetSize_() : std::pair<int, int>{369, 265};
    width = std::max(2, width);
    height = std::max(2, height);
    // The picture fills the area, as a window's renderer stretches it; scaling first makes the
    // conversion work on the smaller picture.
    g_object_set(scale.get(), "add-borders", FALSE, nullptr);
    CapsPtr want = CapsPtr::adopt(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                                      width, "height", G_TYPE_INT, height, "pixel-aspect-ratio",
                                                      GST_TYPE_FRACTION, 1, 1, nullptr));
    g_object_set(caps.get(), "caps", want.get(), nullptr);
    g_object_set(sink.get(), "sync", FALSE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE, "qos", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(bin.get()), scale.get(), convert.get(), caps.get(), sink.get(), nullptr);
    gst_element_link_many(scale.get(), convert.get(), caps.get(), sink.get(), nullptr);

    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer user) -> GstFlowReturn {
        auto* shared = static_cast<std::shared_ptr<Shared>*>(user)->get();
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
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, new std::shared_ptr<Shared>(shared_),
                               [](gpointer user) { delete static_cast<std::shared_ptr<Shared>*>(user); });

    auto filter = std::make_shared<IBaseFilter>(bin, FilterRole::Renderer, "video renderer");
    PadPtr in = PadPtr::adopt(gst_element_get_static_pad(scale.get(), "sink"));
    filter->addPin(std::make_shared<IPin>(filter.get(), PINDIR_INPUT, "Input", GUID_NULL, ghostPad(bin.get(), "sink", in.get())));
    return filter;
}

}  // namespace media
