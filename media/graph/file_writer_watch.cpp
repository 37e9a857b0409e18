#include "graph/file_writer_watch.h"

namespace media {
namespace {

constexpr const char* kCompleteNotice = "vizora-file-complete";

}  // namespace

FileWriterWatch::FileWriterWatch(GstElement* writer, GstBus* bus)
    : writer_(ElementPtr::ref(writer)), state_(std::make_shared<State>()) {
    state_->bus = BusPtr::ref(bus);
    PadPtr sink = PadPtr::adopt(gst_element_get_static_pad(writer, "sink"));
    if (!sink) return;
    // The probe's data holds the shared state; GStreamer drops it when the probe goes.
    auto* data = new std::shared_ptr<State>(state_);
    probe_ = gst_pad_add_probe(
        sink.get(),
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        [](GstPad* pad, GstPadProbeInfo* info, gpointer user) -> GstPadProbeReturn {
            State& s = **static_cast<std::shared_ptr<State>*>(user);
            if (GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
                s.buffers.fetch_add(1, std::memory_order_relaxed);
            } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS && !s.complete.exchange(true)) {
                gst_bus_post(s.bus.get(), gst_message_new_application(GST_OBJECT_PARENT(pad),
                                                                      gst_structure_new_empty(kCompleteNotice)));
            }
            return GST_PAD_PROBE_OK;
        },
        data, [](gpointer user) { delete static_cast<std::shared_ptr<State>*>(user); });
}

FileWriterWatch::~FileWriterWatch() {
    if (!probe_) return;
    PadPtr sink = PadPtr::adopt(gst_element_get_static_pad(writer_.get(), "sink"));
    if (sink) gst_pad_remove_probe(sink.get(), probe_);
}

bool FileWriterWatch::isCompleteNotice(GstMessage* msg) {
    if (GST_MESSAGE_TYPE(msg) != GST_MESSAGE_APPLICATION) return false;
    const GstStructure* s = gst_message_get_structure(msg);
    return s && gst_structure_has_name(s, kCompleteNotice);
}

}  // namespace media
