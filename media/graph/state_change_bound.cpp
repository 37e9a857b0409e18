#include "graph/state_change_bound.h"

#include "gst/ptr.h"

#include <gst/base/gstbasesrc.h>

#include <chrono>

namespace media {
namespace {

// Every source of the bin, nested bins included.
template <typename Call>
void forEachSource(GstElement* pipeline, Call call) {
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (GST_IS_BASE_SRC(element)) call(GST_BASE_SRC(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// A source waiting in its state change for its device gives up when it is unlocked, as a
// flush or a stop unlocks it; the others lose nothing that the failed start would have kept.
void unlockSources(GstElement* pipeline, bool unlock) {
    forEachSource(pipeline, [unlock](GstBaseSrc* source) {
        GstBaseSrcClass* klass = GST_BASE_SRC_GET_CLASS(source);
        if (unlock && klass->unlock) klass->unlock(source);
        if (!unlock && klass->unlock_stop) klass->unlock_stop(source);
    });
}

}  // namespace

StateChangeBound::StateChangeBound(GstElement* pipeline, int boundMs) {
    pipeline_ = ElementPtr::ref(pipeline);
    watchdog_ = std::thread([this, boundMs] {
        std::unique_lock lock(mutex_);
        if (done_.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return finished_; })) return;
        expired_.store(true);
        lock.unlock();
        unlockSources(pipeline_.get(), true);
    });
}

StateChangeBound::~StateChangeBound() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    watchdog_.join();
    // The state change has returned: the sources may wait again, as at any later start.
    if (expired_.load()) unlockSources(pipeline_.get(), false);
}

}  // namespace media
