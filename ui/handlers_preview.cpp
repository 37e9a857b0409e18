// The live preview.
#include "main_form.h"
#include "unit_main.h"

using namespace unit_main;

void TVideoForm::StartPreview() {
    // Start from a clean active graph: only the component filters, nothing connected.
    FilterGraph->ResetGraph();
    // The format goes on the source pin while it is disconnected, before the stream is built.
    applyChosenVideoFormat();
    // The capture graph builder of the graph just activated.
    media::ICaptureGraphBuilder2* builder = FilterGraph->captureGraphBuilder();
    media::require(builder);
    // Without a stored device there is nothing to show, and the graph runs without a picture.
    // The builder inserts whatever the path to the renderer needs; its status is not looked at.
    if (VideoSourceFilter->BaseFilter.DataLength() > 0)
        builder->RenderStream(&media::PIN_CATEGORY_PREVIEW, nullptr, VideoSourceFilter->baseFilter(), nullptr,
                              VideoWindow->component().baseFilter());
    // Running the graph puts the live picture in the video window.
    FilterGraph->Run();
}

void TVideoForm::applyChosenVideoFormat() {
    std::optional<media::AM_MEDIA_TYPE> chosen;
    if (VideoSourceFilter->FilterGraph() && VideoFormats->currentIndex() != -1)
        chosen = VideoMediaTypes->MediaType(VideoFormats->currentIndex());
    media::applyCaptureFormat(*VideoSourceFilter, chosen);  // the status is not looked at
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
