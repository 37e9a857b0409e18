// The main window's start-up, teardown, video source choice and live preview, driven as a
// user drives them, over the test devices.
#include "test_support.h"
#include "unit_main.h"
#include "window_fixture.h"

#include <QTest>

using testsupport::WindowTest;
using testsupport::waitUntil;

namespace {

const char* kTwoCameras = R"(
camera Cam A
  format YUY2 320x240 30
  format I420 320x240 30
camera Cam A
  format MJPG 640x480 30
microphone Mic
  format 48000 16 2
  line Line 1
)";

}  // namespace

TEST_F(WindowTest, startUp_withDemoDevices_previewsTheFirstFormatAtOnce) {
    start();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(form->VideoCapFilters->currentIndex(), 0);
    ASSERT_GT(form->VideoFormats->count(), 1);
    EXPECT_EQ(form->VideoFormats->currentIndex(), 0);
    EXPECT_EQ(form->VideoFormats->itemText(0).toStdString(),
              "Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits");
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_FALSE(form->btnStop->isEnabled());
    EXPECT_EQ(form->AudioCapFilters->currentIndex(), 0);
    EXPECT_EQ(form->AudioFormats->currentIndex(), 0);
    EXPECT_EQ(form->InputLines->count(), 2);
    EXPECT_EQ(form->InputLines->currentIndex(), 1);  // the enabled line
    EXPECT_GT(form->ListBox1->count(), 0);
    EXPECT_EQ(form->ListBox1->currentIndex(), -1);
    EXPECT_EQ(form->ListBox2->currentIndex(), -1);
    EXPECT_TRUE(form->FilterGraph->Active());
    EXPECT_TRUE(waitUntil([&] { return form->VideoWindow->framesPainted() > 3 && previewShowsPicture(); }))
        << form->VideoWindow->framesPainted() << " painted, " << form->VideoWindow->component().framesDelivered()
        << " delivered";
    // The picture fills the whole area at the area's size: the test card's top bars reach
    // both edges.
    const QImage picture = form->VideoWindow->currentImage();
    EXPECT_GT(qGray(picture.pixel(2, 30)), 16);
    EXPECT_GT(qGray(picture.pixel(picture.width() - 3, 30)), 16);
    media::SamplePtr frame = form->VideoWindow->component().latestFrame();
    ASSERT_TRUE(frame);
    const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(frame.get()), 0);
    int width = 0, height = 0;
    gst_structure_get_int(caps, "width", &width);
    gst_structure_get_int(caps, "height", &height);
    // In device pixels, so the picture stays sharp on a high-density screen.
    const qreal dpr = form->VideoWindow->devicePixelRatioF();
    EXPECT_EQ(width, qRound(form->VideoWindow->width() * dpr));
    EXPECT_EQ(height, qRound(form->VideoWindow->height() * dpr));
    closeWindow();
    EXPECT_FALSE(form->FilterGraph->Active());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowTest, startUp_withoutDevices_opensWithoutErrorAndStartStaysDisabled) {
    start("# no devices\n");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(form->VideoCapFilters->count(), 0);
    EXPECT_EQ(form->VideoCapFilters->currentIndex(), -1);
    EXPECT_EQ(form->VideoFormats->count(), 0);
    EXPECT_EQ(form->AudioCapFilters->count(), 0);
    EXPECT_FALSE(form->btnStart->isEnabled());
    EXPECT_GT(form->ListBox1->count(), 0);  // the machine's compressors
    EXPECT_FALSE(form->AudioSourceFilter->FilterGraph());
    closeWindow();
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowTest, startUp_audioWithoutVideo_reportsInterfaceAndLeavesCompressorsEmpty) {
    start("microphone Mic\n  format 48000 16 2\n");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Interface not supported");
    EXPECT_EQ(form->ListBox1->count(), 0);
    EXPECT_EQ(form->ListBox2->count(), 0);
    EXPECT_FALSE(unit_main::CompressorFilters);
    EXPECT_TRUE(form->isVisible());
    closeWindow();  // nothing to release for the missing objects
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(WindowTest, videoDevice_sameNamesTellApartByPosition_andChoosingListsItsFormats) {
    start(kTwoCameras);
    ASSERT_EQ(form->VideoCapFilters->count(), 2);
    EXPECT_EQ(form->VideoCapFilters->itemText(0), form->VideoCapFilters->itemText(1));
    EXPECT_EQ(form->VideoFormats->count(), 2);
    choose(form->VideoCapFilters, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    ASSERT_EQ(form->VideoFormats->count(), 1);
    EXPECT_TRUE(form->VideoFormats->itemText(0).contains("MJPG 640X480"));
    EXPECT_EQ(form->VideoFormats->currentIndex(), -1);
    EXPECT_FALSE(form->FilterGraph->Active());  // the preview stays off until a format is chosen
    EXPECT_TRUE(form->VideoCapFilters->isEnabled() && form->VideoFormats->isEnabled());
    // The compressor button now finds no graph.
    form->ListBox1->setCurrentIndex(0);
    click(form->btnNastav);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Interface not supported");
    // A format brings the preview back, decoding MJPG for the picture.
    choose(form->VideoFormats, 0);
    EXPECT_TRUE(form->FilterGraph->Active());
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return previewShowsPicture(); }));
}

TEST_F(WindowTest, formatChange_whilePreviewing_keepsSourceAndRenderer) {
    start();
    media::FilterPtr source = form->VideoSourceFilter->instance();
    media::FilterPtr renderer = form->VideoWindow->component().instance();
    auto* manager = form->FilterGraph->graphBuilder();
    const int mjpg = form->VideoFormats->findText("MJPG 1280X720", Qt::MatchContains);
    ASSERT_GE(mjpg, 0);
    choose(form->VideoFormats, mjpg);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(form->VideoSourceFilter->instance(), source);
    EXPECT_EQ(form->VideoWindow->component().instance(), renderer);
    EXPECT_EQ(form->FilterGraph->graphBuilder(), manager);
    std::uint64_t frames = form->VideoWindow->component().framesDelivered();
    EXPECT_TRUE(waitUntil([&] { return form->VideoWindow->component().framesDelivered() > frames + 3; }));
    EXPECT_TRUE(previewShowsPicture());
}

TEST_F(WindowTest, formatEdit_thatMatchesNoEntry_disablesStartAndLeavesPreview) {
    start();
    auto* manager = form->FilterGraph->graphBuilder();
    QTest::keyClicks(form->VideoFormats->lineEdit(), "x");
    EXPECT_EQ(form->VideoFormats->currentIndex(), -1);
    EXPECT_FALSE(form->btnStart->isEnabled());
    EXPECT_EQ(form->FilterGraph->graphBuilder(), manager);
    EXPECT_TRUE(form->FilterGraph->graphBuilder()->running());
}

TEST_F(WindowTest, videoDevice_faults_reachTheUserAsTheirErrors) {
    struct Case {
        const char* name;
        const char* script;
        const char* error;
    } cases[] = {
        {"refuses to bind", "camera Busy\n  format YUY2 320x240 30\n  refuse-bind\n", "Interface not supported"},
        {"has no pins", "camera Empty\n  format YUY2 320x240 30\n  no-pins\n", "List index out of bounds (0)"},
        {"vanished", "camera Gone\n  format YUY2 320x240 30\n  vanish-after 1\n", "Interface not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.script);
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_EQ(errors.last().toStdString(), c.error);
        EXPECT_TRUE(form->isVisible());
        TearDown();
        errors.clear();
    }
}

TEST_F(WindowTest, firstPinNotCapture_listsTheFirstPinsFormats) {
    start("camera Odd\n  format YUY2 320x240 30\n  preview-format I420 160x120 15\n  pins preview capture\n");
    ASSERT_EQ(form->VideoFormats->count(), 1);
    EXPECT_TRUE(form->VideoFormats->itemText(0).contains("I420 160X120"));
}

TEST_F(WindowTest, deviceFailingWhilePreviewing_isReported_andChoosingAgainWorks) {
    start("camera Flaky\n  format YUY2 320x240 30\n  fail-after 0.5\n");
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 5000));
    EXPECT_TRUE(errors[0].contains("Náhled"));
    errors.clear();
    choose(form->VideoCapFilters, 0);
    choose(form->VideoFormats, 0);
    EXPECT_TRUE(waitUntil([&] { return previewShowsPicture(); }, 3000));
}

// Typing goes where the keyboard focus is, key by key, as a user's typing does.
void typeAtFocus(QWidget* window, const QString& text) {
    for (QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window, c.toLatin1());
    }
}

QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The video device list's change handler disables the video lists while it runs: the keys
// after the first then go nowhere, as on a form whose focused control is disabled, never into
// the next list that takes focus (typing the microphone's name there chose it again).
TEST_F(WindowTest, typingIntoTheVideoDeviceList_sendsNoKeyToAnotherControl) {
    start();
    const QStringList audioFormats = items(form->AudioFormats), lines = items(form->InputLines);
    const int audio = form->AudioCapFilters->currentIndex();
    const QString audioText = form->AudioCapFilters->currentText(), formatText = form->VideoFormats->currentText();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->VideoCapFilters->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(form->VideoCapFilters->hasFocus());

    typeAtFocus(form.get(), "Vizora Test Microphone");
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(!focus || focus == form.get()) << focus->objectName().toStdString();
    EXPECT_EQ(form->AudioCapFilters->currentIndex(), audio);
    EXPECT_EQ(form->AudioCapFilters->currentText(), audioText);
    EXPECT_EQ(items(form->AudioFormats), audioFormats);
    EXPECT_EQ(items(form->InputLines), lines);
    EXPECT_EQ(form->VideoFormats->currentText(), formatText);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(WindowTest, videoDeviceEdit_matchingNoEntry_onlyRereadsTheCategory) {
    start();
    auto* manager = form->FilterGraph->graphBuilder();
    const int formats = form->VideoFormats->count();
    QTest::keyClicks(form->VideoCapFilters->lineEdit(), "?");
    EXPECT_EQ(form->VideoCapFilters->currentIndex(), -1);
    EXPECT_EQ(form->FilterGraph->graphBuilder(), manager);
    EXPECT_TRUE(manager->running());
    EXPECT_EQ(form->VideoFormats->count(), formats);
    EXPECT_TRUE(form->VideoCapFilters->isEnabled() && form->VideoFormats->isEnabled());
    EXPECT_EQ(unit_main::CaptureDevices->category(), media::CLSID_VideoInputDeviceCategory);
    EXPECT_TRUE(errors.isEmpty());
}

namespace {

// How much neighbouring pixels differ, on average: high for noise, low for a test card.
double roughness(const QImage& img) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 1; x < img.width(); ++x, ++n) sum += std::abs(qGray(img.pixel(x, y)) - qGray(img.pixel(x - 1, y)));
    return n ? sum / n : 0;
}

}  // namespace

TEST_F(WindowTest, tvCard_showsNoiseOffStation_andItsPictureOnTheStationsChannel) {
    start("tvcard Card\n  format YUY2 320x240 25\n  stations 5\n  channel 3\n");
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    ASSERT_TRUE(unit_main::TVTuner);
    auto settle = [&] {
        std::uint64_t frames = form->VideoWindow->component().framesDelivered();
        EXPECT_TRUE(waitUntil([&] { return form->VideoWindow->component().framesDelivered() > frames + 3; }));
        return roughness(form->VideoWindow->currentImage());
    };
    const double offStation = settle();
    form->edtTVChannel->setText("5");
    click(form->btnSelect);
    const double onStation = settle();
    EXPECT_GT(offStation, 3 * onStation) << "noise " << offStation << ", station " << onStation;
}
