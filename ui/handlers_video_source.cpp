// Choosing the video source and listing its formats.
#include "main_form.h"
#include "unit_main.h"



using namespace unit_main;

void TVideoForm::VideoCapFiltersClick(QObject* Sender) {
    (void)Sender;
    // 1. Both lists show disabled during the slow steps that follow.
    VideoCapFilters->setEnabled(false);
    VideoFormats->setEnabled(false);
    repaint();
    // 2.
    CaptureDevices->SelectGUIDCategory(media::CLSID_VideoInputDeviceCategory);
    // 3.
    if (VideoCapFilters->currentIndex() != -1) {
        // 4. A position beyond the devices present now stores no device.
        VideoSourceFilter->BaseFilter.setMoniker(CaptureDevices->GetMoniker(VideoCapFilters->currentIndex()));
        // 5.
        VideoSourceFilter->setFilterGraph(FilterGraph);
        // 6. Releases the instance bound from the device held before.
        if (FilterGraph->Active()) FilterGraph->setActive(false);
        // The tuner belongs to the device held before; it goes with it.
        TVTuner.reset();
        // 7.
        FilterGraph->setActive(true);
        // 8.
        media::FilterPtr source = VideoSourceFilter->baseFilter();
        TVTuner = media::queryInterface<media::IAMTVTuner>(source);
        media::TPinList pins(source);
        // 9.
        VideoFormats->clear();
        VideoFormats->setCurrentIndex(-1);
        VideoFormats->setEditText(QString());
        // 10.
        VideoMediaTypes->SetPin(pins.First());
        // 11.
        for (int i = 0; i < VideoMediaTypes->Count(); ++i)
            VideoFormats->addItem(QString::fromStdString(VideoMediaTypes->MediaDescription(i)));
        VideoFormats->setCurrentIndex(-1);
        // 12. The pin list goes at the end of the block.
        FilterGraph->setActive(false);
        VideoWindow->update();
    }
    // 13.
    VideoCapFilters->setEnabled(true);
    VideoFormats->setEnabled(true);
}
