// Stamps of a capture device whose source gives its buffers no usable times (PipeWire's): each
// buffer is stamped as it leaves the source. Here real GStreamer sources stand in for devices:
// a live tone source whose buffers are held back until their last sample is due, as a sound
// card delivers them, and a live test picture delivered as it is made. Their own stamps are
// the times of capture the device's stamps must give.
#include "devices/capture_source_filter.h"
#include "gst/pad_probe.h"
#include "gst/pads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace media;

namespace {

struct Times {
    std::mutex lock;
    std::vector<GstClockTime> captured;  // the source's own stamps
    std::vector<GstClockTime> stamped;   // what leaves the device's filter
};

GstPadProbeReturn record(std::vector<GstClockTime>& into, std::mutex& lock, GstPadProbeInfo* info) {
    std::lock_guard<std::mutex> hold(lock);
    into.push_back(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
    return GST_PAD_PROBE_OK;
}

struct Device {
    const char* name;
    CaptureMedia media;
    const char* source;  // the device's elements, the last one named "out"
    const char* caps;
    GstClockTime length;  // of one buffer
};

// Runs the device for `ms` into a fake sink and returns the times seen.
void run(const Device& d, int ms, Times& times) {
    GError* error = nullptr;
    ElementPtr bin = ElementPtr::sink(gst_parse_bin_from_description(d.source, FALSE, &error));
    ASSERT_TRUE(bin) << (error ? error->message : "");
    GstElement* out = gst_bin_get_by_name(GST_BIN(bin.get()), "out");
    ASSERT_TRUE(out);
    ElementPtr last = ElementPtr::adopt(out);
    PadPtr output = staticPad(last.get(), "src");
    // Added first, so it sees the source's own stamp before the device's stamping replaces it.
    addPadProbe(output.get(), GST_PAD_PROBE_TYPE_BUFFER,
                [&times](GstPad*, GstPadProbeInfo* info) { return record(times.captured, times.lock, info); });

    CaptureSourceConfig config;
    config.kind = d.name;
    config.media = d.media;
    config.bin = bin;
    config.output = output;
    config.caps = CapsPtr::adopt(gst_caps_from_string(d.caps));
    config.stampOnArrival = true;
    FilterPtr device = CaptureSourceFilter::create(std::move(config));
    ASSERT_TRUE(device);

    ElementPtr pipeline = ElementPtr::sink(gst_pipeline_new(nullptr));
    ElementPtr sink = makeElement("fakesink");
    g_object_set(sink.get(), "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), device->element(), sink.get(), nullptr);
    GstPad* capture = device->EnumPins()[0]->pad();
    addPadProbe(capture, GST_PAD_PROBE_TYPE_BUFFER,
                [&times](GstPad*, GstPadProbeInfo* info) { return record(times.stamped, times.lock, info); });
    PadPtr in = staticPad(sink.get(), "sink");
    ASSERT_EQ(gst_pad_link(capture, in.get()), GST_PAD_LINK_OK);
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

double msOf(GstClockTimeDiff t) { return double(t) / GST_MSECOND; }

}  // namespace

TEST(CaptureStamps, eachBufferIsStampedWithTheTimeOfItsCapture_inOrder_andWithoutGaps) {
    const Device devices[] = {
        // 100 ms of sound a buffer, delivered once its last sample is in: a synchronising
        // identity holds each buffer until its time plus the source's latency, one buffer's
        // length (the first goes at once, before that latency is known).
        {"microphone", CaptureMedia::Audio,
         "audiotestsrc is-live=true samplesperbuffer=4800 ! "
         "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2 ! identity name=out sync=true",
         "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2", 100 * GST_MSECOND},
        // A picture is taken at an instant and delivered at once.
        {"camera", CaptureMedia::Video,
         "videotestsrc is-live=true ! video/x-raw,format=YUY2,width=160,height=120,framerate=10/1 ! identity name=out",
         "video/x-raw,format=YUY2,width=160,height=120,framerate=10/1", 100 * GST_MSECOND},
    };
    // Scheduling on a loaded machine (or a sanitizer build) delays a delivery by some
    // milliseconds; a stamp a whole buffer off is the fault looked for.
    const GstClockTimeDiff slack = 50 * GST_MSECOND;
    for (const auto& d : devices) {
        SCOPED_TRACE(d.name);
        Times times;
        run(d, 1000, times);
        std::lock_guard<std::mutex> hold(times.lock);
        ASSERT_GE(times.stamped.size(), 5u);
        ASSERT_GE(times.captured.size(), times.stamped.size());
        GstClockTimeDiff worstOff = 0, worstStep = 0;
        for (size_t i = 0; i < times.stamped.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(times.stamped[i]));
            const GstClockTimeDiff off = GstClockTimeDiff(times.stamped[i]) - GstClockTimeDiff(times.captured[i]);
            EXPECT_LT(std::abs(off), slack) << "stamped " << msOf(off) << " ms from its capture";
            worstOff = std::max(worstOff, std::abs(off));
            if (i == 0) continue;
            const GstClockTimeDiff step = GstClockTimeDiff(times.stamped[i]) - GstClockTimeDiff(times.stamped[i - 1]);
            EXPECT_GE(step, 0) << "a stamp went back";
            EXPECT_LT(std::abs(step - GstClockTimeDiff(d.length)), slack) << "a step of " << msOf(step) << " ms";
            worstStep = std::max(worstStep, std::abs(step - GstClockTimeDiff(d.length)));
        }
        std::printf("[ %s ] %zu buffers; stamps at most %.1f ms from their capture, steps at most %.1f ms off\n", d.name,
                    times.stamped.size(), msOf(worstOff), msOf(worstStep));
    }
}
