#pragma once
// Making and chaining elements.

#include "gst/ptr.h"

#include <vector>

namespace media {

// A capsfilter holding `caps` (in GStreamer's text form: "video/x-raw,format=I420"); null
// when the factory is missing.
inline ElementPtr capsFilter(const char* caps, const char* name = nullptr) {
    ElementPtr f = makeElement("capsfilter", name);
    if (f) gst_util_set_object_arg(G_OBJECT(f.get()), "caps", caps);
    return f;
}

// Adds the elements to the bin and links them in order; false when an element is missing or
// a link fails (what was added stays in the bin, which goes with it).
inline bool addChain(GstBin* bin, const std::vector<ElementPtr>& chain) {
    for (const auto& e : chain) {
        if (!e) return false;
        gst_bin_add(bin, e.get());  // the bin takes a reference of its own
    }
    for (size_t i = 1; i < chain.size(); ++i)
        if (!gst_element_link(chain[i - 1].get(), chain[i].get())) return false;
    return true;
}

}  // namespace media
