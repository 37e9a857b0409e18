// Choosing the audio source, listing its formats and input lines.
#include "main_form.h"
#include "unit_main.h"

using namespace unit_main;

void TVideoForm::AudioCapFiltersClick(QObject* Sender) {
    (void)Sender;
    // 1.
    if (AudioCapFilters->currentIndex() == -1) return;
    // 2.
    CaptureDevices->SelectGUIDCategory(media::CLSID_AudioInputDeviceCategory);
    // 3. A position beyond the devices present now stores no device.
    AudioSourceFilter->BaseFilter.setMoniker(CaptureDevices->GetMoniker(AudioCapFilters->currentIndex()));
    // 4. Re-entering the active graph binds the newly stored device; a running preview goes on.
    if (AudioSourceFilter->FilterGraph() && FilterGraph->Active()) AudioSourceFilter->setFilterGraph(nullptr);
    AudioSourceFilter->setFilterGraph(FilterGraph);
    // 5.
    media::TPinList pins(AudioSourceFilter->baseFilter());
    // 6.
    AudioFormats->clear();
    AudioFormats->setCurrentIndex(-1);
    AudioFormats->setEditText(QString());
    // 7. The media types of the last output pin; the input pins remain in the list.
    AudioMediaTypes->Clear();
    for (int i = 0; i < pins.Count();) {
        if (pins.PinInfo(i).dir == media::PINDIR_OUTPUT) {
            AudioMediaTypes->SetPin(pins.Items(i));
            pins.Delete(i);
        } else {
            ++i;
        }
    }
    // 8.
    for (int i = 0; i < AudioMediaTypes->Count(); ++i)
        AudioFormats->addItem(QString::fromStdString(AudioMediaTypes->MediaDescription(i)));
    AudioFormats->setCurrentIndex(-1);
    // 9.
    InputLines->clear();
    int lineToSelect = -1;
    // 10. One flag for the whole walk: a line that reports nothing keeps the earlier answer.
    bool enabled = false;
    for (int i = 0; i < pins.Count(); ++i) {
        media::PIN_INFO info = pins.PinInfo(i);
        InputLines->addItem(QString::fromStdString(media::toUtf8(info.achName, 128)));
        InputLines->setCurrentIndex(-1);  // a list filled from code has no selection
        auto mixer = pins.Items(i)->inputMixer;
        media::require(mixer)->get_Enable(&enabled);
        if (enabled) lineToSelect = i;
    }
    // 11.
    InputLines->setCurrentIndex(lineToSelect);
    // 12. The pin list goes at the end of the handler.
}
