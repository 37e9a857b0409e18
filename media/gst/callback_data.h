#pragma once
// User data handed to a GStreamer or GLib call together with its destroy notify: the callee
// owns the copy and frees it when it no longer calls back (a probe removed, a pad gone, an
// asynchronous call done).

#include <gst/gst.h>

#include <functional>
#include <utility>

namespace media {

template <typename T>
struct CallbackData {
    static gpointer make(T value) { return new T(std::move(value)); }
    static T& of(gpointer data) { return *static_cast<T*>(data); }
    static void destroy(gpointer data) { delete static_cast<T*>(data); }
};

// Runs `call` on GStreamer's thread pool (gst_element_call_async); this thread does not wait.
inline void callAsync(GstElement* element, std::function<void(GstElement*)> call) {
    using Data = CallbackData<std::function<void(GstElement*)>>;
    gst_element_call_async(
        element, [](GstElement* e, gpointer data) { Data::of(data)(e); }, Data::make(std::move(call)), Data::destroy);
}

}  // namespace media
