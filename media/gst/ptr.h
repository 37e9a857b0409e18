#pragma once
// Owning handles over GStreamer and GLib reference-counted objects.
//
// Every adoption states its ownership at the call site:
//   GstPtr<T>::adopt(p)  takes over a reference the caller already holds (transfer full);
//   GstPtr<T>::ref(p)    takes a new reference (transfer none);
//   GstPtr<T>::sink(p)   sinks a floating reference (a freshly made element).
// Copies take a reference, moves steal it.

#include <gst/gst.h>

#include <memory>
#include <utility>

namespace media {

template <typename T>
struct GstRefTraits {  // every GstObject subclass
    static void ref(T* p) { gst_object_ref(p); }
    static void unref(T* p) { gst_object_unref(p); }
    static void sink(T* p) { gst_object_ref_sink(p); }
};

#define VIZORA_MINI_OBJECT_TRAITS(Type)                                                   \
    template <>                                                                           \
    struct GstRefTraits<Type> {                                                           \
        static void ref(Type* p) { gst_mini_object_ref(GST_MINI_OBJECT_CAST(p)); }        \
        static void unref(Type* p) { gst_mini_object_unref(GST_MINI_OBJECT_CAST(p)); }    \
        static void sink(Type* p) { (void)p; }                                            \
    };
VIZORA_MINI_OBJECT_TRAITS(GstCaps)
VIZORA_MINI_OBJECT_TRAITS(GstMessage)
VIZORA_MINI_OBJECT_TRAITS(GstSample)
VIZORA_MINI_OBJECT_TRAITS(GstBuffer)
VIZORA_MINI_OBJECT_TRAITS(GstEvent)
VIZORA_MINI_OBJECT_TRAITS(GstQuery)
#undef VIZORA_MINI_OBJECT_TRAITS

template <typename T>
class GstPtr {
public:
    GstPtr() = default;
    GstPtr(std::nullptr_t) {}
    static GstPtr adopt(T* p) { return GstPtr(p); }
    static GstPtr ref(T* p) {
        if (p) GstRefTraits<T>::ref(p);
        return GstPtr(p);
    }
    static GstPtr sink(T* p) {
        if (p) GstRefTraits<T>::sink(p);
        return GstPtr(p);
    }

    GstPtr(const GstPtr& o) : p_(o.p_) {
        if (p_) GstRefTraits<T>::ref(p_);
    }
    GstPtr(GstPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GstPtr& operator=(GstPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GstPtr() { reset(); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) GstRefTraits<T>::unref(p);
    }
    // Hands the reference to a callee that takes ownership (transfer full).
    [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const GstPtr& o) const { return p_ == o.p_; }

private:
    explicit GstPtr(T* p) : p_(p) {}
    T* p_ = nullptr;
};

using ElementPtr = GstPtr<GstElement>;
using PadPtr = GstPtr<GstPad>;
using CapsPtr = GstPtr<GstCaps>;
using BusPtr = GstPtr<GstBus>;
using MessagePtr = GstPtr<GstMessage>;
using SamplePtr = GstPtr<GstSample>;

// Plain GLib allocations and boxed values.
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GstStructureDeleter {
    void operator()(GstStructure* s) const { gst_structure_free(s); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using StructurePtr = std::unique_ptr<GstStructure, GstStructureDeleter>;

// Makes an element from a factory; null when the factory is not installed.
inline ElementPtr makeElement(const char* factory, const char* name = nullptr) {
    return ElementPtr::sink(gst_element_factory_make(factory, name));
}

}  // namespace media
