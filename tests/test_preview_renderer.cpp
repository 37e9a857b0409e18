// The video window's renderer over real GStreamer elements: a JPEG camera's frames are decoded
// for the preview at a fraction of their size, never at full size, every frame that reaches the
// renderer is shown, and the picture is the one a full-size decode scaled down would show.
#include "devices/device_provider.h"
#include "devices/sys_dev_enum.h"
#include "graph/preview_jpeg_decoder.h"
#include "graph/tfilter_graph.h"
#include "graph/video_window.h"
#include "gst/pad_probe.h"
#include "test_support.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

using namespace media;

namespace {

constexpr int kWidth = 369, kHeight = 265;  // the video window's area at scale 1

void install(const std::string& script) {
    std::string error;
    auto provider = makeTestDeviceProvider(testsupport::writeScript(script), &error);
    ASSERT_TRUE(provider) << error;
    DeviceRegistry::instance().setProviders(std::move(provider), nullptr);
}

int countElements(GstElement* pipeline, const char* factory) {
    int n = 0;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        if (f && std::strcmp(GST_OBJECT_NAME(f), factory) == 0) ++n;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return n;
}

// Runs `chain` (gst-launch text between an app source and an app sink) over one buffer.
SamplePtr runOnce(const std::string& chain, GstCaps* caps, GstBuffer* buffer) {
    GError* raw = nullptr;
    ElementPtr pipeline = ElementPtr::sink(
        gst_parse_launch(("appsrc name=in format=time ! " + chain + " ! appsink name=out sync=false").c_str(), &raw));
    GErrorPtr error(raw);
    if (!pipeline || error) return nullptr;
    ElementPtr in = ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "in"));
    ElementPtr out = ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    g_object_set(in.get(), "caps", caps, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    gst_app_src_push_buffer(GST_APP_SRC(in.get()), gst_buffer_ref(buffer));
    gst_app_src_end_of_stream(GST_APP_SRC(in.get()));
    SamplePtr sample = SamplePtr::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(out.get()), 5 * GST_SECOND));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return sample;
}

// Mean absolute difference of two BGRx pictures of one size, per colour channel.
double meanDifference(GstSample* a, GstSample* b) {
    GstVideoInfo ia, ib;
    if (!gst_video_info_from_caps(&ia, gst_sample_get_caps(a)) || !gst_video_info_from_caps(&ib, gst_sample_get_caps(b)))
        return INFINITY;
    if (ia.width != ib.width || ia.height != ib.height) return INFINITY;
    GstVideoFrame fa, fb;
    if (!gst_video_frame_map(&fa, &ia, gst_sample_get_buffer(a), GST_MAP_READ)) return INFINITY;
    if (!gst_video_frame_map(&fb, &ib, gst_sample_get_buffer(b), GST_MAP_READ)) {
        gst_video_frame_unmap(&fa);
        return INFINITY;
    }
    double sum = 0;
    for (int y = 0; y < ia.height; ++y) {
        auto* ra = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&fa, 0)) + y * GST_VIDEO_FRAME_PLANE_STRIDE(&fa, 0);
        auto* rb = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&fb, 0)) + y * GST_VIDEO_FRAME_PLANE_STRIDE(&fb, 0);
        for (int x = 0; x < ia.width; ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs(int(ra[x * 4 + c]) - int(rb[x * 4 + c]));
    }
    gst_video_frame_unmap(&fa);
    gst_video_frame_unmap(&fb);
    return sum / (double(ia.width) * ia.height * 3);
}

// A preview of the scripted camera in its first format; the JPEG frames that reach the
// renderer are kept by their timestamps, to be decoded again at full size.
class PreviewRenderer : public ::testing::Test {
protected:
    void preview(const std::string& format) {
        install("camera C\n format " + format + "\n pattern smpte\n");
        TSysDevEnum cameras(CLSID_VideoInputDeviceCategory);
        ASSERT_EQ(cameras.CountFilters(), 1);
        camera.BaseFilter.setMoniker(cameras.GetMoniker(0));
        window.setTargetSize([] { return std::pair<int, int>{kWidth, kHeight}; });
        graph.attach(&window);
        camera.setFilterGraph(&graph);
        graph.ResetGraph();
        ASSERT_EQ(graph.captureGraphBuilder()->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, camera.baseFilter(), nullptr,
                                                            window.baseFilter()),
                  S_OK);
        GstPad* in = window.instance()->EnumPins().front()->pad();
        probe = std::make_unique<PadProbe>(in, GST_PAD_PROBE_TYPE_BUFFER, [this](GstPad* pad, GstPadProbeInfo* info) {
            std::lock_guard lock(mutex);
            GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
            entered[GST_BUFFER_PTS(b)] = GstPtr<GstBuffer>::ref(b);
            if (entered.size() > 60) entered.erase(entered.begin());
            if (!caps) caps = CapsPtr::adopt(gst_pad_get_current_caps(pad));
            ++enteredCount;
            return GST_PAD_PROBE_OK;
        });
        // A request to negotiate again that leaves the renderer reaches the camera: a PipeWire
        // source then reconnects its stream.
        asks = std::make_unique<PadProbe>(in, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, [this](GstPad*, GstPadProbeInfo* info) {
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE) ++renegotiationsAsked;
            return GST_PAD_PROBE_OK;
        });
        graph.Run();
    }
    void TearDown() override {
        graph.ClearGraph();
        probe.reset();
        asks.reset();
    }

    TFilterGraph graph;
    TVideoWindow window;
    TFilter camera{"VideoSourceFilter"};
    std::unique_ptr<PadProbe> probe, asks;
    std::atomic<int> renegotiationsAsked{0};
    std::mutex mutex;
    std::map<GstClockTime, GstPtr<GstBuffer>> entered;
    CapsPtr caps;
    std::uint64_t enteredCount = 0;
};

}  // namespace

TEST(PreviewJpegDecoder, decodesAtTheSmallestFractionThatCoversThePreview) {
    struct Case {
        int imageWidth, imageHeight, width, height, denominator;
    } cases[] = {
        {1280, 720, 369, 265, 2},   // 640x360
        {640, 480, 369, 265, 1},    // half would be 320 wide
        {1920, 1080, 369, 265, 4},  // 480x270
        {3840, 2160, 369, 265, 8},  // 480x270
        {1280, 720, 738, 530, 1},   // the window at scale 2
        {2952, 2120, 369, 265, 8},  // exactly eight times
        {2951, 2119, 369, 265, 8},  // an eighth rounded up: 369x265
        {2944, 2120, 369, 265, 4},  // an eighth would be 368 wide
        {1280, 720, 0, 0, 1},       // no area: full size
    };
    for (const auto& c : cases)
        EXPECT_EQ(previewJpegScaleDenominator(c.imageWidth, c.imageHeight, c.width, c.height), c.denominator)
            << c.imageWidth << "x" << c.imageHeight << " shown at " << c.width << "x" << c.height;
}

TEST_F(PreviewRenderer, jpegCamera_isDecodedForThePreviewOnly_atAFraction_andLooksAsAFullDecode) {
    preview("MJPG 1280x720 30");
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.framesDelivered() > 40; }, 10000));
    // No decoder of the whole picture anywhere in the graph.
    EXPECT_EQ(countElements(graph.graphBuilder()->pipeline(), "jpegdec"), 0);
    EXPECT_EQ(countElements(graph.graphBuilder()->pipeline(), "avdec_mjpeg"), 0);

    SamplePtr shown = window.latestFrame();
    ASSERT_TRUE(shown);
    GstPtr<GstBuffer> jpeg;
    {
        std::lock_guard lock(mutex);
        auto it = entered.find(GST_BUFFER_PTS(gst_sample_get_buffer(shown.get())));
        ASSERT_NE(it, entered.end()) << "the frame shown came into the renderer";
        jpeg = it->second;
        // Every frame that reached the renderer was shown: the decode keeps up with the camera.
        EXPECT_GE(window.framesDelivered() + 2, enteredCount);
    }
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(shown.get()), 0);
    int w = 0, h = 0;
    gst_structure_get_int(s, "width", &w);
    gst_structure_get_int(s, "height", &h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);

    // The same frame through a full-size decode, scaled and converted as the preview did before.
    SamplePtr full = runOnce("jpegdec ! videoscale add-borders=false ! videoconvert ! video/x-raw,format=BGRx,width=369,height=265,pixel-aspect-ratio=1/1",
                             caps.get(), jpeg.get());
    ASSERT_TRUE(full);
    // And through a full-size decode with a careful scale-down (every source pixel weighed).
    SamplePtr careful = runOnce(
        "jpegdec ! videoconvert ! video/x-raw,format=BGRx ! videoscale method=lanczos add-borders=false ! "
        "video/x-raw,format=BGRx,width=369,height=265,pixel-aspect-ratio=1/1",
        caps.get(), jpeg.get());
    ASSERT_TRUE(careful);
    const double fromBefore = meanDifference(shown.get(), full.get());
    const double nowFromCareful = meanDifference(shown.get(), careful.get());
    const double beforeFromCareful = meanDifference(full.get(), careful.get());
    std::printf("mean difference per channel: from the full decode %.2f; from a careful scale-down %.2f now, %.2f before\n",
                fromBefore, nowFromCareful, beforeFromCareful);
    EXPECT_LT(fromBefore, 5.0);
    EXPECT_LE(nowFromCareful, beforeFromCareful * 1.1);
}

TEST_F(PreviewRenderer, jpegCameraNoBiggerThanTwiceTheArea_isDecodedInFullByJpegdec) {
    // At full size jpegdec's decode to YUV planes costs less than one straight to BGRx.
    preview("MJPG 640x480 30");
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.framesDelivered() > 10; }, 10000));
    EXPECT_EQ(countElements(graph.graphBuilder()->pipeline(), "jpegdec"), 1);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(caps);
    EXPECT_TRUE(gst_structure_has_name(gst_caps_get_structure(caps.get(), 0), "video/x-raw"));  // decoded in front
}

TEST(PreviewRendererChoice, convertsWhileScaling_onlyWhereThatCostsLess) {
    EXPECT_FALSE(previewConvertsWhileScaling(480, 265));   // 640x480
    EXPECT_FALSE(previewConvertsWhileScaling(576, 265));   // 1024x576
    EXPECT_TRUE(previewConvertsWhileScaling(600, 265));    // 800x600
    EXPECT_TRUE(previewConvertsWhileScaling(720, 265));    // 1280x720
    EXPECT_FALSE(previewConvertsWhileScaling(720, 530));   // 1280x720 in the window at scale 2
    EXPECT_FALSE(previewConvertsWhileScaling(2160, 0));    // no area: nothing is scaled
}

// Raw frames pass the decoder untouched and come out as the elements the renderer chose make
// them: scaled in the camera's format and converted after, or both in one pass.
struct RawCase {
    const char* format;
    const char* chain;     // the renderer's elements as it sets them
    const char* filtered;  // the same with the colour filtered up to every pixel first
};
class PreviewRendererRaw : public PreviewRenderer, public ::testing::WithParamInterface<RawCase> {};

TEST_P(PreviewRendererRaw, rawCamera_passesThroughTheDecoderUntouched) {
    preview(GetParam().format);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.framesDelivered() > 10; }, 10000));
    SamplePtr shown = window.latestFrame();
    ASSERT_TRUE(shown);
    GstPtr<GstBuffer> frame;
    {
        std::lock_guard lock(mutex);
        auto it = entered.find(GST_BUFFER_PTS(gst_sample_get_buffer(shown.get())));
        ASSERT_NE(it, entered.end());
        frame = it->second;
    }
    SamplePtr reference = runOnce(std::string(GetParam().chain) + " ! video/x-raw,format=BGRx,width=369,height=265,pixel-aspect-ratio=1/1",
                                  caps.get(), frame.get());
    ASSERT_TRUE(reference);
    EXPECT_EQ(meanDifference(shown.get(), reference.get()), 0.0);
    // It looks as the same elements with the colour filtered up to every pixel first: only
    // the blend of a pixel at a bar's edge differs.
    SamplePtr filtered = runOnce(std::string(GetParam().filtered) + " ! video/x-raw,format=BGRx,width=369,height=265,pixel-aspect-ratio=1/1",
                                 caps.get(), frame.get());
    ASSERT_TRUE(filtered);
    EXPECT_LT(meanDifference(shown.get(), filtered.get()), 2.0);
}

// The renderer settles its own elements' formats as the camera's format arrives, without asking
// the camera to negotiate again.
class PreviewRendererFormats : public PreviewRenderer, public ::testing::WithParamInterface<const char*> {};

TEST_P(PreviewRendererFormats, cameraIsNeverAskedToNegotiateAgain) {
    preview(GetParam());
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.framesDelivered() > 10; }, 10000));
    EXPECT_EQ(renegotiationsAsked.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PreviewRendererFormats,
                         ::testing::Values("YUY2 320x240 30", "YUY2 640x480 30", "YUY2 1280x720 30", "MJPG 640x480 30",
                                           "MJPG 1280x720 30"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(
    Sizes, PreviewRendererRaw,
    ::testing::Values(RawCase{"YUY2 640x480 30", "videoscale add-borders=false chroma-mode=none ! videoconvert chroma-mode=none",
                              "videoscale add-borders=false ! videoconvert"},
                      RawCase{"YUY2 1280x720 30", "videoconvertscale add-borders=false chroma-mode=none",
                              "videoconvertscale add-borders=false"}));

TEST(PreviewJpegDecoder, brokenFrame_isDroppedWithOneWarning_andTheNextIsShown) {
    // Two good JPEG frames with garbage and an empty buffer between them.
    SamplePtr good = runOnce("jpegenc", CapsPtr::adopt(gst_caps_from_string(
                                            "video/x-raw,format=I420,width=64,height=48,framerate=30/1")).get(),
                             [] {
                                 GstBuffer* b = gst_buffer_new_allocate(nullptr, 64 * 48 * 3 / 2, nullptr);
                                 gst_buffer_memset(b, 0, 0x80, 64 * 48 * 3 / 2);
                                 return GstPtr<GstBuffer>::adopt(b);
                             }().get());
    ASSERT_TRUE(good);
    GError* raw = nullptr;
    ElementPtr pipeline = ElementPtr::sink(gst_parse_launch("appsrc name=in format=time ! identity name=slot ! appsink name=out sync=false", &raw));
    GErrorPtr error(raw);
    ASSERT_TRUE(pipeline && !error);
    // Our decoder in the identity's place.
    ElementPtr slot = ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "slot"));
    ElementPtr in = ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "in"));
    ElementPtr out = ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    gst_element_unlink_many(in.get(), slot.get(), out.get(), nullptr);
    gst_bin_remove(GST_BIN(pipeline.get()), slot.get());
    ElementPtr decoder = makePreviewJpegDecoder(16, 12);
    ASSERT_TRUE(decoder);
    gst_bin_add(GST_BIN(pipeline.get()), decoder.get());
    ASSERT_TRUE(gst_element_link_many(in.get(), decoder.get(), out.get(), nullptr));
    CapsPtr jpegCaps = CapsPtr::adopt(gst_caps_from_string("image/jpeg,width=64,height=48,framerate=30/1"));
    g_object_set(in.get(), "caps", jpegCaps.get(), nullptr);
    g_object_set(out.get(), "max-buffers", 0u, "wait-on-eos", FALSE, nullptr);  // the frames are read after the end
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    GstBuffer* jpeg = gst_sample_get_buffer(good.get());
    const char junk[] = "not a picture at all";
    GstBuffer* broken = gst_buffer_new_memdup(junk, sizeof junk);
    std::vector<GstBuffer*> frames = {gst_buffer_copy(jpeg), broken, gst_buffer_new(), gst_buffer_copy(jpeg)};
    for (size_t i = 0; i < frames.size(); ++i) {
        GST_BUFFER_PTS(frames[i]) = i * GST_SECOND / 30;
        gst_app_src_push_buffer(GST_APP_SRC(in.get()), frames[i]);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(in.get()));

    BusPtr bus = BusPtr::adopt(gst_element_get_bus(pipeline.get()));
    int warnings = 0, errors = 0;
    bool eos = false;
    while (!eos) {
        MessagePtr msg = MessagePtr::adopt(gst_bus_timed_pop_filtered(
            bus.get(), 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING)));
        ASSERT_TRUE(msg) << "no end of stream";
        switch (GST_MESSAGE_TYPE(msg.get())) {
        case GST_MESSAGE_WARNING: ++warnings; break;
        case GST_MESSAGE_ERROR: ++errors, eos = true; break;
        default: eos = true;
        }
    }
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(warnings, 1);
    std::vector<GstClockTime> shown;
    while (SamplePtr s = SamplePtr::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(out.get()), 0))) {
        shown.push_back(GST_BUFFER_PTS(gst_sample_get_buffer(s.get())));
        int w = 0, h = 0;
        const GstStructure* st = gst_caps_get_structure(gst_sample_get_caps(s.get()), 0);
        gst_structure_get_int(st, "width", &w);
        gst_structure_get_int(st, "height", &h);
        EXPECT_EQ(w, 16);  // 64x48 at a quarter still covers 16x12
        EXPECT_EQ(h, 12);
        EXPECT_STREQ(gst_structure_get_string(st, "format"), "BGRx");
    }
    EXPECT_EQ(shown, (std::vector<GstClockTime>{0, 3 * GST_SECOND / 30}));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}
