#include "graph/filter.h"

#include <algorithm>

namespace media {

IPin::IPin(IBaseFilter* owner, PIN_DIRECTION dir, std::string name, GUID category, PadPtr pad)
    : owner_(owner), dir_(dir), name_(std::move(name)), category_(category), pad_(std::move(pad)) {}

PIN_INFO IPin::QueryPinInfo() const {
    PIN_INFO info;
    info.pFilter = owner_;
    info.dir = dir_;
    std::u16string wide = toUtf16(name_);
    size_t n = std::min(wide.size(), size_t(127));
    std::copy_n(wide.begin(), n, info.achName);
    info.achName[n] = 0;
    return info;
}

HRESULT IPin::EnumMediaTypes(std::vector<AM_MEDIA_TYPE>& out) {
    out.clear();
    return S_FALSE;
}

bool IPin::isConnected() const { return pad_ && gst_pad_is_linked(pad_.get()); }

HRESULT IPin::Disconnect() {
    if (!isConnected()) return S_FALSE;
    PadPtr peer = PadPtr::adopt(gst_pad_get_peer(pad_.get()));
    gboolean ok = GST_PAD_IS_SRC(pad_.get()) ? gst_pad_unlink(pad_.get(), peer.get()) : gst_pad_unlink(peer.get(), pad_.get());
    return ok ? S_OK : E_FAIL;
}

IBaseFilter::IBaseFilter(ElementPtr bin, FilterRole role, std::string kind)
    : bin_(std::move(bin)), role_(role), kind_(std::move(kind)) {}

IBaseFilter::~IBaseFilter() {
    pins_.clear();
    if (bin_ && !GST_OBJECT_PARENT(bin_.get())) gst_element_set_state(bin_.get(), GST_STATE_NULL);
}

PadPtr ghostPad(GstElement* bin, const char* name, GstPad* target) {
    GstPad* ghost = gst_ghost_pad_new(name, target);
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(bin, ghost);  // the bin takes the floating reference
    return PadPtr::ref(ghost);
}

std::u16string toUtf16(const std::string& utf8) {
    glong n = 0;
    gunichar2* w = g_utf8_to_utf16(utf8.c_str(), glong(utf8.size()), nullptr, &n, nullptr);
    if (!w) return {};
    std::u16string out(reinterpret_cast<const char16_t*>(w), size_t(n));
    g_free(w);
    return out;
}

std::string toUtf8(const char16_t* s, size_t maxLen) {
    size_t n = 0;
    while (n < maxLen && s[n]) ++n;
    gchar* u = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(s), glong(n), nullptr, nullptr, nullptr);
    if (!u) return {};
    std::string out(u);
    g_free(u);
    return out;
}

}  // namespace media
