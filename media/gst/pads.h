#pragma once
// The pads of an element that are linked now.

#include "gst/ptr.h"

#include <vector>

namespace media {

inline std::vector<PadPtr> linkedPads(GstElement* element) {
    std::vector<PadPtr> linked;
    GstIterator* it = gst_element_iterate_pads(element);
    GValue v = G_VALUE_INIT;
    while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
        GstPad* pad = GST_PAD(g_value_get_object(&v));
        if (gst_pad_is_linked(pad)) linked.push_back(PadPtr::ref(pad));
        g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
    return linked;
}

}  // namespace media
