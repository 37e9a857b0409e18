/*
 * Serves the two compressor categories from the encoders that passed their test recording, and
 * turns a moniker back into a new filter. The moniker's text is a category prefix and a factory
 * name, so enumerate() writes and bind() reads it with the same two constants. Both go through
 * runnableEncoders(), which waits for the test that the constructor starts. The filter, its
 * dialogs and its settings all work on one encoder element.
 */
#include "devices/encoder_provider.h"

#include "devices/encoder_catalogue.h"
#include "devices/encoder_setting_text.h"
#include "devices/encoder_settings.h"
#include "devices/encoder_verdict_cache.h"
#include "gst/pads.h"

namespace media {
namespace {

constexpr char kVideoPrefix[] = "enc:video:";
constexpr char kAudioPrefix[] = "enc:audio:";

class EncoderProvider : public DeviceProvider {
public:
    EncoderProvider() { startEncoderProbe(); }

    std::vector<DeviceEntry> enumerate(const GUID& category) override {
        std::vector<DeviceEntry> out;
        const char* prefix = nullptr;
        if (category == CLSID_VideoCompressorCategory) prefix = kVideoPrefix;
        else if (category == CLSID_AudioCompressorCategory) prefix = kAudioPrefix;
        else return out;
        // Compares addresses, not text: prefix was set from one of the two arrays just above.
        EncoderKind kind = prefix == kVideoPrefix ? EncoderKind::Video : EncoderKind::Audio;
        for (const auto& e : runnableEncoders(kind)) out.push_back({e.longName, monikerFromString(prefix + e.factory)});
        return out;
    }

    FilterPtr bind(const Moniker& moniker) override {
        std::string s = monikerToString(moniker);
        EncoderKind kind;
        std::string factory;
        // sizeof counts the closing zero, hence the - 1: "enc:video:" has 10 characters and sizeof
        // gives 11, so "enc:video:jpegenc" leaves "jpegenc".
        if (s.starts_with(kVideoPrefix)) kind = EncoderKind::Video, factory = s.substr(sizeof kVideoPrefix - 1);
        else if (s.starts_with(kAudioPrefix)) kind = EncoderKind::Audio, factory = s.substr(sizeof kAudioPrefix - 1);
        else return nullptr;
        for (const auto& e : runnableEncoders(kind))
            if (e.factory == factory) return makeFilter(e);
        return nullptr;  // not listed here: absent, or it failed its test
    }

    // Wider than what bind() accepts: a moniker with "enc:" and some other kind is owned here, yet
    // binds to null.
    bool owns(const Moniker& moniker) const override { return monikerToString(moniker).starts_with("enc:"); }

private:
    static FilterPtr makeFilter(const EncoderInfo& info) {
        ElementPtr encoder = makeElement(info.factory.c_str());
        if (!encoder) {
            // Listed, yet it cannot be made now (its plugin broke since the verdict was kept):
            // the next start tests every encoder again.
            forgetEncoderVerdicts(defaultEncoderVerdictPath());
            return nullptr;
        }
        applyRecordingDefaults(encoder.get());
        // Has to follow the defaults, so that a remembered choice for the same property wins over
        // them.
        applyEncoderSettings(encoder.get());  // what the user chose in the compressor's dialog
        ElementPtr bin = makeEncoderBin(encoder);
        if (!bin) return nullptr;
        FilterRole role = info.kind == EncoderKind::Video ? FilterRole::VideoEncoder : FilterRole::AudioEncoder;
        auto filter = std::make_shared<EncoderFilter>(std::move(bin), role, info.factory, encoder);
        filter->compressDialogs = makeCompressDialogs(encoder.get(), info.longName);
        filter->settings = makeCompressorSettings(encoder.get());
        return filter;
    }
};

}  // namespace

EncoderFilter::EncoderFilter(ElementPtr bin, FilterRole role, std::string factory, ElementPtr encoder)
    : IBaseFilter(std::move(bin), role, std::move(factory)), encoder_(std::move(encoder)) {
    // The bin parameter has already been handed to the base class, so the pads are looked up on
    // element().
    addPin(std::make_shared<IPin>(this, PINDIR_INPUT, "In", GUID_NULL, staticPad(element(), "sink")));
    addPin(std::make_shared<IPin>(this, PINDIR_OUTPUT, "Out", GUID_NULL, staticPad(element(), "src")));
}

std::unique_ptr<DeviceProvider> makeEncoderProvider() { return std::make_unique<EncoderProvider>(); }

}  // namespace media
