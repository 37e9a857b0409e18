// The desktop's PipeWire daemon comes and goes while the window runs: it is ended (as a restart
// of its service or a crash does) during a preview and during a recording, started again, or
// started only after the window; its cameras and microphones stall or leave. Each test runs a
// private session of its own (tests/support/pipewire_session.*) in a process of its own: the
// PipeWire device provider that GStreamer's device monitor holds is one per process and stays
// with the daemon's first run, so what a window meets after a restart depends on every window
// of the process before it. Run among others, each test runs again in a process of its own.
#include "avi_probe.h"
#include "devices/device_provider.h"
#include "own_process.h"
#include "pipewire_session.h"
#include "test_support.h"
#include "unit_main.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>

using namespace media;
using testsupport::PipeWireSession;
using testsupport::pump;
using testsupport::waitUntil;

namespace {

const char kCamera[] = "Kamera YUY2";
const char kCameraPipeline[] = "videotestsrc is-live=true pattern=ball ! video/x-raw,format=YUY2,width=320,height=240,framerate=30/1";
const char kMicrophone[] = "Mikrofon";

class PipeWireDaemon : public testsupport::WindowTest {
protected:
    void SetUp() override {
        here_ = testsupport::runsInItsOwnProcess();
        if (!here_) return;
        const std::string missing = PipeWireSession::missingParts();
        if (!missing.empty()) {
            if (PipeWireSession::required()) FAIL() << "PipeWire tests are required here, but missing: " << missing;
            GTEST_SKIP() << "no PipeWire session can be run here; missing: " << missing;
        }
    }

    void startSession(bool withDaemon = true) {
        ASSERT_TRUE(here_);
        ASSERT_EQ(session.start(withDaemon), "");
        if (withDaemon) serveNodes();
    }
    void serveNodes() {
        ASSERT_EQ(session.serve(kCamera, kCameraPipeline, "Video/Source"), "");
        ASSERT_EQ(session.serveMicrophone(kMicrophone), "");
    }

    void TearDown() override {
        if (!here_) return;
        session.freezeDaemon(false);  // also when the test ended early
        WindowTest::TearDown();
        std::string error;
        DeviceRegistry::instance().setProviders(makeTestDeviceProvider("demo", &error), nullptr);
    }

    void chooseDevice(QComboBox* box, const char* name) {
        const int i = box->findText(name);
        ASSERT_GE(i, 0) << name;
        choose(box, i);
    }
    void chooseCamera() {
        chooseDevice(form->VideoCapFilters, kCamera);
        ASSERT_GT(form->VideoFormats->count(), 0);
        choose(form->VideoFormats, 0);
        ASSERT_TRUE(waitUntil([&] { return previewShowsPicture(); }, 5000)) << errors.join("\n").toStdString();
    }
    void chooseMicrophone() {
        chooseDevice(form->AudioCapFilters, kMicrophone);
        ASSERT_GT(form->AudioFormats->count(), 0);
        choose(form->AudioFormats, 0);
    }
    QString path(const char* name) { return QString::fromStdString(testsupport::tempDir()) + "/" + name; }
    void startRecordingTo(const QString& file) {
        unit_main::OutputFileName = file;
        click(form->btnStart);
        ASSERT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
    }
    // Milliseconds until the first error box, or -1 when none came within `boundMs`.
    long msToError(int boundMs) {
        QElapsedTimer t;
        t.start();
        if (!waitUntil([&] { return !errors.isEmpty(); }, boundMs)) return -1;
        return long(t.elapsed());
    }

    bool here_ = false;  // this process runs the test (else its own process did)
    PipeWireSession session;
};

struct DaemonEnd {
    const char* name;
    int signal;
};
class DaemonEnds : public PipeWireDaemon, public testing::WithParamInterface<DaemonEnd> {};

}  // namespace

TEST_P(DaemonEnds, duringARecording_isReportedAtOnce_theFileComplete_andTheDevicesWorkWhenItReturns) {
    if (!here_) return;
    startSession();
    startWithSystemDevices();
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    chooseCamera();
    chooseMicrophone();
    const QString file = path("daemon.avi");
    startRecordingTo(file);
    pump(2000);
    session.stopDaemon(GetParam().signal);
    const long ms = msToError(5000);
    ASSERT_GE(ms, 0) << "the daemon's end was never reported";
    std::printf("[ report ] %ld ms after the daemon ended\n", ms);
    EXPECT_LT(ms, 2000);
    EXPECT_TRUE(errors[0].contains("Záznam")) << errors[0].toStdString();
    EXPECT_FALSE(form->btnStop->isEnabled());
    auto f = testsupport::probeAvi(file.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    ASSERT_TRUE(f.stream("video"));
    EXPECT_GT(f.stream("video")->frames, 40);

    // Start and Stop while the daemon is away: Start is refused and leaves the file as it was;
    // never a crash or a freeze. The lists no longer offer its devices.
    errors.clear();
    const std::string before = testsupport::readFile(file.toStdString());
    QElapsedTimer t;
    t.start();
    click(form->btnStart);
    click(form->btnStop);
    EXPECT_LT(t.elapsed(), 3000);
    ASSERT_FALSE(errors.isEmpty()) << "a Start on the lost devices said nothing";
    EXPECT_TRUE(errors[0].contains(kCamera)) << errors[0].toStdString();
    EXPECT_EQ(testsupport::readFile(file.toStdString()), before) << "the refused Start touched the previous file";
    EXPECT_EQ(form->VideoCapFilters->findText(kCamera), -1);
    EXPECT_EQ(form->AudioCapFilters->findText(kMicrophone), -1);

    // The daemon returns: the lists show its devices again, choosing the camera again brings
    // the preview back (its format is not chosen again), and it records.
    ASSERT_EQ(session.restartDaemon(), "");
    serveNodes();
    errors.clear();
    EXPECT_TRUE(waitUntil([&] { return form->VideoCapFilters->findText(kCamera) >= 0 && form->AudioCapFilters->findText(kMicrophone) >= 0; },
                          8000));
    chooseDevice(form->VideoCapFilters, kCamera);
    EXPECT_TRUE(waitUntil([&] { return previewShowsPicture(); }, 5000)) << errors.join("\n").toStdString();
    chooseMicrophone();
    const QString again = path("again.avi");
    startRecordingTo(again);
    pump(1500);
    click(form->btnStop);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    auto g = testsupport::probeAvi(again.toStdString());
    ASSERT_TRUE(g.ok) << g.error;
    ASSERT_TRUE(g.stream("video") && g.stream("audio"));
    EXPECT_GT(g.stream("video")->frames, 25);
    closeWindow();
}

INSTANTIATE_TEST_SUITE_P(, DaemonEnds, testing::Values(DaemonEnd{"terminated", SIGTERM}, DaemonEnd{"killed", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct Stall {
    const char* name;
    const char* node;  // the node whose programs are stopped
};
class StalledSource : public PipeWireDaemon, public testing::WithParamInterface<Stall> {};

}  // namespace

// A source that stays listed but delivers nothing: named within 5 s, the clock stopped, the
// file complete with what came before; the picture did not stall behind a quiet microphone.
TEST_P(StalledSource, duringARecording_isNamedWithinFiveSeconds_andTheFileIsComplete) {
    if (!here_) return;
    startSession();
    startWithSystemDevices();
    chooseCamera();
    chooseMicrophone();
    const QString file = path("stalled.avi");
    startRecordingTo(file);
    pump(2000);
    session.stall(GetParam().node, true);
    const long ms = msToError(6000);
    ASSERT_GE(ms, 0) << "the quiet source was never reported";
    std::printf("[ report ] %ld ms after the source stalled\n", ms);
    EXPECT_LT(ms, 5000);
    EXPECT_TRUE(errors[0].contains(GetParam().node)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("Záznam") || errors[0].contains("záznam")) << errors[0].toStdString();
    EXPECT_FALSE(form->btnStop->isEnabled());
    EXPECT_TRUE(form->btnStart->isEnabled());
    const QString clock = form->Label1->text();
    pump(500);
    EXPECT_EQ(form->Label1->text(), clock) << "the clock runs on";
    auto f = testsupport::probeAvi(file.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    ASSERT_TRUE(f.stream("video"));
    EXPECT_GT(f.stream("video")->frames, 45) << "the picture before the stall is missing";
    session.stall(GetParam().node, false);
    closeWindow();
}

INSTANTIATE_TEST_SUITE_P(, StalledSource, testing::Values(Stall{"camera", kCamera}, Stall{"microphone", kMicrophone}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct RecorderStall {
    const char* name;
    const char* node;
    int afterMs;  // how long into the recording the node stalls; -1: before it starts
};
class StalledSourceInRecorder : public PipeWireDaemon, public testing::WithParamInterface<RecorderStall> {};

}  // namespace

// vizora-record on a source that goes quiet: one line naming it, exit 1, a complete file;
// a recording that wrote no frame is never reported as finished.
TEST_P(StalledSourceInRecorder, endsWithOneLineNamingIt_exitOne_andACompleteFile) {
    if (!here_) return;
    startSession();
    const RecorderStall c = GetParam();
    const QString file = path("recorder.avi");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("VIZORA_TEST_DEVICES");
    env.insert("GST_DEBUG", "1");
    QProcess p;
    p.setProcessEnvironment(env);
    if (c.afterMs < 0) session.stall(c.node, true);
    QElapsedTimer t;
    t.start();
    p.start(VIZORA_RECORD, {"--video", kCamera, "--audio", kMicrophone, "--duration", "20", "-o", file});
    ASSERT_TRUE(p.waitForStarted());
    if (c.afterMs >= 0) {
        ASSERT_TRUE(waitUntil([&] { return p.readAllStandardOutput().contains("Recording to") || p.state() != QProcess::Running; }, 10000));
        pump(c.afterMs);
        session.stall(c.node, true);
        t.restart();
    }
    const bool ended = p.waitForFinished(45000);
    const long ms = long(t.elapsed());
    session.stall(c.node, false);
    if (!ended) p.kill(), p.waitForFinished();
    ASSERT_TRUE(ended) << "vizora-record ran on with a quiet source";
    std::printf("[ report ] vizora-record ended %ld ms after the source stalled\n", ms);
    // A node that does not answer when its stream is set up fails the start within its bound
    // of 5 s (with the device's reading before it); once streaming, a quiet source is found
    // within 5 s.
    EXPECT_LT(ms, c.afterMs < 0 ? 9000 : 6000);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_FALSE(out.contains("Finished")) << out.toStdString();
    QStringList own;
    for (const QString& l : err.split('\n'))
        if (l.startsWith("vizora-record:")) own << l;
    ASSERT_EQ(own.size(), 1) << err.toStdString();
    if (c.afterMs < 0) {
        EXPECT_TRUE(own[0].contains("neodpovědělo")) << own[0].toStdString();
    }
    if (c.afterMs >= 0) {
        EXPECT_TRUE(own[0].contains(c.node)) << own[0].toStdString();
        auto f = testsupport::probeAvi(file.toStdString());
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_TRUE(f.hasIndex);
        ASSERT_TRUE(f.stream("video"));
        EXPECT_GT(f.stream("video")->frames, 30);
    }
}

INSTANTIATE_TEST_SUITE_P(, StalledSourceInRecorder,
                         testing::Values(RecorderStall{"cameraFromTheStart", kCamera, -1}, RecorderStall{"camera", kCamera, 2000},
                                         RecorderStall{"microphone", kMicrophone, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The daemon killed during a preview: said at once, and choosing the camera again when it is
// back (its format is not chosen again) brings the picture back.
TEST_F(PipeWireDaemon, killedDuringAPreview_isReportedAtOnce_andTheCameraChosenAgainPreviewsWhenItReturns) {
    if (!here_) return;
    startSession();
    startWithSystemDevices();
    chooseCamera();
    session.stopDaemon(SIGKILL);
    const long ms = msToError(5000);
    ASSERT_GE(ms, 0) << "the daemon's end was never reported";
    EXPECT_LT(ms, 2000);
    EXPECT_TRUE(errors[0].contains("Náhled")) << errors[0].toStdString();
    ASSERT_EQ(session.restartDaemon(), "");
    serveNodes();
    EXPECT_TRUE(waitUntil([&] { return form->VideoCapFilters->findText(kCamera) >= 0; }, 8000));
    errors.clear();
    chooseDevice(form->VideoCapFilters, kCamera);
    EXPECT_TRUE(waitUntil([&] { return previewShowsPicture(); }, 5000)) << errors.join("\n").toStdString();
    EXPECT_TRUE(form->btnStart->isEnabled());
    closeWindow();
}

// A microphone whose program ends: the picture alone records with the sound unchecked, and
// another microphone can be chosen.
TEST_F(PipeWireDaemon, microphoneLost_thePictureAloneRecords_andAnotherMicrophoneCanBeChosen) {
    if (!here_) return;
    startSession();
    ASSERT_EQ(session.serveMicrophone("Druhý mikrofon"), "");
    startWithSystemDevices();
    chooseCamera();
    chooseMicrophone();
    session.kill(kMicrophone);
    pump(1000);
    // With the sound to be recorded, Start says the microphone is gone and leaves the old file.
    const QString file = path("picture.avi");
    testsupport::writeFile(file.toStdString(), "the previous take");
    unit_main::OutputFileName = file;
    click(form->btnStart);
    ASSERT_FALSE(errors.isEmpty()) << "a Start on the lost microphone said nothing";
    EXPECT_TRUE(errors[0].contains(kMicrophone)) << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains("zůstalo v souboru")) << errors[0].toStdString();
    EXPECT_EQ(testsupport::readFile(file.toStdString()), "the previous take");
    errors.clear();
    form->cbZvuk->setChecked(false);
    startRecordingTo(file);
    pump(1500);
    click(form->btnStop);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    auto f = testsupport::probeAvi(file.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_TRUE(f.stream("video"));
    EXPECT_FALSE(f.stream("audio"));
    EXPECT_GT(f.stream("video")->frames, 25);
    form->cbZvuk->setChecked(true);
    chooseDevice(form->AudioCapFilters, "Druhý mikrofon");
    ASSERT_GT(form->AudioFormats->count(), 0) << errors.join("\n").toStdString();
    choose(form->AudioFormats, 0);
    const QString sound = path("sound.avi");
    startRecordingTo(sound);
    pump(1500);
    click(form->btnStop);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    auto g = testsupport::probeAvi(sound.toStdString());
    ASSERT_TRUE(g.ok) << g.error;
    EXPECT_TRUE(g.stream("video") && g.stream("audio"));
    closeWindow();
}

// A camera whose program ends and starts again: chosen again, its preview is back.
TEST_F(PipeWireDaemon, cameraLostAndReturned_chosenAgain_previewsWithoutChoosingItsFormat) {
    if (!here_) return;
    startSession();
    startWithSystemDevices();
    chooseCamera();
    session.kill(kCamera);
    ASSERT_GE(msToError(5000), 0) << "the lost camera was never reported";
    ASSERT_EQ(session.serve(kCamera, kCameraPipeline, "Video/Source"), "");
    pump(500);
    errors.clear();
    chooseDevice(form->VideoCapFilters, kCamera);
    EXPECT_TRUE(waitUntil([&] { return previewShowsPicture(); }, 5000)) << errors.join("\n").toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    closeWindow();
}

// A daemon that starts after the window: its devices are listed once it runs, and they preview.
TEST_F(PipeWireDaemon, startedAfterTheWindow_itsDevicesAreListedAndPreview) {
    if (!here_) return;
    startSession(false);
    startWithSystemDevices();
    EXPECT_EQ(form->VideoCapFilters->count(), 0);
    errors.clear();
    ASSERT_EQ(session.restartDaemon(), "");
    serveNodes();
    ASSERT_TRUE(waitUntil([&] { return form->VideoCapFilters->findText(kCamera) >= 0 && form->AudioCapFilters->findText(kMicrophone) >= 0; },
                          8000))
        << "the daemon's devices were never listed";
    chooseCamera();
    chooseMicrophone();
    const QString file = path("later.avi");
    startRecordingTo(file);
    pump(1500);
    click(form->btnStop);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    auto f = testsupport::probeAvi(file.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.stream("video") && f.stream("audio"));
    closeWindow();
}

// vizora-record when the daemon is killed: one line at once, exit 1, a complete file.
TEST_F(PipeWireDaemon, killedDuringARecorderRun_endsAtOnceWithOneLine_exitOne_andACompleteFile) {
    if (!here_) return;
    startSession();
    const QString file = path("recorder-daemon.avi");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("VIZORA_TEST_DEVICES");
    env.insert("GST_DEBUG", "1");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(VIZORA_RECORD, {"--video", kCamera, "--audio", kMicrophone, "--duration", "20", "-o", file});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return p.readAllStandardOutput().contains("Recording to") || p.state() != QProcess::Running; }, 10000));
    pump(2000);
    QElapsedTimer t;
    t.start();
    session.stopDaemon(SIGKILL);
    const bool ended = p.waitForFinished(15000);
    if (!ended) p.kill(), p.waitForFinished();
    ASSERT_TRUE(ended) << "vizora-record ran on without its daemon";
    std::printf("[ report ] vizora-record ended %lld ms after the daemon\n", static_cast<long long>(t.elapsed()));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(p.exitCode(), 1);
    QStringList own;
    for (const QString& l : QString::fromUtf8(p.readAllStandardError()).split('\n'))
        if (l.startsWith("vizora-record:")) own << l;
    ASSERT_EQ(own.size(), 1) << own.join("\n").toStdString();
    EXPECT_TRUE(own[0].contains(kCamera) || own[0].contains(kMicrophone)) << own[0].toStdString();
    auto f = testsupport::probeAvi(file.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    ASSERT_TRUE(f.stream("video"));
    EXPECT_GT(f.stream("video")->frames, 40);
}

// A camera whose program is stopped before its preview starts: the start gives up within its
// bound with a message, instead of holding the window for pipewiresrc's 30 s.
TEST_F(PipeWireDaemon, cameraStalledBeforeItsPreview_theStartGivesUpWithinItsBound) {
    if (!here_) return;
    startSession();
    startWithSystemDevices();
    session.stall(kCamera, true);
    errors.clear();
    QElapsedTimer t;
    t.start();
    chooseDevice(form->VideoCapFilters, kCamera);
    ASSERT_GT(form->VideoFormats->count(), 0);
    choose(form->VideoFormats, 0);
    const long ms = long(t.elapsed());
    session.stall(kCamera, false);
    std::printf("[ bound ] the preview's start gave up after %ld ms\n", ms);
    EXPECT_LT(ms, 8000);
    ASSERT_FALSE(errors.isEmpty()) << "the start that failed said nothing";
    EXPECT_TRUE(errors[0].contains("neodpovědělo")) << errors[0].toStdString();
    // Nothing is left waiting: the window closes at once.
    t.restart();
    closeWindow();
    EXPECT_LT(t.elapsed(), 3000);
}

// A daemon that stops answering (SIGSTOP) during a recording: its sources go quiet, which ends
// the recording within 5 s with a complete file; nothing then waits on it without a bound.
TEST_F(PipeWireDaemon, frozenDuringARecording_isReportedWithinFiveSeconds_andNothingWaitsOnIt) {
    if (!here_) return;
    startSession();
    startWithSystemDevices();
    chooseCamera();
    chooseMicrophone();
    const QString file = path("frozen.avi");
    startRecordingTo(file);
    pump(2000);
    session.freezeDaemon(true);
    const long ms = msToError(8000);
    ASSERT_GE(ms, 0) << "the frozen daemon was never noticed";
    std::printf("[ report ] %ld ms after the daemon froze\n", ms);
    EXPECT_LT(ms, 5000);
    EXPECT_FALSE(form->btnStop->isEnabled());
    auto f = testsupport::probeAvi(file.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    ASSERT_TRUE(f.stream("video"));
    EXPECT_GT(f.stream("video")->frames, 40);
    QElapsedTimer t;
    t.start();
    closeWindow();
    EXPECT_LT(t.elapsed(), 3000);
    session.freezeDaemon(false);
}
