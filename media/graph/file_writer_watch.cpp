#include "graph/file_writer_watch.h"

namespace media {
namespace {

constexpr const char* kCompleteNotice = "vizora-file-complete";

std::uint64_t bufferBytes(GstPadProbeInfo* info) {
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) return gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        return gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    return 0;
}

}  // namespace

FileWriterWatch::FileWriterWatch(GstElement* writer, GstBus* bus, std::function<void()> onComplete)
    : writer_(ElementPtr::ref(writer)), state_(std::make_shared<State>()) {
    if (bus) state_->bus = BusPtr::ref(bus);
    state_->onComplete = std::move(onComplete);
    PadPtr sink = staticPad(writer, "sink");
    if (!sink) return;
    // The probe's callback holds the shared state, so the state outlives this watch while a
    // streaming thread is still in the callback.
    probe_ = PadProbe(
        sink.get(),
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        [state = state_](GstPad* pad, GstPadProbeInfo* info) {
            State& s = *state;
            if (GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
                s.buffers.fetch_add(1, std::memory_order_relaxed);
                s.bytes.fetch_add(bufferBytes(info), std::memory_order_relaxed);
            } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS && !s.complete.exchange(true)) {
                if (s.bus)
                    gst_bus_post(s.bus.get(), gst_message_new_application(GST_OBJECT_PARENT(pad),
                                                                          gst_structure_new_empty(kCompleteNotice)));
                if (s.onComplete) s.onComplete();
            }
            return GST_PAD_PROBE_OK;
        });
}

FileWriterWatch::~FileWriterWatch() = default;

bool FileWriterWatch::isCompleteNotice(GstMessage* msg) {
    if (GST_MESSAGE_TYPE(msg) != GST_MESSAGE_APPLICATION) return false;
    const GstStructure* s = gst_message_get_structure(msg);
    return s && gst_structure_has_name(s, kCompleteNotice);
}

}  // namespace media
