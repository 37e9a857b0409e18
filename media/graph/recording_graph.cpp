#include "graph/recording_graph.h"

#include "gst/pads.h"

#include <atomic>
#include <cstring>

namespace media {

struct RecordingGraph::Counters {
    std::atomic<RecordingGraph*> owner{nullptr};  // valid while any streaming thread runs (see the destructor)
    std::atomic<std::uint64_t> frames{0};
};

namespace {

GstPadProbeReturn countFrame(GstPadProbeInfo* info, RecordingGraph::Counters& c) {
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) c.frames.fetch_add(1);
    else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) c.frames.fetch_add(gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info)));
    return GST_PAD_PROBE_OK;
}

std::vector<ElementPtr> elementsMadeBy(GstElement* bin, const char* factory) {
    std::vector<ElementPtr> out;
    forEachItem(gst_bin_iterate_recurse(GST_BIN(bin)), [&](gpointer item) {
        auto* e = GST_ELEMENT(item);
        GstElementFactory* f = gst_element_get_factory(e);
        if (f && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)), factory) == 0) out.push_back(ElementPtr::ref(e));
    });
    return out;
}

std::string statusText(HRESULT hr) { return AMGetErrorText(hr); }

}  // namespace

RecordingGraph::RecordingGraph() {
    counters_ = std::make_shared<Counters>();
    counters_->owner = this;
    watchdog_.setInterval(250);
    QObject::connect(&watchdog_, &QTimer::timeout, this, [this] { checkProgress(); });
    graph_.setEventHandler([this](const GraphEvent& ev) {
        if (ev.kind == GraphEvent::Error && onFault) onFault(ev);
    });
}

RecordingGraph::~RecordingGraph() {
    // The streaming threads, which reach this object through the probes, end here, before
    // the object goes.
    graph_.Deactivate();
    probes_.clear();
    lengthLimit_.reset();
    writerWatch_.reset();
}

bool RecordingGraph::running() const {
    FilterGraphManager* m = graph_.mediaControl();
    return m && m->running();
}

void RecordingGraph::start(const RecordingPlan& plan) {
    // The output path was claimed by the caller (media/output/output_file_lock.h): the old
    // file is gone and a new one is held for this recording.
    video_.BaseFilter.setMoniker(plan.videoDevice);
    video_.setFilterGraph(&graph_);
    if (!plan.audioDevice.empty()) {
        audio_.BaseFilter.setMoniker(plan.audioDevice);
        audio_.setFilterGraph(&graph_);
    }
    graph_.ResetGraph();
    if (!video_.instance()) throw RecordingError("the video device cannot be opened (it may be unplugged or in use by another program)");
    if (!plan.audioDevice.empty() && !audio_.instance())
        throw RecordingError("the audio device cannot be opened (it may be unplugged or in use by another program)");

    // Audio format on every output pin, then the input line among the pins that remain.
    if (audio_.instance()) {
        TPinList pins(audio_.instance());
        for (int i = 0; i < pins.Count();) {
            if (pins.PinInfo(i).dir != PINDIR_OUTPUT) {
                ++i;
                continue;
            }
            if (plan.audioFormat) {
                auto config = pins.Items(i)->streamConfig;
                HRESULT hr = config ? config->SetFormat(*plan.audioFormat) : E_NOINTERFACE;
                if (Failed(hr)) throw RecordingError("the audio device refused the format: " + statusText(hr));
            }
            pins.Delete(i);
        }
        if (plan.inputLine != -1) {
            if (plan.inputLine >= pins.Count()) throw RecordingError("the audio device has no input line " + std::to_string(plan.inputLine));
            auto mixer = pins.Items(plan.inputLine)->inputMixer;
            HRESULT hr = mixer ? mixer->put_Enable(true) : E_NOINTERFACE;
            if (Failed(hr)) throw RecordingError("the input line cannot be switched on: " + statusText(hr));
        }
    }
    // Video format on the first pin.
    if (plan.videoFormat) {
        TPinList pins(video_.instance());
        if (pins.Count() == 0) throw RecordingError("the video device has no pins");
        auto config = pins.First()->streamConfig;
        HRESULT hr = config ? config->SetFormat(*plan.videoFormat) : E_NOINTERFACE;
        if (Failed(hr)) throw RecordingError("the video device refused the format: " + statusText(hr));
    }
    // The multiplexer and the file writer, then the streams into them.
    ICaptureGraphBuilder2* builder = graph_.captureGraphBuilder();
    require(builder);
    FilterPtr mux, writer;
    HRESULT hr = builder->SetOutputFileName(MEDIASUBTYPE_Avi, toUtf16(plan.outputFile), &mux, &writer);
    if (!mux || !writer) throw RecordingError("cannot set up the AVI file: " + statusText(Failed(hr) ? hr : E_FAIL));

    compressors_.Clear();
    if (plan.videoCompressor) {
        compressors_.Add(plan.videoCompressor);
        FilterGraphManager* graph = graph_.graphBuilder();
        require(graph)->AddFilter(compressors_.Last(), plan.videoCompressorName);
        hr = builder->RenderStream(nullptr, nullptr, video_.instance(), compressors_.Items(0), mux);
    } else {
        hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, video_.instance(), nullptr, mux);
    }
    if (Failed(hr)) throw RecordingError("the picture cannot be recorded: " + statusText(hr));
    if (plan.sound) {
        if (!audio_.instance()) throw RecordingError("there is no audio device to record the sound from");
        if (plan.audioCompressor) {
            compressors_.Add(plan.audioCompressor);
            FilterGraphManager* graph = graph_.graphBuilder();
            require(graph)->AddFilter(compressors_.Last(), plan.audioCompressorName);
        }
        hr = builder->RenderStream(nullptr, nullptr, audio_.instance(), plan.audioCompressor, mux);
        if (Failed(hr)) throw RecordingError("the sound cannot be recorded: " + statusText(hr));
    }
    watchFile(mux->element(), writer->element());
    graph_.Run();
}

void RecordingGraph::watchFile(GstElement* mux, GstElement* writer) {
    counters_->owner = nullptr;  // a new recording: probes of an earlier one report nothing
    counters_ = std::make_shared<Counters>();
    counters_->owner = this;
    completionSeen_ = false;
    lastPosition_ = 0;
    probes_.clear();  // those of an earlier recording, on pads of its graph
    writerWatch_.reset();
    forEachItem(gst_element_iterate_sink_pads(mux), [&](gpointer item) {
        GstPad* pad = GST_PAD(item);
        if (g_str_has_prefix(GST_PAD_NAME(pad), "video_"))
            probes_.emplace_back(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                                 [c = counters_](GstPad*, GstPadProbeInfo* info) { return countFrame(info, *c); });
    });
    writerWatch_ = std::make_unique<FileWriterWatch>(writer, nullptr, [c = counters_] {
        // Handed to the graph's thread; this streaming thread never waits for it.
        if (RecordingGraph* owner = c->owner)
            QMetaObject::invokeMethod(owner, [owner] { owner->fileCompleted(); }, Qt::QueuedConnection);
    });
    frameRateKeepers_ = elementsMadeBy(graph_.graphBuilder()->pipeline(), "videorate");
    lengthLimit_.reset();
    if (length)
        lengthLimit_ = std::make_unique<DurationLimit>(mux, *length, [c = counters_] {
            if (RecordingGraph* owner = c->owner)
                QMetaObject::invokeMethod(
                    owner, [owner] { if (owner->onLengthReached) owner->onLengthReached(); }, Qt::QueuedConnection);
        });
}

RecordingStats RecordingGraph::stats() const {
    RecordingStats s;
    // After the stop the position is the one the recording reached.
    if (FilterGraphManager* m = graph_.mediaSeeking(); m && m->running()) m->GetCurrentPosition(&lastPosition_);
    s.position = lastPosition_;
    s.framesWritten = counters_->frames.load();
    s.bytesWritten = writtenBytes();
    for (const auto& rate : frameRateKeepers_) {
        guint64 drop = 0, dup = 0;
        g_object_get(rate.get(), "drop", &drop, "duplicate", &dup, nullptr);
        s.dropped += drop;
        s.duplicated += dup;
    }
    return s;
}

void RecordingGraph::finish(std::function<void(const std::string& error)> done) {
    if (finishing_) return;
    done_ = std::move(done);
    finishing_ = true;
    FilterGraphManager* m = graph_.mediaControl();
    if (!m || !m->running()) {
        endFinish({});
        return;
    }
    lastBytes_ = writtenBytes();
    sinceProgress_.start();
    watchdog_.start();
    if (completionSeen_) {  // every stream ended by itself before
        endFinish({});
        return;
    }
    if (writerWatch_ && writerWatch_->complete()) return;  // completed already; its notice is on its way
    // The graph's own stop finishes the file: end of stream into every recording branch from
    // GStreamer's thread pool, waited for event-driven. This watchdog goes on meanwhile and
    // speaks first (its bound is shorter than the graph's): a writer blocked inside the system
    // (a pipe nobody reads) could not even be taken down, so the caller is told while the
    // graph still waits.
    std::string why;
    try {
        graph_.Stop();
    } catch (const std::exception& e) {
        why = e.what();
    }
    watchdog_.stop();
    if (!finishing_) return;  // the watchdog has answered already
    finishing_ = false;
    auto finished = std::move(done_);
    if (finished) finished(why);
}

void RecordingGraph::fileCompleted() {
    if (completionSeen_) return;
    completionSeen_ = true;
    if (!finishing_) {
        // Every stream ended by itself: the file is complete, the recording is over.
        if (onEnded) onEnded();
        return;
    }
    endFinish({});
}

void RecordingGraph::checkProgress() {
    if (!finishing_) return;
    const std::uint64_t bytes = writtenBytes();
    if (bytes != lastBytes_) {
        lastBytes_ = bytes;
        sinceProgress_.start();
        return;
    }
    if (sinceProgress_.elapsed() < kStallMs) return;
    watchdog_.stop();
    finishing_ = false;
    auto done = std::move(done_);
    if (done)
        done("the file writer made no progress for " + std::to_string(kStallMs / 1000) +
             " s while finishing the file; it keeps what was written but may lack its index");
}

void RecordingGraph::endFinish(const std::string& error) {
    watchdog_.stop();
    std::string why = error;
    if (why.empty()) {
        // The file is complete: stopping now waits for nothing.
        try {
            graph_.Stop();
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    finishing_ = false;
    auto done = std::move(done_);
    if (done) done(why);
}

}  // namespace media
