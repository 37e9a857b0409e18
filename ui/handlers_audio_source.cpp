// Choosing the audio source, listing its formats and input lines.
#include "main_form.h"
#include "unit_main.h"

using namespace unit_main;

void TVideoForm::AudioCapFiltersClick(QObject* Sender) {
    (void)Sender;
    // A change that leaves no device chosen does nothing; the catalogue keeps its category.
    if (AudioCapFilters->currentIndex() == -1) return;
    // Read the audio devices afresh, so the position names a device present now.
    CaptureDevices->SelectGUIDCategory(media::CLSID_AudioInputDeviceCategory);
    // The source component holds the chosen device; a position beyond the devices present
    // now stores none.
    AudioSourceFilter->BaseFilter.setMoniker(CaptureDevices->GetMoniker(AudioCapFilters->currentIndex()));
    // Leaving and re-entering the active graph binds the newly stored device. The preview
    // carries no sound, so a running preview goes on.
    if (AudioSourceFilter->FilterGraph() && FilterGraph->Active()) AudioSourceFilter->setFilterGraph(nullptr);
    AudioSourceFilter->setFilterGraph(FilterGraph);
    // The pins of the instance in the graph; with the graph inactive there is none, and
    // asking for it fails before any list is touched.
    media::TPinList pins(AudioSourceFilter->baseFilter());
    // The old device's formats go: no entries, no selection, no text.
    AudioFormats->clear();
    AudioFormats->setCurrentIndex(-1);
    AudioFormats->setEditText(QString());
    // Output pins give the formats (of several, the last one's) and leave the pin list, so
    // only the input lines remain in it.
    AudioMediaTypes->Clear();
    media::takeOutputPins(pins, [](const media::PinPtr& pin) { AudioMediaTypes->SetPin(pin); });
    // One entry per media type in the same order: a position in the list is a position in
    // AudioMediaTypes. The format is chosen by the user (or by start-up), not here.
    for (int i = 0; i < AudioMediaTypes->Count(); ++i)
        AudioFormats->addItem(QString::fromStdString(AudioMediaTypes->MediaDescription(i)));
    AudioFormats->setCurrentIndex(-1);
    // The input lines are listed afresh; none is selected unless the device reports one.
    InputLines->clear();
    int lineToSelect = -1;
    // Every remaining pin is an input line, under the device's own name for it. One flag
    // serves the whole walk: a line that reports nothing keeps the earlier answer.
    bool enabled = false;
    for (int i = 0; i < pins.Count(); ++i) {
        media::PIN_INFO info = pins.PinInfo(i);
        InputLines->addItem(QString::fromStdString(media::toUtf8(info.achName, 128)));
        InputLines->setCurrentIndex(-1);  // a list filled from code has no selection
        auto mixer = pins.Items(i)->inputMixer;
        media::require(mixer)->get_Enable(&enabled);
        if (enabled) lineToSelect = i;
    }
    // The last line the device reports enabled is selected, or none.
    InputLines->setCurrentIndex(lineToSelect);
    // The pin list releases its pins here, as it goes out of scope.
}
