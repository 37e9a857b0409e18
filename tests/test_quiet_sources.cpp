// A recording whose camera or microphone goes quiet (stays connected, delivers nothing): the
// window names it within 5 s, the clock stops and the file is complete with what came before.
// The test devices' quiet-after fault; the same over PipeWire nodes is in test_pipewire_daemon.
#include "recording_fixture.h"

#include <QElapsedTimer>

using testsupport::pump;
using testsupport::waitUntil;

namespace {

struct Quiet {
    const char* name;
    const char* script;
    const char* device;
    double pictureSeconds;  // in the file, at least
    const char* recorded;   // what the message says about the file
};

class QuietSources : public testsupport::RecordingWindowTest, public testing::WithParamInterface<Quiet> {};

}  // namespace

TEST_P(QuietSources, duringARecording_isNamedWithinFiveSeconds_theClockStops_andTheFileIsComplete) {
    const Quiet c = GetParam();
    startWith(c.script);
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    click(form->btnStart);
    ASSERT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 10000)) << "the quiet source was never reported";
    // Quiet from 1.5 s into the recording: reported within 5 s of that.
    EXPECT_LT(t.elapsed(), 1500 + 5000);
    EXPECT_TRUE(errors[0].contains(c.device)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(c.recorded)) << errors[0].toStdString();
    EXPECT_FALSE(form->btnStop->isEnabled());
    const QString clock = form->Label1->text();
    pump(300);
    EXPECT_EQ(form->Label1->text(), clock) << "the clock runs on";
    auto f = testsupport::probeAvi(output.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    if (c.pictureSeconds > 0) {
        ASSERT_TRUE(f.stream("video"));
        // The picture before the fault; behind a quiet microphone it may go on until the end.
        EXPECT_GE(double(f.stream("video")->frames), c.pictureSeconds * 30 - 10);
        EXPECT_LE(double(f.stream("video")->frames), (c.pictureSeconds + 3.5) * 30);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , QuietSources,
    testing::Values(Quiet{"camera", "camera Quiet Cam\n  quiet-after 1.5\nmicrophone Mic\n", "Quiet Cam", 1.5, "zůstalo v souboru"},
                    Quiet{"microphone", "camera Cam\nmicrophone Quiet Mic\n  quiet-after 1.5\n", "Quiet Mic", 1.5, "zůstalo v souboru"},
                    Quiet{"cameraFromTheStart", "camera Quiet Cam\n  quiet-after 0\nmicrophone Mic\n", "Quiet Cam", 0,
                          "Nebyl zaznamenán žádný obraz"}),
    [](const auto& info) { return std::string(info.param.name); });
