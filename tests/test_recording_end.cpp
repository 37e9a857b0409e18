// How recordings end: every compressor one after another, an encoder slower than real time,
// the settings dialog during a recording, faults, and errors of a graph that is gone.
#include "gst/pad_probe.h"
#include "recording_fixture.h"
#include "recording_inputs.h"

#include <gst/gst.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>

using testsupport::ProbedFile;
using testsupport::RecordingWindowTest;
using testsupport::pump;
using testsupport::waitUntil;

namespace {

class RecordingEndTest : public RecordingWindowTest {
protected:
    // Whether this process still holds the file open.
    static bool heldOpen(const QString& path) {
        const QString wanted = QFileInfo(path).canonicalFilePath();
        for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System))
            if (fd.symLinkTarget() == wanted) return true;
        return false;
    }
};

}  // namespace

TEST_F(RecordingEndTest, everyCompressorInSequence_recordsAndStopsCleanly) {
    startWith();
    struct Round { QComboBox* list; int index; };
    std::vector<Round> rounds;
    for (int i = 0; i < form->ListBox1->count(); ++i) rounds.push_back({form->ListBox1, i});
    for (int i = 0; i < form->ListBox2->count(); ++i) rounds.push_back({form->ListBox2, i});
    ASSERT_GT(rounds.size(), 4u);
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.list->itemText(r.index).toStdString());
        form->ListBox1->setCurrentIndex(r.list == form->ListBox1 ? r.index : -1);
        form->ListBox2->setCurrentIndex(r.list == form->ListBox2 ? r.index : -1);
        form->cbZvuk->setChecked(true);
        auto f = record(1000);
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_TRUE(f.hasIndex);
        ASSERT_TRUE(f.stream("video"));
        EXPECT_GT(f.stream("video")->frames, 5);
        EXPECT_TRUE(f.stream("audio"));
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        errors.clear();
    }
}

TEST_F(RecordingEndTest, encoderSlowerThanRealTime_everyFrameThatEnteredIsInTheFile) {
    // PNG of a noise picture encodes about 10 frames a second here: the recording queue fills
    // up and Stop has seconds of frames to write. The frames are counted where they enter the
    // recording and where they reach the multiplexer; how many come in a given time is the
    // machine's affair (a loaded one encodes fewer), that every one of them is written is ours.
    startWith("camera Noisy\n  format YUY2 640x480 30\n  pattern snow\n");
    form->cbZvuk->setChecked(false);
    form->ListBox1->setCurrentIndex(form->ListBox1->findText("PNG image encoder"));
    ASSERT_NE(form->ListBox1->currentIndex(), -1);
    testsupport::RecordingInputs inputs;
    click(form->btnStart);
    ASSERT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
    ASSERT_EQ(inputs.locate(), "");
    pump(3500);
    // While the backlog is written the window's events go on, with both buttons disabled and
    // the clock standing still.
    int ticks = 0, pressable = 0;
    QString clockSeen;
    bool clockMoved = false;
    QTimer observer;
    QObject::connect(&observer, &QTimer::timeout, [&] {
        ++ticks;
        if (form->btnStart->isEnabled() || form->btnStop->isEnabled()) ++pressable;
        if (!clockSeen.isEmpty() && clockSeen != form->Label1->text()) clockMoved = true;
        clockSeen = form->Label1->text();
    });
    observer.start(100);
    const auto atStop = inputs.stream("video");
    QElapsedTimer finishing;
    finishing.start();
    click(form->btnStop);
    const qint64 finishMs = finishing.elapsed();
    observer.stop();
    const auto written = inputs.stream("video");
    EXPECT_GE(ticks, finishMs / 100 / 2) << "the window's thread was held for " << finishMs << " ms";
    EXPECT_EQ(pressable, 0);
    EXPECT_FALSE(clockMoved);
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    // Stop had a backlog to write: half a second of frames at least had entered and not yet
    // reached the multiplexer.
    EXPECT_GE(atStop.entered.buffers - atStop.multiplexed.buffers, 15)
        << atStop.entered.buffers << " entered, " << atStop.multiplexed.buffers << " multiplexed at Stop";
    auto f = testsupport::probeAvi(output.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    ASSERT_TRUE(f.stream("video"));
    EXPECT_EQ(f.stream("video")->codec, "png");
    // Every frame that entered reached the multiplexer, with those the frame rate's keeping
    // repeated or dropped (a frame stamped late on a loaded machine), and is in the file.
    EXPECT_EQ(written.multiplexed.buffers, written.entered.buffers + written.repeated - written.dropped)
        << written.repeated << " repeated, " << written.dropped << " dropped";
    EXPECT_EQ(f.stream("video")->frames, written.multiplexed.buffers);
    std::printf("[ frames ] at Stop %ld entered, %ld multiplexed; in the end %ld entered, %ld repeated, %ld dropped, %ld multiplexed, "
                "%ld in the file\n",
                atStop.entered.buffers, atStop.multiplexed.buffers, written.entered.buffers, written.repeated, written.dropped,
                written.multiplexed.buffers, f.stream("video")->frames);
}

TEST_F(RecordingEndTest, stopWithSound_findsNoHalfSecondOfPictureWaitingForTheCompressor) {
    // The multiplexer interleaves the picture half a second behind the sound. The compressor
    // must keep up with the camera all the same: what reaches it after the click is the frame
    // or two under way, not the half second the multiplexer holds back.
    startWith();
    form->ListBox1->setCurrentIndex(form->ListBox1->findText("JPEG", Qt::MatchContains));
    ASSERT_NE(form->ListBox1->currentIndex(), -1);
    form->ListBox2->setCurrentIndex(-1);
    form->cbZvuk->setChecked(true);
    click(form->btnStart);
    ASSERT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
    pump(1500);
    media::PinPtr input;
    for (const auto& pin : unit_main::CompressorFilters->Items(0)->EnumPins())
        if (pin->direction() == media::PINDIR_INPUT) input = pin;
    ASSERT_TRUE(input);
    std::atomic<int> afterClick{0};
    media::PadProbe probe(input->pad(), GST_PAD_PROBE_TYPE_BUFFER, [&afterClick](GstPad*, GstPadProbeInfo*) {
        ++afterClick;
        return GST_PAD_PROBE_OK;
    });
    click(form->btnStop);
    probe.remove();
    EXPECT_LE(afterClick.load(), 3);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    auto f = testsupport::probeAvi(output.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    ASSERT_TRUE(f.stream("video"));
    EXPECT_GT(f.stream("video")->frames, 40);
    EXPECT_TRUE(f.stream("audio"));
}

TEST_F(RecordingEndTest, lateErrorOfAReplacedGraph_leavesTheNewRecordingRunning) {
    startWith();
    // An error of the preview, still on its way to the window when the user presses Start.
    GstElement* pipeline = form->FilterGraph->graphBuilder()->pipeline();
    GError* err = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "Internal data stream error.");
    gst_element_post_message(pipeline, gst_message_new_error(GST_OBJECT(pipeline), err, "posted by the test"));
    g_error_free(err);
    click(form->btnStart);
    pump(800);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_TRUE(form->btnStop->isEnabled());
    EXPECT_TRUE(form->Timer1->isActive());
    click(form->btnStop);
    auto f = testsupport::probeAvi(output.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
}

TEST_F(RecordingEndTest, faults_showOneMessageAndCloseTheFile) {
    struct Case {
        const char* name;
        const char* script;
        const char* smallDisk;   // the size of the disk the file goes to, null for the usual one
        const char* compressor;  // part of the video compressor's name, null for none
        const char* says;
    } cases[] = {
        {"failing camera", "camera Flaky\n  format YUY2 320x240 30\n  fail-after 2\nmicrophone Mic\n  enabled-line Mic\n", nullptr,
         nullptr, "Záznam byl ukončen"},
        // Room for a few seconds: the recording is ended before the disk is full.
        {"full disk", "camera Small\n  format YUY2 320x240 30\nmicrophone Mic\n  enabled-line Mic\n", "size=32m", nullptr,
         "místo"},
        {"full disk behind a compressor", "demo", "size=12m", "JPEG", "místo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir;
        if (c.smallDisk) {
            if (geteuid() != 0) {
                fprintf(stderr, "full disk case skipped: needs root to mount a small filesystem\n");
                continue;
            }
            dir = testsupport::tempDir() + "/small";
            QDir().mkpath(QString::fromStdString(dir));
            if (mount("tmpfs", dir.c_str(), "tmpfs", 0, c.smallDisk) != 0) {
                fprintf(stderr, "full disk case skipped: cannot mount a tmpfs here\n");
                continue;
            }
        }
        startWith(c.script);
        if (c.smallDisk) unit_main::OutputFileName = output = QString::fromStdString(dir) + "/full.avi";
        if (c.compressor) {
            form->ListBox1->setCurrentIndex(form->ListBox1->findText(c.compressor, Qt::MatchContains));
            ASSERT_NE(form->ListBox1->currentIndex(), -1);
        }
        click(form->btnStart);
        ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 10000));
        pump(1500);  // what else the fault raised has arrived by now
        ASSERT_EQ(errors.size(), 1) << errors.join("\n---\n").toStdString();
        EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.says))) << errors[0].toStdString();
        EXPECT_FALSE(form->btnStop->isEnabled());
        EXPECT_TRUE(form->btnStart->isEnabled());
        EXPECT_FALSE(heldOpen(output));  // deleting it frees the space at once
        // Closing the window stops the graph again: the file must stay as the fault left it.
        TearDown();
        auto f = testsupport::probeAvi(output.toStdString());
        EXPECT_TRUE(f.ok) << f.error;
        ASSERT_TRUE(f.stream("video"));
        EXPECT_GT(f.stream("video")->frames, 10);
        errors.clear();
        if (c.smallDisk) umount(dir.c_str());
    }
}
