// Recording: Start, Stop and the clock.
#include "error_dispatch.h"
#include "main_form.h"
#include "recording_clock.h"
#include "unit_main.h"

#include <QScopeGuard>
#include <QTimer>

#include <stdexcept>

using namespace unit_main;

namespace {

// A listed compressor that cannot be made now (its plugin broke after the list was made):
// without this the stream would go to the file uncompressed, a recording the user did not ask
// for.
media::FilterPtr requireCompressor(media::FilterPtr compressor, const QString& name) {
    if (!compressor)
        throw std::runtime_error(QStringLiteral("Kodek „%1“ teď nejde použít. Zvolte jiný kodek, nebo program "
                                                "spusťte znovu: seznam kodeků se pak ověří znovu.")
                                     .arg(name)
                                     .toStdString());
    return compressor;
}

// A chosen compressor that does not take the device's stream (a frame size or sample format it
// cannot encode): the file would lack that stream while looking like a recording.
void requireConnected(const media::Status& hr, const QString& name) {
    if (media::Failed(hr))
        throw std::runtime_error(QStringLiteral("Kodek „%1“ nepřijal formát zařízení, záznam nezačal. Zvolte jiný "
                                                "kodek nebo jiný formát.\n\n%2")
                                     .arg(name, QString::fromStdString(media::AMGetErrorText(hr)))
                                     .toStdString());
}

}  // namespace

void TVideoForm::btnStartClick(QObject* Sender) {
    const QString name = Sender ? Sender->objectName() : QString();
    if (name == QLatin1String("btnStart")) {
        media::CaptureSession& recording = *recordingSession_;
        // What to record, as the lists and the check box choose it. A chosen device that went
        // away cannot record (ui/lost_source_refusal.cpp). Every recording goes into a new file:
        // an old one at the path is deleted first. Only a file is deleted, and only when no other
        // recording writes it and the disk has room for a recording (ui/recording_output.cpp).
        // A refusal comes before anything is touched, so the previous file stays.
        recording.prepare(chosenRecording());
        auto unclaim = qScopeGuard([this] { output_->abandon(); });  // a Start that fails below
        // The preview graph comes down; the capture graph is built on the component filters in
        // an active graph.
        recording.resetGraph();
        // The chosen audio format goes on every output pin of the audio source. The pins left are
        // the input lines, of which the chosen one is switched on; the others are not touched.
        recording.applyAudioSettings();
        // The chosen video format goes on the source before any stream is built.
        recording.applyVideoFormat();
        // The AVI multiplexer and the file writer on the output path: every capture stream ends
        // in the multiplexer. Without them the graph would run and write nothing, a recording
        // that only looks like one: that is reported instead.
        media::check(recording.setUpOutputFile());
        // The live picture goes on showing in the video window while recording.
        recording.renderPreview();
        // Video goes through a new instance of the chosen compressor (from whichever output of the
        // source is free), else straight from the capture pin to the multiplexer. A compressor
        // that does not take the device's stream is reported; the uncompressed path is not
        // looked at.
        const media::Status video = recording.renderVideo();
        if (recording.request().videoCompressor && VideoSourceFilter->BaseFilter.DataLength() > 0)
            requireConnected(video, ListBox1->currentText());
        // Sound, when it is to be recorded, goes through the chosen audio compressor, else straight
        // to the multiplexer; video is always connected first.
        const media::Status sound = recording.renderSound();
        if (cbZvuk->isChecked() && recording.request().audioCompressor && AudioSourceFilter->FilterGraph())
            requireConnected(sound, ListBox2->currentText());
        // From here the multiplexer and the file writer write the file; until it is finished the
        // journal names it (ui/cut_off_recordings.cpp), so a cut-off recording is found later.
        recordingNote_.started(OutputFileName);
        recording.run();
        unclaim.dismiss();
        // The device and format choices are locked for the recording; only Stop is enabled.
        recording_ = true;
        setRecordingControls(true);
        // The clock starts last, so no tick falls inside the start.
        Timer1->start();
    }
    if (name == QLatin1String("btnStop")) {
        // The clock stops at the click (Start stays disabled until the file is finished).
        endRecording();
        // Whatever the finish gives, the window returns to idle once it is over: a finish that
        // failed has been reported, and a window that still showed a recording would claim one.
        auto idle = qScopeGuard([this] {
            setRecordingControls(false);
            output_->release();
        });
        // The file is finished (end of stream through the multiplexer, which writes the index);
        // a file that could not be completed is reported, and the preview stays off.
        recordingSession_->finish();
        // Rebuilding the preview resets the graph: the writer and the compressors leave it.
        StartPreview();
        // A file removed or replaced meanwhile does not hold the recording.
        if (const QString lost = output_->release(); !lost.isEmpty()) ui::showError(this, lost);
    }
}

void TVideoForm::onDiskNearlyFull() {
    // Deferred: the guard that calls here goes with the recording it watches.
    QTimer::singleShot(0, this, [this] {
        if (!recording() || tornDown_) return;
        // Finished as Stop finishes it, while the file still has room for its index; the
        // preview goes on.
        const QString text = output_->nearlyFullText();
        ui::dispatch(this, [this] { btnStartClick(btnStop); });
        ui::showError(this, text);
    });
}

media::CaptureRequest TVideoForm::chosenRecording() const {
    media::CaptureRequest request;
    request.outputFile = OutputFileName.toStdString();
    // The formats the lists show; the devices are the ones the source components hold.
    if (AudioFormats->currentIndex() != -1) request.audioFormat = AudioMediaTypes->MediaType(AudioFormats->currentIndex());
    if (VideoFormats->currentIndex() != -1) request.videoFormat = VideoMediaTypes->MediaType(VideoFormats->currentIndex());
    // The names the lists show: a message about a device names it so.
    request.videoDeviceName = VideoCapFilters->currentText().toStdString();
    request.audioDeviceName = AudioCapFilters->currentText().toStdString();
    request.inputLine = InputLines->currentIndex();
    request.sound = cbZvuk->isChecked();
    // Missing compressor instances after a start-up that ended early: then no compressor can be
    // chosen.
    request.compressors = CompressorFilters.get();
    auto choice = [&](QComboBox* list, media::TSysDevEnum* catalogue) {
        media::CompressorChoice c;
        if (list->currentIndex() == -1 || !CompressorFilters || !catalogue) return c;
        c.name = list->itemText(list->currentIndex()).toStdString();
        c.make = [list, catalogue, index = list->currentIndex()] {
            return requireCompressor(catalogue->GetBaseFilter(index), list->currentText());
        };
        return c;
    };
    request.videoCompressor = choice(ListBox1, VideoCompressors.get());
    request.audioCompressor = choice(ListBox2, AudioCompressors.get());
    request.preview = true;
    return request;
}

bool TVideoForm::pictureRecorded() const { return recordingSession_ && recordingSession_->progress().framesWritten > 0; }

void TVideoForm::endRecording() {
    recording_ = false;
    // Also where the graph is stopped without the session's finish (Nastav kodek).
    if (quietSources_) quietSources_->stop();
    Timer1->stop();
    btnStop->setEnabled(false);
}

void TVideoForm::setRecordingControls(bool recording) {
    btnStop->setEnabled(recording);
    btnStart->setEnabled(!recording);
    AudioFormats->setEnabled(!recording);
    AudioCapFilters->setEnabled(!recording);
    VideoFormats->setEnabled(!recording);
    VideoCapFilters->setEnabled(!recording);
}

void TVideoForm::Timer1Timer(QObject* Sender) {
    (void)Sender;
    if (!FilterGraph->Active()) return;
    media::FilterGraphManager* seeking = FilterGraph->mediaSeeking();
    std::int64_t position = 0;
    media::require(seeking)->GetCurrentPosition(&position);
    static const QChar separator = ui::userTimeSeparator();
    const QString text = ui::formatRecordingClock(position, separator);
    Label1->setTextPaced(text);  // painted with the preview's next frame
}
