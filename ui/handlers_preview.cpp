// The live preview.
#include "main_form.h"
#include "unit_main.h"

using namespace unit_main;

void TVideoForm::StartPreview() {
    // 1.
    FilterGraph->ResetGraph();
    // 2.
    applyChosenVideoFormat();
    // 3.
    media::ICaptureGraphBuilder2* builder = FilterGraph->captureGraphBuilder();
    media::require(builder);
    // 4.
    if (VideoSourceFilter->BaseFilter.DataLength() > 0)
        builder->RenderStream(&media::PIN_CATEGORY_PREVIEW, nullptr, VideoSourceFilter->baseFilter(), nullptr,
                              VideoWindow->component().baseFilter());
    // 5.
    FilterGraph->Run();
}

void TVideoForm::applyChosenVideoFormat() {
    if (!VideoSourceFilter->FilterGraph()) return;
    media::TPinList pins(VideoSourceFilter->baseFilter());
    if (VideoFormats->currentIndex() != -1) {
        auto config = pins.First()->streamConfig;
        media::require(config)->SetFormat(VideoMediaTypes->MediaType(VideoFormats->currentIndex()));
    }
}

void TVideoForm::VideoFormats1Click(QObject* Sender) {
    (void)Sender;
    if (VideoFormats->currentIndex() == -1) {
        btnStart->setEnabled(false);
        return;
    }
    StartPreview();
    btnStart->setEnabled(true);
}
