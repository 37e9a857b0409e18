#include "devices/system_capture_monitor.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace media {

// The elements to tell when their device goes away; read from the providers' threads.
struct StartedDeviceMonitor::Watchers {
    struct Watch {
        GstPtr<GstDevice> device;
        GWeakRef source;
        std::string text;
        std::shared_ptr<std::atomic<bool>> gone;
        bool servedByDaemon = false;
    };
    std::mutex mutex;
    std::map<int, Watch> watches;
    int next = 0;

    void removed(GstDevice* device) { removedWhere([&](const Watch& w) { return w.device.get() == device; }); }
    void daemonGone() { removedWhere([](const Watch& w) { return w.servedByDaemon; }); }

    template <typename Which>
    void removedWhere(Which which) {
        std::lock_guard lock(mutex);
        for (auto& [id, w] : watches) {
            if (!which(w)) continue;
            if (w.gone) w.gone->store(true);
            ElementPtr source = ElementPtr::adopt(GST_ELEMENT(g_weak_ref_get(&w.source)));
            if (!source) continue;
            // A filter that no connection reaches (a microphone beside a preview) loses nothing
            // that runs: its removal is said when a run would use it.
            GstObject* filter = GST_OBJECT_PARENT(source.get());
            if (filter && GST_IS_ELEMENT(filter) && gst_element_is_locked_state(GST_ELEMENT(filter))) continue;
            GError* err = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, w.text.c_str());
            gst_element_post_message(source.get(), gst_message_new_error(GST_OBJECT(source.get()), err, "the device provider removed the device"));
            g_error_free(err);
        }
    }
};

// Shared by the window's side and the worker, so either may be the last to let go of it.
struct StartedDeviceMonitor::State {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool started = false;
    GstPtr<GstDeviceMonitor> monitor;
    std::shared_ptr<Watchers> watchers = std::make_shared<Watchers>();
};

// A run of the PipeWire daemon that started after the monitor: a provider of its own, never
// stopped (stopping races with its thread), kept reachable until the process ends.
struct StartedDeviceMonitor::DaemonRun {
    std::mutex mutex;
    bool started = false;
    GstPtr<GstDeviceProvider> provider;
};

namespace {

// Runs on the providers' threads. Every message is dropped after a look: the lists are read
// when asked for, and nobody else reads the bus.
GstBusSyncReply onMonitorMessage(GstBus*, GstMessage* message, gpointer user) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_REMOVED) {
        GstDevice* raw = nullptr;
        gst_message_parse_device_removed(message, &raw);
        GstPtr<GstDevice> device = GstPtr<GstDevice>::adopt(raw);
        (*static_cast<std::shared_ptr<StartedDeviceMonitor::Watchers>*>(user))->removed(device.get());
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

}  // namespace

StartedDeviceMonitor::StartedDeviceMonitor() : state_(std::make_shared<State>()) {
    state_->monitor = GstPtr<GstDeviceMonitor>::adopt(gst_device_monitor_new());
    gst_device_monitor_add_filter(state_->monitor.get(), "Video/Source", nullptr);
    gst_device_monitor_add_filter(state_->monitor.get(), "Audio/Source", nullptr);
    BusPtr bus = BusPtr::adopt(gst_device_monitor_get_bus(state_->monitor.get()));
    gst_bus_set_sync_handler(bus.get(), onMonitorMessage, new std::shared_ptr<Watchers>(state_->watchers),
                             [](gpointer user) { delete static_cast<std::shared_ptr<Watchers>*>(user); });
    std::thread([state = state_] {
        const bool started = gst_device_monitor_start(state->monitor.get());
        std::lock_guard lock(state->mutex);
        state->started = started;
        state->done = true;
        state->finished.notify_all();
    }).detach();
}

StartedDeviceMonitor::~StartedDeviceMonitor() {
    // A started monitor is never stopped: stopping GStreamer's PipeWire provider (1.22) races
    // with its own thread and frees its state twice. Its providers are one per process and
    // stay started until the process ends; the state is kept where it stays reachable.
    // (Never destroyed, not even at exit: a started monitor must not be disposed.)
    static std::mutex mutex;
    static auto* kept = new std::vector<std::shared_ptr<State>>;
    std::lock_guard lock(mutex);
    kept->push_back(std::move(state_));
}

std::vector<GstPtr<GstDevice>> StartedDeviceMonitor::devices(int boundMs, std::string* error) {
    std::vector<GstPtr<GstDevice>> out;
    {
        std::unique_lock lock(state_->mutex);
        if (!waited_) {
            waited_ = true;
            state_->finished.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return state_->done; });
        }
        if (!state_->done) {
            if (error)
                *error = "Systémová zařízení se nepodařilo načíst: služba zařízení (PipeWire, PulseAudio, V4L2) neodpověděla do " +
                         std::to_string(boundMs / 1000) + " s. Zkontrolujte ji a spusťte program znovu.";
            return out;
        }
        if (!state_->started) return out;  // no provider could start: the machine has no devices
    }
    GList* list = gst_device_monitor_get_devices(state_->monitor.get());
    for (GList* l = list; l; l = l->next) out.push_back(GstPtr<GstDevice>::adopt(GST_DEVICE(l->data)));
    g_list_free(list);  // the references went to the handles above
    if (daemonChanged_) {
        // The monitor's own PipeWire provider stays with the daemon's first run and lists what
        // went with it; so may the PulseAudio provider for pipewire-pulse's sources (they carry
        // PipeWire's object serial). The daemon's devices now are the newest run's.
        std::erase_if(out, [](const GstPtr<GstDevice>& d) { return servedByDaemon(d.get()); });
        if (!daemonAway_ && run_) {
            std::lock_guard lock(run_->mutex);
            if (run_->started) {
                GList* own = gst_device_provider_get_devices(run_->provider.get());
                for (GList* l = own; l; l = l->next) out.push_back(GstPtr<GstDevice>::adopt(GST_DEVICE(l->data)));
                g_list_free(own);
            }
        }
    }
    if (error) error->clear();
    return out;
}

std::shared_ptr<void> StartedDeviceMonitor::reportRemoval(GstDevice* device, GstElement* source, const std::string& text,
                                                          std::shared_ptr<std::atomic<bool>> gone, bool servedByDaemon) {
    auto watchers = state_->watchers;
    int id;
    {
        std::lock_guard lock(watchers->mutex);
        id = watchers->next++;
        auto& w = watchers->watches[id];
        w.device = GstPtr<GstDevice>::ref(device);
        w.text = text;
        w.gone = std::move(gone);
        w.servedByDaemon = servedByDaemon;
        g_weak_ref_init(&w.source, source);
    }
    return std::shared_ptr<void>(nullptr, [watchers, id](void*) {
        std::lock_guard lock(watchers->mutex);
        auto it = watchers->watches.find(id);
        if (it == watchers->watches.end()) return;
        g_weak_ref_clear(&it->second.source);
        watchers->watches.erase(it);
    });
}

bool StartedDeviceMonitor::servedByDaemon(GstDevice* device) {
    const std::string type = G_OBJECT_TYPE_NAME(device);
    if (type == "GstPipeWireDevice") return true;
    if (type != "GstPulseDevice") return false;
    StructurePtr props(gst_device_get_properties(device));
    return props && gst_structure_get_string(props.get(), "object.serial");
}

bool StartedDeviceMonitor::daemonRead() const {
    if (!run_) return true;
    std::lock_guard lock(run_->mutex);
    return run_->started;
}

void StartedDeviceMonitor::daemonGone() {
    daemonChanged_ = true;
    daemonAway_ = true;
    state_->watchers->daemonGone();
}

void StartedDeviceMonitor::daemonBack(int fd) {
    daemonChanged_ = true;
    daemonAway_ = false;
    // A provider instance of PipeWire's own type, outside the factory's one shared instance
    // (which belongs to the monitor and to the daemon's first run).
    GstDeviceProviderFactory* factory = gst_device_provider_factory_find("pipewiredeviceprovider");
    if (!factory) return;
    GstPtr<GstDeviceProvider> shared = GstPtr<GstDeviceProvider>::adopt(gst_device_provider_factory_get(factory));
    gst_object_unref(factory);
    if (!shared) return;
    auto run = std::make_shared<DaemonRun>();
    run->provider = GstPtr<GstDeviceProvider>::sink(
        GST_DEVICE_PROVIDER(g_object_new(G_OBJECT_TYPE(shared.get()), "fd", fd, nullptr)));
    BusPtr bus = BusPtr::adopt(gst_device_provider_get_bus(run->provider.get()));
    gst_bus_set_sync_handler(bus.get(), onMonitorMessage, new std::shared_ptr<Watchers>(state_->watchers),
                             [](gpointer user) { delete static_cast<std::shared_ptr<Watchers>*>(user); });
    std::thread([run] {
        const bool started = gst_device_provider_start(run->provider.get());
        std::lock_guard lock(run->mutex);
        run->started = started;
    }).detach();
    // Earlier runs stay reachable: a started provider is never disposed.
    static std::mutex mutex;
    static auto* kept = new std::vector<std::shared_ptr<DaemonRun>>;
    std::lock_guard lock(mutex);
    kept->push_back(run);
    run_ = run;
}

}  // namespace media
