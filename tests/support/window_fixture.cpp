/*
 * Builds and dismantles a whole main window around each test. Devices are put into the shared
 * registry first, then the error presenter, the program unit's globals and the form follow, and
 * the form's start-up runs before it is shown. Taking down goes the other way, so the form is gone
 * before the globals are finalized. The helpers drive the widgets with real mouse events and judge
 * the preview by its pixels.
 */
#include "window_fixture.h"

#include "device_setup_report.h"
#include "devices/device_provider.h"
#include "error_dispatch.h"
#include "test_support.h"
#include "unit_main.h"

#include <QAbstractItemView>
#include <QTest>

namespace testsupport {

QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

void WindowTest::start(const std::string& scriptText) {
    std::string error;
    std::string script = scriptText == "demo" ? "demo" : writeScript(scriptText);
    auto provider = media::makeTestDeviceProvider(script, &error);
    ASSERT_TRUE(provider) << error;
    open(std::move(provider));
}

void WindowTest::startWithSystemDevices() { open(media::makeSystemCaptureProvider()); }

void WindowTest::open(std::unique_ptr<media::DeviceProvider> capture) {
    media::DeviceRegistry::instance().setProviders(std::move(capture), nullptr);
    openWindow();
}

void WindowTest::openWindow() {
    // Set before anything of the program runs, so errors shown during start-up land in the list
    // too.
    ui::setErrorPresenter([this](QWidget*, const QString&, const QString& text) { errors << text; });
    unit_main::initialization();
    form = std::make_unique<TVideoForm>();
    ui::reportDeviceSetupError(form.get());
    ui::dispatch(form.get(), [&] { form->FormCreate(form.get()); });
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

// Does nothing without a visible form, so a test may close the window itself before the tear-down
// does.
void WindowTest::closeWindow() {
    if (form && form->isVisible()) form->close();
}

void WindowTest::TearDown() {
    closeWindow();
    form.reset();
    unit_main::finalization();
    // The presenter holds this fixture's pointer, so it must not outlive the fixture.
    ui::setErrorPresenter(nullptr);
}

void WindowTest::choose(QComboBox* box, int index) {
    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(view && view->isVisible());
    QModelIndex item = view->model()->index(index, box->modelColumn(), view->rootIndex());
    // A row outside the visible part of the list has its rectangle outside the viewport, where the
    // click would miss it.
    view->scrollTo(item);
    QRect r = view->visualRect(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    pump(20);
}

void WindowTest::click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

// Samples every second pixel both ways, so a 320x240 picture gives 19200 samples, of which at
// least 31 must be brighter than gray 16. A null image gives no samples and counts as black.
bool WindowTest::previewShowsPicture() {
    QImage img = form->VideoWindow->currentImage();
    int nonBlack = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            if (qGray(img.pixel(x, y)) > 16) ++nonBlack;
    return nonBlack > 30;
}

}  // namespace testsupport
