#pragma once
// A probe on a pad that owns its callback. PadProbe removes the probe when it goes; the pad
// frees the callback once no streaming thread runs it any more (GStreamer defers that past a
// call under way). addPadProbe leaves a probe on for the pad's whole life.

#include "gst/ptr.h"

#include <functional>

namespace media {

// Called on the streaming thread that carries the data; must not block it.
using PadProbeCallback = std::function<GstPadProbeReturn(GstPad* pad, GstPadProbeInfo* info)>;

// Adds a probe that stays while the pad lives; its id, 0 when none was added.
gulong addPadProbe(GstPad* pad, GstPadProbeType type, PadProbeCallback callback);

class PadProbe {
public:
    PadProbe() = default;
    PadProbe(GstPad* pad, GstPadProbeType type, PadProbeCallback callback);
    PadProbe(PadProbe&& o) noexcept;
    PadProbe& operator=(PadProbe o) noexcept;
    ~PadProbe() { remove(); }

    void remove();
    explicit operator bool() const { return id_ != 0; }

private:
    PadPtr pad_;
    gulong id_ = 0;
};

}  // namespace media
