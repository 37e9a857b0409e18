/*
 * Carries a codec's settings from one element to later ones of the same factory, through a
 * process-wide store guarded by one mutex. offeredProperties picks the properties;
 * rememberEncoderSettings reads their values off an element into the store, and
 * applyEncoderSettings writes them onto another. The configuration dialog runs the installed
 * presenter on its encoder and, once accepted, remembers what the element then holds.
 */
#include "devices/encoder_settings.h"

#include "gst/value.h"

#include <gst/audio/gstaudioencoder.h>
#include <gst/video/gstvideoencoder.h>

#include <map>
#include <mutex>
#include <utility>

namespace media {
namespace {

// Property name and value, in the order the class declares the properties.
using FactorySettings = std::vector<std::pair<std::string, OwnedValue>>;

struct Store {
    std::mutex mutex;
    std::map<std::string, FactorySettings> byFactory;
    CompressDialogPresenter presenter;
};

Store& store() {
    static Store s;
    return s;
}

// Properties of these classes are the framework's, not the codec's.
bool declaredByFramework(GType owner) {
    // Compares the declaring type exactly, without following inheritance: a property declared by a
    // class derived from GstVideoEncoder counts as the codec's, one declared by GstVideoEncoder
    // itself does not.
    return owner == G_TYPE_OBJECT || owner == GST_TYPE_OBJECT || owner == GST_TYPE_ELEMENT || owner == GST_TYPE_BIN ||
           owner == GST_TYPE_VIDEO_ENCODER || owner == GST_TYPE_AUDIO_ENCODER;
}

bool plainValueType(GType t) {
    // The fundamental type is tested, so an enum or flags type that a plugin registers counts as
    // G_TYPE_ENUM or G_TYPE_FLAGS; boxed and object types fall to the default.
    switch (G_TYPE_FUNDAMENTAL(t)) {
    case G_TYPE_BOOLEAN:
    case G_TYPE_INT:
    case G_TYPE_UINT:
    case G_TYPE_LONG:
    case G_TYPE_ULONG:
    case G_TYPE_INT64:
    case G_TYPE_UINT64:
    case G_TYPE_FLOAT:
    case G_TYPE_DOUBLE:
    case G_TYPE_STRING:
    case G_TYPE_ENUM:
    case G_TYPE_FLAGS:
        return true;
    default:
        return false;
    }
}

class CompressDialogs : public IAMVfwCompressDialogs {
public:
    CompressDialogs(GstElement* encoder, std::string longName) : encoder_(ElementPtr::ref(encoder)), longName_(std::move(longName)) {}

    HRESULT ShowDialog(int dialog, WindowHandle owner) override {
        switch (dialog) {
        case VfwCompressDialog_QueryConfig:
            return offeredProperties(encoder_.get()).empty() ? S_FALSE : S_OK;
        case VfwCompressDialog_Config:
            return config(owner);
        case VfwCompressDialog_QueryAbout:
            return S_FALSE;
        default:
            return E_NOTIMPL;
        }
    }

private:
    HRESULT config(WindowHandle owner) {
        CompressDialogPresenter presenter;
        {
            // The presenter is copied and the lock released before the dialog opens:
            // rememberEncoderSettings below takes the same non-recursive mutex, and other threads
            // need not wait for the user.
            std::lock_guard lock(store().mutex);
            presenter = store().presenter;
        }
        if (!presenter || offeredProperties(encoder_.get()).empty()) return E_FAIL;
        if (!presenter(encoder_.get(), longName_, owner)) return S_FALSE;
        rememberEncoderSettings(encoder_.get());
        return S_OK;
    }

    ElementPtr encoder_;
    std::string longName_;
};

}  // namespace

std::vector<GParamSpec*> offeredProperties(GstElement* encoder) {
    std::vector<GParamSpec*> out;
    if (!encoder) return out;
    guint n = 0;
    GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(encoder), &n);
    constexpr GParamFlags needed = GParamFlags(G_PARAM_READABLE | G_PARAM_WRITABLE);
    for (guint i = 0; i < n; ++i) {
        GParamSpec* p = specs[i];
        // Remembering needs reading and applying needs writing, so both bits must be set: a
        // read-only property yields G_PARAM_READABLE alone, which differs from needed, and is
        // skipped.
        if ((p->flags & needed) != needed) continue;
        if (p->flags & (G_PARAM_CONSTRUCT_ONLY | G_PARAM_DEPRECATED)) continue;
        if (declaredByFramework(p->owner_type) || !plainValueType(p->value_type)) continue;
        out.push_back(p);
    }
    // Only the array is the caller's to free; the specs it pointed to belong to the class.
    g_free(specs);
    return out;
}

std::string factoryNameOf(GstElement* element) {
    GstElementFactory* f = element ? gst_element_get_factory(element) : nullptr;
    return f ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)) : std::string();
}

void rememberEncoderSettings(GstElement* encoder) {
    std::string factory = factoryNameOf(encoder);
    if (factory.empty()) return;
    FactorySettings values;
    for (GParamSpec* p : offeredProperties(encoder)) {
        values.emplace_back(p->name, OwnedValue::ofProperty(G_OBJECT(encoder), p));
    }
    std::lock_guard lock(store().mutex);
    store().byFactory.insert_or_assign(factory, std::move(values));
}

void applyEncoderSettings(GstElement* encoder) {
    std::string factory = factoryNameOf(encoder);
    std::lock_guard lock(store().mutex);
    // An element without a factory gives an empty name, which rememberEncoderSettings never
    // stores, so nothing is found.
    auto it = store().byFactory.find(factory);
    if (it == store().byFactory.end()) return;
    for (const auto& [name, value] : it->second) g_object_set_property(G_OBJECT(encoder), name.c_str(), value.get());
}

void forgetEncoderSettings() {
    std::lock_guard lock(store().mutex);
    // The presenter stays installed, and elements already configured keep their values.
    store().byFactory.clear();
}

void setCompressDialogPresenter(CompressDialogPresenter presenter) {
    std::lock_guard lock(store().mutex);
    store().presenter = std::move(presenter);
}

std::shared_ptr<IAMVfwCompressDialogs> makeCompressDialogs(GstElement* encoder, const std::string& longName) {
    return std::make_shared<CompressDialogs>(encoder, longName);
}

}  // namespace media
