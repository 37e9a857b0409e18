#include "graph/pipewire_restart_gap.h"

#include <cstring>
#include <thread>

namespace media {

bool holdsPipeWireSource(GstElement* element) {
    auto isPipeWire = [](GstElement* e) {
        GstElementFactory* f = gst_element_get_factory(e);
        return f && std::strcmp(GST_OBJECT_NAME(f), "pipewiresrc") == 0;
    };
    if (!element) return false;
    if (isPipeWire(element)) return true;
    if (!GST_IS_BIN(element)) return false;
    bool found = false;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(element));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        found = isPipeWire(GST_ELEMENT(g_value_get_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

void letPipeWireSettle(GstElement* removedSource) {
    if (holdsPipeWireSource(removedSource)) std::this_thread::sleep_for(kPipeWireRestartGap);
}

}  // namespace media
