#pragma once
// The compressor categories: GStreamer encoders whose output the AVI multiplexer takes and
// that run on this machine.
//
// CLSID_VideoCompressorCategory lists the video and image encoders ("Codec/Encoder/Video",
// "Codec/Encoder/Image"), CLSID_AudioCompressorCategory the audio encoders, each by its
// factory's long name, ordered by rank (highest first) and then by name. A candidate is listed
// only after one short test recording through it into avimux succeeded; the test runs once per
// process, in parallel worker threads started when the first provider is made, and the result
// is kept for the whole run, so every reading gives the same list.
//
// Monikers are "enc:video:<factory>" and "enc:audio:<factory>" (mpegLayer3Moniker() is
// "enc:audio:lamemp3enc"). Binding makes a new EncoderFilter each time, with the recording
// defaults and then the settings remembered from the compressor's dialog applied.

#include "devices/device_provider.h"

namespace media {

// A compressor instance: a bin holding the encoder, with the input pin "In" (the bin's "sink"
// ghost pad) and the output pin "Out" (its "src" ghost pad), in that order. Role VideoEncoder or
// AudioEncoder; kind() is the factory name.
// It offers IAMVfwCompressDialogs and CompressorSettings (encoder_settings.h), through which
// vizora-record sets its properties.
class EncoderFilter : public IBaseFilter {
public:
    EncoderFilter(ElementPtr bin, FilterRole role, std::string factory, ElementPtr encoder);

    GstElement* encoderElement() const { return encoder_.get(); }
    const std::string& factoryName() const { return kind(); }

private:
    ElementPtr encoder_;
};

}  // namespace media
