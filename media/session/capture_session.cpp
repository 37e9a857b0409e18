#include "session/capture_session.h"

#include "gst/elements.h"
#include "gst/pads.h"

#include <atomic>
#include <cstring>

namespace media {

struct CaptureSession::Counters {
    std::atomic<std::uint64_t> frames{0};
};

namespace {

GstPadProbeReturn countFrames(GstPadProbeInfo* info, CaptureSession::Counters& c) {
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) c.frames.fetch_add(1);
    else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) c.frames.fetch_add(gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info)));
    return GST_PAD_PROBE_OK;
}

// Raises CaptureError with `what` and the status's own text for a failing status.
void mustSucceed(const Status& s, const std::string& what) {
    if (Failed(s)) throw CaptureError(what + ": " + s.text());
}

}  // namespace

CaptureSession::CaptureSession(CaptureGraph graph)
    : graph_(graph.graph), video_(graph.video), audio_(graph.audio), renderer_(graph.renderer),
      counters_(std::make_shared<Counters>()) {}

CaptureSession::CaptureSession()
    : ownGraph_(std::make_unique<TFilterGraph>("FilterGraph")),
      ownVideo_(std::make_unique<TFilter>("VideoSourceFilter")),
      ownAudio_(std::make_unique<TFilter>("AudioSourceFilter")),
      graph_(*ownGraph_),
      video_(*ownVideo_),
      audio_(*ownAudio_),
      renderer_(nullptr),
      counters_(std::make_shared<Counters>()) {
    graph_.setEventHandler([this](const GraphEvent& ev) {
        if (ev.kind == GraphEvent::Error && onFault) onFault(ev);
        // Answered once this delivery is over: the answer stops the graph that reports it.
        if (ev.kind == GraphEvent::FileComplete)
            QMetaObject::invokeMethod(this, [this] { if (onEnded) onEnded(); }, Qt::QueuedConnection);
    });
}

CaptureSession::~CaptureSession() {
    // A graph of its own ends its streaming threads here, before the probes go; a graph that
    // stays calls nothing of this session any more.
    if (ownGraph_) ownGraph_->Deactivate();
    else if (FilterGraphManager* m = graph_.graphBuilder()) m->setStallHandler({});
    probes_.clear();
    lengthLimit_.reset();
}

FilterGraphManager& CaptureSession::manager() const {
    FilterGraphManager* m = graph_.graphBuilder();
    return *require(m);
}

void CaptureSession::start(CaptureRequest request) {
    prepare(std::move(request));
    try {
        resetGraph();
        // The devices must be there: a recording without them would only look like one.
        if (!video_.instance()) throw CaptureError("the video device cannot be opened (it may be unplugged or in use by another program)");
        const bool audioDevice = audio_.FilterGraph() != nullptr;
        if (audioDevice && !audio_.instance())
            throw CaptureError("the audio device cannot be opened (it may be unplugged or in use by another program)");
        if (request_.sound && !audio_.instance()) throw CaptureError("there is no audio device to record the sound from");
        if (audio_.instance() && request_.inputLine != -1) {
            TPinList lines(audio_.instance());
            takeOutputPins(lines, [](const PinPtr&) {});
            if (request_.inputLine >= lines.Count())
                throw CaptureError("the audio device has no input line " + std::to_string(request_.inputLine));
        }
        if (request_.videoFormat && TPinList(video_.instance()).Count() == 0) throw CaptureError("the video device has no pins");
        mustSucceed(applyAudioSettings(), "the audio device refused its settings");
        mustSucceed(applyVideoFormat(), "the video device refused the format");
        mustSucceed(setUpOutputFile(), "cannot set up the AVI file");
        mustSucceed(renderPreview(), "the picture cannot be shown");
        mustSucceed(renderVideo(), "the picture cannot be recorded");
        mustSucceed(renderSound(), "the sound cannot be recorded");
        run();
    } catch (const std::exception& e) {
        ended(e.what());
        throw;
    }
}

void CaptureSession::prepare(CaptureRequest request) {
    request_ = std::move(request);
    // A device other than the one a source holds binds anew: it leaves the graph and comes back.
    auto store = [](TFilter& source, const std::optional<Moniker>& device) {
        if (!device || source.BaseFilter.moniker() == *device) return;
        TFilterGraph* graph = source.FilterGraph();
        source.setFilterGraph(nullptr);
        source.BaseFilter.setMoniker(*device);
        source.setFilterGraph(graph);
    };
    store(video_, request_.videoDevice);
    store(audio_, request_.audioDevice);
    // A session's own sources take part when they hold a device; the window's are attached as
    // its lists left them.
    if (ownGraph_) {
        video_.setFilterGraph(&graph_);
        audio_.setFilterGraph(audio_.BaseFilter.DataLength() > 0 ? &graph_ : nullptr);
    }
    for (const auto& w : watches_) w->beforeStart(*this);
}

FilterPtr CaptureSession::videoSource() const { return video_.FilterGraph() ? video_.instance() : nullptr; }
FilterPtr CaptureSession::audioSource() const { return audio_.FilterGraph() ? audio_.instance() : nullptr; }

void CaptureSession::resetGraph() {
    graph_.ResetGraph();
    mux_.reset();
    writer_.reset();
}

Status CaptureSession::applyAudioSettings() {
    if (!audio_.FilterGraph()) return S_FALSE;
    Status result = S_OK;
    TPinList pins(audio_.baseFilter());
    takeOutputPins(pins, [&](const PinPtr& pin) {
        if (!request_.audioFormat) return;
        const HRESULT hr = require(pin->streamConfig)->SetFormat(*request_.audioFormat);
        if (Failed(hr) && Succeeded(result)) result = Status(hr, "the format: " + AMGetErrorText(hr));
    });
    // The pins left are the input lines: the chosen one is switched on, the others are not touched.
    if (request_.inputLine != -1) {
        const HRESULT hr = require(pins.Items(request_.inputLine)->inputMixer)->put_Enable(true);
        if (Failed(hr) && Succeeded(result)) result = Status(hr, "the input line cannot be switched on: " + AMGetErrorText(hr));
    }
    return result;
}

Status CaptureSession::applyVideoFormat() { return applyCaptureFormat(video_, request_.videoFormat); }

Status applyCaptureFormat(TFilter& source, const std::optional<AM_MEDIA_TYPE>& format) {
    if (!source.FilterGraph()) return S_FALSE;
    TPinList pins(source.baseFilter());
    if (!format) return S_FALSE;
    return require(pins.First()->streamConfig)->SetFormat(*format);
}

Status CaptureSession::setUpOutputFile() {
    ICaptureGraphBuilder2* builder = graph_.captureGraphBuilder();
    const Status hr = require(builder)->SetOutputFileName(MEDIASUBTYPE_Avi, request_.outputFile, &mux_, &writer_);
    // Without both the graph would run and write nothing, a recording that only looks like one.
    if (mux_ && writer_) return hr;
    return Failed(hr) ? hr : Status(E_FAIL, hr.detail());
}

Status CaptureSession::renderPreview() {
    if (!request_.preview || !renderer_ || video_.BaseFilter.DataLength() == 0) return S_FALSE;
    ICaptureGraphBuilder2* builder = graph_.captureGraphBuilder();
    return require(builder)->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, video_.baseFilter(), nullptr, renderer_->baseFilter());
}

Status CaptureSession::renderVideo() {
    // Each recording makes new compressor instances; those of the last recording or
    // configuration are released.
    compressors().Clear();
    return renderThrough(request_.videoCompressor, video_, &PIN_CATEGORY_CAPTURE);
}

Status CaptureSession::renderSound() {
    if (!request_.sound) return S_FALSE;
    return renderThrough(request_.audioCompressor, audio_, nullptr);
}

// A stream from `source` into the multiplexer: through a new instance of the chosen
// compressor (from whichever output of the source is free), else straight from the pin of
// `uncompressedCategory` (any pin when null).
Status CaptureSession::renderThrough(const CompressorChoice& choice, TFilter& source, const GUID* uncompressedCategory) {
    ICaptureGraphBuilder2* builder = graph_.captureGraphBuilder();
    require(builder);
    if (!mux_) return VFW_E_NOT_CONNECTED;
    if (!choice) return builder->RenderStream(uncompressedCategory, nullptr, source.baseFilter(), nullptr, mux_);
    FilterPtr compressor = choice.make();
    // A listed compressor that cannot be made now (its plugin broke after the list was made):
    // the stream would otherwise go to the file uncompressed, a recording nobody asked for.
    if (!compressor) throw CaptureError("the compressor \"" + choice.name + "\" cannot be made now");
    compressors().Add(compressor);
    manager().AddFilter(compressor, choice.name);
    return builder->RenderStream(nullptr, nullptr, source.baseFilter(), compressor, mux_);
}

void CaptureSession::run() {
    watchRecording();
    graph_.Run();
    watched_ = true;
    for (const auto& w : watches_) w->started(*this);
}

// Counts the frames where they enter the multiplexer, and finds the frame-rate keepers whose
// drops and repeats the progress reports.
void CaptureSession::watchRecording() {
    counters_ = std::make_shared<Counters>();
    lastPosition_ = 0;
    probes_.clear();  // those of an earlier recording, on pads of its graph
    lengthLimit_.reset();
    frameRateKeepers_.clear();
    FilterGraphManager& m = manager();
    if (mux_) {
        forEachItem(gst_element_iterate_sink_pads(mux_->element()), [&](gpointer item) {
            GstPad* pad = GST_PAD(item);
            if (g_str_has_prefix(GST_PAD_NAME(pad), "video_"))
                probes_.emplace_back(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                                     [c = counters_](GstPad*, GstPadProbeInfo* info) { return countFrames(info, *c); });
        });
    }
    frameRateKeepers_ = elementsMadeBy(m.pipeline(), "videorate");
    if (mux_ && request_.length)
        lengthLimit_ = std::make_unique<DurationLimit>(mux_->element(), *request_.length, [this] {
            // From a streaming thread; a session gone meanwhile drops the call with itself.
            QMetaObject::invokeMethod(this, [this] { if (onLengthReached) onLengthReached(); }, Qt::QueuedConnection);
        });
    m.setStallHandler([this](const std::string& text) {
        if (onStall) onStall(text);
    });
}

bool CaptureSession::running() const {
    FilterGraphManager* m = graph_.mediaControl();
    return m && m->running() && m->writesFile();
}

CaptureProgress CaptureSession::progress() const {
    CaptureProgress p;
    // After the stop the position is the one the recording reached.
    if (FilterGraphManager* m = graph_.mediaSeeking(); m && m->running()) m->GetCurrentPosition(&lastPosition_);
    p.position = lastPosition_;
    p.framesWritten = counters_->frames.load();
    if (FilterGraphManager* m = graph_.graphBuilder())
        if (const FileWriterWatch* w = m->fileWriterWatch()) p.bytesWritten = w->bytes();
    for (const auto& rate : frameRateKeepers_) {
        guint64 drop = 0, dup = 0;
        g_object_get(rate.get(), "drop", &drop, "duplicate", &dup, nullptr);
        p.dropped += drop;
        p.duplicated += dup;
    }
    return p;
}

void CaptureSession::finish() {
    try {
        progress();  // the position the recording reached, before the stop
        graph_.Stop();
    } catch (const std::exception& e) {
        ended(e.what());
        throw;
    }
    ended({});
}

void CaptureSession::ended(const std::string& error) {
    if (!watched_ && error.empty()) return;
    watched_ = false;
    for (const auto& w : watches_) w->finished(*this, error);
}

}  // namespace media
