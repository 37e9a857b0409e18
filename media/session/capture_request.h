#pragma once
// What a recording is asked to be. Plain values: the window and vizora-record fill the same
// request.

#include "com/media_type.h"
#include "com/moniker.h"
#include "graph/filter.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace media {

class TFilterList;

// A chosen compressor: its name as listed (also its name in the graph), and how to make the
// instance the recording uses, made when its stream is built. No `make`: none is chosen.
struct CompressorChoice {
    std::string name;
    std::function<FilterPtr()> make;  // null result: the compressor cannot be made now
    explicit operator bool() const { return bool(make); }
};

struct CaptureRequest {
    // The devices: none given, the ones the session's source components hold already (the
    // window's); an empty audio device means no audio source.
    std::optional<Moniker> videoDevice;
    std::optional<Moniker> audioDevice;
    // The devices as listed: they name them in messages (a device that went quiet).
    std::string videoDeviceName;
    std::string audioDeviceName;
    std::optional<AM_MEDIA_TYPE> videoFormat;  // none: the device's current format
    std::optional<AM_MEDIA_TYPE> audioFormat;  // none: the device's current format
    int inputLine = -1;                        // among the audio source's input lines; -1: none
    bool sound = true;
    CompressorChoice videoCompressor;  // none: the picture goes to the file as the device gives it
    CompressorChoice audioCompressor;
    // Where the compressor instances are kept after the recording (the window's list, which
    // its settings dialog shares); null: the session keeps them.
    TFilterList* compressors = nullptr;
    std::string outputFile;  // UTF-8; an existing file is replaced
    bool preview = false;    // the session's renderer shows the picture while recording
    // The recording holds this much picture, measured on its stamps, and nothing after it; the
    // session's onLengthReached is called when the picture gets there. None: until finished.
    std::optional<std::chrono::nanoseconds> length;
};

}  // namespace media
