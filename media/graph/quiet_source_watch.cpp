/*
 * Notices a source that stays connected but delivers nothing. watch() puts a probe on the capture
 * pad, and the probe stamps a time and a count on the streaming thread. start() resets both and
 * starts the timer only if a source is already there, so watch() comes first; check() then
 * compares the stamps. stop() drops the sources, so another round needs new watch() calls.
 */
#include "graph/quiet_source_watch.h"

#include <utility>

namespace media {

QuietSourceWatch::QuietSourceWatch() {
    timer_.setInterval(kCheckMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { check(); });
}

QuietSourceWatch::~QuietSourceWatch() { stop(); }

void QuietSourceWatch::watch(const FilterPtr& source, const std::string& name) {
    if (!source) return;
    // The capture pin: what the recording takes from the device.
    GstPad* pad = nullptr;
    for (const auto& pin : source->EnumPins())
        if (pin->direction() == PINDIR_OUTPUT && pin->category() == PIN_CATEGORY_CAPTURE && pin->pad()) {
            pad = pin->pad();
            break;
        }
    // A source without a capture pad adds no entry, so the index for delivered() counts only the
    // accepted ones.
    if (!pad) return;
    Source s{name, std::make_shared<std::atomic<std::int64_t>>(g_get_monotonic_time()),
             std::make_shared<std::atomic<std::uint64_t>>(0), {}};
    // The probe holds its own shared pointers, so the values stay put when the Source moves into
    // or within the vector.
    s.probe = PadProbe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                       [last = s.lastUs, count = s.buffers](GstPad*, GstPadProbeInfo*) {
                           last->store(g_get_monotonic_time());
                           count->fetch_add(1);
                           return GST_PAD_PROBE_OK;
                       });
    sources_.push_back(std::move(s));
}

void QuietSourceWatch::start(std::function<void(const std::string&)> onQuiet) {
    onQuiet_ = std::move(onQuiet);
    const std::int64_t now = g_get_monotonic_time();
    for (auto& s : sources_) {
        s.lastUs->store(now);
        s.buffers->store(0);
    }
    if (!sources_.empty()) timer_.start();
}

void QuietSourceWatch::stop() {
    timer_.stop();
    onQuiet_ = nullptr;
    sources_.clear();  // the probes go with them
}

bool QuietSourceWatch::delivered(size_t i) const { return i < sources_.size() && sources_[i].buffers->load() > 0; }

void QuietSourceWatch::check() {
    const std::int64_t now = g_get_monotonic_time();
    for (const auto& s : sources_) {
        // The clock is in microseconds: 3000 ms become 3000000, so a last buffer at 10000000
        // counts as quiet from 13000000.
        if (now - s.lastUs->load() < std::int64_t(kQuietMs) * 1000) continue;
        timer_.stop();
        // Once: whoever hears it ends the recording, which stops this watch.
        auto onQuiet = std::exchange(onQuiet_, nullptr);
        const std::string name = s.name;  // the handler may stop the watch
        if (onQuiet) onQuiet(name);
        // The handler may have emptied sources_, so the loop must not go on.
        return;
    }
}

}  // namespace media
