#include "devices/arrival_stamps.h"

#include "gst/pad_probe.h"
#include "gst/ptr.h"

#include <gst/audio/audio.h>

#include <memory>

namespace media {
namespace {

// What the stamping knows of the stream; touched only by the pad's streaming thread.
struct StampState {
    gint rate = 0;  // raw sound: sample frames per second, else 0
    gint bytesPerFrame = 0;
    GstClockTime last = GST_CLOCK_TIME_NONE;
};

void followCaps(StampState& s, GstEvent* event) {
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    GstAudioInfo info;
    if (caps && gst_audio_info_from_caps(&info, caps) && GST_AUDIO_INFO_RATE(&info) > 0 && GST_AUDIO_INFO_BPF(&info) > 0) {
        s.rate = GST_AUDIO_INFO_RATE(&info);
        s.bytesPerFrame = GST_AUDIO_INFO_BPF(&info);
    } else {
        s.rate = 0;
        s.bytesPerFrame = 0;
    }
}

GstPadProbeReturn stamp(StampState& s, GstPad* pad, GstPadProbeInfo* info) {
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) followCaps(s, event);
        else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP || GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START)
            s.last = GST_CLOCK_TIME_NONE;  // a new run of the stream starts its times again
        return GST_PAD_PROBE_OK;
    }
    GstElement* source = GST_PAD_PARENT(pad);
    GstPtr<GstClock> clock = source ? GstPtr<GstClock>::adopt(gst_element_get_clock(source)) : nullptr;
    if (!clock) return GST_PAD_PROBE_OK;
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime base = gst_element_get_base_time(source);
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GstClockTime at = now > base ? now - base : 0;
    if (s.rate > 0) {
        const GstClockTime length =
            gst_util_uint64_scale(gst_buffer_get_size(buffer) / guint(s.bytesPerFrame), GST_SECOND, guint64(s.rate));
        at = at > length ? at - length : 0;
        GST_BUFFER_DURATION(buffer) = length;
    }
    // A buffer shorter than the one before it, or a clock read late, must not move the stream back.
    if (GST_CLOCK_TIME_IS_VALID(s.last) && at < s.last) at = s.last;
    s.last = at;
    GST_BUFFER_PTS(buffer) = at;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

}  // namespace

void stampOnArrival(GstPad* output) {
    auto state = std::make_shared<StampState>();
    addPadProbe(output, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                [state](GstPad* pad, GstPadProbeInfo* info) { return stamp(*state, pad, info); });
}

}  // namespace media
