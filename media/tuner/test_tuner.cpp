#include "tuner/test_tuner.h"

#include <algorithm>

namespace media {
namespace {

// Signal strengths as the tuner interface reports them.
constexpr long kNoSignal = 0;
constexpr long kSignalPresent = 1;

std::mutex& requestsMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& requests() {
    static std::vector<std::string> r;
    return r;
}

void record(std::string request) {
    std::lock_guard lock(requestsMutex());
    requests().push_back(std::move(request));
}

std::string args(std::initializer_list<long> values) {
    std::string out;
    for (long v : values) {
        if (!out.empty()) out += ',';
        out += std::to_string(v);
    }
    return out;
}

}  // namespace

std::vector<std::string> testTunerRequests() {
    std::lock_guard lock(requestsMutex());
    return requests();
}

void clearTestTunerRequests() {
    std::lock_guard lock(requestsMutex());
    requests().clear();
}

void TestTuner::WeakRefDeleter::operator()(GWeakRef* r) const {
    g_weak_ref_clear(r);
    delete r;
}

TestTuner::TestTuner(std::vector<long> stations, long initialChannel, std::string stationPattern)
    : stations_(std::move(stations)), stationPattern_(std::move(stationPattern)), channel_(initialChannel) {}

TestTuner::~TestTuner() = default;

bool TestTuner::onStation(long channel) const {
    return std::find(stations_.begin(), stations_.end(), channel) != stations_.end();
}

std::string TestTuner::currentPattern() const { return onStation(channel_) ? stationPattern_ : "snow"; }

void TestTuner::attachSource(GstElement* videotestsrc) {
    // Forget instances that are gone.
    std::erase_if(sources_, [](const auto& ref) {
        GstPtr<GstElement> e = GstPtr<GstElement>::adopt(static_cast<GstElement*>(g_weak_ref_get(ref.get())));
        return !e;
    });
    std::unique_ptr<GWeakRef, WeakRefDeleter> ref(new GWeakRef);
    g_weak_ref_init(ref.get(), videotestsrc);
    sources_.push_back(std::move(ref));
    gst_util_set_object_arg(G_OBJECT(videotestsrc), "pattern", currentPattern().c_str());
}

void TestTuner::showCurrent() {
    const std::string pattern = currentPattern();
    for (const auto& ref : sources_) {
        GstPtr<GstElement> e = GstPtr<GstElement>::adopt(static_cast<GstElement*>(g_weak_ref_get(ref.get())));
        if (e) gst_util_set_object_arg(G_OBJECT(e.get()), "pattern", pattern.c_str());
    }
}

HRESULT TestTuner::put_Channel(long channel, long videoSubChannel, long audioSubChannel) {
    record("put_Channel(" + args({channel, videoSubChannel, audioSubChannel}) + ")");
    if (channel < 1) return E_INVALIDARG;
    channel_ = channel;
    showCurrent();
    return S_OK;
}

HRESULT TestTuner::get_Channel(long* channel, long* videoSubChannel, long* audioSubChannel) {
    record("get_Channel()");
    if (channel) *channel = channel_;
    if (videoSubChannel) *videoSubChannel = 1;
    if (audioSubChannel) *audioSubChannel = 1;
    return S_OK;
}

HRESULT TestTuner::put_CountryCode(long code) {
    record("put_CountryCode(" + args({code}) + ")");
    if (code < 0) return E_INVALIDARG;
    countryCode_ = code;
    return S_OK;
}

HRESULT TestTuner::get_CountryCode(long* code) {
    record("get_CountryCode()");
    if (!code) return E_POINTER;
    *code = countryCode_;
    return S_OK;
}

HRESULT TestTuner::put_InputType(long index, TunerInputType type) {
    record("put_InputType(" + args({index, long(type)}) + ")");
    inputType_ = type;
    return S_OK;
}

HRESULT TestTuner::get_InputType(long index, TunerInputType* type) {
    record("get_InputType(" + args({index}) + ")");
    if (!type) return E_POINTER;
    *type = inputType_;
    return S_OK;
}

HRESULT TestTuner::AutoTune(long channel, long* foundSignal) {
    record("AutoTune(" + args({channel}) + ")");
    if (channel < 1) return E_INVALIDARG;
    channel_ = channel;
    showCurrent();
    if (foundSignal) *foundSignal = onStation(channel) ? 1 : 0;
    return S_OK;
}

HRESULT TestTuner::SignalPresent(long* strength) {
    record("SignalPresent()");
    if (!strength) return E_POINTER;
    *strength = onStation(channel_) ? kSignalPresent : kNoSignal;
    return S_OK;
}

}  // namespace media
