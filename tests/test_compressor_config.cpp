// "Nastav kodek": the video compressor's settings dialog from the window, and what the
// settings do to the next recording.
#include "avi_probe.h"
#include "devices/encoder_provider.h"
#include "devices/encoder_settings.h"
#include "test_support.h"
#include "unit_main.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using testsupport::WindowTest;
using testsupport::pump;
using testsupport::waitUntil;

namespace {

// Runs `user` on the modal dialog once it shows, looking for it for two seconds; counts the
// dialogs seen.
void whenDialogShows(int* shown, std::function<void(QDialog*)> user, int triesLeft = 200) {
    // Arm this before the click that opens the dialog: the click does not return until the dialog
    // is closed, so the timer has to fire from the dialog's own event loop. With 10 ms between
    // looks, 200 retries make about two seconds. The counter is held by pointer and must outlive
    // the polling.
    QTimer::singleShot(10, [shown, user, triesLeft] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (triesLeft > 0) whenDialogShows(shown, user, triesLeft - 1);
            return;
        }
        // Counted before the user's actions run, so a dialog counts as seen even when an
        // expectation inside them fails.
        ++*shown;
        user(dialog);
        // A fatal assertion in the callback leaves just the callback, with the dialog still open.
        // Rejecting it here lets the click that opened it return; after OK or Cancel the dialog is
        // already hidden and this is skipped.
        if (dialog->isVisible()) dialog->reject();
    });
}

// Sends a real mouse click, so the button's own signals close the dialog. The dialog must contain
// a button box that has the requested standard button.
void press(QDialog* dialog, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}

class CompressorConfigTest : public WindowTest {
protected:
    // Encoder settings outlive the filter they were made on and would reach the next test's
    // compressors, so they are cleared on both sides of a test. On the way out the window goes
    // first, then the settings.
    void SetUp() override { media::forgetEncoderSettings(); }
    void TearDown() override {
        WindowTest::TearDown();
        media::forgetEncoderSettings();
    }
    void selectJpeg() {
        const int jpeg = form->ListBox1->findText("JPEG", Qt::MatchContains);
        // findText gives -1 when no entry contains the text. The assertion leaves this helper
        // alone; the calling test goes on with its selection unchanged.
        ASSERT_GE(jpeg, 0);
        form->ListBox1->setCurrentIndex(jpeg);
    }
    // Bytes per video frame of a short JPEG recording.
    double recordJpeg(const QString& path) {
        unit_main::OutputFileName = path;
        click(form->btnStart);
        pump(1000);
        // The file is probed after the recording has been stopped, since its index and frame count
        // are complete only then.
        click(form->btnStop);
        auto f = testsupport::probeAvi(path.toStdString());
        EXPECT_TRUE(f.ok) << f.error;
        // Without a video stream or frames there is nothing to divide by, so the result is 0,
        // which a caller has to rule out before using it as a baseline.
        if (!f.stream("video") || f.stream("video")->frames == 0) return 0;
        EXPECT_EQ(f.stream("video")->codec, "mjpeg");
        // The size is that of the whole file, container overhead included. Two results are
        // comparable when the recordings differ in nothing but the setting under test.
        return double(QFileInfo(path).size()) / double(f.stream("video")->frames);
    }
};

}  // namespace

TEST_F(CompressorConfigTest, noCompressorSelected_touchesNothing) {
    start();
    // The graph builder and the source instance are remembered so that identity can be compared
    // after the press: the same pointers mean that the preview was not torn down and rebuilt.
    auto* manager = form->FilterGraph->graphBuilder();
    media::FilterPtr source = form->VideoSourceFilter->instance();
    click(form->btnNastav);
    EXPECT_EQ(form->FilterGraph->graphBuilder(), manager);
    EXPECT_EQ(form->VideoSourceFilter->instance(), source);
    EXPECT_TRUE(manager->running());
    EXPECT_EQ(unit_main::CompressorFilters->Count(), 0);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(CompressorConfigTest, twoPresses_keepOneInstance_andThePreviewComesBack) {
    start();
    selectJpeg();
    int shown = 0;
    whenDialogShows(&shown, [](QDialog* d) { press(d, QDialogButtonBox::Cancel); });
    click(form->btnNastav);
    ASSERT_EQ(shown, 1);
    ASSERT_EQ(unit_main::CompressorFilters->Count(), 1);
    // A weak pointer watches the first instance without keeping it alive. If the list or the graph
    // still held it after the second press, it would not have expired.
    std::weak_ptr<media::IBaseFilter> first = unit_main::CompressorFilters->Items(0);
    whenDialogShows(&shown, [](QDialog* d) { press(d, QDialogButtonBox::Cancel); });
    click(form->btnNastav);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(unit_main::CompressorFilters->Count(), 1);
    EXPECT_TRUE(first.expired());
    // The configured instance is out of the graph again; the preview runs.
    for (const auto& e : form->FilterGraph->graphBuilder()->filters())
        EXPECT_NE(e.filter, unit_main::CompressorFilters->Items(0));
    EXPECT_TRUE(form->FilterGraph->graphBuilder()->running());
    // A running graph could still deliver nothing, so the test takes the current frame count and
    // waits until more than three further frames reach the window.
    std::uint64_t frames = form->VideoWindow->component().framesDelivered();
    EXPECT_TRUE(waitUntil([&] { return form->VideoWindow->component().framesDelivered() > frames + 3; }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(CompressorConfigTest, compressorWithoutDialog_showsNothingAndRebuildsThePreview) {
    // The script lists alawenc as a video compressor because that encoder has no settings to
    // offer. The press must still create the one instance and bring the preview back.
    start("camera Cam\n  format YUY2 320x240 30\nvideo-compressor alawenc Bez dialogu\n");
    const int plain = form->ListBox1->findText("Bez dialogu");
    ASSERT_GE(plain, 0);
    form->ListBox1->setCurrentIndex(plain);
    click(form->btnNastav);
    pump(50);
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(unit_main::CompressorFilters->Count(), 1);
    EXPECT_TRUE(form->FilterGraph->graphBuilder()->running());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    QApplication::processEvents();
}

TEST_F(CompressorConfigTest, pressWhileRecording_finishesTheFileAndShowsThatNoRecordingRuns) {
    start();
    const QString path = QString::fromStdString(testsupport::tempDir()) + "/during.avi";
    unit_main::OutputFileName = path;
    click(form->btnStart);
    pump(800);
    // The compressor is chosen after the recording has begun, so the press on the settings button
    // is what interrupts a running recording.
    selectJpeg();
    int shown = 0;
    whenDialogShows(&shown, [](QDialog* d) { press(d, QDialogButtonBox::Cancel); });
    click(form->btnNastav);
    EXPECT_EQ(shown, 1);
    auto f = testsupport::probeAvi(path.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    // The index shows that the recording was closed properly and not just cut off when the graph
    // was taken down.
    EXPECT_TRUE(f.hasIndex);
    // The dialog took the recording down: the window says so instead of a clock that runs on.
    EXPECT_FALSE(form->btnStop->isEnabled());
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_TRUE(form->VideoCapFilters->isEnabled());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(form->FilterGraph->graphBuilder()->running());  // the preview again
    // The next recording starts as usual.
    click(form->btnStart);
    EXPECT_TRUE(form->btnStop->isEnabled());
    pump(300);
    click(form->btnStop);
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(CompressorConfigTest, qualitySetInTheDialog_reachesTheNextRecording) {
    // Both recordings use the same detailed picture and size, which leaves the JPEG quality as the
    // reason for a change in bytes per frame.
    start("camera Detailed\n  format YUY2 640x480 30\n  pattern smpte\n");
    form->cbZvuk->setChecked(false);
    selectJpeg();
    const QString dir = QString::fromStdString(testsupport::tempDir());
    const double before = recordJpeg(dir + "/default.avi");
    int shown = 0;
    whenDialogShows(&shown, [](QDialog* d) {
        auto* quality = d->findChild<QSpinBox*>("quality");
        ASSERT_TRUE(quality);
        quality->setFocus();
        // Selecting the old number first makes the typed 5 replace it; otherwise the digit would
        // be inserted into the existing value.
        quality->selectAll();
        QTest::keyClicks(quality, "5");
        EXPECT_EQ(quality->value(), 5);
        press(d, QDialogButtonBox::Ok);
    });
    click(form->btnNastav);
    ASSERT_EQ(shown, 1);
    gint quality = 0;
    // Read from the encoder element itself, which shows that OK changed the compressor and not
    // just the dialog's editor.
    g_object_get(dynamic_cast<media::EncoderFilter&>(*unit_main::CompressorFilters->Items(0)).encoderElement(), "quality", &quality, nullptr);
    EXPECT_EQ(quality, 5);
    const double after = recordJpeg(dir + "/low.avi");
    ASSERT_GT(before, 0);
    // The margin keeps small differences between recordings from passing as an effect: with 20000
    // bytes per frame before, the second file must stay below 12000.
    EXPECT_LT(after, before * 0.6) << "bytes per frame at the default quality " << before << ", at 5 " << after;
}
