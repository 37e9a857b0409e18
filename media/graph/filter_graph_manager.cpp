#include "graph/filter_graph_manager.h"

#include "graph/file_writer_element.h"
#include "graph/pipewire_restart_gap.h"
#include "gst/bus_watch.h"
#include "gst/callback_data.h"
#include "gst/log.h"
#include "gst/pads.h"
#include "graph/state_change_bound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace media {
namespace {

// The message's text for the user; its debug text, with the text and the element that
// reported it, goes to the GStreamer log.
std::string errorText(GstMessage* msg, std::string* debug, bool* diskFull) {
    GError* raw = nullptr;
    gchar* dbg = nullptr;
    const bool error = GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR;
    if (error)
        gst_message_parse_error(msg, &raw, &dbg);
    else
        gst_message_parse_warning(msg, &raw, &dbg);
    GErrorPtr err(raw);
    GCharPtr dbgText(dbg);
    if (debug && dbgText) *debug = dbgText.get();
    if (diskFull) *diskFull = err && err->domain == GST_RESOURCE_ERROR && err->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT;
    const std::string text = err ? err->message : "Unknown streaming error.";
    GCharPtr source(GST_MESSAGE_SRC(msg) ? gst_object_get_path_string(GST_MESSAGE_SRC(msg)) : nullptr);
    const char* from = source ? source.get() : "?";
    const char* detail = dbgText ? dbgText.get() : "";
    if (error)
        qCCritical(gstreamerLog, "error from %s: %s (%s)", from, text.c_str(), detail);
    else
        qCWarning(gstreamerLog, "warning from %s: %s (%s)", from, text.c_str(), detail);
    return text;
}

}  // namespace

FilterGraphManager::FilterGraphManager() : pipeline_(ElementPtr::sink(gst_pipeline_new("FilterGraph"))) {
    BusPtr bus = BusPtr::adopt(gst_element_get_bus(pipeline_.get()));
    busWatch_ = std::make_unique<BusWatch>(bus.get(), [this](GstMessage* m) { handleMessage(m); });
}

FilterGraphManager::~FilterGraphManager() {
    if (running_) Stop();
    busWatch_.reset();
    forgetRecording();
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    for (auto& e : filters_) {
        gst_element_set_locked_state(e.filter->element(), FALSE);
        gst_element_set_state(e.filter->element(), GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline_.get()), e.filter->element());
    }
    filters_.clear();
}

bool FilterGraphManager::contains(const FilterPtr& filter) const {
    return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.filter == filter; });
}

HRESULT FilterGraphManager::AddFilter(const FilterPtr& filter, const std::string& name) {
    if (!filter || !filter->element()) return E_POINTER;
    if (contains(filter) || GST_OBJECT_PARENT(filter->element())) return VFW_E_WRONG_STATE;
    // Until a connection reaches it, the filter stays out of the graph's state changes.
    gst_element_set_locked_state(filter->element(), TRUE);
    if (!gst_bin_add(GST_BIN(pipeline_.get()), filter->element())) return E_FAIL;
    filters_.push_back({filter, name});
    return S_OK;
}

HRESULT FilterGraphManager::RemoveFilter(const FilterPtr& filter) {
    auto it = std::find_if(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.filter == filter; });
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    GstElement* e = filter->element();
    if (writerWatch_ && e == writerWatch_->writer()) forgetRecording();
    gst_element_set_locked_state(e, TRUE);
    // A removed source keeps its device open (READY), as a bound filter does.
    gst_element_set_state(e, filter->role() == FilterRole::Source ? GST_STATE_READY : GST_STATE_NULL);
    if (filter->role() == FilterRole::Source) letPipeWireSettle(e);
    ElementPtr keep = ElementPtr::ref(e);
    gst_bin_remove(GST_BIN(pipeline_.get()), e);
    filters_.erase(it);
    return S_OK;
}

HRESULT FilterGraphManager::ConnectPads(GstPad* src, GstPad* sink) {
    if (!src || !sink) return E_POINTER;
    GstPadLinkReturn r = gst_pad_link(src, sink);
    if (r == GST_PAD_LINK_OK) return S_OK;
    if (r == GST_PAD_LINK_WAS_LINKED) return VFW_E_ALREADY_CONNECTED;
    if (r == GST_PAD_LINK_NOFORMAT) return VFW_E_NO_ACCEPTABLE_TYPES;
    return VFW_E_CANNOT_CONNECT;
}

Status FilterGraphManager::Run() {
    if (running_) return S_OK;
    for (auto& e : filters_) {
        GstElement* el = e.filter->element();
        bool connected = !linkedPads(el).empty();
        const bool closedWriter = writerClosed_ && writerWatch_ && el == writerWatch_->writer();
        gst_element_set_locked_state(el, connected && !closedWriter ? FALSE : TRUE);
        e.filter->onRun();
    }
    fileFailed_ = false;
    GstStateChangeReturn r;
    bool unanswered = false;
    {
        StateChangeBound bound(pipeline_.get(), kStartBoundMs);
        r = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
        unanswered = bound.expired();
    }
    if (r == GST_STATE_CHANGE_FAILURE) {
        // GStreamer's own message says what went wrong (a file that cannot be opened ...).
        std::string text;
        if (unanswered)
            text = "Zařízení neodpovědělo do " + std::to_string(kStartBoundMs / 1000) +
                   " s (jeho program nebo služba PipeWire se zastavily). Zkontrolujte ho a vyberte ho znovu.";
        BusPtr bus = BusPtr::adopt(gst_element_get_bus(pipeline_.get()));
        while (GstMessage* raw = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
            MessagePtr m = MessagePtr::adopt(raw);
            if (text.empty()) text = errorText(m.get(), nullptr, nullptr);
        }
        // A writer that could not open its file would retry at every later state change:
        // it is taken out of them until the graph is cleared.
        if (writerWatch_) {
            gst_element_set_locked_state(writerWatch_->writer(), TRUE);
            gst_element_set_state(writerWatch_->writer(), GST_STATE_NULL);
        }
        gst_element_set_state(pipeline_.get(), GST_STATE_READY);
        for (auto& e : filters_) e.filter->onStop();
        return {VFW_E_RUNTIME_ERROR, text};
    }
    running_ = true;
    runSinceUs_ = g_get_monotonic_time();
    return S_OK;
}

// What one finish is waiting for, filled in from the bus messages that arrive meanwhile.
struct FilterGraphManager::Finish {
    bool complete = false;       // end of stream reached the writer
    bool stalled = false;        // the writer made no progress for kStallMs
    bool fileFailed = false;     // the writer or the multiplexer failed
    std::string error;           // the first error seen while finishing
    bool diskFull = false;
    QEventLoop* loop = nullptr;  // null when no event loop can run (no application object)
    bool ended() const { return complete || stalled || fileFailed; }
};

Status FilterGraphManager::finishFile() {
    if (recordingHeads_.empty()) return S_OK;
    // Every stream ended by itself before: the file is complete already.
    if (writerWatch_->complete()) return S_OK;
    // Sent from GStreamer's thread pool: a recording branch whose queue is full takes the end
    // of stream only when its encoder has taken the next frame, which may be a while. Each
    // branch has a call of its own, all started at once, so picture and sound end at the same
    // moment and a full branch cannot hold back the others' end: with a source gone quiet, the
    // multiplexer waits for the quiet branch's end of stream before it takes more of the full
    // one.
    for (const auto& head : recordingHeads_)
        callAsync(pipeline_.get(), [head](GstElement*) { gst_pad_send_event(head.get(), gst_event_new_eos()); });
    Finish finish;
    finish_ = &finish;
    waitForFinish(finish);
    finish_ = nullptr;
    if (finish.stalled) {
        const std::string text = "The file writer made no progress for " + std::to_string(kStallMs / 1000) +
                                 " s while the recording was being finished; the file keeps what was written but may lack its index.";
        if (stallHandler_) stallHandler_(text);
        return {VFW_E_TIMEOUT, text};
    }
    if (!finish.error.empty()) return {finish.diskFull ? VFW_E_DISK_FULL : VFW_E_RUNTIME_ERROR, finish.error};
    return S_OK;
}

void FilterGraphManager::waitForFinish(Finish& finish) {
    std::uint64_t seen = writerWatch_->buffers();
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    auto stalled = [&] {
        const std::uint64_t now = writerWatch_->buffers();
        if (now != seen) {
            seen = now;
            sinceProgress.restart();
        }
        return sinceProgress.elapsed() >= kStallMs;
    };
    busWatch_->drain();  // what has arrived already
    if (finish.ended()) return;
    if (QCoreApplication::instance()) {
        // The window keeps painting while a backlog is written; its input waits until the end.
        QEventLoop loop;
        finish.loop = &loop;
        QTimer watchdog;
        watchdog.setInterval(250);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
            if (stalled()) {
                finish.stalled = true;
                loop.quit();
            }
        });
        watchdog.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        finish.loop = nullptr;
        return;
    }
    // Without an application object, the bus itself is waited on.
    BusPtr bus = BusPtr::adopt(gst_element_get_bus(pipeline_.get()));
    while (!finish.ended()) {
        if (GstMessage* raw = gst_bus_timed_pop(bus.get(), 250 * GST_MSECOND)) {
            MessagePtr m = MessagePtr::adopt(raw);
            handleMessage(m.get());
        }
        if (!finish.ended() && stalled()) finish.stalled = true;
    }
}

Status FilterGraphManager::Stop() {
    Status hr = S_OK;
    if (running_ && writerWatch_ && !fileFailed_) hr = finishFile();
    GstStateChangeReturn r = gst_element_set_state(pipeline_.get(), GST_STATE_READY);
    // A file writer holds its file open until it is taken down: after a fault the user may
    // delete the file at once to free the space.
    // It stays out of later state changes: a writer brought up again would open the file
    // anew and empty it.
    if (writerWatch_) {
        gst_element_set_locked_state(writerWatch_->writer(), TRUE);
        gst_element_set_state(writerWatch_->writer(), GST_STATE_NULL);
        closeFileWriter(writerWatch_->writer());
        writerClosed_ = true;
    }
    // Filters that stayed idle are stopped too (they are READY already).
    for (auto& e : filters_) e.filter->onStop();
    running_ = false;
    // What the streaming threads posted before they stopped belongs to the run that ended:
    // its errors were answered by this stop and must not reach the next run.
    BusPtr bus = BusPtr::adopt(gst_element_get_bus(pipeline_.get()));
    while (GstMessage* raw = gst_bus_pop(bus.get())) MessagePtr::adopt(raw).reset();
    if (r == GST_STATE_CHANGE_FAILURE && Succeeded(hr)) return E_FAIL;
    return hr;
}

HRESULT FilterGraphManager::GetCurrentPosition(std::int64_t* position) {
    if (!position) return E_POINTER;
    *position = 0;
    if (!running_) return S_OK;
    // The graph's own running time, measured on the monotonic clock: the pipeline's clock may
    // be a device's (PipeWire's counts from the system's start), and its base time does not
    // always follow it.
    *position = std::int64_t(g_get_monotonic_time() - runSinceUs_) * 10;
    return S_OK;
}

void FilterGraphManager::addRecordingBranch(GstPad* head) { recordingHeads_.push_back(PadPtr::ref(head)); }

void FilterGraphManager::setFileWriter(GstElement* writer) {
    forgetRecording();
    BusPtr bus = BusPtr::adopt(gst_element_get_bus(pipeline_.get()));
    writerWatch_ = std::make_unique<FileWriterWatch>(writer, bus.get());
    PadPtr sink = staticPad(writer, "sink");
    PadPtr feed = sink ? PadPtr::adopt(gst_pad_get_peer(sink.get())) : PadPtr();
    if (feed) multiplexer_ = ElementPtr::adopt(gst_pad_get_parent_element(feed.get()));
}

void FilterGraphManager::forgetRecording() {
    writerWatch_.reset();
    writerClosed_ = false;
    multiplexer_.reset();
    fileFailed_ = false;
    recordingHeads_.clear();
}

bool FilterGraphManager::isFileBranch(GstObject* source) const {
    if (!writerWatch_ || !source) return false;
    return source == GST_OBJECT(writerWatch_->writer()) || (multiplexer_ && source == GST_OBJECT(multiplexer_.get()));
}

void FilterGraphManager::setEventHandler(std::function<void(const GraphEvent&)> handler) {
    eventHandler_ = std::move(handler);
}

void FilterGraphManager::handleMessage(GstMessage* msg) {
    if (FileWriterWatch::isCompleteNotice(msg)) {
        if (finish_) {
            finish_->complete = true;
            if (finish_->loop) finish_->loop->quit();
        } else if (eventHandler_) {
            eventHandler_(GraphEvent{GraphEvent::FileComplete, {}, {}, {}, true, false, 0});
        }
        return;
    }
    GraphEvent ev{GraphEvent::Error, {}, {}, {}, false, false, 0};
    switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR:
        ev.kind = GraphEvent::Error;
        ev.text = errorText(msg, &ev.debug, &ev.diskFull);
        break;
    case GST_MESSAGE_WARNING:
        ev.kind = GraphEvent::Warning;
        ev.text = errorText(msg, &ev.debug, nullptr);
        break;
    case GST_MESSAGE_EOS:
        ev.kind = GraphEvent::EndOfStream;
        break;
    default:
        return;
    }
    if (GST_MESSAGE_SRC(msg)) {
        GCharPtr path(gst_object_get_path_string(GST_MESSAGE_SRC(msg)));
        ev.source = path ? path.get() : "";
        ev.fromFileWriter = isFileBranch(GST_MESSAGE_SRC(msg));
    }
    // A failed writer or multiplexer takes no end of stream: the file ends where it is.
    if (ev.kind == GraphEvent::Error && ev.fromFileWriter) fileFailed_ = true;
    if (finish_) {
        // While a file is finished, its errors belong to the finish: Stop reports them once. A
        // failing source still ends its branch with end of stream, so the wait goes on.
        if (ev.kind == GraphEvent::Error && finish_->error.empty()) {
            finish_->error = ev.text;
            finish_->diskFull = ev.diskFull;
        }
        if (ev.kind == GraphEvent::Error && ev.fromFileWriter) finish_->fileFailed = true;
        if (finish_->ended() && finish_->loop) finish_->loop->quit();
        return;
    }
    if (eventHandler_) eventHandler_(ev);
}

std::string FilterGraphManager::dot() const {
    GCharPtr d(gst_debug_bin_to_dot_data(GST_BIN(pipeline_.get()), GST_DEBUG_GRAPH_SHOW_ALL));
    return d ? d.get() : "";
}

}  // namespace media
