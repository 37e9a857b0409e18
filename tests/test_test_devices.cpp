// The scripted test devices: the demo set, the scripted faults, formats that really stream,
// a camera that runs at another rate than it announces, and the TV card's tuner.

#include "devices/capture_source_filter.h"
#include "devices/device_provider.h"
#include "devices/sys_dev_enum.h"
#include "tuner/test_tuner.h"
#include "gst/pad_probe.h"
#include "gst/pads.h"
#include "test_support.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <functional>

using namespace media;

namespace {

// Turns a script into the process-wide device list. The word "demo" goes to the provider factory
// as it stands, while other text is first written out by writeScript. The registry is a singleton
// and keeps the provider until the next install, so a test that lists devices has to call this
// first. A failed ASSERT returns only from this helper; the calling test then runs on with the
// failure recorded.
void install(const std::string& script) {
    std::string error;
    auto provider = makeTestDeviceProvider(script == "demo" ? script : testsupport::writeScript(script), &error);
    ASSERT_TRUE(provider) << error;
    DeviceRegistry::instance().setProviders(std::move(provider), nullptr);
}

// Each call takes its own reading of the category and asks for a new filter, so two calls for the
// same index give two instances of one device. The result is null when the device refuses to bind.
FilterPtr bindDevice(const GUID& category, int index) {
    TSysDevEnum devices(category);
    return devices.GetBaseFilter(index);
}

// ASSERT cannot be used in a function that returns a value, so a failed call is only recorded here
// and the caller gets whatever the list holds, possibly nothing.
std::vector<AM_MEDIA_TYPE> typesOf(const PinPtr& pin) {
    std::vector<AM_MEDIA_TYPE> types;
    EXPECT_EQ(pin->EnumMediaTypes(types), S_OK);
    return types;
}

// A pipeline of the filter's bin and an app sink on one of its output pins. The bin leaves
// the pipeline again at the end, so the filter can be released on its own.
class SinkPipeline {
public:
    SinkPipeline(FilterPtr filter, const PinPtr& pin) : filter_(std::move(filter)) {
        pipeline_ = ElementPtr::sink(gst_pipeline_new(nullptr));
        sink_ = makeElement("appsink");
        // With at most two queued frames and the oldest dropped first, a slow test neither blocks
        // the stream nor reads old frames for long. With sync off, the sink hands frames over
        // without waiting for their clock time. Tests that must count every frame override the
        // first two settings before play().
        g_object_set(sink_.get(), "max-buffers", 2, "drop", TRUE, "sync", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline_.get()), filter_->element(), sink_.get(), nullptr);
        PadPtr sinkPad = staticPad(sink_.get(), "sink");
        // Both elements have to be in the pipeline before this, because GStreamer refuses to link
        // pads whose elements share no common parent. A constructor cannot return the failure, so
        // it is kept for play() to report.
        linked_ = gst_pad_link(pin->pad(), sinkPad.get()) == GST_PAD_LINK_OK;
    }
    ~SinkPipeline() {
        // Going to NULL stops the streaming threads before the bin is taken out. filter_ still
        // holds the filter here, since members are destroyed only after this body has run.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline_.get()), filter_->element());
    }
    // Only an outright failure counts as one. A live source may answer that the change is
    // asynchronous or gives no preroll, and both mean that it starts; the first pull() then shows
    // whether data really arrives.
    bool play() { return linked_ && gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE; }
    // Gives null when no sample comes within the timeout or the stream has ended, so callers test
    // the result before reading it. The sample returned by the app sink is already owned by the
    // caller, hence adopt.
    SamplePtr pull(GstClockTime timeout = 5 * GST_SECOND) {
        return SamplePtr::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(sink_.get()), timeout));
    }
    GstElement* pipeline() const { return pipeline_.get(); }
    GstElement* sink() const { return sink_.get(); }

private:
    FilterPtr filter_;
    ElementPtr pipeline_, sink_;
    bool linked_ = false;
};

// Searches the description text, where the subtype is followed by a space, as in "Sub Type: YUY2
// Format:"; the added space keeps a longer name from matching. The returned pointer points into
// the given vector, which must outlive it and stay unchanged.
const AM_MEDIA_TYPE* findType(const std::vector<AM_MEDIA_TYPE>& types, const char* fourccName, int w, int h) {
    for (const auto& t : types)
        if (describeMediaType(t).find(std::string("Sub Type: ") + fourccName + " ") != std::string::npos && t.video.biWidth == w &&
            t.video.biHeight == h)
            return &t;
    return nullptr;
}

}  // namespace

TEST(TestDevices, demoSet_namesFormatsLinesAndTuner) {
    install("demo");
    TSysDevEnum video(CLSID_VideoInputDeviceCategory);
    ASSERT_GE(video.CountFilters(), 2);
    EXPECT_EQ(video.FilterName(0), "Vizora Test Camera");
    EXPECT_EQ(video.FilterName(1), "Vizora Test TV Card");

    FilterPtr camera = video.GetBaseFilter(0);
    ASSERT_TRUE(camera);
    ASSERT_FALSE(camera->EnumPins().empty());
    const PinPtr& capture = camera->EnumPins().front();
    EXPECT_EQ(capture->direction(), PINDIR_OUTPUT);
    EXPECT_EQ(capture->category(), PIN_CATEGORY_CAPTURE);
    auto types = typesOf(capture);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(describeMediaType(types[0]), "Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits");
    // The frame time is in units of 100 ns: 10,000,000 / 30 = 333,333.3, cut to 333333 for 30
    // frames per second.
    EXPECT_EQ(types[0].video.AvgTimePerFrame, 333333);
    EXPECT_TRUE(findType(types, "MJPG", 640, 480));
    bool hd = false;
    for (const auto& t : types) hd = hd || (t.video.biWidth == 1280 && t.video.biHeight == 720);
    EXPECT_TRUE(hd);

    FilterPtr tv = video.GetBaseFilter(1);
    ASSERT_TRUE(tv);
    EXPECT_TRUE(queryInterface<IAMTVTuner>(tv));
    EXPECT_FALSE(queryInterface<IAMTVTuner>(camera));

    TSysDevEnum audio(CLSID_AudioInputDeviceCategory);
    ASSERT_EQ(audio.CountFilters(), 1);
    EXPECT_EQ(audio.FilterName(0), "Vizora Test Microphone");
    FilterPtr mic = audio.GetBaseFilter(0);
    ASSERT_TRUE(mic);
    const auto& pins = mic->EnumPins();
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(pins[0]->direction(), PINDIR_OUTPUT);
    auto wave = typesOf(pins[0]);
    ASSERT_FALSE(wave.empty());
    EXPECT_EQ(describeMediaType(wave[0]), "Major Type: Audio - Sub Type: PCM Format: WaveFormatEx PCM, 48000 Hertz, 16 Bits, 2 Channels");
    EXPECT_GT(wave.size(), 1u);
    EXPECT_EQ(pins[1]->name(), "Mikrofon");
    EXPECT_EQ(pins[2]->name(), "Linkový vstup");
    // Each start value is the opposite of the expected one, so a get_Enable that writes nothing
    // fails both checks below.
    bool enabled[2] = {true, false};
    for (int i = 0; i < 2; ++i) {
        auto mixer = queryInterface<IAMAudioInputMixer>(pins[size_t(i) + 1]);
        ASSERT_TRUE(mixer);
        EXPECT_EQ(pins[size_t(i) + 1]->direction(), PINDIR_INPUT);
        // An input line is only a switch on the device: no data flows into it through GStreamer,
        // so it has no pad to link.
        EXPECT_FALSE(pins[size_t(i) + 1]->pad());
        mixer->get_Enable(&enabled[i]);
    }
    EXPECT_FALSE(enabled[0]);
    EXPECT_TRUE(enabled[1]);
}

struct FaultCase {
    // The name labels failures through SCOPED_TRACE. The check may be handed a null filter, which
    // is the expected result for a refused bind, so the other checks assert the filter first. An
    // ASSERT inside a check leaves only that lambda, and the loop goes on to the next case.
    const char* name;
    const char* script;
    std::function<void(const FilterPtr&)> check;
};

TEST(TestDevices, scriptedFaults_showInTheFilter) {
    const FaultCase cases[] = {
        {"refuse to bind", "camera Busy\n refuse-bind\n", [](const FilterPtr& f) { EXPECT_FALSE(f); }},
        {"no pins", "camera Empty\n no-pins\n", [](const FilterPtr& f) { ASSERT_TRUE(f); EXPECT_TRUE(f->EnumPins().empty()); }},
        {"input pin first", "microphone Odd\n line A\n pins lines capture\n",
         [](const FilterPtr& f) {
             ASSERT_TRUE(f);
             ASSERT_EQ(f->EnumPins().size(), 2u);
             EXPECT_EQ(f->EnumPins()[0]->direction(), PINDIR_INPUT);
             EXPECT_EQ(f->EnumPins()[1]->category(), PIN_CATEGORY_CAPTURE);
         }},
        {"preview pin first", "camera Odd\n pins preview capture\n",
         [](const FilterPtr& f) {
             ASSERT_TRUE(f);
             ASSERT_EQ(f->EnumPins().size(), 2u);
             EXPECT_EQ(f->EnumPins()[0]->category(), PIN_CATEGORY_PREVIEW);
             EXPECT_EQ(f->EnumPins()[0]->name(), "Preview");
         }},
        {"two output pins", "microphone Twin\n format 48000 16 2\n preview-format 8000 8 1\n pins capture preview\n",
         [](const FilterPtr& f) {
             ASSERT_TRUE(f);
             ASSERT_EQ(f->EnumPins().size(), 2u);
             for (const auto& p : f->EnumPins()) EXPECT_EQ(p->direction(), PINDIR_OUTPUT);
             auto last = typesOf(f->EnumPins()[1]);
             ASSERT_FALSE(last.empty());
             EXPECT_EQ(last[0].wave.nSamplesPerSec, 8000u);
             EXPECT_TRUE(f->EnumPins()[1]->pad());
         }},
        {"input pins without mixer", "microphone Plain\n line A\n enabled-line B\n no-mixer\n",
         [](const FilterPtr& f) {
             ASSERT_TRUE(f);
             ASSERT_EQ(f->EnumPins().size(), 3u);
             EXPECT_FALSE(queryInterface<IAMAudioInputMixer>(f->EnumPins()[1]));
             EXPECT_FALSE(queryInterface<IAMAudioInputMixer>(f->EnumPins()[2]));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install(c.script);
        // The first word of the script decides which category is read, so each script here has to
        // begin with its device line, and only device 0 is bound.
        bool video = std::string(c.script).starts_with("camera");
        c.check(bindDevice(video ? CLSID_VideoInputDeviceCategory : CLSID_AudioInputDeviceCategory, 0));
    }
}

TEST(TestDevices, longAndDuplicateNames_areListedAsGiven) {
    const std::string longName(300, 'x');
    install("camera Same\ncamera Same\ncamera " + longName + "\n");
    TSysDevEnum video(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(video.CountFilters(), 3);
    EXPECT_EQ(video.FilterName(0), "Same");
    EXPECT_EQ(video.FilterName(1), "Same");
    // 300 characters go in and 255 are expected back: a long name is cut, not refused.
    EXPECT_EQ(video.FilterName(2), std::string(255, 'x'));
    // Devices with equal names must still have different monikers, or the second could not be told
    // from the first when binding.
    EXPECT_NE(video.GetMoniker(0), video.GetMoniker(1));
}

TEST(TestDevices, vanishAfterStartUp_leavesLaterReadings) {
    install("camera Stays\ncamera Goes\n vanish-after 1\n");
    TSysDevEnum video(CLSID_VideoInputDeviceCategory);  // reading 1, as at start-up
    ASSERT_EQ(video.CountFilters(), 2);
    EXPECT_EQ(video.FilterName(1), "Goes");
    // A moniker is the reading's: asking for it reads nothing again.
    const Moniker goes = video.GetMoniker(1);
    EXPECT_FALSE(goes.empty());
    // This takes the second reading. The script lets "Goes" appear in one reading only, so the
    // count falls from 2 to 1. The moniker had to be fetched before this, because index 1 no
    // longer exists afterwards.
    video.SelectGUIDCategory(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(video.CountFilters(), 1);
    EXPECT_EQ(video.FilterName(0), "Stays");
    EXPECT_TRUE(video.GetMoniker(1).empty());  // beyond the devices of the new reading
    EXPECT_FALSE(DeviceRegistry::instance().bind(goes));  // the device is gone: it fails to bind
}

TEST(TestDevices, inputLines_enablingOneDisablesTheOthersAcrossInstances) {
    install("microphone Mic\n enabled-line A\n line B\n line C\n");
    FilterPtr first = bindDevice(CLSID_AudioInputDeviceCategory, 0);
    FilterPtr second = bindDevice(CLSID_AudioInputDeviceCategory, 0);
    ASSERT_TRUE(first && second);
    ASSERT_NE(first, second);
    // Pin 0 is the capture pin and pins 1 to 3 are the lines A, B and C, so this enables C. The
    // states are then read through the other instance: A, on at first, must now be off there,
    // which shows that the setting belongs to the device and not to one filter.
    ASSERT_EQ(queryInterface<IAMAudioInputMixer>(first->EnumPins()[3])->put_Enable(true), S_OK);
    std::vector<bool> states;
    for (size_t i = 1; i <= 3; ++i) {
        bool on = false;
        queryInterface<IAMAudioInputMixer>(second->EnumPins()[i])->get_Enable(&on);
        states.push_back(on);
    }
    EXPECT_EQ(states, (std::vector<bool>{false, false, true}));
}

TEST(TestDevices, streamConfig_getsFirstFormatAndRefusesChangesWhileStreaming) {
    install("camera Cam\n format YUY2 320x240 30\n format I420 160x120 30\n");
    FilterPtr cam = bindDevice(CLSID_VideoInputDeviceCategory, 0);
    ASSERT_TRUE(cam);
    const PinPtr& pin = cam->EnumPins().front();
    auto config = queryInterface<IAMStreamConfig>(pin);
    ASSERT_TRUE(config);
    auto types = typesOf(pin);
    ASSERT_EQ(types.size(), 2u);
    AM_MEDIA_TYPE current;
    ASSERT_EQ(config->GetFormat(current), S_OK);
    EXPECT_TRUE(gst_caps_is_equal(current.caps.get(), types[0].caps.get()));
    // The second type is chosen on purpose: the first is already current, so streaming in I420 can
    // only come from this call.
    ASSERT_EQ(config->SetFormat(types[1]), S_OK);

    SinkPipeline p(cam, pin);
    ASSERT_TRUE(p.play());
    SamplePtr s = p.pull();
    // A received sample proves that the camera is streaming, which the refusal tested below
    // depends on. After the refused change the current format must still be types[1].
    ASSERT_TRUE(s);
    const GstStructure* st = gst_caps_get_structure(gst_sample_get_caps(s.get()), 0);
    EXPECT_STREQ(gst_structure_get_string(st, "format"), "I420");
    EXPECT_EQ(config->SetFormat(types[0]), VFW_E_NOT_STOPPED);
    ASSERT_EQ(config->GetFormat(current), S_OK);
    EXPECT_TRUE(gst_caps_is_equal(current.caps.get(), types[1].caps.get()));
}

TEST(TestDevices, mjpgFormat_deliversJpegImages) {
    if (!gst_element_factory_find("jpegenc")) GTEST_SKIP() << "jpegenc missing";
    install("demo");
    FilterPtr cam = bindDevice(CLSID_VideoInputDeviceCategory, 0);
    ASSERT_TRUE(cam);
    const PinPtr& pin = cam->EnumPins().front();
    auto types = typesOf(pin);
    const AM_MEDIA_TYPE* mjpg = findType(types, "MJPG", 640, 480);
    ASSERT_TRUE(mjpg);
    ASSERT_EQ(queryInterface<IAMStreamConfig>(pin)->SetFormat(*mjpg), S_OK);
    SinkPipeline p(cam, pin);
    ASSERT_TRUE(p.play());
    SamplePtr s = p.pull();
    ASSERT_TRUE(s);
    EXPECT_TRUE(gst_structure_has_name(gst_caps_get_structure(gst_sample_get_caps(s.get()), 0), "image/jpeg"));
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(s.get()), &map, GST_MAP_READ));
    ASSERT_GT(map.size, 2u);
    EXPECT_EQ(map.data[0], 0xFF);
    EXPECT_EQ(map.data[1], 0xD8);  // a JPEG start-of-image marker
    gst_buffer_unmap(gst_sample_get_buffer(s.get()), &map);
}

TEST(TestDevices, slowCamera_runsAt29_7WhileAnnouncing30) {
    install("camera Slow\n format I420 160x120 30 real 29.7\n");
    FilterPtr cam = bindDevice(CLSID_VideoInputDeviceCategory, 0);
    ASSERT_TRUE(cam);
    const PinPtr& pin = cam->EnumPins().front();
    EXPECT_EQ(typesOf(pin)[0].video.AvgTimePerFrame, 333333);
    SinkPipeline p(cam, pin);
    // Overrides the sink's usual dropping. The test counts 90 consecutive frames, and a single
    // lost one would stretch the time between them and lower the measured rate.
    g_object_set(p.sink(), "max-buffers", 200, "drop", FALSE, nullptr);
    // The real rate is taken where the frames leave the camera: the test's own thread may take
    // them from the sink's queue late and in a burst on a loaded machine.
    struct Pushes {
        // Written on the streaming thread and read by the test, hence atomic. The 128 slots cover
        // the 90 frames needed; later frames raise the count but are not stored.
        std::array<std::atomic<gint64>, 128> at{};
        std::atomic<size_t> count{0};
    };
    auto pushes = std::make_shared<Pushes>();  // the probe's, until its last call is over
    media::PadProbe timing(pin->pad(), GST_PAD_PROBE_TYPE_BUFFER, [pushes](GstPad*, GstPadProbeInfo*) {
        const size_t n = pushes->count++;
        if (n < pushes->at.size()) pushes->at[n] = g_get_monotonic_time();
        return GST_PAD_PROBE_OK;
    });
    ASSERT_TRUE(p.play());
    SamplePtr first = p.pull();
    ASSERT_TRUE(first);
    const GstStructure* st = gst_caps_get_structure(gst_sample_get_caps(first.get()), 0);
    int num = 0, den = 0;
    ASSERT_TRUE(gst_structure_get_fraction(st, "framerate", &num, &den));
    EXPECT_EQ(num, 30);
    EXPECT_EQ(den, 1);
    GstClockTime firstPts = GST_BUFFER_PTS(gst_sample_get_buffer(first.get())), lastPts = firstPts;
    int frames = 0;
    // One frame has been pulled already, so 89 more give 89 intervals between 90 frames, about 3
    // seconds at 29.7 frames per second.
    while (frames < 89) {
        SamplePtr s = p.pull();
        ASSERT_TRUE(s);
        lastPts = GST_BUFFER_PTS(gst_sample_get_buffer(s.get()));
        ++frames;
    }
    timing.remove();
    // A frame passes the probe before it reaches the sink, so once 90 frames have been pulled,
    // slots 0 to 89 are filled and slot 89 matches the last frame pulled.
    ASSERT_GE(pushes->count.load(), size_t(frames) + 1);
    // The monotonic clock counts microseconds, while buffer timestamps count nanoseconds; each is
    // divided by its own unit to give seconds.
    const double wall = double(pushes->at[size_t(frames)] - pushes->at[0]) / 1e6;
    const double byTimestamps = frames / (double(lastPts - firstPts) / GST_SECOND);
    // The tolerance is tight enough to tell 29.7 from the announced 30. The rate by wall clock
    // gets a wider one, because thread scheduling moves the single push times.
    EXPECT_NEAR(byTimestamps, 29.7, 0.05);
    EXPECT_NEAR(frames / wall, 29.7, 1.0);
}

TEST(TestDevices, failWhileStreaming_postsAnErrorOnTheBus) {
    install("camera Flaky\n format I420 160x120 30\n fail-after 0.5\n");
    FilterPtr cam = bindDevice(CLSID_VideoInputDeviceCategory, 0);
    ASSERT_TRUE(cam);
    SinkPipeline p(cam, cam->EnumPins().front());
    ASSERT_TRUE(p.play());
    ASSERT_TRUE(p.pull());  // it streams first
    BusPtr bus = BusPtr::adopt(gst_element_get_bus(p.pipeline()));
    // Waits up to 5 seconds and discards messages of other kinds, such as state changes, until an
    // error arrives.
    MessagePtr error = MessagePtr::adopt(gst_bus_timed_pop_filtered(bus.get(), 5 * GST_SECOND, GST_MESSAGE_ERROR));
    ASSERT_TRUE(error);
    // The error has to come from inside the camera's own bin; one raised by the app sink or the
    // pipeline would not count.
    EXPECT_TRUE(gst_object_has_as_ancestor(GST_MESSAGE_SRC(error.get()), GST_OBJECT(cam->element())));
}

namespace {

// The mean difference of horizontally neighbouring luma samples: near zero for bars, large
// for noise.
double roughness(const SamplePtr& sample) {
    GstVideoInfo info;
    gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()));
    GstMapInfo map;
    gst_buffer_map(gst_sample_get_buffer(sample.get()), &map, GST_MAP_READ);
    double sum = 0;
    long n = 0;
    // Rows may be padded, so the step from one row to the next is the stride and not the width.
    // Plane 0 holds one byte of luma per pixel in the I420 frames used here.
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    // Every fourth row is enough: a 320x240 frame gives 60 rows of 319 differences, 19140 in all.
    // A row of 16, 16, 235 would give (0 + 219) / 2 = 109.5.
    for (int y = 0; y < GST_VIDEO_INFO_HEIGHT(&info); y += 4)
        for (int x = 1; x < GST_VIDEO_INFO_WIDTH(&info); ++x, ++n)
            sum += std::abs(int(map.data[y * stride + x]) - int(map.data[y * stride + x - 1]));
    gst_buffer_unmap(gst_sample_get_buffer(sample.get()), &map);
    // A frame less than two pixels wide has no neighbours to compare and gives 0 instead of a
    // division by zero.
    return n ? sum / double(n) : 0;
}

// After a channel change the sink may still hold two frames of the old picture, with another on
// its way. Three pulls use these up and the fourth is returned; it is null if that last pull timed
// out.
SamplePtr freshFrame(SinkPipeline& p) {
    SamplePtr s;
    for (int i = 0; i < 4; ++i) s = p.pull();
    return s;
}

}  // namespace

TEST(TestDevices, tvTuner_showsStationsAndNoiseAndRecordsRequests) {
    install("tvcard TV\n format I420 320x240 25\n stations 5 21 34\n");
    // A tuner reference from an instance that is gone keeps driving the device.
    std::shared_ptr<IAMTVTuner> tuner = queryInterface<IAMTVTuner>(bindDevice(CLSID_VideoInputDeviceCategory, 0));
    ASSERT_TRUE(tuner);
    FilterPtr tv = bindDevice(CLSID_VideoInputDeviceCategory, 0);
    ASSERT_TRUE(tv);
    SinkPipeline p(tv, tv->EnumPins().front());
    ASSERT_TRUE(p.play());
    // Empties the request log, so that the list compared at the end starts with the first
    // put_Channel below.
    clearTestTunerRequests();

    // Channels with and without a station alternate, so every step has to change the picture, and
    // a frame left over from the step before would fail its roughness check.
    struct Step {
        long channel;
        bool station;
    } steps[] = {{21, true}, {6, false}, {5, true}, {35, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.channel);
        EXPECT_EQ(tuner->put_Channel(step.channel, 1, 1), S_OK);
        SamplePtr frame = freshFrame(p);
        ASSERT_TRUE(frame);
        if (step.station)
            EXPECT_LT(roughness(frame), 10);
        else
            EXPECT_GT(roughness(frame), 40);
        // Starts at a value that is neither answer, so a call that writes nothing is noticed.
        long strength = -1;
        tuner->SignalPresent(&strength);
        EXPECT_EQ(strength, step.station ? 1 : 0);
    }
    long found = -1;
    tuner->AutoTune(34, &found);
    EXPECT_EQ(found, 1);
    tuner->AutoTune(33, &found);
    EXPECT_EQ(found, 0);
    tuner->put_CountryCode(420);
    tuner->put_InputType(1, TunerInputAntenna);
    auto requests = testTunerRequests();
    // The log keeps the order of the calls: two entries for each of the four steps, then the two
    // AutoTune calls and the two settings. Pulling frames adds nothing to it.
    const std::vector<std::string> expected = {"put_Channel(21,1,1)", "SignalPresent()", "put_Channel(6,1,1)", "SignalPresent()",
                                               "put_Channel(5,1,1)",  "SignalPresent()", "put_Channel(35,1,1)", "SignalPresent()",
                                               "AutoTune(34)",        "AutoTune(33)",    "put_CountryCode(420)", "put_InputType(1,1)"};
    EXPECT_EQ(requests, expected);
}

TEST(TestDevices, compressorLines_replaceOrPrecedeTheSystemLists) {
    // "replace" leaves only the compressors the script names, whatever encoders the machine has,
    // so the count is exactly 1. The moniker is built from the element name, not from the display
    // name.
    install("video-compressors replace\nvideo-compressor jpegenc Test JPEG\n");
    TSysDevEnum video(CLSID_VideoCompressorCategory);
    ASSERT_EQ(video.CountFilters(), 1);
    EXPECT_EQ(video.FilterName(0), "Test JPEG");
    EXPECT_EQ(monikerToString(video.GetMoniker(0)), "enc:video:jpegenc");
    // A new install replaces the whole provider. With "replace" and no compressor lines, the audio
    // list is empty.
    install("audio-compressors replace\n");
    EXPECT_EQ(TSysDevEnum(CLSID_AudioCompressorCategory).CountFilters(), 0);
}

TEST(TestDevices, badScript_isRefusedWithTheLine) {
    std::string error;
    EXPECT_FALSE(makeTestDeviceProvider(testsupport::writeScript("camera A\n format YUY2 640by480 30\n"), &error));
    EXPECT_NE(error.find("řádek 2"), std::string::npos) << error;
    EXPECT_FALSE(makeTestDeviceProvider("/nonexistent/devices.txt", &error));
}

TEST(TestDevices, demoDevices_streamEveryFormatTheyOffer) {
    if (!gst_element_factory_find("jpegenc")) GTEST_SKIP() << "jpegenc missing";
    install("demo");
    for (const GUID& category : {CLSID_VideoInputDeviceCategory, CLSID_AudioInputDeviceCategory}) {
        TSysDevEnum devices(category);
        for (int d = 0; d < devices.CountFilters(); ++d) {
            // Used only to list the types and never streamed.
            FilterPtr probe = devices.GetBaseFilter(d);
            ASSERT_TRUE(probe);
            const auto types = typesOf(probe->EnumPins().front());
            for (const auto& type : types) {
                SCOPED_TRACE(devices.FilterName(d) + ": " + describeMediaType(type));
                // Each type gets a new filter, because a format can be set only while the device
                // is stopped, and nothing chosen for the previous type should carry over.
                FilterPtr filter = devices.GetBaseFilter(d);
                ASSERT_TRUE(filter);
                const PinPtr& pin = filter->EnumPins().front();
                ASSERT_EQ(queryInterface<IAMStreamConfig>(pin)->SetFormat(type), S_OK);
                SinkPipeline p(filter, pin);
                ASSERT_TRUE(p.play());
                SamplePtr s = p.pull();
                ASSERT_TRUE(s);
                // A subset is enough, since the stream's caps may carry more detail than the
                // offered type but must not contradict it.
                EXPECT_TRUE(gst_caps_is_subset(gst_sample_get_caps(s.get()), type.caps.get()));
            }
        }
    }
}

TEST(TestDevices, driftingMicrophone_deliversMoreSamplesThanItsCapsSay) {
    install("microphone Fast\n format 48000 16 1\n drift 1000\n");
    FilterPtr mic = bindDevice(CLSID_AudioInputDeviceCategory, 0);
    ASSERT_TRUE(mic);
    SinkPipeline p(mic, mic->EnumPins().front());
    // Every buffer has to be kept, because the sample count is compared with the time the buffers
    // span.
    g_object_set(p.sink(), "max-buffers", 200, "drop", FALSE, nullptr);
    ASSERT_TRUE(p.play());
    SamplePtr first = p.pull();
    ASSERT_TRUE(first);
    int rate = 0;
    gst_structure_get_int(gst_caps_get_structure(gst_sample_get_caps(first.get()), 0), "rate", &rate);
    EXPECT_EQ(rate, 48000);
    const GstClockTime start = GST_BUFFER_PTS(gst_sample_get_buffer(first.get()));
    GstClockTime end = start;
    gsize samples = 0;
    for (int i = 0; i < 20; ++i) {
        SamplePtr s = p.pull();
        ASSERT_TRUE(s);
        end = GST_BUFFER_PTS(gst_sample_get_buffer(s.get()));
        // The samples are 16-bit mono, so bytes / 2 gives their number. The time runs from the
        // start of the first buffer to the start of the last, so the last buffer's own samples lie
        // outside it and are left out; the first buffer's are added after the loop.
        if (i < 19) samples += gst_buffer_get_size(gst_sample_get_buffer(s.get())) / 2;
    }
    samples += gst_buffer_get_size(gst_sample_get_buffer(first.get())) / 2;
    // A drift of 1000 parts per million makes 48000 × 1.001 = 48048 samples per second of
    // timestamps, while the caps still say 48000. The tolerance of 5 keeps the two apart.
    EXPECT_NEAR(double(samples) / (double(end - start) / GST_SECOND), 48048, 5);
}
