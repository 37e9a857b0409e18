// The video compressor's settings dialog.
#include "error_dispatch.h"
#include "main_form.h"
#include "unit_main.h"

#include <QScopeGuard>

using namespace unit_main;

void TVideoForm::btnNastavClick(QObject* Sender) {
    (void)Sender;
    // Nothing to configure without a chosen compressor. Missing catalogues (a start-up that
    // ended early) leave the list empty as well.
    if (ListBox1->currentIndex() == -1 || !VideoCompressors || !CompressorFilters) return;
    // Clearing stops the graph and takes out all but the component filters. A running
    // recording is finished into its file here; the window then shows that no recording runs
    // any more (clock stopped, Start enabled), even where the finish failed.
    const bool wasRecording = recording();
    if (wasRecording) endRecording();
    auto idle = qScopeGuard([&] {
        if (!wasRecording) return;
        setRecordingControls(false);
        output_->release();
    });
    FilterGraph->ClearGraph();
    // The recording's file is finished: one removed or replaced meanwhile does not hold it.
    if (const QString lost = wasRecording ? output_->release() : QString(); !lost.isEmpty()) ui::showError(this, lost);
    // The compressor instances of the last configuration or recording are released.
    CompressorFilters->Clear();
    // The graph stays stopped while the dialog is open; the preview returns afterwards.
    FilterGraph->Stop();
    // A fresh instance of the chosen compressor; the list keeps it alive after it has left
    // the graph again.
    CompressorFilters->Add(VideoCompressors->GetBaseFilter(ListBox1->currentIndex()));
    // Only an active graph has a manager: after a change of video device, before a format
    // is chosen, there is none and the press fails here.
    media::FilterGraphManager* graph = FilterGraph->graphBuilder();
    media::require(graph);
    // The instance joins the graph under the name the list shows; the status is not looked at.
    graph->AddFilter(CompressorFilters->Last(), ListBox1->itemText(ListBox1->currentIndex()).toStdString());
    // The compressor is asked first whether it has a settings dialog; only then is it shown,
    // owned by the window, until the user closes it. A compressor without one shows nothing.
    if (auto dialogs = media::queryInterface<media::IAMVfwCompressDialogs>(CompressorFilters->Items(0))) {
        if (dialogs->ShowDialog(media::VfwCompressDialog_QueryConfig, nullptr) == media::S_OK)
            dialogs->ShowDialog(media::VfwCompressDialog_Config, static_cast<QWidget*>(this));
    }
    // A termination while the dialog was open has closed the window: nothing is rebuilt then.
    if (tornDown_) return;
    // Rebuilding the preview resets the graph, which takes the compressor out again.
    StartPreview();
}
