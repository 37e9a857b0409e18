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
void requireConnected(media::HRESULT hr, const QString& name) {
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
        // Every recording goes into a new file: an old one at the path is deleted first. Only
        // a file is deleted, and only when no other recording writes it and the disk has room
        // for a recording; a refusal comes before anything is deleted.
        output_.claim(OutputFileName, expectedRecordingRate());
        auto unclaim = qScopeGuard([this] { output_.abandon(); });  // a Start that fails below
        // The preview graph comes down; the capture graph is built on the component filters in
        // an active graph.
        FilterGraph->ResetGraph();
        // The chosen audio format goes on every output pin of the audio source. The pins left are
        // the input lines, of which the chosen one is switched on; the others are not touched.
        if (AudioSourceFilter->FilterGraph()) {
            media::TPinList pins(AudioSourceFilter->baseFilter());
            for (int i = 0; i < pins.Count();) {
                if (pins.PinInfo(i).dir == media::PINDIR_OUTPUT) {
                    if (AudioFormats->currentIndex() != -1) {
                        auto config = pins.Items(i)->streamConfig;
                        media::require(config)->SetFormat(AudioMediaTypes->MediaType(AudioFormats->currentIndex()));
                    }
                    pins.Delete(i);
                } else {
                    ++i;
                }
            }
            if (InputLines->currentIndex() != -1) {
                auto mixer = pins.Items(InputLines->currentIndex())->inputMixer;
                media::require(mixer)->put_Enable(true);
            }
        }
        // The chosen video format goes on the source before any stream is built.
        applyChosenVideoFormat();
        // The AVI multiplexer and the file writer on the output path: every capture stream ends
        // in the multiplexer.
        media::ICaptureGraphBuilder2* builder = FilterGraph->captureGraphBuilder();
        media::require(builder);
        media::FilterPtr multiplexer, fileSink;
        media::HRESULT output =
            builder->SetOutputFileName(media::MEDIASUBTYPE_Avi, OutputFileName.toStdU16String(), &multiplexer, &fileSink);
        // Without a multiplexer the graph would run and write nothing, a recording that only
        // looks like one: that is reported instead.
        if (!multiplexer) throw media::GraphError(media::Failed(output) ? output : media::E_FAIL, builder->takeFailureDetail());
        // The live picture goes on showing in the video window while recording.
        if (VideoSourceFilter->BaseFilter.DataLength() > 0)
            builder->RenderStream(&media::PIN_CATEGORY_PREVIEW, nullptr, VideoSourceFilter->baseFilter(), nullptr,
                                  VideoWindow->component().baseFilter());
        // Each Start makes new compressor instances; those of the last recording or configuration
        // are released. Missing after a start-up that ended early: then no compressor can be chosen.
        if (CompressorFilters) CompressorFilters->Clear();
        // Video goes through a new instance of the chosen compressor (from whichever output of the
        // source is free), else straight from the capture pin to the multiplexer.
        if (ListBox1->currentIndex() != -1 && CompressorFilters) {
            CompressorFilters->Add(
                requireCompressor(VideoCompressors->GetBaseFilter(ListBox1->currentIndex()), ListBox1->currentText()));
            media::FilterGraphManager* graph = FilterGraph->graphBuilder();
            media::require(graph)->AddFilter(CompressorFilters->Last(), ListBox1->itemText(ListBox1->currentIndex()).toStdString());
            media::HRESULT hr = builder->RenderStream(nullptr, nullptr, VideoSourceFilter->baseFilter(),
                                                      CompressorFilters->Items(0), multiplexer);
            if (VideoSourceFilter->BaseFilter.DataLength() > 0) requireConnected(hr, ListBox1->currentText());
        } else {
            builder->RenderStream(&media::PIN_CATEGORY_CAPTURE, nullptr, VideoSourceFilter->baseFilter(), nullptr,
                                  multiplexer);
        }
        // Sound, when it is to be recorded, goes through the chosen audio compressor, else straight
        // to the multiplexer; video is always connected first.
        if (cbZvuk->isChecked()) {
            if (ListBox2->currentIndex() != -1 && CompressorFilters) {
                CompressorFilters->Add(requireCompressor(AudioCompressors->GetBaseFilter(ListBox2->currentIndex()),
                                                         ListBox2->currentText()));
                media::FilterGraphManager* graph = FilterGraph->graphBuilder();
                media::require(graph)->AddFilter(CompressorFilters->Last(), ListBox2->itemText(ListBox2->currentIndex()).toStdString());
                media::HRESULT hr = builder->RenderStream(nullptr, nullptr, AudioSourceFilter->baseFilter(),
                                                          CompressorFilters->Last(), multiplexer);
                if (AudioSourceFilter->FilterGraph()) requireConnected(hr, ListBox2->currentText());
            } else {
                builder->RenderStream(nullptr, nullptr, AudioSourceFilter->baseFilter(), nullptr, multiplexer);
            }
        }
        // From here the multiplexer and the file writer write the file.
        FilterGraph->Run();
        unclaim.dismiss();
        output_.watch([this] { onDiskNearlyFull(); });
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
            output_.release();
        });
        // Rebuilding the preview resets the graph: stopping it finishes the file, and the writer
        // and the compressors leave the graph.
        StartPreview();
        // A file removed or replaced meanwhile does not hold the recording.
        if (const QString lost = output_.release(); !lost.isEmpty()) ui::showError(this, lost);
    }
}

void TVideoForm::onDiskNearlyFull() {
    // Deferred: the guard that calls here goes with the recording it watches.
    QTimer::singleShot(0, this, [this] {
        if (!recording() || tornDown_) return;
        // Finished as at Stop while the file still has room for its index; the preview goes on.
        const QString text = output_.nearlyFullText();
        ui::dispatch(this, [this] {
            endRecording();
            auto idle = qScopeGuard([this] {
                setRecordingControls(false);
                output_.release();
            });
            StartPreview();
        });
        ui::showError(this, text);
    });
}

std::uint64_t TVideoForm::expectedRecordingRate() const {
    // Only what goes to the file uncompressed has a rate known before the recording.
    const int video = VideoFormats->currentIndex(), audio = AudioFormats->currentIndex();
    const bool rawVideo =
        VideoMediaTypes && ListBox1->currentIndex() == -1 && video != -1 && video < VideoMediaTypes->Count();
    const bool rawAudio = AudioMediaTypes && cbZvuk->isChecked() && ListBox2->currentIndex() == -1 && audio != -1 &&
                          audio < AudioMediaTypes->Count();
    return ui::expectedRecordingRate(rawVideo ? &VideoMediaTypes->MediaType(video) : nullptr,
                                     rawAudio ? &AudioMediaTypes->MediaType(audio) : nullptr);
}

void TVideoForm::endRecording() {
    recording_ = false;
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
