// The device lists follow the devices that exist now when the device service changes as a
// whole (the PipeWire daemon ends, restarts, or starts after the window): without it a daemon
// that starts later is never seen, and the lists would offer devices that are gone.
#include "main_form.h"
#include "unit_main.h"

#include <QSignalBlocker>

using namespace unit_main;

void TVideoForm::refreshDeviceLists() {
    if (tornDown_ || !CaptureDevices) return;
    auto refill = [&](QComboBox* list, const media::GUID& category) {
        const QString chosen = list->currentIndex() != -1 ? list->currentText() : QString();
        CaptureDevices->SelectGUIDCategory(category);
        // Filled from code: no change event, so nothing is bound or rebuilt here.
        QSignalBlocker block(list);
        list->clear();
        for (int i = 0; i < CaptureDevices->CountFilters(); ++i) list->addItem(QString::fromStdString(CaptureDevices->FilterName(i)));
        list->setCurrentIndex(chosen.isEmpty() ? -1 : list->findText(chosen));
    };
    refill(VideoCapFilters, media::CLSID_VideoInputDeviceCategory);
    refill(AudioCapFilters, media::CLSID_AudioInputDeviceCategory);
}
