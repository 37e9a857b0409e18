// Choosing the video source and listing its formats.
#include "focus_parking.h"
#include "main_form.h"
#include "unit_main.h"

#include <utility>

using namespace unit_main;

void TVideoForm::VideoCapFiltersClick(QObject* Sender) {
    (void)Sender;
    // Both lists show disabled at once (hence the repaint) while the devices are read and the
    // new one is bound, which can take a while. Typing that started in the list goes nowhere
    // from here on, never into the next list.
    disableLeavingFocusNowhere({VideoCapFilters, VideoFormats});
    repaint();
    // Read the video devices afresh, so the position names a device present now.
    CaptureDevices->SelectGUIDCategory(media::CLSID_VideoInputDeviceCategory);
    // With no device chosen the graph, the source and the format list stay as they were.
    if (VideoCapFilters->currentIndex() != -1) {
        // The source component holds the chosen device; a position beyond the devices present
        // now stores none.
        VideoSourceFilter->BaseFilter.setMoniker(CaptureDevices->GetMoniker(VideoCapFilters->currentIndex()));
        // Attached from the first choice on; attaching again changes nothing.
        VideoSourceFilter->setFilterGraph(FilterGraph);
        // Deactivating stops a running preview and releases the instance bound from the device
        // held before.
        if (FilterGraph->Active()) FilterGraph->setActive(false);
        // The tuner belongs to the device held before; it goes with it.
        TVTuner.reset();
        // A new active graph: every attached component binds its filter, the source from the
        // device just stored, so the formats are those of the device just chosen.
        FilterGraph->setActive(true);
        // The new instance gives the tuner panel its tuner (if it has one) and the pins the
        // formats are read from.
        media::FilterPtr source = VideoSourceFilter->baseFilter();
        TVTuner = media::queryInterface<media::IAMTVTuner>(source);
        media::TPinList pins(source);
        // The old device's formats go: no entries, no selection, no text.
        VideoFormats->clear();
        VideoFormats->setCurrentIndex(-1);
        VideoFormats->setEditText(QString());
        // The formats are those of the first pin, whatever its direction; other pins are not read.
        VideoMediaTypes->SetPin(pins.First());
        // One entry per media type in the same order, none selected: the preview stays off until
        // a format is chosen.
        for (int i = 0; i < VideoMediaTypes->Count(); ++i)
            VideoFormats->addItem(QString::fromStdString(VideoMediaTypes->MediaDescription(i)));
        VideoFormats->setCurrentIndex(-1);
        // The graph is left inactive, so the video window shows black until a format is chosen.
        // The pin list releases its pins at the end of the block.
        FilterGraph->setActive(false);
        VideoWindow->update();
    }
    // The lists are usable again.
    VideoCapFilters->setEnabled(true);
    VideoFormats->setEnabled(true);
    // The device whose preview a fault ended (it went away, its daemon restarted), chosen
    // again: it was bound anew above, by its identity, and its preview comes back in the
    // format it had, as if that format were chosen too.
    const QString lostFormat = std::exchange(lostFormat_, QString());
    if (VideoCapFilters->currentIndex() != -1 && !lostFormat.isEmpty() && VideoSourceFilter->BaseFilter.moniker() == lostDevice_) {
        const int format = VideoFormats->findText(lostFormat);
        if (format != -1) {
            VideoFormats->setCurrentIndex(format);
            VideoFormats1Click(VideoFormats);
        }
    }
}
