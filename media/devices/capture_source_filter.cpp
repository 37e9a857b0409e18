#include "devices/capture_source_filter.h"

#include "devices/arrival_stamps.h"

namespace media {

std::vector<AM_MEDIA_TYPE> captureMediaTypes(CaptureMedia media, GstCaps* caps) {
    return media == CaptureMedia::Video ? videoMediaTypesFromCaps(caps) : audioMediaTypesFromCaps(caps);
}

// The format the capsfilter holds; shared by the filter and its pins' stream configuration, so
// a stream configuration held longer than the filter stays safe to call.
struct CaptureSourceFilter::FormatState {
    GstElement* bin = nullptr;         // owned by the filter; cleared when it goes
    GstElement* capsfilter = nullptr;  // inside the bin
    std::function<bool(GstCaps*)> prepare;
    AM_MEDIA_TYPE current;

    bool streaming() const {
        if (!bin) return false;
        GstState state = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(bin, &state, &pending, 0);
        return state >= GST_STATE_PAUSED || pending >= GST_STATE_PAUSED;
    }

    HRESULT apply(const AM_MEDIA_TYPE& mt) {
        if (!bin || !mt.caps) return E_FAIL;
        if (streaming()) return VFW_E_NOT_STOPPED;
        if (prepare && !prepare(mt.caps.get())) return E_FAIL;
        g_object_set(capsfilter, "caps", mt.caps.get(), nullptr);
        current = mt;
        return S_OK;
    }
};

namespace {

class CaptureStreamConfig : public IAMStreamConfig {
public:
    explicit CaptureStreamConfig(std::shared_ptr<CaptureSourceFilter::FormatState> state) : state_(std::move(state)) {}
    HRESULT SetFormat(const AM_MEDIA_TYPE& mt) override { return state_->apply(mt); }
    HRESULT GetFormat(AM_MEDIA_TYPE& mt) override {
        if (!state_->current.caps) return E_FAIL;
        mt = state_->current;
        return S_OK;
    }

private:
    std::shared_ptr<CaptureSourceFilter::FormatState> state_;
};

class CaptureOutputPin : public IPin {
public:
    CaptureOutputPin(IBaseFilter* owner, const char* name, GUID category, PadPtr pad, std::vector<AM_MEDIA_TYPE> formats)
        : IPin(owner, PINDIR_OUTPUT, name, category, std::move(pad)), formats_(std::move(formats)) {}
    HRESULT EnumMediaTypes(std::vector<AM_MEDIA_TYPE>& out) override {
        out = formats_;
        return S_OK;
    }

private:
    std::vector<AM_MEDIA_TYPE> formats_;
};

bool addAndLink(GstBin* bin, GstElement* upstream, GstElement* e) {
    gst_bin_add(bin, e);
    return gst_element_link(upstream, e);
}

}  // namespace

CaptureSourceFilter::CaptureSourceFilter(ElementPtr bin, const std::string& kind)
    : IBaseFilter(std::move(bin), FilterRole::Source, kind), format_(std::make_shared<FormatState>()) {}

CaptureSourceFilter::~CaptureSourceFilter() {
    format_->bin = nullptr;
    format_->capsfilter = nullptr;
}

FilterPtr CaptureSourceFilter::create(CaptureSourceConfig config) {
    if (!config.bin || !GST_IS_BIN(config.bin.get()) || !config.output) return nullptr;
    std::shared_ptr<CaptureSourceFilter> filter(new CaptureSourceFilter(config.bin, config.kind));
    if (!filter->build(config)) return nullptr;
    filter->companion_ = std::move(config.companion);
    filter->source_ = GST_PAD_PARENT(config.output.get());
    filter->gone_ = std::move(config.gone);
    filter->goneText_ = std::move(config.goneText);
    // Opening the device: a missing or busy one fails here.
    if (gst_element_set_state(filter->element(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(filter->element(), GST_STATE_NULL);
        return nullptr;
    }
    return filter;
}

void CaptureSourceFilter::onRun() {
    if (!gone_ || !gone_->load() || !source_) return;
    // A filter that no connection reaches stays idle (locked): nothing is lost by its absence,
    // so nothing is reported; the picture alone records without a microphone that went away.
    if (gst_element_is_locked_state(element())) return;
    // A stream to a node that no longer exists crashes inside libpipewire: the device's
    // element stays out of the graph's state changes, and the run reports the loss again.
    gst_element_set_locked_state(source_, TRUE);
    gst_element_set_state(source_, GST_STATE_NULL);
    GError* err = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, goneText_.c_str());
    gst_element_post_message(source_, gst_message_new_error(GST_OBJECT(source_), err, "the device is gone"));
    g_error_free(err);
}

bool CaptureSourceFilter::build(CaptureSourceConfig& config) {
    GstBin* bin = GST_BIN(element());
    capsfilter_ = makeElement("capsfilter", "format");
    if (!capsfilter_) return false;
    gst_bin_add(bin, capsfilter_.get());  // the bin takes a reference of its own
    PadPtr sink = staticPad(capsfilter_.get(), "sink");
    if (gst_pad_link(config.output.get(), sink.get()) != GST_PAD_LINK_OK) return false;
    // The source's own stamps are replaced, not only filled in where they are missing:
    // pipewiresrc stamps its first buffer in another time base than the rest, and one such
    // stamp makes the rate conversion fill the gap with frames.
    if (config.stampOnArrival) stampOnArrival(config.output.get());

    format_->bin = element();
    format_->capsfilter = capsfilter_.get();
    format_->prepare = config.prepareFormat;

    auto formats = captureMediaTypes(config.media, config.caps.get());
    auto previewFormats = config.previewCaps ? captureMediaTypes(config.media, config.previewCaps.get()) : formats;

    bool wantPreview = false;
    for (auto k : config.pinOrder) wantPreview = wantPreview || k == CapturePinKind::Preview;

    // The pads of the two output pins: the capsfilter's output, or a tee's two branches.
    PadPtr capturePad, previewPad;
    PadPtr formatOut = staticPad(capsfilter_.get(), "src");
    if (!wantPreview) {
        capturePad = ghostPad(element(), "Capture", formatOut.get());
    } else {
        ElementPtr tee = makeElement("tee");
        ElementPtr q1 = makeElement("queue"), q2 = makeElement("queue");
        if (!tee || !q1 || !q2) return false;
        g_object_set(tee.get(), "allow-not-linked", TRUE, nullptr);
        if (!addAndLink(bin, capsfilter_.get(), tee.get())) return false;
        if (!addAndLink(bin, tee.get(), q1.get()) || !addAndLink(bin, tee.get(), q2.get())) return false;
        PadPtr out1 = staticPad(q1.get(), "src");
        PadPtr out2 = staticPad(q2.get(), "src");
        capturePad = ghostPad(element(), "Capture", out1.get());
        previewPad = ghostPad(element(), "Preview", out2.get());
    }
    auto streamConfig = std::make_shared<CaptureStreamConfig>(format_);
    for (auto kind : config.pinOrder) {
        switch (kind) {
        case CapturePinKind::Capture: {
            auto pin = std::make_shared<CaptureOutputPin>(this, "Capture", PIN_CATEGORY_CAPTURE, capturePad, formats);
            pin->streamConfig = streamConfig;
            addPin(pin);
            break;
        }
        case CapturePinKind::Preview: {
            auto pin = std::make_shared<CaptureOutputPin>(this, "Preview", PIN_CATEGORY_PREVIEW, previewPad, previewFormats);
            pin->streamConfig = streamConfig;
            addPin(pin);
            break;
        }
        case CapturePinKind::InputLines:
            for (const auto& line : config.inputLines) {
                auto pin = std::make_shared<IPin>(this, PINDIR_INPUT, line.name, GUID_NULL, nullptr);
                pin->inputMixer = line.mixer;
                addPin(pin);
            }
            break;
        }
    }
    tvTuner = config.tuner;

    // Until a format is chosen the device produces its first one.
    if (!formats.empty()) {
        if (Failed(format_->apply(formats.front()))) return false;
    } else if (config.caps) {
        g_object_set(capsfilter_.get(), "caps", config.caps.get(), nullptr);
    }
    return true;
}

}  // namespace media
