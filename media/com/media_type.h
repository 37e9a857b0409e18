#pragma once
// AM_MEDIA_TYPE: one stream format a pin offers, built from GStreamer caps.

#include "com/guid.h"
#include "gst/ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct VIDEOINFOHEADER {
    std::int64_t AvgTimePerFrame = 0;  // 100 ns units
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;  // FourCC, 0 for uncompressed RGB
};

struct WAVEFORMATEX {
    std::uint16_t wFormatTag = 0;  // 1 = PCM, 0x55 = MPEG Layer-3
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint16_t wBitsPerSample = 0;
};

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    GUID formattype;
    VIDEOINFOHEADER video;  // when formattype is FORMAT_VideoInfo
    WAVEFORMATEX wave;      // when formattype is FORMAT_WaveFormatEx
    CapsPtr caps;           // the fixed GStreamer caps this type stands for
};

// The media type of fixed caps; the major type is GUID_NULL for caps it cannot describe.
AM_MEDIA_TYPE mediaTypeFromCaps(GstCaps* fixedCaps);

// The one-line description shown in the format lists, for example
// "Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits".
std::string describeMediaType(const AM_MEDIA_TYPE& mt);

// The video formats a capture pin offers for caps it can produce: one per pixel format and
// frame size, at the highest frame rate offered for it, in the order the caps list them.
std::vector<AM_MEDIA_TYPE> videoMediaTypesFromCaps(GstCaps* caps);

// The audio formats a capture pin offers: the first (native) format the caps give, then the
// common rates 8000 to 48000 Hz at 8 and 16 bits, mono and stereo, that the caps allow.
std::vector<AM_MEDIA_TYPE> audioMediaTypesFromCaps(GstCaps* caps);

}  // namespace media
