#pragma once
// Making and chaining elements.

#include "gst/pads.h"
#include "gst/ptr.h"

#include <cstring>
#include <vector>

namespace media {

// A capsfilter holding `caps` (in GStreamer's text form: "video/x-raw,format=I420"); null
// when the factory is missing.
inline ElementPtr capsFilter(const char* caps, const char* name = nullptr) {
    ElementPtr f = makeElement("capsfilter", name);
    if (f) gst_util_set_object_arg(G_OBJECT(f.get()), "caps", caps);
    return f;
}

// Links `from` to `to`. Elements with the usual "src" and "sink" pads are linked on them when
// their templates fit: the formats are settled when the stream starts, and asking both elements
// for every format they could take (as a link without pad names does) costs about half a
// millisecond a link for converters. Other elements (request or sometimes pads) are linked on
// whatever pads fit.
inline bool linkElements(GstElement* from, GstElement* to) {
    PadPtr src = PadPtr::adopt(gst_element_get_static_pad(from, "src"));
    PadPtr sink = PadPtr::adopt(gst_element_get_static_pad(to, "sink"));
    if (src && sink && !gst_pad_is_linked(src.get()) && !gst_pad_is_linked(sink.get()))
        return GST_PAD_LINK_SUCCESSFUL(gst_pad_link_full(src.get(), sink.get(), GST_PAD_LINK_CHECK_TEMPLATE_CAPS));
    return gst_element_link(from, to);
}

// Adds the elements to the bin and links them in order; false when an element is missing or
// a link fails (what was added stays in the bin, which goes with it).
inline bool addChain(GstBin* bin, const std::vector<ElementPtr>& chain) {
    for (const auto& e : chain) {
        if (!e) return false;
        gst_bin_add(bin, e.get());  // the bin takes a reference of its own
    }
    for (size_t i = 1; i < chain.size(); ++i)
        if (!linkElements(chain[i - 1].get(), chain[i].get())) return false;
    return true;
}

// Every element of `bin` (nested bins included) that `factory` made.
inline std::vector<ElementPtr> elementsMadeBy(GstElement* bin, const char* factory) {
    std::vector<ElementPtr> out;
    if (!bin || !GST_IS_BIN(bin)) return out;
    forEachItem(gst_bin_iterate_recurse(GST_BIN(bin)), [&](gpointer item) {
        auto* e = GST_ELEMENT(item);
        GstElementFactory* f = gst_element_get_factory(e);
        if (f && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)), factory) == 0) out.push_back(ElementPtr::ref(e));
    });
    return out;
}

}  // namespace media
