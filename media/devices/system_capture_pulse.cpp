/*
 * Asks the PulseAudio server about a source, or switches its port, with calls that block the
 * calling thread for a bounded time. Each query opens a connection of its own, turns its main loop
 * until the reply arrives and closes it on return, so no connection is shared between calls.
 * Callbacks run inside that loop on the same thread and write into the caller's locals, which
 * therefore need no lock. The port mixer at the end keeps just two names and goes through the same
 * queries on each call.
 */
#include "devices/system_capture_pulse.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>

namespace media::pulse {
namespace {

using Clock = std::chrono::steady_clock;

struct MainloopDeleter {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextDeleter {
    void operator()(pa_context* c) const {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct OperationDeleter {
    void operator()(pa_operation* o) const {
        // Cancelling keeps a late reply from calling back into a result that lived on a stack
        // frame already left.
        if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) pa_operation_cancel(o);
        pa_operation_unref(o);
    }
};

// One connection to the default server, driven by its own main loop on the calling thread
// and never for longer than the deadline.
class Session {
public:
    // The deadline is fixed here, so connecting and the request after it share one budget: with
    // 1000 ms, a connect that takes 300 leaves 700 for the reply.
    explicit Session(int timeoutMs) : deadline_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    bool connect() {
        loop_.reset(pa_mainloop_new());
        if (!loop_) return false;
        context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "Vizora"));
        if (!context_) return false;
        // Without a running server this fails instead of launching one.
        if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        while (true) {
            pa_context_state_t s = pa_context_get_state(context_.get());
            if (s == PA_CONTEXT_READY) return true;
            // A failed or terminated context cannot become ready, so waiting on would just use up
            // the deadline.
            if (!PA_CONTEXT_IS_GOOD(s) || !iterate()) return false;
        }
    }

    pa_context* context() const { return context_.get(); }

    // Runs the loop until the operation is done; false on timeout.
    bool wait(pa_operation* raw) {
        if (!raw) return false;
        std::unique_ptr<pa_operation, OperationDeleter> op(raw);
        while (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING)
            if (!iterate()) return false;
        // A cancelled operation also stops running, but without an answer, so it counts as
        // failure.
        return pa_operation_get_state(op.get()) == PA_OPERATION_DONE;
    }

private:
    // One turn of the loop: prepare takes the remaining microseconds as the longest sleep for
    // poll. They must fit an int, which holds about 2147 seconds.
    bool iterate() {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return false;
        if (pa_mainloop_prepare(loop_.get(), int(left)) < 0) return false;
        if (pa_mainloop_poll(loop_.get()) < 0) return false;
        return pa_mainloop_dispatch(loop_.get()) >= 0;
    }

    Clock::time_point deadline_;
    // The context goes before its loop.
    std::unique_ptr<pa_mainloop, MainloopDeleter> loop_;
    std::unique_ptr<pa_context, ContextDeleter> context_;
};

// S24LE packs a sample into 3 bytes, while S24_32LE keeps its 24 bits in 4; mixing them up would
// misread the stream.
const char* gstFormatOf(pa_sample_format_t f) {
    switch (f) {
    case PA_SAMPLE_U8: return "U8";
    case PA_SAMPLE_S16LE: return "S16LE";
    case PA_SAMPLE_S16BE: return "S16BE";
    case PA_SAMPLE_FLOAT32LE: return "F32LE";
    case PA_SAMPLE_FLOAT32BE: return "F32BE";
    case PA_SAMPLE_S32LE: return "S32LE";
    case PA_SAMPLE_S32BE: return "S32BE";
    case PA_SAMPLE_S24LE: return "S24LE";
    case PA_SAMPLE_S24BE: return "S24BE";
    case PA_SAMPLE_S24_32LE: return "S24_32LE";
    case PA_SAMPLE_S24_32BE: return "S24_32BE";
    default: return "";
    }
}

}  // namespace

std::optional<SourceInfo> querySource(const std::string& name, int timeoutMs) {
    Session session(timeoutMs);
    if (!session.connect()) return std::nullopt;
    struct Result {
        bool found = false;
        SourceInfo info;
    } result;
    auto callback = [](pa_context*, const pa_source_info* i, int eol, void* user) {
        auto* r = static_cast<Result*>(user);
        // The list ends with a call that has no source, eol being positive at the end and negative
        // on an error; for an unknown name it is the only call, and found stays false.
        if (eol || !i) return;
        r->found = true;
        for (uint32_t k = 0; k < i->n_ports; ++k)
            r->info.ports.push_back({i->ports[k]->name, i->ports[k]->description ? i->ports[k]->description : i->ports[k]->name});
        if (i->active_port) r->info.activePort = i->active_port->name;
        r->info.sampleFormat = gstFormatOf(i->sample_spec.format);
        r->info.rate = int(i->sample_spec.rate);
        r->info.channels = int(i->sample_spec.channels);
        // A sink's monitor carries that sink's index; a real input has the invalid index.
        r->info.monitor = i->monitor_of_sink != PA_INVALID_INDEX;
    };
    // Done means only that the server replied, even for an unknown name, so found is checked too.
    if (!session.wait(pa_context_get_source_info_by_name(session.context(), name.c_str(), callback, &result)) || !result.found)
        return std::nullopt;
    return result.info;
}

bool setActivePort(const std::string& source, const std::string& port, int timeoutMs) {
    Session session(timeoutMs);
    if (!session.connect()) return false;
    int ok = 0;
    auto callback = [](pa_context*, int success, void* user) { *static_cast<int*>(user) = success; };
    // The operation finishes even when the server refuses the port; the verdict is in ok.
    return session.wait(pa_context_set_source_port_by_name(session.context(), source.c_str(), port.c_str(), callback, &ok)) && ok;
}

bool serverReachable(int timeoutMs) {
    Session session(timeoutMs);
    return session.connect();
}

namespace {

// An input line of a sound server's source: one of its ports; the active port is enabled.
class PortMixer : public IAMAudioInputMixer {
public:
    PortMixer(std::string source, std::string port) : source_(std::move(source)), port_(std::move(port)) {}
    HRESULT get_Enable(bool* enabled) override {
        if (!enabled) return E_POINTER;
        auto info = querySource(source_);
        // No server and no such source both end here, leaving the caller's value untouched.
        if (!info) return E_FAIL;
        *enabled = info->activePort == port_;
        return S_OK;
    }
    HRESULT put_Enable(bool enable) override {
        if (!enable) return S_FALSE;  // a port is left only by making another one active
        return setActivePort(source_, port_) ? S_OK : E_FAIL;
    }

private:
    std::string source_, port_;
};

}  // namespace

// Nothing is contacted here, so a wrong name shows only when the mixer is used.
std::shared_ptr<IAMAudioInputMixer> portMixer(const std::string& source, const std::string& port) {
    return std::make_shared<PortMixer>(source, port);
}

}  // namespace media::pulse
