#pragma once
// Pads of an element, owned: its static pads by name, pads requested from a template, and the
// pads that are linked now.

#include "gst/ptr.h"

#include <vector>

namespace media {

// The element's always-present pad `name` ("sink", "src"); null when it has none.
inline PadPtr staticPad(GstElement* element, const char* name) {
    return element ? PadPtr::adopt(gst_element_get_static_pad(element, name)) : PadPtr();
}

// A new pad requested from the element's template `templateName` ("src_%u", "video_%u"); null
// when the element refuses. The element keeps the pad until gst_element_release_request_pad.
inline PadPtr requestPad(GstElement* element, const char* templateName) {
    return element ? PadPtr::adopt(gst_element_request_pad_simple(element, templateName)) : PadPtr();
}

// Calls f(item) for each item of the iterator, which it frees; stops where the iteration
// fails or was disturbed by a change of the collection.
template <typename F>
void forEachItem(GstIterator* it, F&& f) {
    GValue v = G_VALUE_INIT;
    while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
        f(g_value_get_object(&v));
        g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
}

inline std::vector<PadPtr> linkedPads(GstElement* element) {
    std::vector<PadPtr> linked;
    forEachItem(gst_element_iterate_pads(element), [&](gpointer item) {
        GstPad* pad = GST_PAD(item);
        if (gst_pad_is_linked(pad)) linked.push_back(PadPtr::ref(pad));
    });
    return linked;
}

}  // namespace media
