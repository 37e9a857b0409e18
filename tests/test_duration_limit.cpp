// A recording's length on the picture's stamps (media/output/duration_limit): real avimux
// inputs fed with stamped buffers. What is stamped at or past the length, counted from the first
// picture, never reaches the multiplexer; each stream ends there; and the longest length
// vizora-record accepts (366 days) is kept without wrapping.
#include "gst/pad_probe.h"
#include "gst/pads.h"
#include "output/duration_limit.h"

#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace media;

namespace {

constexpr GstClockTime kFrame = GST_SECOND / 30;

// appsrc ! avimux ! fakesink, with a count of what reaches the multiplexer's input.
struct MuxFeed {
    MuxFeed() {
        GError* error = nullptr;
        pipeline = ElementPtr::adopt(gst_parse_launch(
            "avimux name=mux ! fakesink "
            "appsrc name=src format=time caps=video/x-raw,format=I420,width=16,height=16,framerate=30/1 ! mux.video_0",
            &error));
        g_clear_error(&error);
        src = ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
        mux = ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "mux"));
        PadPtr in = PadPtr::adopt(gst_pad_get_peer(staticPad(src.get(), "src").get()));
        counter = PadProbe(in.get(), GST_PAD_PROBE_TYPE_BUFFER, [this](GstPad*, GstPadProbeInfo*) {
            ++reachedMux;
            return GST_PAD_PROBE_OK;
        });
    }
    ~MuxFeed() { gst_element_set_state(pipeline.get(), GST_STATE_NULL); }
    void push(GstClockTime pts) {
        GstBuffer* b = gst_buffer_new_allocate(nullptr, 16 * 16 * 3 / 2, nullptr);
        gst_buffer_memset(b, 0, 0x80, 16 * 16 * 3 / 2);
        GST_BUFFER_PTS(b) = pts;
        GST_BUFFER_DURATION(b) = kFrame;
        lastFlow = gst_app_src_push_buffer(GST_APP_SRC(src.get()), b);
    }
    // Whether end of stream reached the end of the pipeline within a few seconds.
    bool ended() {
        BusPtr bus = BusPtr::adopt(gst_element_get_bus(pipeline.get()));
        MessagePtr m = MessagePtr::adopt(
            gst_bus_timed_pop_filtered(bus.get(), 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        if (m && GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(m.get(), &e, nullptr);
            ADD_FAILURE() << (e ? e->message : "an error");
            g_clear_error(&e);
        }
        return m && GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_EOS;
    }
    ElementPtr pipeline, src, mux;
    PadProbe counter;
    std::atomic<int> reachedMux{0};
    GstFlowReturn lastFlow = GST_FLOW_OK;
};

}  // namespace

TEST(DurationLimit, stopsAtTheLengthFromTheFirstPicture_evenAtTheLongestLengthAccepted) {
    struct Case {
        const char* name;
        GstClockTime first;  // the first picture's stamp: the measure starts there
        std::chrono::nanoseconds length;
    } cases[] = {
        {"two seconds", 3 * GST_SECOND, std::chrono::seconds(2)},
        // 2^31 and 2^32 milliseconds and 366 days: lengths an int of milliseconds cannot hold.
        {"2^31 ms", GST_SECOND, std::chrono::milliseconds(2147484000LL)},
        {"2^32 ms", GST_SECOND, std::chrono::milliseconds(4294970000LL)},
        {"366 days", GST_SECOND, std::chrono::seconds(366LL * 86400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MuxFeed feed;
        ASSERT_TRUE(feed.pipeline);
        std::atomic<int> calls{0};
        DurationLimit limit(feed.mux.get(), c.length, [&] { ++calls; });
        ASSERT_NE(gst_element_set_state(feed.pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        const GstClockTime end = c.first + GstClockTime(c.length.count());
        // Ten frames from the start, the last frame before the length, then two past it.
        for (int i = 0; i < 10; ++i) feed.push(c.first + i * kFrame);
        feed.push(end - kFrame);
        feed.push(end);
        feed.push(end + kFrame);
        // The limit ends the stream itself: nothing else sends end of stream here.
        ASSERT_TRUE(feed.ended()) << "the stream did not end at the length";
        EXPECT_TRUE(limit.reached());
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(feed.reachedMux.load(), 11);
    }
}
