#include "main_form.h"

#include "devices/device_provider.h"

#include "error_dispatch.h"
#include "lost_source_refusal.h"
#include "unit_main.h"

#include <QCloseEvent>
#include <QTimer>

TVideoForm::TVideoForm(QWidget* parent) : QWidget(parent) {
    // The window is known by its reference while its creation handler runs.
    unit_main::VideoForm = this;
    createComponents();
    recordingSession_ = std::make_unique<media::CaptureSession>(
        media::CaptureGraph{*FilterGraph, *VideoSourceFilter, *AudioSourceFilter, &VideoWindow->component()});
    // Every recording: a chosen device that went away is refused before the old file is
    // touched, and a source that goes quiet ends it (handlers_quiet_sources.cpp).
    recordingSession_->addWatch(std::make_shared<ui::LostSourceRefusal>());
    quietSources_ = std::make_shared<media::QuietSourceGuard>([this](const std::string& name) {
        // Deferred: the guard's own timer delivered this, and the finish stops that guard.
        QTimer::singleShot(0, this, [this, name = QString::fromStdString(name)] { onQuietSource(name); });
    });
    recordingSession_->addWatch(quietSources_);
    output_ = std::make_shared<ui::RecordingOutput>([this] { onDiskNearlyFull(); });
    recordingSession_->addOutputWatch(output_);
    connectHandlers();
    FilterGraph->setEventHandler([this](const media::GraphEvent& ev) { onGraphEvent(ev); });
    // A close asked for while a file is being finished (a signal, the session manager) comes
    // once the file is complete.
    FilterGraph->setFinishedHandler([this] {
        recordingNote_.finished();  // ui/cut_off_recordings.cpp: the journal forgets a finished file
        if (closeAfterFinish_) QTimer::singleShot(0, this, [this] { close(); });
    });
}

TVideoForm::~TVideoForm() {
    media::DeviceRegistry::instance().setDevicesChangedHandler(nullptr);
    // Components that are not widgets go with the window; the graph first, so it releases
    // its component filters while they still exist. The recording session, which works on
    // them, goes before them.
    if (quietSources_) quietSources_->stop();  // its probes are on the graph's pads
    recordingSession_.reset();
    delete FilterGraph;
    FilterGraph = nullptr;
    delete VideoSourceFilter;
    delete AudioSourceFilter;
    delete SaveDialog1;
    delete XPManifest1;
    if (unit_main::VideoForm == this) unit_main::VideoForm = nullptr;
}

void TVideoForm::closeEvent(QCloseEvent* event) {
    if (FilterGraph && FilterGraph->finishing()) {
        closeAfterFinish_ = true;
        event->ignore();
        return;
    }
    if (tornDown_) {
        // A teardown that failed earlier left the window open with its controls disabled:
        // this close finishes it and always goes through.
        FilterGraph->Deactivate();
        unit_main::CaptureDevices.reset();
        unit_main::CompressorFilters.reset();
        unit_main::VideoCompressors.reset();
        unit_main::AudioCompressors.reset();
        event->accept();
        return;
    }
    bool canClose = true;
    tornDown_ = true;
    if (!ui::dispatch(this, [&] { FormCloseQuery(this, canClose); })) {
        // The close is cancelled; nothing released may be used again, so the controls go dark.
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(false);
        recording_ = false;
        Timer1->stop();
        event->ignore();
        return;
    }
    if (canClose)
        event->accept();
    else
        event->ignore();
}
