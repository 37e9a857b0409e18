// The start-up sequence and the teardown of the main window.
#include "compressor_settings_dialog.h"
#include "error_dispatch.h"
#include "main_form.h"
#include "text_to_int.h"
#include "tuner/starting_country.h"
#include "unit_main.h"

using namespace unit_main;

namespace {

void fillList(QComboBox* list, const media::TSysDevEnum& catalogue) {
    for (int i = 0; i < catalogue.CountFilters(); ++i) list->addItem(QString::fromStdString(catalogue.FilterName(i)));
    list->setCurrentIndex(-1);  // filling sets no selection
}

// Selection from code raises no change event; an empty list keeps no selection.
void selectFirst(QComboBox* list) {
    {
        QSignalBlocker block(list);
        list->setCurrentIndex(list->count() > 0 ? 0 : -1);
    }
    if (QLineEdit* edit = list->lineEdit()) edit->setCursorPosition(0);  // the start of a long entry shows
}

}  // namespace

void TVideoForm::FormCreate(QObject* Sender) {
    (void)Sender;
    installCompressorSettingsDialog();
    // A TV tuner starts in the country the window proposes, until the user sets another.
    if (const int country = ui::StrToIntDef(edtCountryCode->text(), -1); country >= 0) media::setStartingCountryCode(country);
    showOutputFile();
    // The lists are read again when the device service changes as a whole.
    media::DeviceRegistry::instance().setDevicesChangedHandler([this] { refreshDeviceLists(); });
    CaptureDevices = std::make_unique<media::TSysDevEnum>(media::CLSID_VideoInputDeviceCategory);
    fillList(VideoCapFilters, *CaptureDevices);
    CaptureDevices->SelectGUIDCategory(media::CLSID_AudioInputDeviceCategory);
    fillList(AudioCapFilters, *CaptureDevices);
    // A device service that did not answer in time leaves the lists empty; the user is told why.
    if (const std::string& why = media::DeviceRegistry::instance().readingError(); !why.empty())
        ui::showError(this, QString::fromStdString(why));
    VideoMediaTypes = std::make_unique<media::TEnumMediaType>();
    AudioMediaTypes = std::make_unique<media::TEnumMediaType>();
    selectFirst(VideoCapFilters);
    VideoCapFiltersClick(this);
    selectFirst(VideoFormats);
    VideoFormats1Click(this);
    selectFirst(AudioCapFilters);
    AudioCapFiltersClick(this);
    selectFirst(AudioFormats);
    CompressorFilters = std::make_unique<media::TFilterList>();
    AudioCompressors = std::make_unique<media::TSysDevEnum>(media::CLSID_AudioCompressorCategory);
    VideoCompressors = std::make_unique<media::TSysDevEnum>(media::CLSID_VideoCompressorCategory);
    fillList(ListBox1, *VideoCompressors);
    fillList(ListBox2, *AudioCompressors);
    ListBox1->setCurrentIndex(-1);
    ListBox2->setCurrentIndex(-1);
}

void TVideoForm::FormCloseQuery(QObject* Sender, bool& CanClose) {
    (void)Sender;
    (void)CanClose;  // a close is never refused
    CaptureDevices.reset();
    CompressorFilters.reset();
    // Clearing a graph that writes a file finishes the file first.
    FilterGraph->ClearGraph();
    output_->release();
    FilterGraph->Deactivate();
    VideoCompressors.reset();
    AudioCompressors.reset();
}
