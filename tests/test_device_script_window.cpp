// Test-device scripts through the window: a script that cannot be used is shown before the
// window and the system's devices are used, and the extremes a script may ask for record real
// files.
#include "avi_probe.h"
#include "devices/device_provider.h"
#include "test_support.h"
#include "unit_main.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace media;
using testsupport::WindowTest;

namespace {

class ScriptWindowTest : public WindowTest {
protected:
    // Opens the window as the entry does with VIZORA_TEST_DEVICES naming `path`.
    std::string openWithSetting(const std::string& path) {
        DeviceRegistry::instance().useTestDevices(path);
        testing::internal::CaptureStderr();
        openWindow();
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST_F(ScriptWindowTest, unusableScript_isShownBeforeTheWindowAndOnStandardError_andTheSystemsDevicesAreUsed) {
    const std::string dir = testsupport::tempDir();
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string bad = testsupport::writeScript("camera A\n  format YUY2 640x480 0/1\n");
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {{bad, "řádek 2: snímková frekvence „0/1“ je mimo rozsah 1 až 120"}, {fifo, "není to obyčejný soubor"}};
    auto system = makeSystemCaptureProvider();
    const auto systemCameras = system->enumerate(CLSID_VideoInputDeviceCategory);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string line = "VIZORA_TEST_DEVICES: " + c.path + ": ";
        const std::string stderrText = openWithSetting(c.path);
        // The script's box comes first; the system's devices may raise their own start-up box
        // after it (a sound server's microphone and no camera, as in CI).
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_EQ(errors.filter(QStringLiteral("nelze použít")).size(), 1) << errors.join("\n").toStdString();
        const std::string shown = errors[0].toStdString();
        EXPECT_NE(shown.find("nelze použít"), std::string::npos) << shown;
        EXPECT_NE(shown.find(line), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.reason), std::string::npos) << shown;
        // The same line on standard error.
        const std::string detail = shown.substr(shown.find(line));
        EXPECT_NE(stderrText.find("vizora: " + detail + "\n"), std::string::npos) << stderrText;
        // The system's devices instead of the script's.
        EXPECT_EQ(form->VideoCapFilters->count(), int(systemCameras.size()));
        EXPECT_EQ(form->VideoCapFilters->findText("A", Qt::MatchExactly), -1);
        TearDown();
        errors.clear();
    }
}

namespace {

// A short real recording of each extreme a script may ask for, read back from the AVI.
struct Extreme {
    const char* name;
    const char* format;  // the camera's format statement
    int width, height;
    double fps;
    const char* audio;  // the microphone's, or null
    int recordMs;
    const char* videoCompressor = nullptr;  // part of a compressor's name, or null for none
    const char* audioCompressor = nullptr;
    const char* videoCodec = "rawvideo";
};

const Extreme kExtremes[] = {
    {"smallest picture, lowest rate", "Y800 16x16 1", 16, 16, 1, "8000 8 1", 2600},
    {"smallest picture, highest rate", "YUY2 16x16 120", 16, 16, 120, "96000 32 2", 1200},
    {"odd size", "RGB24 17x31 30", 17, 31, 30, nullptr, 1200},
    {"largest picture, lowest rate", "RGB32 4096x4096 1", 4096, 4096, 1, nullptr, 2600},
    {"largest picture, fastest rate it may have", "I420 4096x4096 10", 4096, 4096, 10, nullptr, 1600},
    {"widest and flattest, highest rate", "UYVY 4096x16 120", 4096, 16, 120, nullptr, 1200},
    {"JPEG, tallest and narrowest", "MJPG 16x4096 30000/1001", 16, 4096, 30000.0 / 1001, nullptr, 1200, nullptr, nullptr, "mjpeg"},
    {"H.264 and MP3, smallest picture, highest rates", "YUY2 16x16 120", 16, 16, 120, "96000 32 2", 1200, "H.264", "MP3", "h264"},
    {"H.264, largest picture", "NV12 4096x4096 2", 4096, 4096, 2, "8000 8 1", 2600, "H.264", "MP3", "h264"},
    {"JPEG, largest picture", "RGB24 4096x4096 1", 4096, 4096, 1, nullptr, 2600, "JPEG", nullptr, "mjpeg"},
};

class ExtremeRecordingTest : public WindowTest {};

}  // namespace

TEST_F(ExtremeRecordingTest, extremeFormats_recordFilesWithTheirPictures) {
    for (const auto& c : kExtremes) {
        SCOPED_TRACE(c.name);
        std::string script = std::string("camera Cam\n  format ") + c.format + "\n";
        if (c.audio) script += std::string("microphone Mic\n  format ") + c.audio + "\n  enabled-line Mic\n";
        start(script);
        const std::string output = testsupport::tempDir() + "/rec.avi";
        unit_main::OutputFileName = QString::fromStdString(output);
        form->cbZvuk->setChecked(c.audio != nullptr);
        auto pick = [](QComboBox* list, const char* name) {
            list->setCurrentIndex(name ? list->findText(name, Qt::MatchContains) : -1);
            if (name) {
                EXPECT_GE(list->currentIndex(), 0) << "no compressor named like " << name;
            }
        };
        pick(form->ListBox1, c.videoCompressor);
        pick(form->ListBox2, c.audioCompressor);
        click(form->btnStart);
        ASSERT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
        testsupport::pump(c.recordMs);
        click(form->btnStop);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        auto f = testsupport::probeAvi(output);
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_TRUE(f.hasIndex);
        const auto* v = f.stream("video");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->codec, c.videoCodec);
        EXPECT_EQ(v->width, c.width);
        EXPECT_EQ(v->height, c.height);
        EXPECT_NEAR(v->frameRate, c.fps, 0.01);
        const double seconds = c.recordMs / 1000.0;
        EXPECT_GE(v->frames, std::max(1L, long(seconds * c.fps * 0.4)));
        EXPECT_LE(v->frames, long(seconds * c.fps * 1.5) + 2);  // no runaway
        if (c.audio) {
            const auto* a = f.stream("audio");
            ASSERT_TRUE(a);
            int rate = 0, bits = 0, channels = 0;
            ASSERT_EQ(sscanf(c.audio, "%d %d %d", &rate, &bits, &channels), 3);
            EXPECT_EQ(a->channels, channels);
            if (!c.audioCompressor) {  // ffprobe does not tell an MP3 track's length in an AVI
                EXPECT_EQ(a->sampleRate, rate);
                EXPECT_GT(a->duration, seconds * 0.4);
            }
        }
        TearDown();
        errors.clear();
    }
}
