#include "graph/filter_graph_manager.h"

#include "gst/bus_watch.h"
#include "gst/pads.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace media {
namespace {

std::string errorText(GstMessage* msg, std::string* debug, bool* diskFull) {
    GError* raw = nullptr;
    gchar* dbg = nullptr;
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR)
        gst_message_parse_error(msg, &raw, &dbg);
    else
        gst_message_parse_warning(msg, &raw, &dbg);
    GErrorPtr err(raw);
    GCharPtr dbgText(dbg);
    if (debug && dbgText) *debug = dbgText.get();
    if (diskFull) *diskFull = err && err->domain == GST_RESOURCE_ERROR && err->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT;
    return err ? err->message : "Unknown streaming error.";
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
        e.filter->graph = nullptr;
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
    filter->graph = this;
    filters_.push_back({filter, name});
    return S_OK;
}

HRESULT FilterGraphManager::RemoveFilter(const FilterPtr& filter) {
    auto it = std::find_if(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.filter == filter; });
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    GstElement* e = filter->element();
    if (e == fileWriter_.get()) forgetRecording();
    gst_element_set_locked_state(e, TRUE);
    // A removed source keeps its device open (READY), as a bound filter does.
    gst_element_set_state(e, filter->role() == FilterRole::Source ? GST_STATE_READY : GST_STATE_NULL);
    ElementPtr keep = ElementPtr::ref(e);
    gst_bin_remove(GST_BIN(pipeline_.get()), e);
    filter->graph = nullptr;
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

HRESULT FilterGraphManager::Run() {
    if (running_) return S_OK;
    for (auto& e : filters_) {
        GstElement* el = e.filter->element();
        bool connected = !linkedPads(el).empty();
        gst_element_set_locked_state(el, connected ? FALSE : TRUE);
        e.filter->onRun();
    }
    fileDone_->store(false);
    GstStateChangeReturn r = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    if (r == GST_STATE_CHANGE_FAILURE) {
        // GStreamer's own message says what went wrong (a file that cannot be opened ...).
        std::string text;
        BusPtr bus = BusPtr::adopt(gst_element_get_bus(pipeline_.get()));
        while (GstMessage* raw = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
            MessagePtr m = MessagePtr::adopt(raw);
            if (text.empty()) text = errorText(m.get(), nullptr, nullptr);
        }
        // A writer that could not open its file would retry at every later state change:
        // it is taken out of them until the graph is cleared.
        if (fileWriter_) {
            gst_element_set_locked_state(fileWriter_.get(), TRUE);
            gst_element_set_state(fileWriter_.get(), GST_STATE_NULL);
        }
        gst_element_set_state(pipeline_.get(), GST_STATE_READY);
        for (auto& e : filters_) e.filter->onStop();
        if (!text.empty()) setLastErrorDetail(VFW_E_RUNTIME_ERROR, text);
        return VFW_E_RUNTIME_ERROR;
    }
    running_ = true;
    runSinceUs_ = g_get_monotonic_time();
    return S_OK;
}

bool FilterGraphManager::finishFile() {
    if (!fileWriter_ || recordingHeads_.empty()) return true;
    for (auto& head : recordingHeads_) gst_pad_send_event(head.get(), gst_event_new_eos());
    QElapsedTimer t;
    t.start();
    while (!fileDone_->load() && t.elapsed() < kFinishTimeoutMs) QThread::usleep(500);
    return fileDone_->load();
}

HRESULT FilterGraphManager::Stop() {
    HRESULT hr = S_OK;
    if (running_ && fileWriter_) {
        if (!finishFile()) {
            setLastErrorDetail(VFW_E_TIMEOUT, "The recording could not be finished in time; the file may lack its index.");
            hr = S_FALSE;  // the graph still stops; the file is as complete as it got
        }
    }
    GstStateChangeReturn r = gst_element_set_state(pipeline_.get(), GST_STATE_READY);
    // Filters that stayed idle are stopped too (they are READY already).
    for (auto& e : filters_) e.filter->onStop();
    running_ = false;
    if (r == GST_STATE_CHANGE_FAILURE) return E_FAIL;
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
    fileWriter_ = ElementPtr::ref(writer);
    fileDone_ = std::make_shared<std::atomic<bool>>(false);
    PadPtr sink = PadPtr::adopt(gst_element_get_static_pad(writer, "sink"));
    // The writer's end of stream means the multiplexer wrote its index and headers.
    auto* flag = new std::shared_ptr<std::atomic<bool>>(fileDone_);
    writerProbe_ = gst_pad_add_probe(
        sink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer user) -> GstPadProbeReturn {
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS)
                (*static_cast<std::shared_ptr<std::atomic<bool>>*>(user))->store(true);
            return GST_PAD_PROBE_OK;
        },
        flag, [](gpointer user) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(user); });
}

void FilterGraphManager::forgetRecording() {
    if (fileWriter_ && writerProbe_) {
        PadPtr sink = PadPtr::adopt(gst_element_get_static_pad(fileWriter_.get(), "sink"));
        if (sink) gst_pad_remove_probe(sink.get(), writerProbe_);
    }
    writerProbe_ = 0;
    fileWriter_.reset();
    recordingHeads_.clear();
}

void FilterGraphManager::setEventHandler(std::function<void(const GraphEvent&)> handler) {
    eventHandler_ = std::move(handler);
}

void FilterGraphManager::handleMessage(GstMessage* msg) {
    GraphEvent ev{GraphEvent::Error, {}, {}, {}, false, false};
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
        ev.fromFileWriter = fileWriter_ && (GST_MESSAGE_SRC(msg) == GST_OBJECT(fileWriter_.get()));
    }
    if (eventHandler_) eventHandler_(ev);
}

std::string FilterGraphManager::dot() const {
    GCharPtr d(gst_debug_bin_to_dot_data(GST_BIN(pipeline_.get()), GST_DEBUG_GRAPH_SHOW_ALL));
    return d ? d.get() : "";
}

}  // namespace media
