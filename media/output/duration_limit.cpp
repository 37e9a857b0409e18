#include "output/duration_limit.h"

#include "gst/pads.h"

#include <mutex>

namespace media {

struct DurationLimit::State {
    GstClockTime length = 0;
    std::atomic<GstClockTime> firstPicture{GST_CLOCK_TIME_NONE};
    std::atomic<bool> reached{false};
    std::mutex callbackLock;  // the callback is cleared while a streaming thread may call it
    std::function<void()> onReached;
};

namespace {

// The running time of a buffer's stamp on `pad`, or none when it has none.
GstClockTime runningTime(GstPad* pad, GstBuffer* buffer) {
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts)) return GST_CLOCK_TIME_NONE;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event) return pts;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const GstClockTime t = segment->format == GST_FORMAT_TIME
                               ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts)
                               : pts;
    gst_event_unref(event);
    return t;
}

bool pastTheLimit(DurationLimit::State& s, GstPad* pad, GstBuffer* buffer, bool picture) {
    const GstClockTime t = runningTime(pad, buffer);
    if (!GST_CLOCK_TIME_IS_VALID(t)) return false;
    GstClockTime first = s.firstPicture.load();
    if (!GST_CLOCK_TIME_IS_VALID(first)) {
        if (!picture) return false;  // sound before the first picture is kept
        // The first picture starts the measure.
        if (s.firstPicture.compare_exchange_strong(first, t)) first = t;
    }
    return t >= first + s.length;
}

// A stream that has reached the length ends there: the multiplexer goes on with the others
// (it would wait for more of this one otherwise) and completes the file when all have ended.
GstPadProbeReturn endAtTheLimit(DurationLimit::State& s, bool& ended, GstPad* pad, GstBuffer* buffer, bool picture) {
    if (ended) return GST_PAD_PROBE_DROP;
    if (!pastTheLimit(s, pad, buffer, picture)) return GST_PAD_PROBE_OK;
    ended = true;
    // Told before the end of stream goes on: whoever sees the stream end knows why.
    if (picture && !s.reached.exchange(true)) {
        std::lock_guard lock(s.callbackLock);
        if (s.onReached) s.onReached();
    }
    gst_pad_push_event(pad, gst_event_new_eos());
    return GST_PAD_PROBE_DROP;
}

}  // namespace

DurationLimit::DurationLimit(GstElement* multiplexer, std::chrono::nanoseconds length, std::function<void()> onReached)
    : state_(std::make_shared<State>()) {
    state_->length = GstClockTime(length.count());
    state_->onReached = std::move(onReached);
    forEachItem(gst_element_iterate_sink_pads(multiplexer), [&](gpointer item) {
        GstPad* muxIn = GST_PAD(item);
        const bool picture = g_str_has_prefix(GST_PAD_NAME(muxIn), "video_");
        // On the pad that feeds the multiplexer, so that the multiplexer's own probes (the
        // frame count) never see what is dropped here.
        PadPtr feed = PadPtr::adopt(gst_pad_get_peer(muxIn));
        if (!feed) return;
        // `ended` belongs to this pad's streaming thread alone.
        probes_.emplace_back(feed.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                             [state = state_, picture, ended = false](GstPad* pad, GstPadProbeInfo* info) mutable {
                                 GstBuffer* buffer = nullptr;
                                 if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
                                     // A list goes or stays whole, by its first buffer.
                                     GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
                                     if (gst_buffer_list_length(list) == 0) return GST_PAD_PROBE_OK;
                                     buffer = gst_buffer_list_get(list, 0);
                                 } else {
                                     buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                                 }
                                 return endAtTheLimit(*state, ended, pad, buffer, picture);
                             });
    });
}

bool DurationLimit::reached() const { return state_->reached.load(); }

DurationLimit::~DurationLimit() {
    probes_.clear();
    // A streaming thread still inside a probe calls nothing any more.
    std::lock_guard lock(state_->callbackLock);
    state_->onReached = nullptr;
}

}  // namespace media
