#pragma once
// A GValue that owns its contents: unset when it goes, copied with its contents.

#include <glib-object.h>

#include <utility>

namespace media {

class OwnedValue {
public:
    OwnedValue() = default;  // holds no type until a callee initialises get()
    explicit OwnedValue(GType type) { g_value_init(&v_, type); }
    // A copy of `v` and its contents.
    static OwnedValue copyOf(const GValue& v) {
        OwnedValue o(G_VALUE_TYPE(&v));
        g_value_copy(&v, &o.v_);
        return o;
    }
    // The current value of the object's property `p`.
    static OwnedValue ofProperty(GObject* object, GParamSpec* p) {
        OwnedValue o(p->value_type);
        g_object_get_property(object, p->name, &o.v_);
        return o;
    }

    OwnedValue(const OwnedValue& o) {
        if (G_IS_VALUE(&o.v_)) {
            g_value_init(&v_, G_VALUE_TYPE(&o.v_));
            g_value_copy(&o.v_, &v_);
        }
    }
    // A GValue holds its contents by value or by pointer, never pointing into itself: its
    // bytes move with it.
    OwnedValue(OwnedValue&& o) noexcept : v_(std::exchange(o.v_, GValue(G_VALUE_INIT))) {}
    OwnedValue& operator=(OwnedValue o) noexcept {
        std::swap(v_, o.v_);
        return *this;
    }
    ~OwnedValue() {
        if (G_IS_VALUE(&v_)) g_value_unset(&v_);
    }

    GValue* get() { return &v_; }
    const GValue* get() const { return &v_; }

private:
    GValue v_ = G_VALUE_INIT;
};

}  // namespace media
