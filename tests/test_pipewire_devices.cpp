// Cameras and microphones as a current desktop presents them: PipeWire nodes (and the same
// sound sources again through pipewire-pulse), served in a private PipeWire session. The window
// lists them, previews, records, and reports a camera whose program goes away. GStreamer's
// device monitor is one per process and stays started on the daemon it met first: the tests of
// a process share one session, and each finds its nodes served as it starts (a test that ended
// a node's program has it served again). What happens when the monitor starts on a daemon that
// does not answer can happen once per process; those tests run in processes of their own.
#include "avi_probe.h"
#include "devices/device_provider.h"
#include "devices/sys_dev_enum.h"
#include "own_process.h"
#include "pipewire_session.h"
#include "test_support.h"
#include "unit_main.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QProcess>

#include <chrono>
#include <future>
#include <thread>

using namespace media;
using testsupport::PipeWireSession;
using testsupport::names;
using testsupport::pump;
using testsupport::waitUntil;

namespace {

const char kYuy2Camera[] = "Kamera YUY2";
const char kMjpgCamera[] = "Kamera MJPG";
const char kMicrophone[] = "Mikrofon";


long countOf(const std::vector<std::string>& list, const std::string& name) { return std::count(list.begin(), list.end(), name); }

// Runs `body` on another thread and fails the test when it does not return in time: a hung
// device reading must fail here, not freeze the test run.
template <typename F>
auto withinMs(int ms, F body) -> decltype(body()) {
    auto task = std::make_shared<std::packaged_task<decltype(body())()>>(body);
    auto result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within " << ms << " ms";
        std::fflush(nullptr);
        std::_Exit(1);  // the hung thread cannot be joined
    }
    return result.get();
}

// Empty when a session can run here; else why not. The caller fails or skips with it.
std::string missingForSession() { return PipeWireSession::missingParts(); }

// Serves the two cameras and the microphone the tests use, each unless it is served already;
// empty on success, else what failed.
std::string serveTheDevices(PipeWireSession& session) {
    struct Node {
        const char* name;
        const char* pipeline;  // null: a microphone
    } nodes[] = {
        {kYuy2Camera, "videotestsrc is-live=true pattern=ball ! video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"},
        {kMjpgCamera, "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 ! jpegenc ! "
                      "image/jpeg,width=320,height=240,framerate=30/1"},
        {kMicrophone, nullptr},
    };
    for (const Node& n : nodes) {
        if (session.serves(n.name)) continue;
        session.kill(n.name);  // what is left of an earlier serving
        const std::string failed =
            n.pipeline ? session.serve(n.name, n.pipeline, "Video/Source") : session.serveMicrophone(n.name);
        if (!failed.empty()) return std::string(n.name) + ": " + failed;
    }
    std::printf("[ session ] daemons ready in %ld ms; nodes listed in %ld, %ld, %ld ms\n", session.startupMs,
                session.nodeMs[kYuy2Camera], session.nodeMs[kMjpgCamera], session.nodeMs[kMicrophone]);
    return "";
}

// The window over the session's devices.
class PipeWireWindowTest : public testsupport::WindowTest {
protected:
    void TearDown() override {
        WindowTest::TearDown();
        // The system's devices are let go while their session still runs.
        std::string error;
        DeviceRegistry::instance().setProviders(makeTestDeviceProvider("demo", &error), nullptr);
    }

    void startRecordingTo(const QString& path) {
        unit_main::OutputFileName = path;
        click(form->btnStart);
        ASSERT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
    }

    void chooseVideo(const char* name) {
        const int i = form->VideoCapFilters->findText(name);
        ASSERT_GE(i, 0) << name;
        choose(form->VideoCapFilters, i);
        ASSERT_GT(form->VideoFormats->count(), 0) << name;
        choose(form->VideoFormats, 0);
    }
};

// One session for all the tests of this process.
class PipeWireDevices : public PipeWireWindowTest {
protected:
    static void SetUpTestSuite() {
        shared_ = std::make_unique<PipeWireSession>();
        if (missingForSession().empty()) startError_ = shared_->start();
    }
    static void TearDownTestSuite() { shared_.reset(); }

    void SetUp() override {
        const std::string missing = missingForSession();
        if (!missing.empty()) {
            if (PipeWireSession::required()) FAIL() << "PipeWire tests are required here, but missing: " << missing;
            GTEST_SKIP() << "no PipeWire session can be run here; missing: " << missing;
        }
        ASSERT_EQ(startError_, "");
        ASSERT_EQ(serveTheDevices(session), "");
    }

    static inline std::unique_ptr<PipeWireSession> shared_;
    static inline std::string startError_;
    PipeWireSession& session = *shared_;
};

// A session of the test's own, in a process where no device monitor has started yet.
class PipeWireMonitorStart : public PipeWireWindowTest {
protected:
    void SetUp() override {
        here_ = testsupport::runsInItsOwnProcess();
        if (!here_) return;
        const std::string missing = missingForSession();
        if (!missing.empty()) {
            if (PipeWireSession::required()) FAIL() << "PipeWire tests are required here, but missing: " << missing;
            GTEST_SKIP() << "no PipeWire session can be run here; missing: " << missing;
        }
        ASSERT_EQ(session.start(), "");
        ASSERT_EQ(serveTheDevices(session), "");
    }
    void TearDown() override {
        if (!here_) return;
        session.freezeDaemon(false);  // also when the test ended early
        PipeWireWindowTest::TearDown();
    }

    bool here_ = false;
    PipeWireSession session;
};

}  // namespace

TEST_F(PipeWireDevices, catalogue_listsEachNodeOnceInAStableOrder_andReadsWithoutHangingWhileOneStreams) {
    auto provider = makeSystemCaptureProvider();
    auto video = names(provider->enumerate(CLSID_VideoInputDeviceCategory));
    auto audio = names(provider->enumerate(CLSID_AudioInputDeviceCategory));
    ASSERT_EQ(countOf(video, kYuy2Camera), 1) << testing::PrintToString(video);
    EXPECT_EQ(countOf(video, kMjpgCamera), 1) << testing::PrintToString(video);
    // Seen by PipeWire's and by PulseAudio's provider, listed once.
    EXPECT_EQ(countOf(audio, kMicrophone), 1) << testing::PrintToString(audio);

    // A camera streams in this process, as a preview does.
    auto entries = provider->enumerate(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(names(entries), video);
    auto at = std::find(video.begin(), video.end(), kYuy2Camera) - video.begin();
    FilterPtr camera = provider->bind(entries[size_t(at)].moniker);
    ASSERT_TRUE(camera);
    ElementPtr pipeline = ElementPtr::sink(gst_pipeline_new(nullptr));
    ElementPtr sink = makeElement("fakesink");
    gst_bin_add_many(GST_BIN(pipeline.get()), camera->element(), sink.get(), nullptr);
    ASSERT_FALSE(camera->EnumPins().empty());
    PadPtr out = PadPtr::ref(camera->EnumPins()[0]->pad());
    PadPtr in = PadPtr::adopt(gst_element_get_static_pad(sink.get(), "sink"));
    ASSERT_EQ(gst_pad_link(out.get(), in.get()), GST_PAD_LINK_OK);
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    pump(500);
    for (int reading = 0; reading < 3; ++reading) {
        QElapsedTimer t;
        t.start();
        auto again = withinMs(3000, [&] { return names(provider->enumerate(CLSID_VideoInputDeviceCategory)); });
        EXPECT_EQ(again, video);
        std::printf("[ reading ] %lld ms while a camera streams\n", static_cast<long long>(t.elapsed()));
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

TEST_F(PipeWireMonitorStart, daemonThatDoesNotAnswer_costsABoundedWaitAndAClearError) {
    if (!here_) return;
    session.freezeDaemon(true);
    QElapsedTimer t;
    t.start();
    auto provider = makeSystemCaptureProvider();
    auto video = withinMs(15000, [&] { return provider->enumerate(CLSID_VideoInputDeviceCategory); });
    const auto waited = t.elapsed();
    EXPECT_LT(waited, 7000);
    EXPECT_TRUE(video.empty());
    EXPECT_NE(provider->readingError().find("neodpověděla"), std::string::npos) << provider->readingError();
    // The next reading does not wait again.
    t.restart();
    provider->enumerate(CLSID_AudioInputDeviceCategory);
    EXPECT_LT(t.elapsed(), 500);
    session.freezeDaemon(false);
    // Answering again, the daemon's devices are read.
    EXPECT_TRUE(waitUntil([&] { return !provider->enumerate(CLSID_VideoInputDeviceCategory).empty(); }, 5000));
    EXPECT_EQ(provider->readingError(), "");
    std::printf("[ bound ] the first reading gave up after %lld ms\n", static_cast<long long>(waited));
}

TEST_F(PipeWireMonitorStart, daemonThatDoesNotAnswer_atStartUp_theWindowOpensAndSaysWhy) {
    if (!here_) return;
    session.freezeDaemon(true);
    QElapsedTimer t;
    t.start();
    startWithSystemDevices();
    EXPECT_LT(t.elapsed(), 8000);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors[0].contains("neodpověděla")) << errors[0].toStdString();
    EXPECT_EQ(form->VideoCapFilters->count(), 0);
    session.freezeDaemon(false);
    closeWindow();
}

TEST_F(PipeWireDevices, window_previewsAndRecordsFiveSecondsWithSound_theClockRunningFromZero) {
    startWithSystemDevices();
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    chooseVideo(kYuy2Camera);
    EXPECT_TRUE(waitUntil([&] { return previewShowsPicture(); }, 5000));
    const int mic = form->AudioCapFilters->findText(kMicrophone);
    ASSERT_GE(mic, 0);
    choose(form->AudioCapFilters, mic);
    ASSERT_GT(form->AudioFormats->count(), 0);
    ASSERT_TRUE(form->cbZvuk->isChecked());
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    const QString path = QString::fromStdString(testsupport::tempDir()) + "/pipewire.avi";
    startRecordingTo(path);
    pump(1000);
    // About one second in: the recording's own time, not the system's.
    EXPECT_LT(form->Label1->text(), "00:00:03:000") << form->Label1->text().toStdString();
    EXPECT_GE(form->Label1->text(), "00:00:00:500") << form->Label1->text().toStdString();
    pump(4000);
    click(form->btnStop);
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    auto f = testsupport::probeAvi(path.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    const auto* v = f.stream("video");
    const auto* a = f.stream("audio");
    ASSERT_TRUE(v && a);
    EXPECT_NEAR(v->frameRate, 30, 0.01);
    EXPECT_NEAR(double(v->frames), 150, 15);
    // Sound and picture within one frame in length; a sanitizer build, which slows the
    // product's own code several times, within two. The sound may lack one more PipeWire
    // cycle (1024 samples): it ends with the last sample delivered before the stop, the
    // picture a frame's time after its last frame was taken.
#ifdef VIZORA_SANITIZED_BUILD
    const double frames = 2;
#else
    const double frames = 1;
#endif
    const double pictureLength = v->frames / v->frameRate, slack = frames / v->frameRate + 0.005;
    EXPECT_GE(a->duration, pictureLength - slack - 1024.0 / a->sampleRate);
    EXPECT_LE(a->duration, pictureLength + slack);
    // The file holds the microphone's tone, not silence filled in for samples that never came
    // (the session's loopback may miss a cycle now and then).
    const auto silence = testsupport::silenceIn(path.toStdString(), *a);
    ASSERT_TRUE(silence.ok);
    // The sound starts with the picture. Stamped when it arrived rather than when its first
    // sample was taken, the first sound would come one buffer late, after as much silence.
    EXPECT_LT(silence.leadingMs, 500.0 * frames / v->frameRate);
    EXPECT_LT(silence.silentMs, 0.05 * a->duration * 1000) << "the longest silence: " << silence.longestMs << " ms at "
                                                           << silence.longestAtMs << " ms";
    std::printf("[ file ] %ld frames, sound %.3f s: silent %.1f ms before it begins, %.1f ms within (at most %.1f ms at once)\n",
                v->frames, a->duration, silence.leadingMs, silence.silentMs, silence.longestMs);
}

// vizora-record over the session's nodes: --duration is that many seconds of picture, to the
// frame, and the sound ends with it (within a PipeWire cycle).
TEST_F(PipeWireDevices, recorder_durationIsThatMuchPictureToTheFrame) {
    const QString path = QString::fromStdString(testsupport::tempDir()) + "/pipewire-cli.avi";
    QProcess rec;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // the session's
    env.remove("VIZORA_TEST_DEVICES");
    rec.setProcessEnvironment(env);
    rec.start(VIZORA_RECORD, {"--video", kYuy2Camera, "--audio", kMicrophone, "--duration", "3", "-o", path});
    ASSERT_TRUE(rec.waitForFinished(30000));
    const QString err = QString::fromUtf8(rec.readAllStandardError());
    ASSERT_EQ(rec.exitCode(), 0) << err.toStdString();
    auto f = testsupport::probeAvi(path.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    const auto* v = f.stream("video");
    const auto* a = f.stream("audio");
    ASSERT_TRUE(v && a);
    EXPECT_NEAR(double(v->frames), 3 * v->frameRate, 1.0);
    EXPECT_NEAR(a->duration, 3.0, 1.0 / v->frameRate + 1024.0 / a->sampleRate);
}

TEST_F(PipeWireDevices, cameraWhoseProgramEndsWhileRecording_isReported_theFileComplete_andTheWindowGoesOn) {
    startWithSystemDevices();
    chooseVideo(kYuy2Camera);
    const QString path = QString::fromStdString(testsupport::tempDir()) + "/lost.avi";
    startRecordingTo(path);
    pump(1500);
    session.kill(kYuy2Camera);
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 5000)) << "the lost camera was never reported";
    EXPECT_TRUE(errors[0].contains("Záznam")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(kYuy2Camera)) << errors[0].toStdString();
    EXPECT_FALSE(form->btnStop->isEnabled());
    auto f = testsupport::probeAvi(path.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    ASSERT_TRUE(f.stream("video"));
    EXPECT_GT(f.stream("video")->frames, 20);

    // Start again on the camera that is gone: reported again, nothing crashes. Then another
    // camera records, and the window closes.
    errors.clear();
    click(form->btnStart);
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 5000)) << "a Start on the lost camera reported nothing";
    EXPECT_TRUE(errors[0].contains(kYuy2Camera)) << errors[0].toStdString();
    click(form->btnStop);
    errors.clear();
    chooseVideo(kMjpgCamera);
    EXPECT_TRUE(waitUntil([&] { return previewShowsPicture(); }, 5000));
    const QString again = QString::fromStdString(testsupport::tempDir()) + "/again.avi";
    startRecordingTo(again);
    pump(1000);
    click(form->btnStop);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    auto g = testsupport::probeAvi(again.toStdString());
    ASSERT_TRUE(g.ok) << g.error;
    ASSERT_TRUE(g.stream("video"));
    EXPECT_GT(g.stream("video")->frames, 15);
    closeWindow();
}
