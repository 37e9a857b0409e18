#include "graph/pipewire_restart_gap.h"

#include "gst/elements.h"

#include <thread>

namespace media {

void letPipeWireSettle(GstElement* removedSource) {
    // A capture source is a bin around its device's element.
    if (!elementsMadeBy(removedSource, "pipewiresrc").empty()) std::this_thread::sleep_for(kPipeWireRestartGap);
}

}  // namespace media
