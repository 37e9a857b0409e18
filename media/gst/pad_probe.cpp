#include "gst/pad_probe.h"

#include "gst/callback_data.h"

#include <utility>

namespace media {

gulong addPadProbe(GstPad* pad, GstPadProbeType type, PadProbeCallback callback) {
    if (!pad) return 0;
    using Data = CallbackData<PadProbeCallback>;
    return gst_pad_add_probe(
        pad, type, [](GstPad* p, GstPadProbeInfo* info, gpointer data) { return Data::of(data)(p, info); },
        Data::make(std::move(callback)), Data::destroy);
}

PadProbe::PadProbe(GstPad* pad, GstPadProbeType type, PadProbeCallback callback)
    : pad_(PadPtr::ref(pad)), id_(addPadProbe(pad, type, std::move(callback))) {}

PadProbe::PadProbe(PadProbe&& o) noexcept : pad_(std::move(o.pad_)), id_(std::exchange(o.id_, 0)) {}

PadProbe& PadProbe::operator=(PadProbe o) noexcept {
    std::swap(pad_, o.pad_);
    std::swap(id_, o.id_);
    return *this;
}

void PadProbe::remove() {
    if (gulong id = std::exchange(id_, 0)) gst_pad_remove_probe(pad_.get(), id);
    pad_.reset();
}

}  // namespace media
