// Choosing the audio source: its formats and input lines, over scripted test devices.
#include "avi_probe.h"
#include "recording_inputs.h"
#include "test_support.h"
#include "unit_main.h"
#include "window_fixture.h"

#include <QTest>

using testsupport::WindowTest;
using testsupport::items;
using testsupport::pump;

namespace {

// Ends with a newline, so a microphone's text can be appended directly as the next device.
const char* kCamera = "camera Cam\n  format YUY2 320x240 30\n";

std::string withCamera(const std::string& audio) { return std::string(kCamera) + audio; }


}  // namespace

// Each row opens a window of its own over one microphone. With A and B both enabled the selection
// is 1, the last enabled line, and with none enabled it is -1. Losing the output pin empties the
// formats but leaves the lines, while a missing mixer reports an error and stops the list after
// its first line.
TEST_F(WindowTest, audioDevice_formatsAndLines_followThePins) {
    struct Case {
        const char* name;
        const char* device;
        int formats;
        QStringList lines;
        int selected;
        const char* error;
    } cases[] = {
        {"usual", "microphone Mic\n  format 44100 16 2\n  format 8000 8 1\n  line A\n  enabled-line B\n  line C\n", 2,
         {"A", "B", "C"}, 1, nullptr},
        {"no enabled line", "microphone Mic\n  format 44100 16 2\n  line A\n  line B\n", 1, {"A", "B"}, -1, nullptr},
        {"several enabled", "microphone Mic\n  format 44100 16 2\n  enabled-line A\n  enabled-line B\n  line C\n", 1,
         {"A", "B", "C"}, 1, nullptr},
        {"no output pin", "microphone Mic\n  format 44100 16 2\n  line A\n  line B\n  pins lines\n", 0, {"A", "B"}, -1,
         nullptr},
        {"no mixer", "microphone Mic\n  format 44100 16 2\n  line A\n  line B\n  no-mixer\n", 1, {"A"}, -1,
         "Interface not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(withCamera(c.device));
        if (c.error) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors[0], c.error);
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        }
        EXPECT_EQ(form->AudioFormats->count(), c.formats);
        EXPECT_EQ(items(form->InputLines), c.lines);
        EXPECT_EQ(form->InputLines->currentIndex(), c.selected);
        // Called by hand so the next row starts without the old window. The framework calls it
        // once more after the test, so it has to work with no form left. The error list belongs to
        // the fixture and survives it, hence the clearing.
        TearDown();
        errors.clear();
    }
}

TEST_F(WindowTest, audioDevice_withTwoOutputPins_listsTheLastOnesFormats) {
    start(withCamera("microphone Mic\n  format 44100 16 2\n  preview-format 22050 16 1\n  line A\n"
                     "  pins capture preview lines\n"));
    // The capture pin's 44100 format must be gone: the later pin's formats replace the earlier
    // ones instead of joining them.
    ASSERT_EQ(form->AudioFormats->count(), 1);
    EXPECT_TRUE(form->AudioFormats->itemText(0).contains("22050 Hertz, 16 Bits, 1 Channels"));
    EXPECT_EQ(items(form->InputLines), QStringList{"A"});
}

TEST_F(WindowTest, anotherAudioDevice_whilePreviewing_keepsThePreviewRunning) {
    start(withCamera("microphone One\n  format 44100 16 2\n  line A\n"
                     "microphone Two\n  format 16000 16 1\n  line X\n  enabled-line Y\n"));
    // Graph builder, camera filter and frame count are noted before the choice. The same two
    // objects afterwards show that nothing was rebuilt for the new microphone.
    auto* manager = form->FilterGraph->graphBuilder();
    media::FilterPtr source = form->VideoSourceFilter->instance();
    std::uint64_t frames = form->VideoWindow->component().framesDelivered();
    choose(form->AudioCapFilters, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_TRUE(form->AudioFormats->itemText(0).contains("16000 Hertz"));
    // The new device's formats are listed with none of them chosen, whereas its enabled line Y is
    // selected at once.
    EXPECT_EQ(form->AudioFormats->currentIndex(), -1);
    EXPECT_EQ(items(form->InputLines), (QStringList{"X", "Y"}));
    EXPECT_EQ(form->InputLines->currentIndex(), 1);
    EXPECT_EQ(form->FilterGraph->graphBuilder(), manager);
    EXPECT_EQ(form->VideoSourceFilter->instance(), source);
    EXPECT_TRUE(manager->running());
    // A running graph could still have stalled, so at least six more frames must arrive.
    EXPECT_TRUE(testsupport::waitUntil([&] { return form->VideoWindow->component().framesDelivered() > frames + 5; }));
}

TEST_F(WindowTest, audioDevice_afterAVideoDeviceChange_reportsInterfaceAndKeepsItsLists) {
    start(withCamera("microphone Mic\n  format 44100 16 2\n  line A\n  enabled-line B\n"));
    // The script has one camera, so this picks the same one again, and that counts as a device
    // change too.
    choose(form->VideoCapFilters, 0);  // the preview is off until a format is chosen
    // Copies taken between the two choices, so they hold what the failed audio choice must leave
    // untouched.
    const QStringList formats = items(form->AudioFormats), lines = items(form->InputLines);
    choose(form->AudioCapFilters, 0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Interface not supported");
    EXPECT_EQ(items(form->AudioFormats), formats);
    EXPECT_EQ(items(form->InputLines), lines);
}

TEST_F(WindowTest, noAudioDevice_theStoredCompressorMonikerNeverEntersTheGraph) {
    start(kCamera);
    EXPECT_TRUE(errors.isEmpty());
    // Checked from both ends: the component belongs to no graph, and the graph holds no filter
    // under its name.
    EXPECT_FALSE(form->AudioSourceFilter->FilterGraph());
    for (const auto& e : form->FilterGraph->graphBuilder()->filters()) EXPECT_NE(e.name, "AudioSourceFilter");
}

TEST_F(WindowTest, audioEditMatchingNoEntry_doesNothing) {
    start();
    const QStringList lines = items(form->InputLines);
    // No demo device matches this text, so the index drops to -1, yet the lines of the device used
    // before stay listed.
    QTest::keyClicks(form->AudioCapFilters->lineEdit(), "zz");
    EXPECT_EQ(form->AudioCapFilters->currentIndex(), -1);
    EXPECT_EQ(items(form->InputLines), lines);
    EXPECT_EQ(unit_main::CaptureDevices->category(), media::CLSID_AudioInputDeviceCategory);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowTest, recordingWithAChosenLine_enablesItAndSwitchingLinesLaterDoesNotDisturbIt) {
    start();
    const QString path = QString::fromStdString(testsupport::tempDir()) + "/lines.avi";
    unit_main::OutputFileName = path;
    // Picked before Start, because the recording's start is what enables the chosen line on the
    // mixer.
    form->InputLines->setCurrentIndex(0);
    // Must exist before the click on Start, since it counts at pads made during its lifetime.
    // Locating the streams has to wait until Start has built the multiplexer.
    testsupport::RecordingInputs inputs;
    click(form->btnStart);
    ASSERT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
    ASSERT_EQ(inputs.locate(), "");
    // The line chosen at Start is the enabled one now.
    media::TPinList pins(form->AudioSourceFilter->baseFilter());
    // Both begin as the opposite of what is expected, so a call that leaves its output unwritten
    // fails the test. List entry 0 is pin 1 here, and entry 1 is pin 2.
    bool first = false, second = true;
    pins.Items(1)->inputMixer->get_Enable(&first);
    pins.Items(2)->inputMixer->get_Enable(&second);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    pump(500);
    // Switched at the mixer as well as in the list, with recording time before and after, so the
    // file spans the change.
    pins.Items(2)->inputMixer->put_Enable(true);  // another line while the recording runs
    form->InputLines->setCurrentIndex(1);
    pump(700);
    click(form->btnStop);
    auto f = testsupport::probeAvi(path.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    // The sync check passes a file without sound, so the audio stream's presence is required
    // first.
    ASSERT_TRUE(f.stream("audio") && f.stream("video"));
    testsupport::expectInSync(f, inputs);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}
