// Recording through the window: Start, Stop, the clock, and the AVI files written, read back
// with ffprobe.
#include "recording_fixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

using testsupport::ProbedFile;
using testsupport::expectFramesOfAbout;
using testsupport::RecordingInputs;
using testsupport::expectInSync;
using testsupport::RecordingWindowTest;
using testsupport::pump;
using testsupport::waitUntil;

namespace {

class RecordingTest : public RecordingWindowTest {
protected:
    int compressor(QComboBox* list, const char* text) {
        int i = list->findText(text, Qt::MatchContains);
        if (i < 0) ADD_FAILURE() << "no compressor named like " << text;
        return i;
    }
};

}  // namespace

TEST_F(RecordingTest, withoutCompressors_writesRawVideoAndPcmInSync) {
    startWith();
    RecordingInputs inputs;
    auto f = record(2000, &inputs);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    const auto* v = f.stream("video");
    const auto* a = f.stream("audio");
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->codec, "rawvideo");
    EXPECT_EQ(v->width, 640);
    EXPECT_EQ(v->height, 480);
    EXPECT_NEAR(v->frameRate, 30, 0.01);
    expectFramesOfAbout(v->frames, 2.0);
    EXPECT_EQ(a->codec, "pcm_s16le");
    EXPECT_EQ(a->sampleRate, 48000);
    EXPECT_EQ(a->channels, 2);
    expectInSync(f, inputs);
    EXPECT_TRUE(unit_main::CompressorFilters->Count() == 0);
    // Back to the preview, clock kept.
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_TRUE(form->VideoCapFilters->isEnabled());
    EXPECT_NE(form->Label1->text(), "00:00:00:000");
    EXPECT_TRUE(form->FilterGraph->graphBuilder()->running());
}

TEST_F(RecordingTest, compressorCombinations_fillTheFileAndTheList) {
    startWith();
    struct Case {
        const char* video;  // part of the compressor's name, or null for none
        const char* audio;
        bool sound;
        const char* videoCodec;
        const char* audioCodec;  // null: no audio stream
        int listed;
    } cases[] = {
        {"JPEG", nullptr, true, "mjpeg", "pcm_s16le", 1},
        {"H.264", "MP3", true, "h264", "mp3", 2},
        {nullptr, "MP3", true, "rawvideo", "mp3", 1},
        {"JPEG", "MP3", false, "mjpeg", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.video ? c.video : "-") + "/" + (c.audio ? c.audio : "-"));
        form->ListBox1->setCurrentIndex(c.video ? compressor(form->ListBox1, c.video) : -1);
        form->ListBox2->setCurrentIndex(c.audio ? compressor(form->ListBox2, c.audio) : -1);
        form->cbZvuk->setChecked(c.sound);
        auto f = record(1500);
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_TRUE(f.hasIndex);
        const auto* v = f.stream("video");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->codec, c.videoCodec);
        if (std::string(c.videoCodec) == "h264") {
            EXPECT_EQ(v->pixelFormat, "yuv420p");  // plays everywhere
        }
        expectFramesOfAbout(v->frames, 1.5);
        if (c.audioCodec) {
            ASSERT_TRUE(f.stream("audio"));
            EXPECT_EQ(f.stream("audio")->codec, c.audioCodec);
        } else {
            EXPECT_FALSE(f.stream("audio"));
        }
        EXPECT_EQ(unit_main::CompressorFilters->Count(), c.listed);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    }
}

TEST_F(RecordingTest, typedText_selectsTheItemItNamesElseNone_andStartUsesThatChoice) {
    using Check = void (*)(const ProbedFile&);
    struct Case {
        QComboBox* TVideoForm::*box;
        const char* item;  // part of the item's text; its whole text is typed
        Check selected;    // the recording with the item selected
        Check none;        // the recording with no selection: no format set, no compressor
    } cases[] = {
        {&TVideoForm::VideoCapFilters, "TV Card", nullptr, nullptr},
        {&TVideoForm::VideoFormats, "I420", nullptr, nullptr},
        {&TVideoForm::AudioCapFilters, "Microphone", nullptr, nullptr},
        {&TVideoForm::AudioFormats, "22050",
         [](const ProbedFile& f) {
             ASSERT_TRUE(f.stream("audio"));
             EXPECT_EQ(f.stream("audio")->sampleRate, 22050);
             EXPECT_EQ(f.stream("audio")->channels, 1);
         },
         [](const ProbedFile& f) {  // the microphone's own format
             ASSERT_TRUE(f.stream("audio"));
             EXPECT_EQ(f.stream("audio")->sampleRate, 48000);
             EXPECT_EQ(f.stream("audio")->channels, 2);
         }},
        {&TVideoForm::ListBox1, "JPEG", [](const ProbedFile& f) { EXPECT_EQ(f.stream("video")->codec, "mjpeg"); },
         [](const ProbedFile& f) { EXPECT_EQ(f.stream("video")->codec, "rawvideo"); }},
        {&TVideoForm::ListBox2, "MP3", [](const ProbedFile& f) { EXPECT_EQ(f.stream("audio")->codec, "mp3"); },
         [](const ProbedFile& f) { EXPECT_EQ(f.stream("audio")->codec, "pcm_s16le"); }},
    };
    for (const Case& c : cases) {
        startWith();
        QComboBox* box = form.get()->*c.box;
        SCOPED_TRACE(box->objectName().toStdString());
        const int item = box->findText(c.item, Qt::MatchContains);
        ASSERT_GE(item, 0);
        const QString text = box->itemText(item);
        QLineEdit* edit = box->lineEdit();
        ASSERT_TRUE(edit);
        // The item chosen from the list, then a character typed after its text: it names none.
        choose(box, item);
        ASSERT_EQ(box->currentIndex(), item);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, "?");
        EXPECT_EQ(box->currentIndex(), -1);
        EXPECT_EQ(edit->text(), text + "?");
        if (c.none) {
            auto f = record(800);
            ASSERT_TRUE(f.ok) << f.error;
            c.none(f);
        }
        // The item's whole text typed over the edit selects it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        EXPECT_EQ(box->currentIndex(), item);
        EXPECT_EQ(edit->text(), text);
        if (c.selected) {
            click(form->btnStart);
            // A compressor joins the graph under its item's text.
            bool named = box != form->ListBox1 && box != form->ListBox2;
            for (const auto& e : form->FilterGraph->graphBuilder()->filters())
                named = named || e.name == text.toStdString();
            EXPECT_TRUE(named);
            pump(800);
            click(form->btnStop);
            auto f = testsupport::probeAvi(output.toStdString());
            ASSERT_TRUE(f.ok) << f.error;
            c.selected(f);
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        TearDown();
    }
}

TEST_F(RecordingTest, compressedCameraFormat_goesIntoTheFileAsItIs) {
    startWith();
    choose(form->VideoFormats, form->VideoFormats->findText("MJPG 640X480", Qt::MatchContains));
    auto f = record(1500);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_TRUE(f.stream("video"));
    EXPECT_EQ(f.stream("video")->codec, "mjpeg");
}

TEST_F(RecordingTest, start_replacesAnExistingFile_andTwoStartsMakeTwoInstances) {
    startWith();
    {
        QFile old(output);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    form->ListBox1->setCurrentIndex(compressor(form->ListBox1, "JPEG"));
    click(form->btnStart);
    media::FilterPtr first = unit_main::CompressorFilters->Items(0);
    std::weak_ptr<media::IBaseFilter> firstAlive = first;
    first.reset();
    pump(300);
    click(form->btnStop);
    click(form->btnStart);
    EXPECT_TRUE(firstAlive.expired());  // released at the second Start's clear
    EXPECT_NE(unit_main::CompressorFilters->Items(0).get(), nullptr);
    pump(500);
    click(form->btnStop);
    auto f = testsupport::probeAvi(output.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.stream("video")->codec, "mjpeg");
}

TEST_F(RecordingTest, senderOfAnotherName_changesNothing) {
    startWith();
    QObject other;
    other.setObjectName("btnStartX");
    form->btnStartClick(&other);
    EXPECT_FALSE(form->btnStop->isEnabled());
    EXPECT_FALSE(QFile::exists(output));
}

TEST_F(RecordingTest, soundWithoutAudioSource_failsAfterTheVideoStreamAndDoesNotRun) {
    startWith("camera Cam\n  format YUY2 320x240 30\n");
    click(form->btnStart);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Interface not supported");
    EXPECT_FALSE(form->FilterGraph->graphBuilder()->running());
    EXPECT_FALSE(form->btnStop->isEnabled());
    bool videoLinked = false;
    for (const auto& e : form->FilterGraph->graphBuilder()->filters())
        if (e.filter->role() == media::FilterRole::Multiplexer) videoLinked = true;
    EXPECT_TRUE(videoLinked);
    EXPECT_FALSE(QFile::exists(output));  // no empty file where nothing was recorded
}

TEST_F(RecordingTest, closingTheWindowWhileRecording_leavesACompleteFile) {
    startWith();
    click(form->btnStart);
    pump(1000);
    closeWindow();
    auto f = testsupport::probeAvi(output.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    expectFramesOfAbout(f.stream("video")->frames, 1.0);
}

TEST_F(RecordingTest, clockRunsWhileRecording) {
    startWith();
    click(form->btnStart);
    EXPECT_TRUE(waitUntil([&] { return form->Label1->text() >= "00:00:00:500"; }, 3000));
    click(form->btnStop);
    const QString kept = form->Label1->text();
    pump(100);
    EXPECT_EQ(form->Label1->text(), kept);
}

namespace {

// Counts the window's repaints (each a round trip to the display server and a flush) and which
// of them painted the clock, the preview, or both.
class RepaintLog : public QObject {
public:
    RepaintLog(QWidget* window, PacedLabel* clock, QWidget* preview) : window_(window), clock_(clock), preview_(preview) {
        for (QWidget* w : {window, static_cast<QWidget*>(clock), preview}) w->installEventFilter(this);
    }
    int repaints = 0, clockAlone = 0, clockWithPreview = 0;
    QString lastTextPainted;

    void finish() { close(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest && watched == window_) {
            close();
            ++repaints;
        } else if (event->type() == QEvent::Paint) {
            if (watched == clock_) clockPainted_ = true, lastTextPainted = clock_->text();
            if (watched == preview_) previewPainted_ = true;
        }
        return false;
    }

private:
    void close() {  // the previous repaint is over
        if (clockPainted_) ++(previewPainted_ ? clockWithPreview : clockAlone);
        clockPainted_ = previewPainted_ = false;
    }
    QWidget* window_;
    PacedLabel* clock_;  // its text() is the latest also while QLabel's copy waits
    QWidget* preview_;
    bool clockPainted_ = false, previewPainted_ = false;
};

}  // namespace

// The clock takes a new text at every tick, but while the preview runs its repaints go with
// the preview's, so the clock costs the window no repaints of its own; it still moves at
// about the preview's rate, and the time shown last is on the screen shortly after Stop.
TEST_F(RecordingTest, clockRepaintsWithThePreview) {
    startWith();
    click(form->btnStart);
    pump(300);
    RepaintLog log(form.get(), form->Label1, form->VideoWindow);
    pump(1500);
    log.finish();
    const int clockPaints = log.clockAlone + log.clockWithPreview;
    EXPECT_GE(clockPaints, 25) << "the clock must keep moving";
    EXPECT_LE(log.clockAlone, clockPaints / 10) << log.clockAlone << " of " << clockPaints << " repaints of the clock alone";
    EXPECT_LE(log.repaints, 60) << "a repaint per clock tick and per frame";
    click(form->btnStop);
    const QString kept = form->Label1->text();
    pump(100);
    EXPECT_EQ(form->Label1->text(), kept);
    EXPECT_EQ(log.lastTextPainted, kept) << "the last time must be on the screen";
}

TEST_F(RecordingTest, outputThatCannotBeWritten_isReportedAndTheWindowStaysUsable) {
    startWith();
    const QString dir = QString::fromStdString(testsupport::tempDir());
    const QString cases[] = {dir + "/missing/folder/rec.avi", dir, "/proc/vizora-test.avi"};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        errors.clear();
        unit_main::OutputFileName = path;
        click(form->btnStart);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains("($")) << path.toStdString() << ": " << errors[0].toStdString();
        EXPECT_FALSE(form->btnStop->isEnabled());
        EXPECT_TRUE(form->btnStart->isEnabled());
    }
    // A good path records again.
    unit_main::OutputFileName = output;
    auto f = record(800);
    EXPECT_TRUE(f.ok) << f.error;
}

TEST_F(RecordingTest, deviceFailingWhileRecording_keepsWhatWasWritten) {
    startWith("camera Flaky\n  format YUY2 320x240 30\n  fail-after 3\nmicrophone Mic\n  format 48000 16 2\n  enabled-line Mic\n");
    click(form->btnStart);
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 9000));
    EXPECT_TRUE(errors[0].contains("Záznam")) << errors[0].toStdString();
    EXPECT_FALSE(form->btnStop->isEnabled());
    auto f = testsupport::probeAvi(output.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_TRUE(f.stream("video"));
    EXPECT_GT(f.stream("video")->frames, 10);
}

// The recording ends before the disk is full, while there is room for what is still on its way
// to the file and for the index: the file is complete. (A disk without room for a few seconds
// refuses the start: tests/test_recording_output.cpp.)
TEST_F(RecordingTest, diskFillingUp_endsTheRecordingWithACompleteFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small filesystem";
    const std::string dir = testsupport::tempDir();
    // 48 MB hold about 8 s of 320x240 YUY2 with sound, 2 s of it kept free for the end.
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=48m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    startWith("camera Small\n  format YUY2 320x240 30\nmicrophone Mic\n  format 48000 16 2\n  enabled-line Mic\n");
    output = QString::fromStdString(dir) + "/full.avi";
    unit_main::OutputFileName = output;
    click(form->btnStart);
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 20000));
    pump(1000);  // anything else the end raised has arrived by now
    ASSERT_EQ(errors.size(), 1) << errors.join("\n---\n").toStdString();
    EXPECT_TRUE(errors[0].contains("místo")) << errors[0].toStdString();
    EXPECT_FALSE(form->btnStop->isEnabled());
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_TRUE(previewShowsPicture());  // the devices are fine: the preview goes on
    auto f = testsupport::probeAvi(output.toStdString());
    EXPECT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    ASSERT_TRUE(f.stream("video") && f.stream("audio"));
    EXPECT_GT(f.stream("video")->frames, 3 * 30);
    closeWindow();
    umount(dir.c_str());
}

TEST_F(RecordingTest, cameraSlowerThanItAnnounces_staysInSyncOverAMinute) {
    startWith("camera Slow\n  format YUY2 320x240 30 real 29.7\nmicrophone Mic\n  format 48000 16 2\n  enabled-line Mic\n");
    RecordingInputs inputs;
    auto f = record(60000, &inputs);
    ASSERT_TRUE(f.ok) << f.error;
    const auto* v = f.stream("video");
    const auto* a = f.stream("audio");
    ASSERT_TRUE(v && a);
    EXPECT_NEAR(v->frameRate, 30, 0.01);
    expectInSync(f, inputs);
}

TEST_F(RecordingTest, microphoneWhoseClockDrifts_staysInSyncWithThePicture) {
    // 0.5 % off: over 8 s the sound card delivers 40 ms too much or too little, more than a frame.
    for (const char* drift : {"5000", "-5000"}) {
        SCOPED_TRACE(drift);
        startWith(std::string("camera Cam\n  format YUY2 320x240 30\nmicrophone Mic\n  format 48000 16 2\n  drift ") +
                  drift + "\n  enabled-line Mic\n");
        RecordingInputs inputs;
        auto f = record(8000, &inputs);
        ASSERT_TRUE(f.ok) << f.error;
        ASSERT_TRUE(f.stream("video") && f.stream("audio"));
#ifdef VIZORA_SANITIZED_BUILD
        // Under the sanitizers the drifting sound's last correction can come a frame late (seen
        // 38.6 and 43.9 ms against 38.3); the release build keeps the one-frame bound.
        expectInSync(f, inputs, 2);
#else
        expectInSync(f, inputs);
#endif
        TearDown();
    }
}
