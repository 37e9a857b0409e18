#pragma once
// IBaseFilter and IPin: a filter is a GStreamer bin with pins; an output pin is a source pad
// of the bin, an input line of an audio device is a pin without a pad.

#include "com/guid.h"
#include "graph/compressor_settings.h"
#include "graph/interfaces.h"
#include "gst/pads.h"

#include <memory>
#include <string>
#include <vector>

namespace media {

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

class IBaseFilter;
class IPin;
using FilterPtr = std::shared_ptr<IBaseFilter>;
using PinPtr = std::shared_ptr<IPin>;

struct PIN_INFO {
    IBaseFilter* pFilter = nullptr;
    PIN_DIRECTION dir = PINDIR_INPUT;
    char16_t achName[128] = {};
};

// What a filter is for; the capture graph builder decides what to insert from it.
enum class FilterRole { Source, Renderer, VideoEncoder, AudioEncoder, Multiplexer, FileWriter, Intermediate };

class IPin {
public:
    // `pad`: the filter bin's pad for this pin (a ghost pad), null for a pin without media
    // (an input line). `category`: PIN_CATEGORY_CAPTURE, PIN_CATEGORY_PREVIEW or GUID_NULL.
    IPin(IBaseFilter* owner, PIN_DIRECTION dir, std::string name, GUID category, PadPtr pad);
    virtual ~IPin() = default;

    PIN_INFO QueryPinInfo() const;
    PIN_DIRECTION direction() const { return dir_; }
    const std::string& name() const { return name_; }  // UTF-8
    const GUID& category() const { return category_; }
    IBaseFilter* owner() const { return owner_; }
    GstPad* pad() const { return pad_.get(); }

    // The media types the pin offers, in order. S_FALSE and none for a pin without media.
    virtual HRESULT EnumMediaTypes(std::vector<AM_MEDIA_TYPE>& out);
    bool isConnected() const;
    HRESULT Disconnect();

    // Interfaces the pin offers; null when it has none of that kind.
    std::shared_ptr<IAMStreamConfig> streamConfig;
    std::shared_ptr<IAMAudioInputMixer> inputMixer;

private:
    IBaseFilter* owner_;
    PIN_DIRECTION dir_;
    std::string name_;
    GUID category_;
    PadPtr pad_;
};

class IBaseFilter : public std::enable_shared_from_this<IBaseFilter> {
public:
    // `bin`: the filter's element (sunk by the caller); its pads are the pins' pads.
    IBaseFilter(ElementPtr bin, FilterRole role, std::string kind);
    virtual ~IBaseFilter();
    IBaseFilter(const IBaseFilter&) = delete;
    IBaseFilter& operator=(const IBaseFilter&) = delete;

    GstElement* element() const { return bin_.get(); }
    FilterRole role() const { return role_; }
    const std::string& kind() const { return kind_; }  // for diagnostics: "videotestsrc camera", "jpegenc" ...

    const std::vector<PinPtr>& EnumPins() const { return pins_; }
    void addPin(PinPtr pin) { pins_.push_back(std::move(pin)); }

    // Called by the graph just before it starts streaming and after it stopped.
    virtual void onRun() {}
    virtual void onStop() {}
    // Why the device behind a source filter can no longer stream (it went away); empty while
    // it can.
    virtual std::string lostText() const { return {}; }

    // Interfaces the filter offers; null when it has none of that kind.
    std::shared_ptr<IAMVfwCompressDialogs> compressDialogs;
    std::shared_ptr<IAMTVTuner> tvTuner;
    std::shared_ptr<CompressorSettings> settings;  // a compressor's settings by name

private:
    ElementPtr bin_;
    FilterRole role_;
    std::string kind_;
    std::vector<PinPtr> pins_;
};

// Interface requests.
template <typename T> std::shared_ptr<T> queryInterface(const PinPtr& pin);
template <> inline std::shared_ptr<IAMStreamConfig> queryInterface(const PinPtr& pin) { return pin ? pin->streamConfig : nullptr; }
template <> inline std::shared_ptr<IAMAudioInputMixer> queryInterface(const PinPtr& pin) { return pin ? pin->inputMixer : nullptr; }
template <typename T> std::shared_ptr<T> queryInterface(const FilterPtr& f);
template <> inline std::shared_ptr<IAMVfwCompressDialogs> queryInterface(const FilterPtr& f) { return f ? f->compressDialogs : nullptr; }
template <> inline std::shared_ptr<IAMTVTuner> queryInterface(const FilterPtr& f) { return f ? f->tvTuner : nullptr; }

// Adds a ghost pad on `bin` for `target` and returns it.
PadPtr ghostPad(GstElement* bin, const char* name, GstPad* target);

std::u16string toUtf16(const std::string& utf8);
std::string toUtf8(const char16_t* s, size_t maxLen);

}  // namespace media
