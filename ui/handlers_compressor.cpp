// The video compressor's settings dialog.
#include "main_form.h"
#include "unit_main.h"

#include <QScopeGuard>

using namespace unit_main;

void TVideoForm::btnNastavClick(QObject* Sender) {
    (void)Sender;
    // 1. Missing catalogues (a start-up that ended early) leave the list empty as well.
    if (ListBox1->currentIndex() == -1 || !VideoCompressors || !CompressorFilters) return;
    // 2. A running recording is finished into its file here. The window then shows that no
    // recording runs any more (clock stopped, Start enabled), even where the finish failed.
    const bool wasRecording = recording();
    if (wasRecording) {
        Timer1->stop();
        btnStop->setEnabled(false);
    }
    auto idle = qScopeGuard([&] {
        if (wasRecording) setRecordingControls(false);
    });
    FilterGraph->ClearGraph();
    // 3.
    CompressorFilters->Clear();
    // 4.
    FilterGraph->Stop();
    // 5.
    CompressorFilters->Add(VideoCompressors->GetBaseFilter(ListBox1->currentIndex()));
    // 6.
    media::FilterGraphManager* graph = FilterGraph->graphBuilder();
    media::require(graph);
    // 7. The status is not looked at.
    graph->AddFilter(CompressorFilters->Last(), ListBox1->itemText(ListBox1->currentIndex()).toStdString());
    // 8.
    if (auto dialogs = media::queryInterface<media::IAMVfwCompressDialogs>(CompressorFilters->Items(0))) {
        if (dialogs->ShowDialog(media::VfwCompressDialog_QueryConfig, nullptr) == media::S_OK)
            dialogs->ShowDialog(media::VfwCompressDialog_Config, static_cast<QWidget*>(this));
    }
    // 9.
    StartPreview();
}
