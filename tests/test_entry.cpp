// The window program's entry as a newcomer meets it: its options (help, version, the demo
// devices) and what it says on standard error when the machine has no camera.
#include "avi_probe.h"
#include "capture_devices_choice.h"
#include "com/guid.h"
#include "devices/device_provider.h"
#include "test_support.h"
#include "unit_main.h"
#include "window_fixture.h"

#include <QProcess>
#include <QTest>

#include <sstream>

namespace {

struct ProgramRun {
    int code = -1;
    QString out, err;
};

// The built program with no display at all: opening a window would fail.
ProgramRun runVizora(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.start(VIZORA, args);
    ProgramRun r;
    if (!p.waitForFinished(20000)) p.kill(), p.waitForFinished();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The window over the machine's own devices, as the program runs without VIZORA_TEST_DEVICES
// (the test entry sets it to the demo set; it is put back afterwards).
class EntryDevices : public testsupport::WindowTest {
protected:
    void SetUp() override {
        saved_ = qgetenv("VIZORA_TEST_DEVICES");
        qunsetenv("VIZORA_TEST_DEVICES");
        media::DeviceRegistry::instance().setProviders(media::makeSystemCaptureProvider(), nullptr);
        machineHasCamera = !media::DeviceRegistry::instance().enumerate(media::CLSID_VideoInputDeviceCategory).empty();
    }
    void TearDown() override {
        WindowTest::TearDown();
        qputenv("VIZORA_TEST_DEVICES", saved_);
    }
    // Makes the choice, then the window as the entry makes it.
    std::string startWith(app::DemoDevices demo) {
        std::ostringstream err;
        app::chooseCaptureDevices(demo, err);
        openWindow();
        return err.str();
    }
    bool machineHasCamera = false;

private:
    QByteArray saved_;
};

}  // namespace

TEST(Entry, helpAndVersion_printAndExitWithoutAWindow) {
    for (const char* option : {"--help", "-h"}) {
        ProgramRun help = runVizora({option});
        EXPECT_EQ(help.code, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith("Usage: vizora")) << help.out.toStdString();
        for (const char* named : {"--demo", "--demo-if-no-camera", "--version", "VIZORA_TEST_DEVICES", "vizora-record"})
            EXPECT_TRUE(help.out.contains(named)) << named;
        EXPECT_EQ(help.err.toStdString(), "");
    }
    ProgramRun version = runVizora({"--version"});
    EXPECT_EQ(version.code, 0) << version.err.toStdString();
    EXPECT_EQ(version.out.toStdString(), "vizora " VIZORA_VERSION "\n");
    EXPECT_EQ(version.err.toStdString(), "");
}

// The README's first command starts the built program with --demo-if-no-camera: without a
// camera a moving picture that records, and a word on what is shown and how to use a camera.
TEST_F(EntryDevices, demoIfNoCamera_withoutCamera_showsTheDemoDevicesThatRecord_andSaysSo) {
    const std::string said = startWith(app::DemoDevices::WithoutCamera);
    if (machineHasCamera) {
        EXPECT_EQ(said, "");  // the camera is used, and nothing needs saying
        EXPECT_NE(form->VideoCapFilters->itemText(0), "Vizora Test Camera");
        return;
    }
    EXPECT_NE(said.find("no camera found"), std::string::npos) << said;
    EXPECT_NE(said.find("demo devices"), std::string::npos) << said;
    EXPECT_NE(said.find("To use a camera, connect it"), std::string::npos) << said;
    EXPECT_EQ(items(form->VideoCapFilters).first(), "Vizora Test Camera");
    EXPECT_EQ(items(form->AudioCapFilters).first(), "Vizora Test Microphone");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(testsupport::waitUntil([&] { return previewShowsPicture(); }, 5000));

    const QString path = QString::fromStdString(testsupport::tempDir()) + "/first.avi";
    unit_main::OutputFileName = path;
    ASSERT_TRUE(form->btnStart->isEnabled());
    click(form->btnStart);
    testsupport::pump(1000);
    click(form->btnStop);
    const testsupport::ProbedFile file = testsupport::probeAvi(path.toStdString());
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_TRUE(file.stream("video") && file.stream("audio"));
    EXPECT_GT(file.stream("video")->frames, 10);
}

TEST_F(EntryDevices, withoutSwitch_noCamera_saysSoAndNamesTheDemoSwitch_butShowsNoTestDevice) {
    const std::string said = startWith(app::DemoDevices::Never);
    if (machineHasCamera) {
        EXPECT_EQ(said, "");
        return;
    }
    EXPECT_NE(said.find("no camera"), std::string::npos) << said;
    EXPECT_NE(said.find("vizora --demo"), std::string::npos) << said;
    EXPECT_EQ(form->VideoCapFilters->count(), 0);  // never the test devices by itself
    for (const QString& name : items(form->AudioCapFilters)) EXPECT_FALSE(name.startsWith("Vizora Test")) << name.toStdString();
}

TEST_F(EntryDevices, demo_showsTheDemoDevicesWhateverTheMachineHas_andSaysHowToUseACamera) {
    const std::string said = startWith(app::DemoDevices::Always);
    EXPECT_NE(said.find("demo devices"), std::string::npos) << said;
    EXPECT_NE(said.find("without --demo"), std::string::npos) << said;
    EXPECT_EQ(items(form->VideoCapFilters).first(), "Vizora Test Camera");
}
